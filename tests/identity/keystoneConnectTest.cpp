// Connecting the identity wrapper: which URL variants are tried, when the
// password may go over plain http, and what a connection under other
// credentials forgets.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/openstackServiceConnection.h"
#include "tests/identity/keystoneProbe.h"
#include "tests/support/fakeIdentity.h"
#include "tests/support/testHooks.h"

namespace {

using OpenStackSDKWrapper::SAccessInfoLib;
using OpenStackSDKWrapper::STenantInfoLib;
using tqtest::FakeIdentity;
using tqtest::KeystoneProbe;
using tqtest::TestServer;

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
