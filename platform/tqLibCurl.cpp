#include "platform/tqLibCurl.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <atomic>
#include <boost/algorithm/string/predicate.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/evEvent.h"
#include "platform/redact.h"
#include "platform/tqPlatformSettings.h"

namespace {

// The caches of one thread: connections, TLS sessions and DNS answers
// outlive the easy handles. Each thread has its own, so no lock is needed
// and no connection is ever touched by two threads. Each request holds the
// cache it started with, so a replacement (which drops the cached
// connections) never pulls it from under a transfer.
class ThreadCache {
public:
    static std::shared_ptr<ThreadCache> Current() {
        std::shared_ptr<ThreadCache>& mine = Slot();
        unsigned long generation = Generation().load();
        if (!mine || mine->generation_ != generation) mine.reset(new ThreadCache(generation));
        return mine;
    }
    // This thread's cache goes now, the other threads' at their next request.
    static void Replace() {
        ++Generation();
        Slot().reset();  // released here, or by the last request still using it
    }
    ~ThreadCache() { curl_share_cleanup(share_); }
    CURLSH* Handle() const { return share_; }

private:
    static std::shared_ptr<ThreadCache>& Slot() {
        thread_local std::shared_ptr<ThreadCache> mine;
        return mine;
    }
    static std::atomic<unsigned long>& Generation() {
        static std::atomic<unsigned long> generation{0};
        return generation;
    }
    explicit ThreadCache(unsigned long generation) : generation_(generation) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    const unsigned long generation_;
    CURLSH* share_ = nullptr;
};

struct UrlParts {
    std::string scheme, host, port;
};

bool SplitUrl(const std::string& url, UrlParts& parts) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    auto part = [&](CURLUPart which, std::string& out, unsigned flags) {
        char* text = nullptr;
        if (curl_url_get(u, which, &text, flags) == CURLUE_OK && text) {
            out = text;
            curl_free(text);
        }
    };
    if (ok) {
        part(CURLUPART_SCHEME, parts.scheme, 0);
        part(CURLUPART_HOST, parts.host, 0);
        part(CURLUPART_PORT, parts.port, CURLU_DEFAULT_PORT);
    }
    curl_url_cleanup(u);
    return ok;
}

struct ConnectTo {
    std::mutex mu;
    std::vector<std::string> entries;
};

ConnectTo& ConnectToSlot() {
    static ConnectTo* slot = new ConnectTo();  // kept for the life of the process
    return *slot;
}

// OpenSSL's reason code in libcurl's text of a failed handshake, which
// quotes OpenSSL's error string "error:<8 hex digits>:...". The reason is
// the low 12 bits of that number in OpenSSL 1.1 and 3 alike; 0 when the
// text quotes none.
int TlsReasonOf(const char* text) {
    const char* at = std::strstr(text, "error:");
    if (!at) return 0;
    char* end = nullptr;
    unsigned long packed = std::strtoul(at + 6, &end, 16);
    if (end != at + 14 || *end != ':') return 0;
    return static_cast<int>(packed & 0xFFFul);
}

// OpenSSL's SSL_R_WRONG_VERSION_NUMBER: the first bytes of the peer's reply
// do not form a TLS record header.
constexpr int kTlsReasonWrongVersionNumber = 267;
// OpenSSL's SSL_R_UNEXPECTED_EOF_WHILE_READING: how some OpenSSL 3 builds
// report a peer that closed, where others leave no reason at all.
constexpr int kTlsReasonUnexpectedEof = 294;

}  // namespace

bool TQTransportFailure::NoConnection() const {
    if (connected) return false;
    return curlCode == CURLE_COULDNT_CONNECT || curlCode == CURLE_COULDNT_RESOLVE_HOST ||
           curlCode == CURLE_OPERATION_TIMEDOUT;
}

bool TQTransportFailure::PeerSpeaksNoTls() const {
    return TlsHandshakeFailed() && tlsReason == kTlsReasonWrongVersionNumber;
}

bool TQTransportFailure::PeerClosedHandshake() const {
    // A TLS alert or any other refusal of OpenSSL's carries its reason.
    return connected && TlsHandshakeFailed() && (tlsReason == 0 || tlsReason == kTlsReasonUnexpectedEof);
}

