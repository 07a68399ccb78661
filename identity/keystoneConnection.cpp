#include "identity/keystoneConnection.h"

#include <algorithm>
#include <boost/algorithm/string/find.hpp>

#include "identity/keystoneCache.h"
#include "platform/redact.h"
#include "platform/tqJson.h"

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

namespace {

const char* const kIdentityPort = "5000";

// The parts of an identity URL as given, blanks around it dropped;
// `portNamed` tells a colon after the host, even with no digits after it.
struct IdentityUrl {
    std::string scheme, host, port, path;
    bool portNamed = false;

    explicit IdentityUrl(const std::string& given) {
        const std::string text = FXString::Trimmed(given);
        TQKeystoneConnection::CrackUrl(text, scheme, host, port, path);
        std::size_t afterHost = scheme.size() + host.size();
        portNamed = afterHost < text.size() && text[afterHost] == ':';
    }
};

}  // namespace

bool TQKeystoneConnection::Connect(const std::string& identityUrl, APIVersion version, bool secure) {
    IdentityUrl parts(identityUrl);
    std::string scheme = parts.scheme, port = parts.port, path = parts.path;
    if (!scheme.empty() && scheme != (secure ? "https://" : "http://")) return false;
    // Trailing slashes are no part of the version, and "/" names none: the
    // requests' paths are appended to this URL.
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::string versionText = version == API_V3 ? "/v3" : "/v2.0";
    if (!path.empty()) {
        auto found = boost::algorithm::ifind_first(path, versionText);
        if (!found) return false;
        // The service routes its paths by case: "/V3" is sent as "/v3".
        std::copy(versionText.begin(), versionText.end(), found.begin());
    }
    if (scheme.empty()) scheme = secure ? "https://" : "http://";
    // A URL that names its scheme and no port means the scheme's own port;
    // the wrapper tries the identity port when that reaches nothing.
    bool schemePort = !parts.scheme.empty() && !parts.portNamed;
    if (port.empty() && !schemePort) port = kIdentityPort;
    if (path.empty()) path = versionText;
    url = port.empty() ? scheme + parts.host + path
                       : FXString::Format("%s%s:%s%s", scheme.c_str(), parts.host.c_str(), port.c_str(), path.c_str());
    apiVersion = version;
    return true;
}

std::string TQKeystoneConnection::WithIdentityPort(const std::string& identityUrl) {
    IdentityUrl parts(identityUrl);
    if (parts.scheme.empty() || parts.portNamed) return std::string();
    return parts.scheme + parts.host + ":" + kIdentityPort + parts.path;
}

bool TQKeystoneConnection::ServesVersionDocumentOverPlainHttp() {
    static const std::string kHttps = "https://";
    if (url.compare(0, kHttps.size(), kHttps) != 0) return false;
    std::string authorityAndPath = url.substr(kHttps.size());
    // User information in the URL would go along as Basic credentials, in clear.
    const std::size_t at = authorityAndPath.find('@');
    if (at != std::string::npos && at < authorityAndPath.find('/')) authorityAndPath.erase(0, at + 1);
    const std::string probeUrl = "http://" + authorityAndPath;
    const std::string shownUrl = tq::redact::UrlWithoutCredentials(probeUrl);
    TQLibCurlOptions options = TQLibCurlOptions::FromConfiguration();
    // A version document is a few hundred bytes sent at once: a peer that
    // takes longer, or sends far more, is not the identity service.
    options.requestTimeoutSec = std::min(options.requestTimeoutSec, options.connectTimeoutSec);
    options.maxResponseBytes = 1u << 20;
    TQLibCurl curl(options);
    if (!_curlInit(HTTP_REQ_GET, probeUrl, std::string(), curl)) return false;
    // Only this peer's own answer tells what it serves, not one it points to.
    curl.TQLibCurlSetOpt(TQCURLOPT_FOLLOWLOCATION, 0);
    bool answered = curl.TQLibCurlSendHttpReqLog(HTTP_REQ_GET, probeUrl, nullptr, 0, false, true);
    const long status = curl.GetHttpErrorCode();
    if (status == 0) {
        logger.Debug(TQ_ORIGIN, "[KEYSTONE] : [%s] got no answer over plain http: %s", shownUrl.c_str(),
                     curl.GetTransportError().c_str());
        return false;
    }
    std::string id;
    std::size_t length = 0;
    const char* data = curl.GetHttpResponse(length);
    wmObject document;
    if (answered && data && TqJson::Unserialize(std::string(data, length), document)) {
        if (const wmObject* version = TqJson::FindObject(document, "version"))
            id = TqJson::GetStringValue(*version, "id");
    }
    // "v3.14" names version 3, "v2.0" version 2.0.
    const std::string wanted = apiVersion == API_V3 ? "v3" : "v2.0";
    if (id != wanted && id.compare(0, wanted.size() + 1, wanted + ".") != 0) {
        logger.Debug(TQ_ORIGIN, "[KEYSTONE] : [%s] answered HTTP %ld without the identity %s version document",
                     shownUrl.c_str(), status, wanted.c_str());
        return false;
    }
    logger.Debug(TQ_ORIGIN, "[KEYSTONE] : [%s] serves identity version [%s] over plain http", shownUrl.c_str(),
                 id.c_str());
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
