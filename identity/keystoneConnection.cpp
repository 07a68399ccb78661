#include "identity/keystoneConnection.h"

#include <boost/algorithm/string/find.hpp>

#include "identity/keystoneCache.h"

using namespace OpenStackSDKWrapper;

TQKeystoneConnection::TQKeystoneConnection(TQOpenStackErrorState* state, TQKeystoneCache* tokenCache)
    : TQOpenStackConnection(state), cache(tokenCache) {}

TQKeystoneConnection::~TQKeystoneConnection() = default;

void TQKeystoneConnection::CrackUrl(const std::string& identityUrl, std::string& scheme, std::string& host,
                                    std::string& port, std::string& path) {
    std::size_t pos = 0;
    if (FXString::CompareLeft(identityUrl, "http://", 7)) {
        scheme = "http://";
        pos = 7;
    } else if (FXString::CompareLeft(identityUrl, "https://", 8)) {
        scheme = "https://";
        pos = 8;
    }
    std::size_t hostEnd = identityUrl.find_first_of(":/", pos);
    host += identityUrl.substr(pos, hostEnd == std::string::npos ? std::string::npos : hostEnd - pos);
    if (hostEnd == std::string::npos) return;
    if (identityUrl[hostEnd] == ':') {
        std::size_t slash = identityUrl.find('/', hostEnd + 1);
        if (slash == std::string::npos) {
            port = identityUrl.substr(hostEnd + 1);
            return;
        }
        port = identityUrl.substr(hostEnd + 1, slash - hostEnd - 1);
        hostEnd = slash;
    }
    path = identityUrl.substr(hostEnd);
}

bool TQKeystoneConnection::Connect(const std::string& identityUrl, APIVersion version, bool secure) {
    std::string scheme, host, port, path;
    CrackUrl(identityUrl, scheme, host, port, path);
    if (!scheme.empty() && scheme != (secure ? "https://" : "http://")) return false;
    const char* versionText = version == API_V3 ? "/v3" : "/v2.0";
    if (!path.empty() && !boost::algorithm::ifind_first(path, versionText)) return false;
    if (scheme.empty()) scheme = secure ? "https://" : "http://";
    if (port.empty()) port = "5000";
    if (path.empty()) path = versionText;
    url = FXString::Format("%s%s:%s%s", scheme.c_str(), host.c_str(), port.c_str(), path.c_str());
    apiVersion = version;
    return true;
}

bool TQKeystoneConnection::_sendReq(_http_req_type_ type, const std::string& tenant, const std::string&,
                                    const std::string& path, const std::string& body, std::string& response, bool log) {
    SAccessInfoLib info;
    std::string token;
    if (cache && cache->GetAccessInfoForTenant(tenant, info)) token = info.token.id;
    return _sendFullReq(type, url + path, token, body, response, log);
}

bool TQKeystoneConnection::_sendReq(_http_req_type_ type, const std::string&, const std::string& tenant,
                                    const std::string& region, const std::string& path, const std::string& body,
                                    std::string& response, bool log) {
    return _sendReq(type, tenant, region, path, body, response, log);
}

bool TQKeystoneConnection::SendPostRequestWithToken(const std::string& token, const std::string& path,
                                                    const std::string& body, std::string& response, bool log) {
    return _sendFullReq(HTTP_REQ_POST, url + path, token, body, response, log);
}
