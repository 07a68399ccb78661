// HTTP client over libcurl: one object per request. Every object is fresh,
// but the objects of one thread share a connection cache, TLS session cache
// and DNS cache, so sequential requests to a service reuse their connection.
// No cache is used by two threads: a backup host runs each job on its own
// thread, and libcurl does not support one connection cache used by
// concurrent transfers of several threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

enum _http_req_type_ {
    HTTP_REQ_GET = 0,
    HTTP_REQ_POST = 1,
    HTTP_REQ_PUT = 2,
    HTTP_REQ_DELETE = 3,
    HTTP_REQ_PATCH = 5,
};

enum _http_hdr_type_ { HTTP_HDR_REQUEST = 0 };

// Options of the integer kind that callers may set.
enum TQLibCurlOption { TQCURLOPT_NOSIGNAL = 99, TQCURLOPT_FOLLOWLOCATION = 52 };

// Transport settings. The defaults are the safe ones; FromConfiguration reads
// the "VirtualServer" keys over them.
struct TQLibCurlOptions {
    long connectTimeoutSec = 30;                // nOpenStackConnectTimeoutSec
    long requestTimeoutSec = 600;               // nOpenStackRequestTimeoutSec
    std::string caPath;                         // sOpenStackCACertPath: CA file or directory; empty: system store
    bool insecureTls = false;                   // bOpenStackInsecureTLS: no peer or host check (logged)
    std::size_t maxResponseBytes = 256u << 20;  // nOpenStackMaxResponseMB
    int maxRedirects = 5;                       // followed for GET, and a 307 or 308 to the same origin
                                                // for any method; never https->http, never to another
                                                // host while a token header is set

    static TQLibCurlOptions FromConfiguration();
};

// How a transfer without an HTTP answer failed: libcurl's code and, for a
// failed TLS handshake, OpenSSL's reason code. Both 0 after an HTTP answer.
struct TQTransportFailure {
    int curlCode = 0;
    int tlsReason = 0;
    bool connected = false;  // a TCP connection to the peer was made

    // Nothing could be reached: no connection was made (refused, no route,
    // unknown host, or a connect time-out).
    bool NoConnection() const;
    // The peer answered the TLS handshake with something that is not TLS at
    // all, such as a plain HTTP server on that port. A TLS alert, a
    // certificate that fails, or a peer that closes are not this.
    bool PeerSpeaksNoTls() const;
    // The peer took the connection and closed or reset it during the TLS
    // handshake without a TLS alert: a plain HTTP server that waits for a
    // request line may do this, and so may anything in between.
    bool PeerClosedHandshake() const;
    // The TLS handshake failed before any verdict on the certificate: a TLS
    // alert, an answer that is not TLS, or a peer that closed.
    bool TlsHandshakeFailed() const;
};

class TQLibCurl {
public:
    // Idle connections one thread keeps: enough for every service a job
    // talks to (identity, compute, image, block storage and its version-1
    // endpoint, network, agent), over both schemes, without evicting one
    // another.
    static constexpr long kMaxConnectionsPerThread = 16;

    TQLibCurl();
    explicit TQLibCurl(const TQLibCurlOptions& options);
    ~TQLibCurl();
    TQLibCurl(const TQLibCurl&) = delete;
    TQLibCurl& operator=(const TQLibCurl&) = delete;

    // Prepares the request with its content type header line. keepHeaders and
    // keepBody choose whether the response's header lines and body are kept.
    bool TQLibCurlInit(const char* contentTypeLine, bool keepHeaders, bool keepBody);

    void TQLibCurlFreeHttpHeaderList();
    bool TQLibCurlSetHttpHeader(_http_hdr_type_ kind, const std::string& line);
    bool TQLibCurlSetOpt(TQLibCurlOption option, long value);

    // True for a completed transfer with a 2xx status. appendResponse keeps
    // the body of an earlier send on this object and appends to it.
    bool TQLibCurlSendHttpReq(_http_req_type_ type, const std::string& url, const char* data, std::size_t length,
                              bool appendResponse);
    // The same; with log set, one debug line tells method, URL, status and time.
    bool TQLibCurlSendHttpReqLog(_http_req_type_ type, const std::string& url, const char* data, std::size_t length,
                                 bool appendResponse, bool log);

    // The body, or null when there is none.
    const char* GetHttpResponse(std::size_t& length) const;
    // The HTTP status of the last answer; 0 when no HTTP answer came.
    long GetHttpErrorCode() const;
    // The whole header line, from its name on, of the first header of the
    // final answer whose name matches (ignoring case); "" when absent.
    std::string GetHttpResponseHeader(const char* name) const;
    // Why the transfer failed when it got no (acceptable) answer; "" otherwise.
    const std::string& GetTransportError() const { return transportError_; }
    // libcurl's code and OpenSSL's reason of a transfer that got no HTTP answer.
    const TQTransportFailure& GetTransportFailure() const { return failure_; }

    // Starts new caches: this thread's idle connections are closed at once,
    // other threads' before their next request. Requests in flight finish on
    // the cache they started with.
    static void CloseSharedConnections();

    // For tests: connections to these host and port pairs go elsewhere, in
    // libcurl's CONNECT_TO form "host:port:to-host:to-port"; the URL, and so
    // the request, stay as they are. Empty: none.
    static void SetConnectToForTests(std::vector<std::string> entries);

    // "GET", "POST", "PUT", "DELETE", "PATCH", or "UNKNOWN".
    static const char* MethodName(int type);

    // Percent-encodes every byte but unreserved ones. Never fails; "" stays "".
    static bool TQLibCurlUrlEscape(const std::string& in, std::string& out);

private:
    bool Perform(_http_req_type_ type, const std::string& url, const char* data, std::size_t length);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* self);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* self);

    TQLibCurlOptions options_;
    std::shared_ptr<void> share_;  // the thread's cache this request started with
    void* curl_ = nullptr;         // CURL*
    void* headerList_ = nullptr;   // curl_slist*
    void* connectTo_ = nullptr;    // curl_slist*
    std::string contentType_;
    std::vector<std::string> extraHeaders_;
    bool keepHeaders_ = true;
    bool keepBody_ = true;
    bool followLocation_ = false;
    bool initialised_ = false;
    bool tooLarge_ = false;
    bool outOfMemory_ = false;
    long status_ = 0;
    std::string body_;
    std::vector<std::string> headers_;
    std::string transportError_;
    TQTransportFailure failure_;
};
