// A loopback HTTP or HTTPS server inside the test process, on a free port.
// Tests register routes or scripted answer sequences; every request is
// recorded. Services are reached as "localhost" (catalog selection refuses
// 127.0.0.1 URLs).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tqtest {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, without '?'
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    int remotePort = 0;                                        // tells the client's connections apart

    std::string Header(const std::string& name) const;  // first match, ignoring case; "" when absent
    bool HasHeader(const std::string& name) const;
    std::string Target() const { return query.empty() ? path : path + "?" + query; }
};

struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;    // wait before answering
    bool drop = false;  // send the headers, then close the connection mid-body

    static Answer Json(int status, std::string body) {
        Answer a;
        a.status = status;
        a.body = std::move(body);
        return a;
    }
    Answer& WithHeader(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

class TestServer {
public:
    enum class Tls { None, SelfSigned };
    using Handler = std::function<Answer(const RecordedRequest&)>;

    // Idle connections stay open for keepAliveSec, as a real service keeps
    // them; the destructor closes the clients' cached connections first (its
    // own thread's at once, other threads' at their next request), so that
    // stopping does not wait for them.
    explicit TestServer(Tls tls = Tls::None, int keepAliveSec = 5);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return port_; }
    // "http://localhost:<port>" or "https://localhost:<port>".
    std::string BaseUrl() const;

    // Routes match the method exactly and the whole path by regular
    // expression; the most recently added match wins.
    void Route(const std::string& method, const std::string& pathRegex, Handler handler);
    // Answers for one method and exact path (query ignored), in order; the
    // last one repeats. Scripts win over routes.
    void Script(const std::string& method, const std::string& path, std::vector<Answer> answers);
    void ClearScripts();

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsTo(const std::string& method, const std::string& path) const;
    void ClearRequests();

    // The self-signed certificate, made once per process (CA file for clients).
    static std::string CertificateFile();

private:
    Answer Dispatch(const RecordedRequest& req);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;

    mutable std::mutex mu_;
    struct RouteEntry {
        std::string method;
        std::regex path;
        Handler handler;
    };
    std::vector<RouteEntry> routes_;
    std::map<std::pair<std::string, std::string>, std::deque<Answer>> scripts_;
    std::vector<RecordedRequest> requests_;
};

// Answers one request with 200 "{}" and keeps its raw text, for checks that
// need the header lines in the order they were sent.
class RawHttpCapture {
public:
    RawHttpCapture();
    ~RawHttpCapture();
    int Port() const { return port_; }
    std::string BaseUrl() const { return "http://localhost:" + std::to_string(port_); }
    // The request head and body as received; waits for the request.
    std::string Request();
    // Header lines of the request, without the request line, in order.
    std::vector<std::string> HeaderLines();

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mu_;
    std::string request_;
    bool done_ = false;
};

// A socket listening on a free loopback port, which `port` receives.
int ListenOnLoopback(int& port);

// A literal text as a regular expression, for routes under a fixed prefix.
std::string RegexEscape(const std::string& text);

// The arguments of a query string in order, percent-decoded ('+' is a blank).
std::vector<std::pair<std::string, std::string>> QueryArguments(const std::string& query);
// The other way: a query string as the services' Python writes one in its
// links (urlencode: a blank becomes '+').
std::string QueryString(const std::vector<std::pair<std::string, std::string>>& arguments);

// A port on loopback where nothing listens, nor will while the process runs.
int UnusedPort();

}  // namespace tqtest
