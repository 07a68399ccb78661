// The identity service's REST connection: every request goes to the identity
// URL itself, with the cached token of the tenant; a 401 is not renewed here
// (the wrapper decides). Connect checks and completes the identity URL for
// one API version and one scheme, without sending anything.
#pragma once

#include <string>

#include "foundation/openstackConnection.h"

class TQKeystoneCache;

enum APIVersion { API_NONE = 0, API_V2 = 2, API_V3 = 3 };

class TQKeystoneConnection : public TQOpenStackConnection {
public:
    TQKeystoneConnection(TQOpenStackErrorState* state, TQKeystoneCache* tokenCache);
    ~TQKeystoneConnection() override;

    bool Init() { return true; }
    bool CheckConnection() { return true; }

    // True with `url` and `apiVersion` set when the URL suits the version
    // and the scheme; false leaves both as they were. Blanks around the URL
    // and slashes after its path are dropped, a path of "/" names no
    // version, and the version is sent in its own case. The port is 5000
    // when none is named, except for a URL that names its scheme: that one
    // keeps the scheme's own port.
    bool Connect(const std::string& identityUrl, APIVersion version, bool secure);
    // The URL with the identity port 5000 after its host, for a URL that
    // names its scheme and no port; "" for any other.
    static std::string WithIdentityPort(const std::string& identityUrl);
    // Splits scheme ("http://" or "https://"), host, port and path (from the
    // first '/' after the host on); parts that are absent stay as given.
    static void CrackUrl(const std::string& identityUrl, std::string& scheme, std::string& host, std::string& port,
                         std::string& path);

    // Asks the peer of this connection's https URL for the identity version
    // document at the URL's path, over plain http, without a token, a body
    // or the URL's user information: true when the answer is the identity
    // service's document of this API version. The error state stays as it
    // was; a debug line tells the outcome.
    bool ServesVersionDocumentOverPlainHttp();

    APIVersion GetKeystoneAPIVersion() const { return apiVersion; }
    std::string GetUrl() const { return url; }

    bool _sendReq(_http_req_type_ type, const std::string& tenant, const std::string& region, const std::string& path,
                  const std::string& body, std::string& response, bool log) override;
    // The endpoint is ignored: identity requests always go to the identity URL.
    bool _sendReq(_http_req_type_ type, const std::string& endpoint, const std::string& tenant,
                  const std::string& region, const std::string& path, const std::string& body, std::string& response,
                  bool log) override;

    // POST with the given token instead of a cached one.
    bool SendPostRequestWithToken(const std::string& token, const std::string& path, const std::string& body,
                                  std::string& response, bool log);

private:
    TQKeystoneCache* cache;
    std::string url;
    APIVersion apiVersion = API_NONE;
};
