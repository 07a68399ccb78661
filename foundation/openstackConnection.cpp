/*
 * Holds the shared HTTP path of every OpenStack connection. The verb helpers only pick a method
 * and hand off to a subclass's _sendReq, which is expected to build the URL and token and call
 * _sendFullReq. _sendFullReq repeats one attempt, __sendFullReq, while the service answers 504,
 * pausing between attempts. Each attempt clears the last-attempt state and subject token, builds a
 * new curl object with its content type, headers and options, logs, and sends. _recvResp then
 * copies the body, records status and transport failure, fills the shared error state on refusal,
 * logs the response and keeps any X-Subject-Token header.
 */
#include "foundation/openstackConnection.h"

#include <cstdarg>

#include "platform/redact.h"
#include "platform/tqPlatformSettings.h"
#include "platform/zrSleep.h"

TQOpenStackConnection::TQOpenStackConnection(TQOpenStackErrorState* state) : TQOpenStackErrorHandler(state) {
    unsigned long debugEnabled = 0;
    TQPlatformSettings info;
    info.getNumber("VirtualServer", "nOpenStackDebugEnabled", &debugEnabled);
    // A nonzero setting puts request and response dumps at level 0, the default; an unset or zero
    // setting (getNumber leaves 0 if it finds nothing) puts them at level 2.
    debugLevel = debugEnabled != 0 ? 0 : 2;
}

bool TQOpenStackConnection::GET(const std::string& tenant, const std::string& region, const std::string& path,
                                std::string& response, bool log) {
    // GET always passes an empty body, so the subclass sees the same seven-argument shape as the
    // other verbs.
    return _sendReq(HTTP_REQ_GET, tenant, region, path, std::string(), response, log);
}

bool TQOpenStackConnection::POST(const std::string& tenant, const std::string& region, const std::string& path,
                                 const std::string& body, std::string& response, bool log) {
    return _sendReq(HTTP_REQ_POST, tenant, region, path, body, response, log);
}

bool TQOpenStackConnection::PUT(const std::string& tenant, const std::string& region, const std::string& path,
                                const std::string& body, std::string& response, bool log) {
    return _sendReq(HTTP_REQ_PUT, tenant, region, path, body, response, log);
}

bool TQOpenStackConnection::DEL(const std::string& tenant, const std::string& region, const std::string& path,
                                const std::string& body, std::string& response, bool log) {
    return _sendReq(HTTP_REQ_DELETE, tenant, region, path, body, response, log);
}

bool TQOpenStackConnection::PATCH(const std::string& tenant, const std::string& region, const std::string& path,
                                  const std::string& body, std::string& response, bool log) {
    return _sendReq(HTTP_REQ_PATCH, tenant, region, path, body, response, log);
}

bool TQOpenStackConnection::GET(const std::string& endpoint, const std::string& tenant, const std::string& region,
                                const std::string& path, std::string& response, bool log) {
    // The endpoint overloads let a caller name the service endpoint explicitly instead of leaving
    // its choice to the subclass.
    return _sendReq(HTTP_REQ_GET, endpoint, tenant, region, path, std::string(), response, log);
}

bool TQOpenStackConnection::POST(const std::string& endpoint, const std::string& tenant, const std::string& region,
                                 const std::string& path, const std::string& body, std::string& response, bool log) {
    return _sendReq(HTTP_REQ_POST, endpoint, tenant, region, path, body, response, log);
}

const char* TQOpenStackConnection::_httpReqTypeToString(int type) { return TQLibCurl::MethodName(type); }

std::string TQOpenStackConnection::UrlEncode(const std::string& text) {
    // A whole segment of "." or ".." would be folded into the path by URL
    // normalisation and address another resource.
    if (text == ".") return "%2E";
    if (text == "..") return "%2E%2E";
    std::string result;
    // If escaping fails, the caller gets the text unencoded after an error is logged, so UrlEncode
    // still returns a value in every case.
    if (!TQLibCurl::TQLibCurlUrlEscape(text, result)) {
        EvDebug::Error(TQ_ORIGIN, "Failed to encode [%s]", text.c_str());
        return text;
    }
    EvDebug::DebugLvl(TQ_ORIGIN, 3, "Encoded [%s]=>[%s]", text.c_str(), result.c_str());
    return result;
}

void TQOpenStackConnection::appendQueryStringArgument(std::string& url, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string argument = FXString::FormatV(format, args);
    va_end(args);
    // The separator depends only on whether a '?' is already present: "/servers" plus "limit=10"
    // gives "/servers?limit=10", and then "marker=%s" gives "/servers?limit=10&marker=…". The
    // argument is appended as formatted, so any value in it must already be encoded.
    url += url.find('?') != std::string::npos ? "&" : "?";
    url += argument;
}