bool TQTransportFailure::TlsHandshakeFailed() const { return curlCode == CURLE_SSL_CONNECT_ERROR; }

const char* TQLibCurl::MethodName(int type) {
    switch (type) {
        case HTTP_REQ_GET: return "GET";
        case HTTP_REQ_POST: return "POST";
        case HTTP_REQ_PUT: return "PUT";
        case HTTP_REQ_DELETE: return "DELETE";
        case HTTP_REQ_PATCH: return "PATCH";
        default: return "UNKNOWN";
    }
}

TQLibCurlOptions TQLibCurlOptions::FromConfiguration() {
    TQLibCurlOptions o;
    TQPlatformSettings info;
    unsigned long connect = static_cast<unsigned long>(o.connectTimeoutSec);
    unsigned long request = static_cast<unsigned long>(o.requestTimeoutSec);
    unsigned long maxMb = o.maxResponseBytes >> 20;
    // Zero would mean "no limit" to libcurl; a request must never hang the host.
    info.getNumber("VirtualServer", "nOpenStackConnectTimeoutSec", &connect, 1, 86400);
    info.getNumber("VirtualServer", "nOpenStackRequestTimeoutSec", &request, 1, 7 * 86400);
    info.getNumber("VirtualServer", "nOpenStackMaxResponseMB", &maxMb, 1, 1ul << 20);
    info.getString("VirtualServer", "sOpenStackCACertPath", &o.caPath);
    info.getBoolean("VirtualServer", "bOpenStackInsecureTLS", &o.insecureTls);
    o.connectTimeoutSec = static_cast<long>(connect);
    o.requestTimeoutSec = static_cast<long>(request);
    o.maxResponseBytes = static_cast<std::size_t>(maxMb) << 20;
    return o;
}

TQLibCurl::TQLibCurl() : TQLibCurl(TQLibCurlOptions::FromConfiguration()) {}

TQLibCurl::TQLibCurl(const TQLibCurlOptions& options) : options_(options) {}

TQLibCurl::~TQLibCurl() {
    TQLibCurlFreeHttpHeaderList();
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));  // detaches from the share before it may go
    if (connectTo_) curl_slist_free_all(static_cast<curl_slist*>(connectTo_));
}

void TQLibCurl::CloseSharedConnections() { ThreadCache::Replace(); }

void TQLibCurl::SetConnectToForTests(std::vector<std::string> entries) {
    std::lock_guard<std::mutex> lock(ConnectToSlot().mu);
    ConnectToSlot().entries = std::move(entries);
}

bool TQLibCurl::TQLibCurlInit(const char* contentTypeLine, bool keepHeaders, bool keepBody) {
    if (!share_) share_ = ThreadCache::Current();
    CURLSH* share = static_cast<ThreadCache*>(share_.get())->Handle();
    if (!curl_) curl_ = curl_easy_init();
    if (!curl_) return false;
    CURL* c = static_cast<CURL*>(curl_);
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_SHARE, share);
    contentType_ = contentTypeLine ? contentTypeLine : "";
    keepHeaders_ = keepHeaders;
    keepBody_ = keepBody;
    initialised_ = true;
    return true;
}

void TQLibCurl::TQLibCurlFreeHttpHeaderList() {
    extraHeaders_.clear();
    if (headerList_) {
        curl_slist_free_all(static_cast<curl_slist*>(headerList_));
        headerList_ = nullptr;
    }
}

bool TQLibCurl::TQLibCurlSetHttpHeader(_http_hdr_type_ kind, const std::string& line) {
    if (!initialised_ || kind != HTTP_HDR_REQUEST || line.empty() || line.find_first_of("\r\n") != std::string::npos)
        return false;
    extraHeaders_.push_back(line);
    return true;
}

bool TQLibCurl::TQLibCurlSetOpt(TQLibCurlOption option, long value) {
    if (!initialised_) return false;
    switch (option) {
        case TQCURLOPT_NOSIGNAL:
            return curl_easy_setopt(static_cast<CURL*>(curl_), CURLOPT_NOSIGNAL, value) == CURLE_OK;
        case TQCURLOPT_FOLLOWLOCATION:
            // Redirects are followed here, not by libcurl, which would resend
            // the token header to any host and turn a redirected POST into a GET.
            followLocation_ = value != 0;
            return true;
    }
    return false;
}

