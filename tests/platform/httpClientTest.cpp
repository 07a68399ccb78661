/*
 * Tests drive TQLibCurl against local TestServer instances scripted with canned answers. They
 * check both what the client reports and what each server recorded, for example that a redirected
 * request or a token never arrived. A single helper, Send, builds one client per request, sets the
 * headers and options every test shares, sends, and copies everything observable into a Result so
 * each test only compares fields. Cases cover methods, large bodies, error statuses, timeouts, a
 * size cap, redirect policy, TLS verification, how transport failures are classified, connection
 * reuse per thread, configuration and URL escaping.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/tqLibCurl.h"
#include "tests/support/testHooks.h"
#include "tests/support/testServer.h"
#include "tests/support/tlsRefusingServer.h"

namespace {

using tqtest::Answer;
using tqtest::TestServer;

// Everything one Send observes, copied out before the client goes out of scope; failure carries
// libcurl's code and a separate TLS reason.
struct Result {
    bool ok = false;
    long status = 0;
    std::string body;
    std::string transportError;
    std::string subjectToken;
    TQTransportFailure failure;
};

// A new TQLibCurl is built on every call, so nothing set here carries from one request to the
// next. An empty token sends no X-Auth-Token header at all, follow maps straight to the
// follow-location option, and the body goes as pointer and length, so an empty string sends zero
// bytes.
Result Send(_http_req_type_ type, const std::string& url, const std::string& body = "",
            const TQLibCurlOptions& options = TQLibCurlOptions(), const std::string& token = "", bool follow = true) {
    TQLibCurl curl(options);
    Result r;
    // A failed init is reported, but Send still goes on and returns whatever the client then says.
    EXPECT_TRUE(curl.TQLibCurlInit("Content-Type: application/json", true, true));
    if (!token.empty()) curl.TQLibCurlSetHttpHeader(HTTP_HDR_REQUEST, "X-Auth-Token:" + token);
    curl.TQLibCurlSetHttpHeader(HTTP_HDR_REQUEST, "Accept: application/json");
    curl.TQLibCurlSetOpt(TQCURLOPT_NOSIGNAL, 1);
    curl.TQLibCurlSetOpt(TQCURLOPT_FOLLOWLOCATION, follow ? 1 : 0);
    r.ok = curl.TQLibCurlSendHttpReq(type, url, body.data(), body.size(), false);
    std::size_t len = 0;
    // A null pointer leaves body empty, as after a refused connection.
    const char* data = curl.GetHttpResponse(len);
    if (data) r.body.assign(data, len);
    r.status = curl.GetHttpErrorCode();
    r.transportError = curl.GetTransportError();
    // The lookup returns the whole header line, name included, not just its value.
    r.subjectToken = curl.GetHttpResponseHeader("X-Subject-Token:");
    r.failure = curl.GetTransportFailure();
    return r;
}

TEST(HttpClient, StatusBodyHeadersAndRequestShape) {
    TestServer server;
    server.Script("POST", "/auth/tokens",
                  {Answer::Json(201, R"({"token":{}})").WithHeader("X-Subject-Token", "gAAAAB-token")});
    // The token is given with a leading space, and the server must still see it as "tok", so the
    // client trims it.
    Result r = Send(HTTP_REQ_POST, server.BaseUrl() + "/auth/tokens", R"({"a":1})", {}, " tok");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, R"({"token":{}})");
    // 16 is the length of "X-Subject-Token:", so the returned text starts with the header name.
    EXPECT_EQ(r.subjectToken.substr(0, 16), "X-Subject-Token:");
    EXPECT_NE(r.subjectToken.find("gAAAAB-token"), std::string::npos);

    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, R"({"a":1})");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].Header("X-Auth-Token"), "tok");
    // No Expect header may go out, so the server never has to answer a 100-continue step before it
    // gets the body.
    EXPECT_FALSE(reqs[0].HasHeader("Expect"));
}

TEST(HttpClient, EveryMethodReachesTheServer) {
    TestServer server;
    // Each method gets its own script on /x; clearing the record inside the loop leaves exactly
    // one request per round.
    for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) server.Script(m, "/x", {Answer::Json(200, "{}")});
    const std::pair<_http_req_type_, const char*> methods[] = {{HTTP_REQ_GET, "GET"},
                                                               {HTTP_REQ_POST, "POST"},
                                                               {HTTP_REQ_PUT, "PUT"},
                                                               {HTTP_REQ_PATCH, "PATCH"},
                                                               {HTTP_REQ_DELETE, "DELETE"}};
    for (const auto& m : methods) {
        server.ClearRequests();
        // GET sends no body and the others send "{}"; the streamed name tells which method failed.
        EXPECT_TRUE(Send(m.first, server.BaseUrl() + "/x", m.first == HTTP_REQ_GET ? "" : "{}").ok) << m.second;
        auto reqs = server.Requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].method, m.second);
    }
}

TEST(HttpClient, LargeBodiesDoNotStall) {
    TestServer server;
    server.Script("POST", "/big", {Answer::Json(200, "{}")});
    // 200000 bytes must arrive whole, so the size recorded on the server is compared with the size
    // sent.
    std::string body(200000, 'x');
    Result r = Send(HTTP_REQ_POST, server.BaseUrl() + "/big", body);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(server.Requests().at(0).body.size(), body.size());
}

// A 4xx or 5xx makes ok false but keeps the status and the body, so a caller can still read the
// error document.
TEST(HttpClient, ClientAndServerErrorsFailWithTheBodyKept) {
    TestServer server;
    server.Script("GET", "/missing", {Answer::Json(404, R"({"itemNotFound":{"code":404,"message":"gone"}})")});
    server.Script("GET", "/broken", {Answer::Json(500, "oops")});
    Result r404 = Send(HTTP_REQ_GET, server.BaseUrl() + "/missing");
    EXPECT_FALSE(r404.ok);
    EXPECT_EQ(r404.status, 404);
    EXPECT_NE(r404.body.find("gone"), std::string::npos);
    Result r500 = Send(HTTP_REQ_GET, server.BaseUrl() + "/broken");
    EXPECT_FALSE(r500.ok);
    EXPECT_EQ(r500.status, 500);
    EXPECT_EQ(r500.body, "oops");
}

TEST(HttpClient, NoAnswerGivesStatusZeroAndTheTransportText) {
    // Nothing listens on UnusedPort, so no HTTP status exists: status stays 0 and only the
    // transport text explains the failure.
    Result refused = Send(HTTP_REQ_GET, "http://localhost:" + std::to_string(tqtest::UnusedPort()) + "/x");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.transportError.empty());

    TestServer server;
    Answer drop = Answer::Json(200, std::string(1000, 'y'));
    // With drop set, the scripted 200 must still come out as a failure with status 0, never as a
    // success with part of the body.
    drop.drop = true;
    server.Script("GET", "/drop", {drop});
    Result dropped = Send(HTTP_REQ_GET, server.BaseUrl() + "/drop");
    EXPECT_FALSE(dropped.ok);
    EXPECT_EQ(dropped.status, 0);
    EXPECT_FALSE(dropped.transportError.empty());
}

TEST(HttpClient, RequestTimeout) {
    TestServer server;
    Answer slow = Answer::Json(200, "{}");
    // The server waits 3000 ms against a 1 s request timeout; "timed out" is matched as a
    // substring of the transport text.
    slow.delayMs = 3000;
    server.Script("GET", "/slow", {slow});
    TQLibCurlOptions options;
    options.requestTimeoutSec = 1;
    Result r = Send(HTTP_REQ_GET, server.BaseUrl() + "/slow", "", options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.transportError.find("timed out"), std::string::npos) << r.transportError;
}

TEST(HttpClient, ResponseSizeCap) {
    TestServer server;
    // The body is 1 MiB plus 10 bytes. A cap of exactly 1 << 20 rejects it and names the cap as "1
    // MiB" in the message, while a cap of 2 << 20 lets the same answer through.
    server.Script("GET", "/huge", {Answer::Json(200, std::string((1 << 20) + 10, 'z'))});
    TQLibCurlOptions options;
    options.maxResponseBytes = 1 << 20;
    Result r = Send(HTTP_REQ_GET, server.BaseUrl() + "/huge", "", options);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.transportError.find("larger than 1 MiB"), std::string::npos) << r.transportError;
    options.maxResponseBytes = 2 << 20;
    EXPECT_TRUE(Send(HTTP_REQ_GET, server.BaseUrl() + "/huge", "", options).ok);
}

// An answer with an empty body and a Location header, with status 302 unless another is given.
Answer RedirectTo(const std::string& location, int status = 302) {
    Answer a = Answer::Json(status, "");
    a.WithHeader("Location", location);
    return a;
}

// Each Send uses a new client, so only the scripts and the recorded requests carry from one case
// to the next.
TEST(HttpClient, RedirectRules) {
    TestServer server, other;
    server.Script("GET", "/final", {Answer::Json(200, "final")});
    other.Script("GET", "/final", {Answer::Json(200, "other host")});
    server.Script("GET", "/to-final", {RedirectTo("/final")});
    server.Script("POST", "/to-final", {RedirectTo("/final", 303)});
    server.Script("GET", "/to-other", {RedirectTo(other.BaseUrl() + "/final")});
    server.Script("GET", "/loop", {RedirectTo("/loop")});
    const std::string base = server.BaseUrl();

    Result get = Send(HTTP_REQ_GET, base + "/to-final");
    EXPECT_TRUE(get.ok);
    EXPECT_EQ(get.body, "final");

    // With following off, the 302 itself is the final answer and is reported as a failure with
    // that status.
    Result notFollowed = Send(HTTP_REQ_GET, base + "/to-final", "", {}, "", false);
    EXPECT_FALSE(notFollowed.ok);
    EXPECT_EQ(notFollowed.status, 302);

    // A redirected POST must not turn into a GET that reports success.
    Result post = Send(HTTP_REQ_POST, base + "/to-final", "{}");
    // Only the first GET reached /final; a followed 303 would have added a second GET to /final.
    EXPECT_FALSE(post.ok);
    EXPECT_EQ(post.status, 303);
    EXPECT_TRUE(server.RequestsTo("GET", "/final").size() == 1u);

    // The token never travels to another host.
    Result withToken = Send(HTTP_REQ_GET, base + "/to-other", "", {}, "secret-token");
    // A redirect to another port counts as another host, so with a token the client stops and
    // other receives nothing.
    EXPECT_FALSE(withToken.ok);
    EXPECT_TRUE(other.Requests().empty());
    // Without a token the same redirect to another host is followed.
    Result withoutToken = Send(HTTP_REQ_GET, base + "/to-other");
    EXPECT_TRUE(withoutToken.ok);
    EXPECT_EQ(withoutToken.body, "other host");

    server.ClearRequests();
    Result loop = Send(HTTP_REQ_GET, base + "/loop");
    EXPECT_FALSE(loop.ok);
    // The count pins the redirect limit exactly, so raising or lowering it changes this number.
    EXPECT_EQ(server.Requests().size(), 6u);  // the request and 5 redirects
}

// For both 307 and 308, each write method is repeated at the new path on the same origin with its
// body and token intact. The same redirect pointing at another origin is refused.
TEST(HttpClient, SameOrigin307And308RepeatTheRequestForAnyMethod) {
    TestServer server, other;
    const _http_req_type_ writes[] = {HTTP_REQ_POST, HTTP_REQ_PUT, HTTP_REQ_PATCH, HTTP_REQ_DELETE};
    for (int status : {307, 308}) {
        for (_http_req_type_ type : writes) {
            // MethodName gives the verb text used both to script the server and to pick recorded
            // requests.
            const std::string method = TQLibCurl::MethodName(type);
            SCOPED_TRACE(method + " " + std::to_string(status));
            server.ClearRequests();
            // Scripts are set again each round for the current method, and the record is cleared
            // so the size checks count only this round.
            server.Script(method, "/moved", {RedirectTo("/final", status)});
            server.Script(method, "/final", {Answer::Json(201, "done")});
            server.Script(method, "/away", {RedirectTo(other.BaseUrl() + "/final", status)});
            Result r = Send(type, server.BaseUrl() + "/moved", R"({"a":1})", {}, "tok");
            EXPECT_TRUE(r.ok) << r.transportError;
            EXPECT_EQ(r.body, "done");
            auto moved = server.RequestsTo(method, "/final");
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(moved[0].body, R"({"a":1})");
            EXPECT_EQ(moved[0].Header("X-Auth-Token"), "tok");

            // Another origin, even without a token, is not followed for a write.
            Result away = Send(type, server.BaseUrl() + "/away", R"({"a":1})");
            EXPECT_FALSE(away.ok);
            EXPECT_EQ(away.status, status);
        }
    }
    // other must have received nothing across all eight rounds.
    EXPECT_TRUE(other.Requests().empty());
}

TEST(HttpClient, NoDowngradeFromHttpsToHttp) {
    TestServer tls(TestServer::Tls::SelfSigned), plain;
    plain.Script("GET", "/final", {Answer::Json(200, "plain")});
    // The HTTPS server redirects to a plain HTTP URL; with caPath set the TLS side succeeds, so
    // only the downgrade can fail the request.
    tls.Script("GET", "/down", {RedirectTo(plain.BaseUrl() + "/final")});
    TQLibCurlOptions options;
    options.caPath = TestServer::CertificateFile();
    Result r = Send(HTTP_REQ_GET, tls.BaseUrl() + "/down", "", options);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(plain.Requests().empty());
}

TEST(HttpClient, HttpsVerifiesTheCertificate) {
    TestServer tls(TestServer::Tls::SelfSigned);
    tls.Script("GET", "/v3", {Answer::Json(200, "{}")});
    const std::string url = tls.BaseUrl() + "/v3";

    // Default options do not trust the self-signed certificate, so the handshake fails before any
    // HTTP request is recorded and status stays 0.
    Result untrusted = Send(HTTP_REQ_GET, url);
    EXPECT_FALSE(untrusted.ok);
    EXPECT_EQ(untrusted.status, 0);
    EXPECT_TRUE(tls.Requests().empty());

    TQLibCurlOptions withCa;
    withCa.caPath = TestServer::CertificateFile();
    EXPECT_TRUE(Send(HTTP_REQ_GET, url, "", withCa).ok);

    // Insecure mode must log its warning while logging no error line.
    tqtest::LogCapture capture;
    TQLibCurlOptions insecure;
    insecure.insecureTls = true;
    EXPECT_TRUE(Send(HTTP_REQ_GET, url, "", insecure).ok);
    EXPECT_TRUE(capture.Contains("TLS verification is OFF"));
    EXPECT_EQ(capture.Errors(), "");  // a warning: the request itself succeeded
}

// Each case names one way a request can fail, with the expected libcurl code and the
// TQTransportFailure predicates that must hold. The HTTP 404 case has code 0, since an HTTP error
// is not a transport failure.
TEST(HttpClient, TransportFailuresTellNoConnectionFromAPeerWithoutTls) {
    TestServer plain, tls(TestServer::Tls::SelfSigned);
    plain.Script("GET", "/v3", {Answer::Json(404, "{}")});
    tqtest::TlsRefusingServer alert(tqtest::TlsRefusingServer::Refusal::Alert);
    tqtest::TlsRefusingServer closing(tqtest::TlsRefusingServer::Refusal::Close);
    const std::string plainHostPort = "localhost:" + std::to_string(plain.Port());
    struct Case {
        const char* name;
        std::string url;
        int curlCode;  // -1: any failure
        bool noConnection;
        bool peerSpeaksNoTls;
        bool peerClosedHandshake;
    } cases[] = {
        {"HTTP answer", plain.BaseUrl() + "/v3", 0, false, false, false},
        {"nothing listens", "http://localhost:" + std::to_string(tqtest::UnusedPort()) + "/v3", 7, true, false, false},
        {"plain HTTP server asked for TLS", "https://" + plainHostPort + "/v3", 35, false, true, false},
        {"fatal TLS alert", "https://" + alert.HostAndPort() + "/v3", 35, false, false, false},
        {"closed during the handshake", "https://" + closing.HostAndPort() + "/v3", -1, false, false, true},
        {"certificate not trusted", tls.BaseUrl() + "/v3", 60, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Send(HTTP_REQ_GET, c.url);
        EXPECT_FALSE(r.ok);
        // A negative code in a case only asks for some nonzero code, because the exact code for a
        // close during the handshake is not fixed.
        if (c.curlCode >= 0) {
            EXPECT_EQ(r.failure.curlCode, c.curlCode) << r.transportError;
        } else {
            EXPECT_NE(r.failure.curlCode, 0);
        }
        // At most one predicate is true in any case; in the 404 case all three are false even
        // though ok is false.
        EXPECT_EQ(r.failure.NoConnection(), c.noConnection) << r.transportError;
        EXPECT_EQ(r.failure.PeerSpeaksNoTls(), c.peerSpeaksNoTls) << r.transportError;
        EXPECT_EQ(r.failure.PeerClosedHandshake(), c.peerClosedHandshake) << r.transportError;
    }
    // OpenSSL's reason is kept beside libcurl's code.
    EXPECT_NE(Send(HTTP_REQ_GET, "https://" + alert.HostAndPort() + "/v3").failure.tlsReason, 0);
    EXPECT_EQ(alert.ClearText(), "");
}

// Each thread keeps its own connections: a few threads sending many
// requests to one service open one connection each, and a thread that talks
// to more services than libcurl's default cache of 5 evicts none of them.
TEST(HttpClient, ConnectionsAreKeptPerThreadAndEnoughForEveryService) {
    TestServer services[7];
    for (TestServer& s : services) s.Script("GET", "/x", {Answer::Json(200, "{}")});
    // Counts connections as the distinct client ports the server saw, one port for each connection
    // kept open.
    auto connections = [](const TestServer& s) {
        std::set<int> ports;
        for (const auto& r : s.Requests()) ports.insert(r.remotePort);
        return ports.size();
    };

    // 8 threads times 40 requests gives 320 requests that must all arrive over at most 8
    // connections, one per thread.
    const int kThreads = 8, kRequests = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRequests; ++i) Send(HTTP_REQ_GET, services[0].BaseUrl() + "/x");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(services[0].Requests().size(), static_cast<std::size_t>(kThreads * kRequests));
    EXPECT_LE(connections(services[0]), static_cast<std::size_t>(kThreads));

    // Only services[0] has earlier requests, and clearing them keeps its earlier ports out of the
    // count.
    services[0].ClearRequests();
    // Five rounds over seven services in turn; a cache that held fewer than seven connections
    // would drop each one before its reuse, and that service would show more than one port.
    for (int round = 0; round < 5; ++round)
        for (TestServer& s : services) EXPECT_TRUE(Send(HTTP_REQ_GET, s.BaseUrl() + "/x").ok);
    for (TestServer& s : services) EXPECT_EQ(connections(s), 1u);
}

TEST(HttpClient, OptionsComeFromConfiguration) {
    // These configuration values are set only for this scope.
    tqtest::ScopedConfig config{{"nOpenStackConnectTimeoutSec", "7"},
                                {"nOpenStackRequestTimeoutSec", "0"},
                                {"nOpenStackMaxResponseMB", "3"},
                                {"sOpenStackCACertPath", "/etc/ca.pem"},
                                {"bOpenStackInsecureTLS", "yes"}};
    TQLibCurlOptions o = TQLibCurlOptions::FromConfiguration();
    EXPECT_EQ(o.connectTimeoutSec, 7);
    // A configured request timeout of 0 becomes 600 seconds.
    EXPECT_EQ(o.requestTimeoutSec, 600);  // 0 would mean "wait forever"
    // A limit of 3 MB in configuration becomes 3 << 20 = 3145728 bytes.
    EXPECT_EQ(o.maxResponseBytes, 3u << 20);
    EXPECT_EQ(o.caPath, "/etc/ca.pem");
    // The text "yes" reads as true.
    EXPECT_TRUE(o.insecureTls);
    TQLibCurlOptions defaults;
    EXPECT_FALSE(defaults.insecureTls);
    EXPECT_EQ(defaults.connectTimeoutSec, 30);
}

TEST(HttpClient, UrlEscape) {
    TQLibCurl curl;
    std::string out = "stale";
    // An empty input succeeds and overwrites the stale output with an empty string.
    EXPECT_TRUE(curl.TQLibCurlUrlEscape("", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(curl.TQLibCurlUrlEscape("../a b/%?&=\xC3\xA9", out));
    // '.' passes through, while '/', ' ', '%', '?', '&' and '=' are percent-encoded, and each byte
    // of a multi-byte character is encoded separately.
    EXPECT_EQ(out, "..%2Fa%20b%2F%25%3F%26%3D%C3%A9");
}

}  // namespace