bool TQOpenStackConnection::_sendFullReq(_http_req_type_ type, const std::string& url, const std::string& token,
                                         const std::string& body, std::string& response, bool log) {
    // At most 32 attempts with 5000 ms between them, so a service that keeps answering 504 is
    // given up on after 31 pauses, about 155 seconds.
    for (int attempt = 1; attempt <= kGatewayAttempts; ++attempt) {
        if (__sendFullReq(type, url, token, body, response, log)) return true;
        // Only this attempt's own answer decides: a 504 stored by an earlier
        // request must not make an attempt that never went out repeat.
        if (lastStatus != 504) return false;
        // No pause follows the last attempt, because the loop ends right after it.
        if (attempt < kGatewayAttempts) ZRSLEEP_InTeRnAl(kGatewayRetryMs, "openstackConnection", __LINE__);
    }
    // Reached only when every attempt got a 504.
    logger.Error(TQ_ORIGIN, "Request [%s]/[%s] failed due to Gateway timedout", _httpReqTypeToString(type),
                 tq::redact::UrlWithoutCredentials(url).c_str());
    return false;
}

bool TQOpenStackConnection::__sendFullReq(_http_req_type_ type, const std::string& url, const std::string& token,
                                          const std::string& body, std::string& response, bool log) {
    // Resetting first means a failure before anything is sent reads as status -1. It also means an
    // old subject token cannot survive into this attempt's result.
    ForgetLastAttempt();
    subjectToken.clear();
    // A fresh curl object per attempt keeps headers and options from one attempt out of the next.
    TQLibCurl curl;
    if (!_curlInit(type, url, token, curl)) {
        logger.Error(TQ_ORIGIN, "Failed to Initialize Curl object for URI [%s]",
                     tq::redact::UrlWithoutCredentials(url).c_str());
        return false;
    }
    _logRequest(type, url, body, log);
    // GET goes through the logging send with no body. Every other verb sends the body's bytes and
    // length, so a DELETE with an empty body sends zero bytes.
    bool sent = type == HTTP_REQ_GET ? curl.TQLibCurlSendHttpReqLog(type, url, nullptr, 0, false, log)
                                     : curl.TQLibCurlSendHttpReq(type, url, body.data(), body.size(), false);
    return _recvResp(type, url, curl, response, sent, log);
}

bool TQOpenStackConnection::_curlInit(_http_req_type_ type, const std::string& url, const std::string& token,
                                      TQLibCurl& curl) {
    // PATCH needs the JSON-patch media type; every other verb declares plain JSON.
    const char* contentType = type == HTTP_REQ_PATCH ? "Content-Type: application/openstack-images-v2.1-json-patch"
                                                     : "Content-Type: application/json";
    if (!curl.TQLibCurlInit(contentType, true, true)) {
        if (type == HTTP_REQ_PATCH)
            logger.Error(TQ_ORIGIN, "Failed to Initialize content type for PATCH in Curl Library for URI [%s]",
                         tq::redact::UrlWithoutCredentials(url).c_str());
        else
            logger.Error(TQ_ORIGIN, "Failed to Initialize Curl Library for URI [%s]",
                         tq::redact::UrlWithoutCredentials(url).c_str());
        return false;
    }
    if (!_setCurlHeadersAndOptions(curl, token)) {
        logger.Error(TQ_ORIGIN, "Failed to set CURL headers and options for URI [%s]",
                     tq::redact::UrlWithoutCredentials(url).c_str());
        return false;
    }
    return true;
}

bool TQOpenStackConnection::_setCurlHeadersAndOptions(TQLibCurl& curl, const std::string& token) {
    // Emptying the list first ensures that only the headers added below are sent.
    curl.TQLibCurlFreeHttpHeaderList();
    // An empty token sends no X-Auth-Token header at all, rather than an empty one.
    if (!token.empty() && !curl.TQLibCurlSetHttpHeader(HTTP_HDR_REQUEST, "X-Auth-Token:" + token)) {
        logger.Error(TQ_ORIGIN, "Failed to set CURL Token header");
        return false;
    }
    static const struct {
        const char* line;
        const char* what;
    } kHeaders[] = {{"Accept: application/json", "Accept application"},
                    {"Accept-Language: en_US", "Accept-Language"},
                    {"User-Agent: curl/7.32.0", "UserAgent"}};
    for (const auto& header : kHeaders) {
        if (!curl.TQLibCurlSetHttpHeader(HTTP_HDR_REQUEST, header.line)) {
            logger.Error(TQ_ORIGIN, "Failed to set CURL %s header", header.what);
            return false;
        }
    }
    // With CURLOPT_NOSIGNAL, libcurl does not use signals for its timeouts, which matters when
    // requests run on several threads.
    if (!curl.TQLibCurlSetOpt(TQCURLOPT_NOSIGNAL, 1)) {
        logger.Error(TQ_ORIGIN, "Failed to set curl option:[CURLOPT_NOSIGNAL]");
        return false;
    }
    // Redirects are followed, so the response comes from the final location.
    if (!curl.TQLibCurlSetOpt(TQCURLOPT_FOLLOWLOCATION, 1)) {
        logger.Error(TQ_ORIGIN, "Failed to set curl option:[CURLOPT_FOLLOWLOCATION]");
        return false;
    }
    return true;
}