// The callbacks run inside libcurl's C code: nothing may be thrown through
// it, so a failed allocation aborts the transfer instead.
std::size_t TQLibCurl::OnBody(char* data, std::size_t size, std::size_t n, void* self) {
    TQLibCurl* me = static_cast<TQLibCurl*>(self);
    std::size_t bytes = size * n;
    if (me->body_.size() + bytes > me->options_.maxResponseBytes) {
        me->tooLarge_ = true;
        return 0;  // aborts the transfer
    }
    try {
        if (me->keepBody_) me->body_.append(data, bytes);
    } catch (...) {
        me->outOfMemory_ = true;
        return 0;
    }
    return bytes;
}

std::size_t TQLibCurl::OnHeader(char* data, std::size_t size, std::size_t n, void* self) {
    TQLibCurl* me = static_cast<TQLibCurl*>(self);
    std::size_t bytes = size * n;
    try {
        std::string line(data, bytes);
        // A new status line starts a new answer (an interim 100, or a redirect hop).
        if (boost::algorithm::starts_with(line, "HTTP/")) me->headers_.clear();
        if (me->keepHeaders_) me->headers_.push_back(std::move(line));
    } catch (...) {
        return 0;
    }
    return bytes;
}

bool TQLibCurl::Perform(_http_req_type_ type, const std::string& url, const char* data, std::size_t length) {
    CURL* c = static_cast<CURL*>(curl_);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);  // would print token headers
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSec);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options_.requestTimeoutSec);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);  // the path is sent as built, never re-resolved
    // The default of 5 is below the services of one job: each finished
    // request would close another service's connection.
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, kMaxConnectionsPerThread);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TQLibCurl::OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TQLibCurl::OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);

    if (options_.insecureTls) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
        if (boost::algorithm::istarts_with(url, "https:"))
            EvDebug::Warning(TQ_ORIGIN, "TLS verification is OFF (bOpenStackInsecureTLS) for [%s]",
                             tq::redact::UrlWithoutCredentials(url).c_str());
    } else {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.caPath.empty()) {
            struct stat st {};
            bool dir = ::stat(options_.caPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            curl_easy_setopt(c, dir ? CURLOPT_CAPATH : CURLOPT_CAINFO, options_.caPath.c_str());
        }
    }

    switch (type) {
        case HTTP_REQ_GET: curl_easy_setopt(c, CURLOPT_HTTPGET, 1L); break;
        case HTTP_REQ_POST: curl_easy_setopt(c, CURLOPT_POST, 1L); break;
        default: curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, TQLibCurl::MethodName(type)); break;
    }
    if (type != HTTP_REQ_GET && (type != HTTP_REQ_DELETE || length > 0)) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data ? length : 0));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, data ? data : "");
    }

    {
        std::lock_guard<std::mutex> lock(ConnectToSlot().mu);
        curl_slist* targets = nullptr;
        for (const std::string& entry : ConnectToSlot().entries) targets = curl_slist_append(targets, entry.c_str());
        if (connectTo_) curl_slist_free_all(static_cast<curl_slist*>(connectTo_));
        connectTo_ = targets;
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, targets);
    }

    curl_slist* list = nullptr;
    if (!contentType_.empty()) list = curl_slist_append(list, contentType_.c_str());
    for (const std::string& h : extraHeaders_) list = curl_slist_append(list, h.c_str());
    list = curl_slist_append(list, "Expect:");  // no 100-continue stall on larger bodies
    if (headerList_) curl_slist_free_all(static_cast<curl_slist*>(headerList_));
    headerList_ = list;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    headers_.clear();
    tooLarge_ = false;
    outOfMemory_ = false;
    CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    failure_ = TQTransportFailure();
    if (rc != CURLE_OK) {
        status_ = 0;
        // libcurl counts the connect time only once TLS is up as well; the
        // local port tells a TCP connection that failed later.
        curl_off_t connectTime = 0;
        long localPort = 0;
        curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectTime);
        curl_easy_getinfo(c, CURLINFO_LOCAL_PORT, &localPort);
        failure_.curlCode = static_cast<int>(rc);
        failure_.tlsReason = rc == CURLE_SSL_CONNECT_ERROR ? TlsReasonOf(errorText) : 0;
        failure_.connected = connectTime > 0 || localPort > 0;
        if (tooLarge_)
            transportError_ = "response larger than " + std::to_string(options_.maxResponseBytes >> 20) + " MiB";
        else if (outOfMemory_)
            transportError_ = "out of memory while receiving the response";
        else
            transportError_ = errorText[0] ? errorText : curl_easy_strerror(rc);
        return false;
    }
    status_ = status;
    return true;
}

