// The REST transport of every service client: verbs by tenant, region and
// path; subclasses turn these into a full URL and a token, and the shared
// sending code here builds one HTTP request per attempt, retries gateway
// time-outs, logs, and records failures in the shared error state.
#pragma once

#include <string>

#include "foundation/openstackErrorHandler.h"
#include "platform/evEvent.h"
#include "platform/fxString.h"
#include "platform/tqLibCurl.h"

class TQOpenStackConnection : public TQOpenStackErrorHandler {
public:
    explicit TQOpenStackConnection(TQOpenStackErrorState* state);
    virtual ~TQOpenStackConnection() = default;

    virtual bool _sendReq(_http_req_type_ type, const std::string& tenant, const std::string& region,
                          const std::string& path, const std::string& body, std::string& response, bool log) = 0;
    virtual bool _sendReq(_http_req_type_ type, const std::string& endpoint, const std::string& tenant,
                          const std::string& region, const std::string& path, const std::string& body,
                          std::string& response, bool log) = 0;

    bool GET(const std::string& tenant, const std::string& region, const std::string& path, std::string& response,
             bool log = true);
    bool POST(const std::string& tenant, const std::string& region, const std::string& path, const std::string& body,
              std::string& response, bool log = true);
    bool PUT(const std::string& tenant, const std::string& region, const std::string& path, const std::string& body,
             std::string& response, bool log = true);
    bool DEL(const std::string& tenant, const std::string& region, const std::string& path, const std::string& body,
             std::string& response, bool log = true);
    bool PATCH(const std::string& tenant, const std::string& region, const std::string& path, const std::string& body,
               std::string& response, bool log = true);
    bool GET(const std::string& endpoint, const std::string& tenant, const std::string& region, const std::string& path,
             std::string& response, bool log = true);
    bool POST(const std::string& endpoint, const std::string& tenant, const std::string& region,
              const std::string& path, const std::string& body, std::string& response, bool log = true);

    std::string getSubjectToken() const { return subjectToken; }

    // Percent-encodes one path segment or query value. Never fails; "" stays "".
    static std::string UrlEncode(const std::string& text);
    // Appends "?" or "&" and one formatted query argument, never cut.
    void appendQueryStringArgument(std::string& url, const char* format, ...) TQ_PRINTF_FORMAT(3, 4);

    // The HTTP status of the last attempt this connection made: 0 when it got
    // no HTTP answer, -1 when it failed before sending. Retry and renewal
    // decisions read this, never a code an earlier request left behind.
    long LastAttemptStatus() const { return lastStatus; }
    // How the last attempt failed when it got no HTTP answer.
    const TQTransportFailure& LastTransportFailure() const { return lastFailure; }
    bool IsUnauthorizedError() const { return lastStatus == 401; }
    bool IsGatewayTimedout() const { return lastStatus == 504; }
    // Before a step that may return without sending: what it then reports
    // is "nothing sent", never the status of an earlier request.
    void ForgetLastAttempt() {
        lastStatus = -1;
        lastFailure = TQTransportFailure();
    }

    static const char* _httpReqTypeToString(int type);

    // Attempts of one request while the service answers 504, and the pause
    // between two of them.
    static constexpr int kGatewayAttempts = 32;
    static constexpr unsigned int kGatewayRetryMs = 5000;

protected:
    bool _sendFullReq(_http_req_type_ type, const std::string& url, const std::string& token, const std::string& body,
                      std::string& response, bool log);
    bool __sendFullReq(_http_req_type_ type, const std::string& url, const std::string& token, const std::string& body,
                       std::string& response, bool log);
    bool _curlInit(_http_req_type_ type, const std::string& url, const std::string& token, TQLibCurl& curl);
    bool _setCurlHeadersAndOptions(TQLibCurl& curl, const std::string& token);
    void _logRequest(_http_req_type_ type, const std::string& url, const std::string& body, bool log);
    bool _recvResp(_http_req_type_ type, const std::string& url, TQLibCurl& curl, std::string& response, bool sent,
                   bool log);
    void _logResponse(_http_req_type_ type, const std::string& url, const std::string& response, bool log);

    EvEvent logger;
    int debugLevel;
    // The last "X-Subject-Token:" header line, from its name on; cleared
    // before every request so that a stale token is never taken for new.
    std::string subjectToken;
    long lastStatus = -1;
    TQTransportFailure lastFailure;
};