void TQOpenStackConnection::_logRequest(_http_req_type_ type, const std::string& url, const std::string& body,
                                        bool log) {
    // A dump is masked in full before it is cut: not worth doing for a line
    // the log level drops.
    if (!log || !tq::log::Enabled(debugLevel)) return;
    std::string shownUrl = tq::redact::UrlWithoutCredentials(url);
    if (body.empty())
        logger.DebugLvl(TQ_ORIGIN, debugLevel, "Request to [%s][%s]", _httpReqTypeToString(type), shownUrl.c_str());
    else
        logger.DebugLvl(TQ_ORIGIN, debugLevel, "Request to [%s][%s]:\n%s", _httpReqTypeToString(type), shownUrl.c_str(),
                        tq::redact::ForLog(body).c_str());
}

bool TQOpenStackConnection::_recvResp(_http_req_type_ type, const std::string& url, TQLibCurl& curl,
                                      std::string& response, bool sent, bool log) {
    std::size_t length = 0;
    const char* data = curl.GetHttpResponse(length);
    // A null response buffer yields an empty string rather than leaving the caller's previous
    // contents in place.
    response = data ? std::string(data, length) : std::string();
    // Status and transport failure are stored for successful attempts too, so LastAttemptStatus
    // always describes this attempt.
    lastStatus = curl.GetHttpErrorCode();
    lastFailure = curl.GetTransportFailure();
    if (!sent) {
        // A status of 0 means no HTTP answer arrived; any other value is an HTTP refusal.
        SetErrorCode(lastStatus);
        if (lastStatus == 0) {
            SetErrorMessage(FXString::Format("%s request to [%s] got no answer: %s", _httpReqTypeToString(type),
                                             tq::redact::UrlWithoutCredentials(url).c_str(),
                                             curl.GetTransportError().c_str()));
            logger.Error(TQ_ORIGIN, "%s", GetErrorMessage().c_str());
        } else {
            // Parsing the body may replace the error code with one read from a JSON "code" member.
            ParseErrorResponse(response);
            // For example, a 503 with an empty body and transport text "timeout" becomes the
            // message "HTTP 503: timeout".
            if (response.empty() && !curl.GetTransportError().empty())
                SetErrorMessage(FXString::Format("HTTP %ld: %s", lastStatus, curl.GetTransportError().c_str()));
            // A 404 is often the answer awaited (the end of a deletion wait) and
            // stays a debug line; any other refusal is shown at the default level.
            std::string shownUrl = tq::redact::UrlWithoutCredentials(url);
            if (lastStatus == 404)
                logger.DebugLvl(TQ_ORIGIN, 1, "%s [%s] answered HTTP %ld: %s", _httpReqTypeToString(type),
                                shownUrl.c_str(), lastStatus, GetErrorMessage().c_str());
            else
                logger.Warning(TQ_ORIGIN, "%s [%s] answered HTTP %ld: %s", _httpReqTypeToString(type), shownUrl.c_str(),
                               lastStatus, GetErrorMessage().c_str());
        }
    }
    // The response is logged whether or not the request succeeded, so a refusal's body appears in
    // the debug dump too.
    _logResponse(type, url, response, log);
    // A subject token is taken only from a successful, non-empty response; a refused attempt
    // leaves it cleared.
    if (sent && !response.empty()) {
        std::string header = curl.GetHttpResponseHeader("X-Subject-Token:");
        if (!header.empty()) {
            // The header value ends in a line break, which trimming removes before it is stored.
            FXString::Trim(header, "\r\n");
            subjectToken = header;
        }
    }
    // True only when curl reported success; every refusal and transport failure returns false,
    // with details in lastStatus and the error state.
    return sent;
}

void TQOpenStackConnection::_logResponse(_http_req_type_ type, const std::string& url, const std::string& response,
                                         bool log) {
    // This uses the same gate as _logRequest, so a response is not redacted when the level would
    // drop its line.
    if (!log || !tq::log::Enabled(debugLevel)) return;
    logger.DebugLvl(TQ_ORIGIN, debugLevel, "Response of [%s] request for uri [%s]:\n%s", _httpReqTypeToString(type),
                    tq::redact::UrlWithoutCredentials(url).c_str(), tq::redact::ForLog(response).c_str());
}
