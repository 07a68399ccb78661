// Connecting the identity wrapper: which URL variants are tried, when the
// password may go over plain http, and what a connection under other
// credentials forgets.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "foundation/openstackServiceConnection.h"
#include "platform/tqLibCurl.h"
#include "tests/identity/keystoneProbe.h"
#include "tests/support/fakeIdentity.h"
#include "tests/support/testHooks.h"
#include "tests/support/tlsRefusingServer.h"

namespace {

using OpenStackSDKWrapper::SAccessInfoLib;
using OpenStackSDKWrapper::STenantInfoLib;
using tqtest::Answer;
using tqtest::FakeIdentity;
using tqtest::KeystoneProbe;
using tqtest::TestServer;
using tqtest::TlsRefusingServer;

// The identity URLs that token requests went to, in order, from the log:
// each attempt leaves a line naming its URL, whether it got no answer, an
// HTTP refusal, or connected.
std::vector<std::string> TriedUrls(const tqtest::LogCapture& log) {
    static const std::regex attempt(R"(POST (?:request to )?\[(\S+?)/(?:auth/)?tokens\])");
    static const std::regex connected(R"(Successfully connected to \[(\S+?)\])");
    std::vector<std::string> urls;
    for (const auto& record : log.Records()) {
        std::smatch m;
        if (std::regex_search(record.text, m, attempt) || std::regex_search(record.text, m, connected))
            urls.push_back(m[1]);
    }
    return urls;
}

// Connections to localhost on the schemes' own ports and on the identity
// port go where a test says, and come back when it ends.
class PortRoutes {
public:
    PortRoutes(int port80, int port443, int port5000) {
        TQLibCurl::SetConnectToForTests({"localhost:80:localhost:" + std::to_string(port80),
                                         "localhost:443:localhost:" + std::to_string(port443),
                                         "localhost:5000:localhost:" + std::to_string(port5000)});
        TQLibCurl::CloseSharedConnections();
    }
    ~PortRoutes() {
        TQLibCurl::SetConnectToForTests({});
        TQLibCurl::CloseSharedConnections();
    }
};

struct VariantCase {
    const char* name;
    bool tls;
    bool caConfigured;
    std::function<std::string(const FakeIdentity&)> url;
    int tokenRequests;  // that reached the service
    bool httpsTried;
    bool httpTried;
};

// With a wrong password every allowed variant costs one attempt.
TEST(KeystoneConnectTest, WrongPasswordTriesOnlyTheVariantsTheUrlAndTheAnswersAllow) {
    auto host = [](const FakeIdentity& f) { return f.HostAndPort(); };
    const VariantCase cases[] = {
        {"https scheme: secure variants only", true, true, [](const FakeIdentity& f) { return f.BaseUrl(); }, 2, true,
         false},
        {"no scheme, https answers 401: http never", true, true, host, 2, true, false},
        {"no scheme, certificate fails: http never", true, false,
         [](const FakeIdentity& f) { return f.HostAndPort() + "/v3"; }, 0, true, false},
        {"http scheme: plain variants only", false, false, [](const FakeIdentity& f) { return f.BaseUrl(); }, 2, false,
         true},
        {"v2.0 path: version 2.0 only", false, false, [](const FakeIdentity& f) { return f.UrlV2(); }, 1, false, true},
        {"v3 path and scheme: one variant", false, false, [](const FakeIdentity& f) { return f.UrlV3(); }, 1, false,
         true},
        {"no scheme, nothing answers https: http tried", false, false,
         [](const FakeIdentity& f) { return f.HostAndPort() + "/v3"; }, 1, true, true},
        {"no scheme, no path: all four", false, false, host, 2, true, true},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::ScopedConfig config;
        if (c.caConfigured) config.Set("sOpenStackCACertPath", TestServer::CertificateFile());
        FakeIdentity fake(c.tls ? TestServer::Tls::SelfSigned : TestServer::Tls::None);
        TQOpenStackErrorState state;
        KeystoneProbe keystone(&state);
        tqtest::LogCapture log;
        EXPECT_FALSE(keystone.Connect(c.url(fake), "admin", "wrong"));
        EXPECT_EQ(fake.TokenRequestCount(), c.tokenRequests);
        std::string hostPort = fake.HostAndPort();
        EXPECT_EQ(log.Contains("https://" + hostPort + "/v"), c.httpsTried) << log.Text();
        EXPECT_EQ(log.Contains("http://" + hostPort + "/v"), c.httpTried) << log.Text();
        if (c.tls && !c.caConfigured) {
            EXPECT_NE(state.message.find("certificate"), std::string::npos) << state.message;
        }
    }
}

// The forms of one identity URL and the URLs tried for each. "{P}" is the
// fake identity's port; "nowhere" is a port where nothing listens.
TEST(KeystoneConnectTest, UrlFormsAndTheUrlsTriedInOrder) {
    struct Case {
        const char* name;
        const char* url;
        bool tls;
        bool schemePortReaches;  // ports 80 and 443 lead to the fake, else nowhere
        bool passwordRight;
        std::vector<std::string> tried;
        const char* connected;  // "" when Connect fails
    };
    const Case cases[] = {
        {"scheme, no port: its own port answers",
         "http://localhost/v3",
         false,
         true,
         true,
         {"http://localhost/v3"},
         "http://localhost/v3"},
        {"scheme, no port: its own port reaches nothing, 5000 does",
         "http://localhost/v3",
         false,
         false,
         true,
         {"http://localhost/v3", "http://localhost:5000/v3"},
         "http://localhost:5000/v3"},
        {"https, no port, no path: 443 reaches nothing",
         "https://localhost",
         true,
         false,
         true,
         {"https://localhost/v3", "https://localhost:5000/v3"},
         "https://localhost:5000/v3"},
        {"scheme, no port: refusals there never lead to 5000",
         "http://localhost",
         false,
         true,
         false,
         {"http://localhost/v3", "http://localhost/v2.0"},
         ""},
        {"scheme, no port: unreachable once, 5000 for every version",
         "http://localhost",
         false,
         false,
         false,
         {"http://localhost/v3", "http://localhost:5000/v3", "http://localhost:5000/v2.0"},
         ""},
        {"empty port: 5000 at once",
         "http://localhost:/v3",
         false,
         false,
         true,
         {"http://localhost:5000/v3"},
         "http://localhost:5000/v3"},
        {"port named, trailing slash",
         "http://localhost:{P}/v3/",
         false,
         false,
         true,
         {"http://localhost:{P}/v3"},
         "http://localhost:{P}/v3"},
        {"a path of just a slash",
         "http://localhost:{P}/",
         false,
         false,
         true,
         {"http://localhost:{P}/v3"},
         "http://localhost:{P}/v3"},
        {"blanks around and the version in capitals",
         " \thttp://localhost:{P}/V3 ",
         false,
         false,
         true,
         {"http://localhost:{P}/v3"},
         "http://localhost:{P}/v3"},
        {"path prefix kept",
         "http://localhost:{P}/identity/v3",
         false,
         false,
         true,
         {"http://localhost:{P}/identity/v3"},
         ""},
        {"no scheme: https first, then http",
         "localhost:{P}",
         false,
         false,
         true,
         {"https://localhost:{P}/v3", "http://localhost:{P}/v3"},
         "http://localhost:{P}/v3"},
    };
    auto withPort = [](std::string text, int port) {
        for (std::size_t at = text.find("{P}"); at != std::string::npos; at = text.find("{P}"))
            text.replace(at, 3, std::to_string(port));
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::ScopedConfig config{{"sOpenStackCACertPath", TestServer::CertificateFile()}};
        FakeIdentity fake(c.tls ? TestServer::Tls::SelfSigned : TestServer::Tls::None);
        const int port = fake.Server().Port(), nowhere = tqtest::UnusedPort();
        PortRoutes routes(c.schemePortReaches ? port : nowhere, c.schemePortReaches ? port : nowhere, port);
        TQOpenStackErrorState state;
        KeystoneProbe keystone(&state);
        tqtest::LogCapture log;
        EXPECT_EQ(keystone.Connect(withPort(c.url, port), "admin", c.passwordRight ? "secret" : "wrong"),
                  *c.connected != '\0')
            << state.message;
        std::vector<std::string> expected;
        for (const std::string& url : c.tried) expected.push_back(withPort(url, port));
        EXPECT_EQ(TriedUrls(log), expected) << log.Text();
        if (*c.connected) {
            EXPECT_EQ(keystone.Connection().GetUrl(), withPort(c.connected, port));
            EXPECT_EQ(fake.TokenRequests().back().path, "/v3/auth/tokens");
        }
    }
}

TEST(KeystoneConnectTest, RenewalUsesTheFormThatAnsweredAndNeverProbesAgain) {
    for (bool schemePortAnswered : {true, false}) {
        SCOPED_TRACE(schemePortAnswered ? "connected on the scheme's port" : "connected on 5000");
        tqtest::FakeTime time;
        FakeIdentity fake;
        const int port = fake.Server().Port(), nowhere = tqtest::UnusedPort();
        TQOpenStackErrorState state;
        KeystoneProbe keystone(&state);
        {
            PortRoutes routes(schemePortAnswered ? port : nowhere, nowhere, port);
            ASSERT_TRUE(keystone.Connect("http://localhost/v3", "admin", "secret")) << state.message;
        }
        const std::string connected = keystone.Connection().GetUrl();
        // Now only the other form would reach the service.
        PortRoutes swapped(schemePortAnswered ? nowhere : port, nowhere, schemePortAnswered ? port : nowhere);
        time.Advance(3600);
        tqtest::LogCapture log;
        std::string token;
        EXPECT_FALSE(keystone.ReConnect("", token));
        EXPECT_EQ(TriedUrls(log), std::vector<std::string>{connected}) << log.Text();
        EXPECT_EQ(fake.TokenRequestCount(), 1);
    }
}

// A peer that refuses the TLS handshake may stand between the library and
// the service: the password never follows over plain http after a TLS alert.
// A peer that closes the handshake without a word (Keystone's uwsgi http
// socket does) gets one GET of the version document in clear, with no
// credential, and the password follows only where that answer is the
// identity service's own. Beside the case above where a plain http service
// answers the handshake with HTTP.
TEST(KeystoneConnectTest, UrlWithoutSchemeSendsThePasswordInClearOnlyToAPlainHttpIdentityService) {
    using Refusal = TlsRefusingServer::Refusal;
    FakeIdentity identity, identityV2Only;
    // A release that serves version 2.0 alone.
    identityV2Only.Server().Route("GET", "/v3/?", [](const tqtest::RecordedRequest&) { return Answer::Json(404, ""); });
    identityV2Only.Server().Route("POST", "/v3/auth/tokens",
                                  [](const tqtest::RecordedRequest&) { return Answer::Json(404, ""); });
    TestServer httpsOnlyProxy, computeService;
    httpsOnlyProxy.Route("GET", ".*", [](const tqtest::RecordedRequest&) {
        Answer a =
            Answer::Json(400,
                         "<html>\r\n<head><title>400 The plain HTTP request was sent to HTTPS port</title></head>"
                         "\r\n<body>\r\n<center><h1>400 Bad Request</h1></center>\r\n<center>The plain HTTP "
                         "request was sent to HTTPS port</center>\r\n</body>\r\n</html>\r\n");
        a.contentType = "text/html";
        return a;
    });
    computeService.Route("GET", ".*", [](const tqtest::RecordedRequest&) {
        return Answer::Json(200, R"({"version": {"id": "v2.1", "status": "CURRENT", "version": "2.95", )"
                                 R"("min_version": "2.1", "updated": "2013-07-23T11:33:21Z"}})");
    });
    struct Case {
        const char* name;
        Refusal refusal;
        int clearTextPort;     // 0: answered 401 "{}" by the refusing server
        APIVersion connected;  // API_NONE: Connect fails
        int handshakes;
    };
    const Case cases[] = {
        {"TLS alert: nothing in clear", Refusal::Alert, 0, API_NONE, 2},
        {"closed, probe answered 401", Refusal::Close, 0, API_NONE, 2},
        {"closed, probe gets no answer", Refusal::Close, tqtest::UnusedPort(), API_NONE, 2},
        {"closed, probe answered with an HTML page", Refusal::Close, httpsOnlyProxy.Port(), API_NONE, 2},
        {"closed, probe answered with another service's version", Refusal::Close, computeService.Port(), API_NONE, 2},
        {"closed, identity service in clear", Refusal::Close, identity.Server().Port(), API_V3, 1},
        {"closed, identity service of version 2.0 alone in clear", Refusal::Close, identityV2Only.Server().Port(),
         API_V2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsRefusingServer server(c.refusal, c.clearTextPort);
        TQOpenStackErrorState state;
        KeystoneProbe keystone(&state);
        EXPECT_EQ(keystone.Connect(server.HostAndPort(), "admin", "secret"), c.connected != API_NONE) << state.message;
        EXPECT_EQ(server.Handshakes(), c.handshakes);
        const std::string clear = server.ClearText();
        if (c.connected != API_NONE) {
            const std::string version = c.connected == API_V3 ? "/v3" : "/v2.0";
            EXPECT_EQ(keystone.Connection().GetUrl(), "http://" + server.HostAndPort() + version);
            // The version document first, then the password.
            const std::size_t probe = clear.find("GET " + version + " HTTP/1.1\r\n");
            const std::size_t password = clear.find("POST " + version);
            EXPECT_NE(password, std::string::npos) << clear;
            EXPECT_LT(probe, password) << clear;
            continue;
        }
        EXPECT_EQ(clear.find("POST"), std::string::npos) << clear;
        EXPECT_EQ(clear.find("secret"), std::string::npos) << clear;
        EXPECT_EQ(clear.find("X-Auth-Token"), std::string::npos) << clear;
        if (c.refusal == Refusal::Alert) {
            EXPECT_EQ(clear, "");
        } else {
            EXPECT_NE(clear.find("GET /v3 HTTP/1.1\r\n"), std::string::npos) << clear;
            EXPECT_NE(clear.find("GET /v2.0 HTTP/1.1\r\n"), std::string::npos) << clear;
        }
        EXPECT_EQ(state.code, 0);
        EXPECT_NE(state.message.find("got no answer"), std::string::npos) << state.message;
        EXPECT_NE(state.message.find("write http:// to use plain http"), std::string::npos) << state.message;
    }
}

// The probe of the version document goes out in clear: user information in
// the URL (which libcurl would send as Basic credentials) stays behind.
TEST(KeystoneConnectTest, TheClearTextProbeCarriesNoUserInformation) {
    TlsRefusingServer server(TlsRefusingServer::Refusal::Close);
    TQOpenStackErrorState state;
    KeystoneProbe keystone(&state);
    EXPECT_FALSE(keystone.Connect("someone:hidden@" + server.HostAndPort() + "/v3", "admin", "secret"));
    const std::string clear = server.ClearText();
    EXPECT_NE(clear.find("GET /v3 HTTP/1.1\r\n"), std::string::npos) << clear;
    EXPECT_EQ(clear.find("Authorization"), std::string::npos) << clear;
    EXPECT_EQ(clear.find("hidden"), std::string::npos) << clear;
}

// A password typed into the URL itself stays out of the log and of the
// caller's message, whether or not the URL names a scheme or a version, and
// whether nothing answers or the service answers without a token.
TEST(KeystoneConnectTest, PasswordInTheUrlStaysOutOfLogsAndMessages) {
    const int nowhere = tqtest::UnusedPort();
    const std::string port = std::to_string(nowhere);
    FakeIdentity fake;
    for (const std::string& url :
         {"someone:hidden@localhost:" + port + "/v3", "someone:hidden@localhost:" + port + "/identity",
          "http://someone:hidden@localhost:" + port + "/v3", "http://someone:hidden@" + fake.HostAndPort() + "/v3"}) {
        SCOPED_TRACE(url);
        fake.OmitSubjectTokenOnNext(1);
        TQOpenStackErrorState state;
        KeystoneProbe keystone(&state);
        tqtest::LogCapture log;
        EXPECT_FALSE(keystone.Connect(url, "admin", "secret"));
        EXPECT_FALSE(state.message.empty());
        EXPECT_EQ(log.Text().find("hidden"), std::string::npos) << log.Text();
        EXPECT_EQ(state.message.find("hidden"), std::string::npos) << state.message;
    }
}

// A failure says what was tried: port 5000 where the caller wrote none, and
// how to ask for plain http only where a plain http service may hide behind
// a failed TLS handshake, never where nothing listens or a certificate fails.
TEST(KeystoneConnectTest, AFailedConnectSaysWhatWasTried) {
    struct Case {
        const char* name;
        bool tls;
        bool port5000Reaches;
        std::function<std::string(const FakeIdentity&, int nowhere)> url;
        long code;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"no scheme, nothing listens",
         false,
         false,
         [](const FakeIdentity&, int nowhere) { return "localhost:" + std::to_string(nowhere) + "/v3"; },
         0,
         {"got no answer"}},
        {"no scheme, certificate not trusted",
         true,
         false,
         [](const FakeIdentity& f, int) { return f.HostAndPort() + "/v3"; },
         0,
         {"certificate"}},
        {"scheme, no port, neither port reaches",
         false,
         false,
         [](const FakeIdentity&, int) { return "http://localhost/v3"; },
         0,
         {"localhost:5000", "(port 5000 was tried because [http://localhost/v3] reached nothing)"}},
        {"scheme, no port, 5000 refuses the password",
         false,
         true,
         [](const FakeIdentity&, int) { return "http://localhost/v3"; },
         401,
         {"(port 5000 was tried because [http://localhost/v3] reached nothing)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIdentity fake(c.tls ? TestServer::Tls::SelfSigned : TestServer::Tls::None);
        const int nowhere = tqtest::UnusedPort();
        PortRoutes routes(nowhere, nowhere, c.port5000Reaches ? fake.Server().Port() : nowhere);
        TQOpenStackErrorState state;
        KeystoneProbe keystone(&state);
        EXPECT_FALSE(keystone.Connect(c.url(fake, nowhere), "admin", "wrong"));
        EXPECT_EQ(state.code, c.code);
        for (const std::string& text : c.said) EXPECT_NE(state.message.find(text), std::string::npos) << state.message;
        EXPECT_EQ(state.message.find("write http://"), std::string::npos) << state.message;
    }
}

TEST(KeystoneConnectTest, AUrlWithoutAVersionSaysSo) {
    FakeIdentity fake;
    TQOpenStackErrorState state;
    state.code = 404;
    KeystoneProbe keystone(&state);
    EXPECT_FALSE(keystone.Connect(fake.BaseUrl() + "/identity", "admin", "secret"));
    EXPECT_EQ(fake.Server().Requests().size(), 0u);
    EXPECT_EQ(state.code, 0);
    EXPECT_NE(state.message.find("names no identity API version"), std::string::npos) << state.message;
}

// User information typed raw with an '@' and then '/', '?' or '#': the HTTP
// client would end the authority at the second and take what lies after
// the '@' for the host, sending part of the password to the name resolver
// or the request elsewhere. Such a URL is refused before any request, and
// the message says how to write it; written so, it connects.
TEST(KeystoneConnectTest, UserInformationThatWouldBeReadAsTheHostIsRefusedBeforeAnyRequest) {
    FakeIdentity fake;
    const std::string there = fake.HostAndPort();
    const std::string secrets[] = {"Sec1", "Wd2", "john", "example.com", "Pa3", "Ss4"};
    for (const std::string& url :
         {"admin:p@Sec1#Wd2@" + there + "/v3", "http://admin:p@Sec1/Wd2@" + there + "/v3",
          "https://admin:p@Sec1?Wd2@" + there + "/v3", "john@example.com:Pa3/Ss4@" + there + "/v3",
          "http://john@example.com:Pa3#Ss4@" + there + "/v3"}) {
        SCOPED_TRACE(url);
        TQOpenStackErrorState state;
        state.code = 401;
        KeystoneProbe keystone(&state);
        tqtest::LogCapture log;
        EXPECT_FALSE(keystone.Connect(url, "admin", "secret"));
        EXPECT_TRUE(fake.Server().Requests().empty());
        EXPECT_FALSE(log.Contains("request to")) << log.Text();
        EXPECT_EQ(state.code, 0);
        EXPECT_NE(state.message.find("***@" + there + "/v3"), std::string::npos) << state.message;
        EXPECT_NE(state.message.find("percent-encode the user information ('@' as %40, '/' as %2F, '?' as %3F, "
                                     "'#' as %23)"),
                  std::string::npos)
            << state.message;
        for (const std::string& secret : secrets) {
            EXPECT_EQ(state.message.find(secret), std::string::npos) << state.message;
            EXPECT_FALSE(log.Contains(secret)) << log.Text();
        }
    }
    TQOpenStackErrorState state;
    KeystoneProbe keystone(&state);
    EXPECT_TRUE(
        keystone.Connect("http://admin:p%40Sec1%23Wd2@" + there + "/v3", FakeIdentity::kUser, FakeIdentity::kPassword))
        << state.message;
}

TEST(KeystoneConnectTest, UrlWithoutSchemeConnectsOverHttpsWhenItAnswersAndOverHttpOnlyWhenNothingDoes) {
    {
        tqtest::ScopedConfig config{{"sOpenStackCACertPath", TestServer::CertificateFile()}};
        FakeIdentity fake(TestServer::Tls::SelfSigned);
        TQOpenStackErrorState state;
        KeystoneProbe keystone(&state);
        ASSERT_TRUE(keystone.Connect(fake.HostAndPort(), "admin", "secret")) << state.message;
        EXPECT_EQ(keystone.Connection().GetUrl(), "https://" + fake.HostAndPort() + "/v3");
        EXPECT_EQ(keystone.Connection().GetKeystoneAPIVersion(), API_V3);
    }
    {
        FakeIdentity fake;
        TQOpenStackErrorState state;
        KeystoneProbe keystone(&state);
        ASSERT_TRUE(keystone.Connect(fake.HostAndPort(), "admin", "secret")) << state.message;
        EXPECT_EQ(keystone.Connection().GetUrl(), "http://" + fake.HostAndPort() + "/v3");
        EXPECT_EQ(fake.TokenRequestCount(), 1);
    }
}

TEST(KeystoneConnectTest, ConnectingAgainKeepsTheVariantThatWorked) {
    FakeIdentity fake;
    TQOpenStackErrorState state;
    KeystoneProbe keystone(&state);
    ASSERT_TRUE(keystone.Connect(fake.HostAndPort(), "admin", "secret"));
    ASSERT_TRUE(keystone.Connect(fake.HostAndPort(), "admin", "secret"));
    EXPECT_EQ(keystone.Connection().GetUrl(), fake.UrlV3());
    EXPECT_EQ(fake.TokenRequestCount(), 1);
    std::vector<STenantInfoLib> tenants;
    EXPECT_TRUE(keystone.GetTenantInfoList(tenants)) << state.message;
}

TEST(KeystoneConnectTest, ConnectUnderOtherCredentialsForgetsTokensAndTenants) {
    FakeIdentity fake;
    TQOpenStackErrorState state;
    KeystoneProbe keystone(&state);
    ASSERT_TRUE(keystone.Connect(fake.UrlV3(), "admin", "secret"));
    std::vector<STenantInfoLib> tenants;
    ASSERT_TRUE(keystone.GetTenantInfoList(tenants));
    SAccessInfoLib demo;
    ASSERT_TRUE(keystone.GetAccessInfoForTenant("demo", demo));
    int requests = fake.TokenRequestCount();

    // The same credentials again: the cached token serves, nothing is sent.
    ASSERT_TRUE(keystone.Connect(fake.UrlV3(), "admin", "secret"));
    EXPECT_EQ(fake.TokenRequestCount(), requests);

    // A wrong password must fail, not ride on the earlier user's tokens.
    EXPECT_FALSE(keystone.Connect(fake.UrlV3(), "admin", "wrong"));
    EXPECT_EQ(fake.TokenRequestCount(), requests + 1);
    EXPECT_FALSE(keystone.IsCached(""));
    EXPECT_FALSE(keystone.IsCached("demo"));
    EXPECT_TRUE(keystone.Tenants().empty());
    EXPECT_FALSE(keystone.GetAccessInfoForTenant("demo", demo));

    // Another URL of the same service starts afresh too.
    ASSERT_TRUE(keystone.Connect(fake.UrlV3(), "admin", "secret"));
    ASSERT_TRUE(keystone.Connect(fake.UrlV2(), "admin", "secret"));
    EXPECT_EQ(keystone.Connection().GetKeystoneAPIVersion(), API_V2);
    EXPECT_EQ(fake.TokenRequests().back().path, "/v2.0/tokens");
}

TEST(KeystoneConnectTest, NothingWorksBeforeConnectAndNothingCrashes) {
    tqtest::LogCapture log;
    KeystoneProbe keystone(nullptr);  // no error state handed over either
    std::string endpoint, token;
    EXPECT_FALSE(keystone.GetEndpointAndToken("compute", "demo", "RegionOne", endpoint, token));
    EXPECT_FALSE(keystone.GetEndpointAndToken("volume", "http://x", "demo", "RegionOne", endpoint, token));
    EXPECT_FALSE(keystone.ReConnect("", token));
    EXPECT_FALSE(keystone.ReConnect("demo", token));
    std::vector<STenantInfoLib> tenants;
    EXPECT_FALSE(keystone.GetTenantInfoList(tenants));
    EXPECT_FALSE(keystone.ConnectWithXRole("role", "domain", "project"));
    EXPECT_NE(log.Errors().find("Not connected to the identity service"), std::string::npos) << log.Errors();

    // A service connection without an identity client refuses to send.
    TQOpenStackErrorState state;
    TQOpenStackServiceConnection compute(&state, "compute");
    std::string response;
    EXPECT_FALSE(compute.GET("demo", "RegionOne", "/servers", response));
    EXPECT_NE(state.message.find("No identity client"), std::string::npos) << state.message;
}

}  // namespace
