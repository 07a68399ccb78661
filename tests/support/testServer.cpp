#include "tests/support/testServer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/algorithm/string/predicate.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/tqLibCurl.h"

namespace tqtest {

// Header names compare without regard to case, and the first match wins. An absent header gives an
// empty string, which HasHeader distinguishes from an empty value.
std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& h : headers)
        if (boost::algorithm::iequals(h.first, name)) return h.second;
    return std::string();
}

bool RecordedRequest::HasHeader(const std::string& name) const {
    for (const auto& h : headers)
        if (boost::algorithm::iequals(h.first, name)) return true;
    return false;
}

std::string TestServer::CertificateFile() {
    // One folder per test process (ctest runs each test in its own), removed
    // when the process ends.
    struct Folder {
        const std::string path;
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    // The static is initialised once per process, on the first call. If the lambda throws, the
    // next call tries again, and the Folder destructor removes the folder when the process exits.
    static const Folder folder{[] {
        char dirTemplate[] = "/tmp/tqtest-tls-XXXXXX";
        const char* dir = ::mkdtemp(dirTemplate);
        if (!dir) throw std::runtime_error("mkdtemp failed");
        std::string d = dir;
        std::string cmd =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=localhost -addext subjectAltName=DNS:localhost "
            "-keyout " +
            d + "/key.pem -out " + d + "/cert.pem >/dev/null 2>&1";
        // The certificate's subject and alternative name are localhost, the host that BaseUrl puts
        // in its URLs.
        if (std::system(cmd.c_str()) != 0) {
            std::error_code ignored;
            std::filesystem::remove_all(d, ignored);
            throw std::runtime_error("openssl could not make a certificate");
        }
        return d;
    }()};
    return folder.path + "/cert.pem";
}

TestServer::TestServer(Tls tls, int keepAliveSec) : tls_(tls == Tls::SelfSigned) {
    if (tls_) {
        std::string cert = CertificateFile();
        // The key sits beside the certificate in the same folder.
        std::string key = std::filesystem::path(cert).parent_path() / "key.pem";
        server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // A high keep-alive count lets a client reuse one connection for many requests; keepAliveSec
    // limits how long an idle connection stays open.
    server_->set_keep_alive_max_count(100000);
    server_->set_keep_alive_timeout(keepAliveSec);
    server_->set_tcp_nodelay(true);
    auto handler = [this](const httplib::Request& in, httplib::Response& out) {
        RecordedRequest req;
        req.method = in.method;
        req.path = in.path;
        std::size_t q = in.target.find('?');
        // req.query keeps the raw text after '?', still encoded; QueryArguments splits and decodes
        // it.
        if (q != std::string::npos) req.query = in.target.substr(q + 1);
        req.body = in.body;
        for (const auto& h : in.headers) req.headers.emplace_back(h.first, h.second);
        req.remotePort = in.remote_port;
        {
            // The request is recorded before dispatch, so Requests shows it even while its answer
            // is delayed or its handler is still running.
            std::lock_guard<std::mutex> lock(mu_);
            requests_.push_back(req);
        }
        Answer a = Dispatch(req);
        // The delay runs on the server's worker thread before the status is set, so the client
        // waits for the whole answer.
        if (a.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
        out.status = a.status;
        for (const auto& h : a.headers) out.set_header(h.first.c_str(), h.second);
        // A drop answer announces the body size plus 64 bytes, sends the first half of the body,
        // then returns false so that httplib closes the connection. A 10-byte body announces 74
        // and sends 5.
        if (a.drop) {
            std::string part = a.body.substr(0, a.body.size() / 2);
            out.set_content_provider(a.body.size() + 64, a.contentType.c_str(),
                                     [part](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0) sink.write(part.data(), part.size());
                                         return false;  // closes the connection mid-body
                                     });
        } else if (!a.body.empty() || !a.contentType.empty()) {
            // With neither a body nor a content type, the response carries no content at all.
            out.set_content(a.body, a.contentType.c_str());
        }
    };
    // Every listed method sends every path to the one handler; the actual routing happens in
    // Dispatch.
    const char* pattern = ".*";
    server_->Get(pattern, handler);
    server_->Post(pattern, handler);
    server_->Put(pattern, handler);
    server_->Patch(pattern, handler);
    server_->Delete(pattern, handler);
    // The system picks a free port. Listening starts in the thread, and the loop below waits up to
    // about one second (500 checks of 2 ms) for the server to run.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TestServer::~TestServer() {
    // Pooled client connections are closed before the server stops, so none is left open to this
    // port.
    TQLibCurl::CloseSharedConnections();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string TestServer::BaseUrl() const {
    // The host is localhost, the name in the self-signed certificate, even though the server binds
    // to 127.0.0.1.
    return std::string(tls_ ? "https" : "http") + "://localhost:" + std::to_string(port_);
}

void TestServer::Route(const std::string& method, const std::string& pathRegex, Handler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    // Routes are appended and Dispatch searches from the back, so a later route overrides an
    // earlier one for any path both match.
    routes_.push_back(RouteEntry{method, std::regex(pathRegex), std::move(handler)});
}

void TestServer::Script(const std::string& method, const std::string& path, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(mu_);
    // A new script replaces any earlier one for the same method and exact path; the query is not
    // part of the key.
    scripts_[{method, path}] = std::deque<Answer>(answers.begin(), answers.end());
}

void TestServer::ClearScripts() {
    std::lock_guard<std::mutex> lock(mu_);
    scripts_.clear();
}

Answer TestServer::Dispatch(const RecordedRequest& req) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto s = scripts_.find({req.method, req.path});
        if (s != scripts_.end() && !s->second.empty()) {
            Answer a = s->second.front();
            // The last scripted answer is never popped, so it repeats for every later request.
            // Scripts take precedence over routes.
            if (s->second.size() > 1) s->second.pop_front();
            return a;
        }
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            if (it->method == req.method && std::regex_match(req.path, it->path)) {
                handler = it->handler;
                break;
            }
        }
    }
    // The handler was copied under the lock and runs after the lock is released, so a slow handler
    // does not hold up the recording and dispatch of other requests.
    if (handler) return handler(req);
    return Answer::Json(
        404, R"({"itemNotFound": {"message": "No route for )" + req.method + " " + req.path + R"(", "code": 404}})");
}