bool TQLibCurl::TQLibCurlSendHttpReqLog(_http_req_type_ type, const std::string& url, const char* data,
                                        std::size_t length, bool appendResponse, bool log) {
    auto started = std::chrono::steady_clock::now();
    bool ok = TQLibCurlSendHttpReq(type, url, data, length, appendResponse);
    if (log) {
        long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        EvDebug::DebugLvl(TQ_ORIGIN, 2, "%s [%s] status [%ld] in [%ld] ms", TQLibCurl::MethodName(type),
                          tq::redact::UrlWithoutCredentials(url).c_str(), status_, ms);
    }
    return ok;
}

bool TQLibCurl::TQLibCurlSendHttpReq(_http_req_type_ type, const std::string& url, const char* data, std::size_t length,
                                     bool appendResponse) {
    status_ = 0;
    transportError_.clear();
    failure_ = TQTransportFailure();
    if (!appendResponse) body_.clear();
    if (!initialised_) {
        transportError_ = "HTTP client not initialised";
        return false;
    }
    bool tokenHeader = false;
    for (const std::string& h : extraHeaders_)
        if (boost::algorithm::istarts_with(h, "X-Auth-Token:") || boost::algorithm::istarts_with(h, "Authorization:"))
            tokenHeader = true;

    std::string current = url;
    std::size_t bodyStart = body_.size();
    for (int hop = 0;; ++hop) {
        body_.resize(bodyStart);
        if (!Perform(type, current, data, length)) return false;
        bool redirect = status_ >= 300 && status_ < 400 && status_ != 304;
        if (!redirect || !followLocation_) break;
        char* next = nullptr;
        curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_REDIRECT_URL, &next);
        if (!next) break;
        std::string target = next;
        UrlParts from, to;
        if (!SplitUrl(current, from) || !SplitUrl(target, to)) {
            transportError_ = "redirect to an unreadable URL";
            return false;
        }
        // A 307 or 308 asks for the same method and body again; within one
        // origin that is safe for any method. Other redirects of a write
        // would turn it into a GET that reports success.
        bool sameOrigin = boost::algorithm::iequals(from.scheme, to.scheme) &&
                          boost::algorithm::iequals(from.host, to.host) && from.port == to.port;
        bool repeatsRequest = status_ == 307 || status_ == 308;
        if (type != HTTP_REQ_GET && !(repeatsRequest && sameOrigin)) {
            transportError_ = std::string("redirect of ") + TQLibCurl::MethodName(type) + " not followed";
            return false;
        }
        if (hop >= options_.maxRedirects) {
            transportError_ = "too many redirects";
            return false;
        }
        if (boost::algorithm::iequals(from.scheme, "https") && !boost::algorithm::iequals(to.scheme, "https")) {
            transportError_ = "redirect from https to " + to.scheme + " refused";
            return false;
        }
        if (tokenHeader && (!boost::algorithm::iequals(from.host, to.host) || from.port != to.port)) {
            transportError_ = "redirect to another host refused while a token is set";
            return false;
        }
        current = target;
    }
    return status_ >= 200 && status_ < 300;
}

const char* TQLibCurl::GetHttpResponse(std::size_t& length) const {
    length = body_.size();
    return body_.empty() ? nullptr : body_.data();
}

long TQLibCurl::GetHttpErrorCode() const { return status_; }

std::string TQLibCurl::GetHttpResponseHeader(const char* name) const {
    if (!name) return std::string();
    for (const std::string& line : headers_)
        if (boost::algorithm::istarts_with(line, name)) return line;
    return std::string();
}

bool TQLibCurl::TQLibCurlUrlEscape(const std::string& in, std::string& out) {
    out.clear();
    if (in.empty()) return true;
    char* escaped = curl_easy_escape(nullptr, in.data(), static_cast<int>(in.size()));
    if (!escaped) return false;
    out = escaped;
    curl_free(escaped);
    return true;
}