std::vector<RecordedRequest> TestServer::Requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

std::vector<RecordedRequest> TestServer::RequestsTo(const std::string& method, const std::string& path) const {
    std::vector<RecordedRequest> out;
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& r : requests_)
        if (r.method == method && r.path == path) out.push_back(r);
    return out;
}

void TestServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.clear();
}

int ListenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address is zeroed, so the port is 0 and the system assigns one; getsockname then reads
    // it back into `port`.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("could not listen on loopback");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

RawHttpCapture::RawHttpCapture() {
    listenFd_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] {
        // Only the first connection is accepted. The destructor's shutdown makes accept fail, and
        // the thread then returns without a capture.
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        std::string text;
        char buf[4096];
        std::size_t need = std::string::npos;
        while (true) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
            std::size_t head = text.find("\r\n\r\n");
            // Once the blank line ending the headers appears, the total length is fixed at the
            // headers plus Content-Length bytes. That header is matched in this exact case and
            // only before the blank line. A blank line at 120 with Content-Length: 30 gives need
            // 154 (120 + 4 + 30).
            if (head != std::string::npos && need == std::string::npos) {
                std::size_t body = 0;
                std::size_t cl = text.find("Content-Length:");
                if (cl != std::string::npos && cl < head) body = std::strtoul(text.c_str() + cl + 15, nullptr, 10);
                need = head + 4 + body;
            }
            if (need != std::string::npos && text.size() >= need) break;
        }
        const char reply[] =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\n{}";
        ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::close(fd);
        // The fixed reply is sent before the text is stored, so the client already has its answer
        // by the time Request returns.
        std::lock_guard<std::mutex> lock(mu_);
        request_ = text;
        done_ = true;
    });
}

RawHttpCapture::~RawHttpCapture() {
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    if (thread_.joinable()) thread_.join();
}

std::string RawHttpCapture::Request() {
    // Polls for about five seconds (5000 waits of 1 ms) and returns an empty string if no request
    // has been captured by then.
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (done_) return request_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::string();
}

std::vector<std::string> RawHttpCapture::HeaderLines() {
    std::string text = Request();
    std::vector<std::string> lines;
    // Starts after the request line and stops at the empty line that ends the headers, so the body
    // is never included. Each entry is one header line without its CRLF.
    std::size_t pos = text.find("\r\n");
    while (pos != std::string::npos) {
        std::size_t next = text.find("\r\n", pos + 2);
        if (next == std::string::npos || next == pos + 2) break;
        lines.push_back(text.substr(pos + 2, next - pos - 2));
        pos = next;
    }
    return lines;
}

std::string RegexEscape(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    // $& stands for the matched character, so each special character gets a backslash: "a.b(c)"
    // becomes "a\.b\(c\)".
    return std::regex_replace(text, special, R"(\$&)");
}

namespace {

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // '+' decodes to a space, as in form encoding; a '%' not followed by two hex digits is
        // kept as it is.
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> QueryArguments(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        // Empty parts are skipped, so "a=1&&b" gives ("a","1") and ("b",""). A part without '='
        // gets an empty value, and only the first '=' splits a part.
        if (!part.empty()) {
            const std::size_t eq = part.find('=');
            out.emplace_back(PercentDecode(part.substr(0, eq)),
                             eq == std::string::npos ? std::string() : PercentDecode(part.substr(eq + 1)));
        }
        start = end + 1;
    }
    return out;
}

std::string QueryString(const std::vector<std::pair<std::string, std::string>>& arguments) {
    auto quote = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            // Unreserved characters are kept, space becomes '+' and every other byte becomes
            // uppercase %XX. So "a b/c" becomes "a+b%2Fc", which QueryArguments decodes back.
            if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", c);
                out += buf;
            }
        }
        return out;
    };
    std::string query;
    for (const auto& [key, value] : arguments) query += (query.empty() ? "" : "&") + quote(key) + "=" + quote(value);
    return query;
}

int UnusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 makes the system pick a free loopback port, which getsockname reads back.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The socket stays bound, never listening, until the process ends: a
    // connection to the port is refused, and no server of this or another
    // test process running beside it can be given the port meanwhile.
    return ntohs(addr.sin_port);
}

}  // namespace tqtest
