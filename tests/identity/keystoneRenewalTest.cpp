// Token reuse and renewal by the identity wrapper: the 60-second margin,
// renewal after a 401, ReConnect, the tenant list and the regions.
#include <gtest/gtest.h>

#include "tests/identity/keystoneProbe.h"
#include "tests/support/fakeIdentity.h"
#include "tests/support/testHooks.h"

namespace {

using OpenStackSDKWrapper::SAccessInfoLib;
using OpenStackSDKWrapper::SRegionInfoLib;
using OpenStackSDKWrapper::STenantInfoLib;
using tqtest::Answer;
using tqtest::FakeIdentity;
using tqtest::KeystoneProbe;

// The version-3 project listing path is built from the fake user id. Tests count GET requests to
// it to tell whether the tenant list was fetched again.
const std::string kProjectsPath = std::string("/v3/users/") + FakeIdentity::kUserId + "/projects";

// Every test starts connected through version 3, with one token request already made. The state
// member is declared before the keystone member because keystone is built with the state's
// address.
class RenewalTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(keystone.Connect(identity.UrlV3(), "admin", "secret")) << state.message; }

    tqtest::FakeTime time;
    FakeIdentity identity;
    TQOpenStackErrorState state;
    KeystoneProbe keystone{&state};
};

TEST_F(RenewalTest, TokenWithMoreThan60SecondsLeftIsReusedAndWith60Renewed) {
    ASSERT_EQ(identity.TokenRequestCount(), 1);
    std::string first = keystone.CachedToken("").id;
    // At 3539 seconds into a 3600-second token, 61 seconds remain. That is above the margin, so
    // the token is reused and no second request is made.
    time.Advance(3600 - 61);
    ASSERT_TRUE(keystone.GetAccessInfo());
    EXPECT_EQ(identity.TokenRequestCount(), 1);
    EXPECT_FALSE(keystone.IsTokenExpired(""));

    // One more second leaves exactly 60, which already counts as expired, so the next
    // GetAccessInfo requests a new token.
    time.Advance(1);
    EXPECT_TRUE(keystone.IsTokenExpired(""));
    ASSERT_TRUE(keystone.GetAccessInfo());
    EXPECT_EQ(identity.TokenRequestCount(), 2);
    EXPECT_NE(keystone.CachedToken("").id, first);
    EXPECT_EQ(keystone.CachedToken("").obtainedAt, time.Now());
}

TEST_F(RenewalTest, TenantTokenIsScopedByIdAndCachedByName) {
    SAccessInfoLib info;
    ASSERT_TRUE(keystone.GetAccessInfoForTenant("demo", info));
    // The token is requested with the project's id, as ProjectOfToken shows, but cached under the
    // name "demo", so the second call sends nothing.
    EXPECT_EQ(identity.ProjectOfToken(keystone.CachedToken("demo").id), FakeIdentity::kDemoId);
    ASSERT_TRUE(keystone.GetAccessInfoForTenant("demo", info));
    EXPECT_EQ(identity.TokenRequestCount(), 2);

    tqtest::LogCapture log;
    // An unknown tenant name fails before any token request is made, so the count stays at 2.
    EXPECT_FALSE(keystone.GetAccessInfoForTenant("nope", info));
    EXPECT_TRUE(log.Contains("[KEYSTONE] : Failed to get id for tenant [nope]"));
    EXPECT_EQ(identity.TokenRequestCount(), 2);
}

TEST_F(RenewalTest, RefusedTenantTokenRenewsAnExpiringDefaultTokenAndRetriesOnce) {
    // Each case gets the demo token with a 3600-second lifetime and then moves the clock 3540
    // seconds, leaving the demo token at the 60-second margin. The default token is also expiring
    // when its lifetime is 3600, but not when it is 7200. A refusal renews an expiring default
    // token (one extra request) and retries the tenant once: 3 requests, or 2 when the default is
    // still valid. Two refusals fail with 2 requests and leave "demo" uncached.
    struct Case {
        const char* name;
        long defaultLifetime;
        int refusals;
        bool ok;
        int tokenRequests;
        bool defaultRenewed;
    } cases[] = {
        {"default expiring too", 3600, 1, true, 3, true},
        {"default still valid", 7200, 1, true, 2, false},
        {"refused twice", 7200, 2, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIdentity fake;
        TQOpenStackErrorState s;
        KeystoneProbe probe(&s);
        fake.SetTokenLifetime(c.defaultLifetime);
        ASSERT_TRUE(probe.Connect(fake.UrlV3(), "admin", "secret"));
        fake.SetTokenLifetime(3600);
        SAccessInfoLib info;
        ASSERT_TRUE(probe.GetAccessInfoForTenant("demo", info));
        std::string defaultToken = probe.CachedToken("").id;
        time.Advance(3600 - 60);

        fake.FailNextTokenRequests(c.refusals);
        int before = fake.TokenRequestCount();
        EXPECT_EQ(probe.GetAccessInfoForTenant("demo", info), c.ok);
        EXPECT_EQ(fake.TokenRequestCount() - before, c.tokenRequests);
        EXPECT_EQ(probe.CachedToken("").id != defaultToken, c.defaultRenewed);
        EXPECT_EQ(probe.IsCached("demo"), c.ok);
        if (c.ok) {
            // The returned id is the one issued last for the demo project, with the leading blank
            // the cache keeps.
            EXPECT_EQ(info.token.id, " " + fake.LastTokenForProject(FakeIdentity::kDemoId));
        }
    }
}

TEST_F(RenewalTest, RenewalParsesIntoAFreshRecordSoTheNewCatalogWins) {
    // This runs under both versions. Once the clock passes the full 3600 seconds, the renewed
    // token's catalog replaces the old one rather than being added to it. The endpoint therefore
    // moves to port 2222, and the catalog holds one service, not two.
    for (bool v3 : {true, false}) {
        SCOPED_TRACE(v3 ? "v3" : "v2.0");
        FakeIdentity fake;
        fake.AddService("compute", "http://localhost:1111/v2.1");
        TQOpenStackErrorState s;
        KeystoneProbe probe(&s);
        ASSERT_TRUE(probe.Connect(v3 ? fake.UrlV3() : fake.UrlV2(), "admin", "secret"));
        std::string endpoint, token;
        ASSERT_TRUE(probe.GetEndpointAndToken("compute", "demo", FakeIdentity::kRegion, endpoint, token));
        // The endpoint is the catalog URL with "/" and the project id appended.
        EXPECT_EQ(endpoint, std::string("http://localhost:1111/v2.1/") + FakeIdentity::kDemoId);

        fake.ClearCatalog();
        fake.AddService("compute", "http://localhost:2222/v2.1");
        time.Advance(3600);
        ASSERT_TRUE(probe.GetEndpointAndToken("compute", "demo", FakeIdentity::kRegion, endpoint, token));
        EXPECT_EQ(endpoint, std::string("http://localhost:2222/v2.1/") + FakeIdentity::kDemoId);
        SAccessInfoLib info;
        ASSERT_TRUE(probe.GetAccessInfoForTenant("demo", info));
        EXPECT_EQ(info.serviceCatalog.size(), 1u);
    }
}

TEST_F(RenewalTest, ReConnectOfTheDefaultScopeAlwaysFetchesANewToken) {
    std::string old = keystone.CachedToken("").id;
    std::string token;
    ASSERT_TRUE(keystone.ReConnect("", token));
    EXPECT_EQ(identity.TokenRequestCount(), 2);
    // ReConnect returns the new id with its leading blank and stores that same value under the
    // empty key. The connection keeps the URL that was given to Connect.
    EXPECT_EQ(token, " " + identity.LastToken());
    EXPECT_NE(token, old);
    EXPECT_EQ(keystone.CachedToken("").id, token);
    EXPECT_EQ(keystone.Connection().GetUrl(), identity.UrlV3());
}

TEST_F(RenewalTest, ReConnectOfATenant) {
    std::string token;
    tqtest::LogCapture log;
    EXPECT_FALSE(keystone.ReConnect("demo", token));  // nothing cached for it: nothing sent
    EXPECT_TRUE(log.Contains("[KEYSTONE] : Failed to get access info for tenant [demo] from cache"));
    // Only the token request made in SetUp reached the server.
    EXPECT_EQ(identity.Server().Requests().size(), 1u);

    SAccessInfoLib info;
    ASSERT_TRUE(keystone.GetAccessInfoForTenant("demo", info));
    int before = identity.TokenRequestCount();
    ASSERT_TRUE(keystone.ReConnect("demo", token));
    EXPECT_EQ(identity.TokenRequestCount(), before + 1);
    EXPECT_EQ(token, " " + identity.LastTokenForProject(FakeIdentity::kDemoId));
    EXPECT_EQ(keystone.CachedToken("demo").id, token);

    // Refused: the default-scope token is renewed, then the tenant's once more.
    identity.FailNextTokenRequests(1);
    std::string defaultToken = keystone.CachedToken("").id;
    before = identity.TokenRequestCount();
    ASSERT_TRUE(keystone.ReConnect("demo", token));
    // Three requests are made: the refused tenant request, the renewal of the default token, and
    // the tenant retry.
    EXPECT_EQ(identity.TokenRequestCount(), before + 3);
    EXPECT_NE(keystone.CachedToken("").id, defaultToken);
    EXPECT_EQ(token, " " + identity.LastTokenForProject(FakeIdentity::kDemoId));
}

TEST_F(RenewalTest, TenantListIsLoadedOnceAndReloadedOnlyAfterARefusal) {
    // With every token revoked, the first listing is refused. The wrapper then gets a new token
    // and lists again, making two listing GETs and two token requests in all.
    identity.RevokeAllTokens();
    std::vector<STenantInfoLib> tenants(3);
    ASSERT_TRUE(keystone.GetTenantInfoList(tenants));
    ASSERT_EQ(tenants.size(), 2u);  // replaced, not appended
    EXPECT_EQ(identity.Server().RequestsTo("GET", kProjectsPath).size(), 2u);
    EXPECT_EQ(identity.TokenRequestCount(), 2);

    std::string token;
    ASSERT_TRUE(keystone.ReConnect("", token));
    // After ReConnect the list is not fetched again, and the lookups below run on the list already
    // loaded. Names are matched with exact case, so "Demo" is not found.
    ASSERT_TRUE(keystone.GetTenantInfoList(tenants));
    std::string name, id;
    ASSERT_TRUE(keystone.GetTenantNameFromTenantId(FakeIdentity::kAdminId, name));
    EXPECT_EQ(name, "admin");
    ASSERT_TRUE(keystone.GetTenantIdFromTenantName("demo", id));
    EXPECT_EQ(id, FakeIdentity::kDemoId);
    EXPECT_FALSE(keystone.GetTenantIdFromTenantName("Demo", id));
    EXPECT_FALSE(keystone.GetTenantNameFromTenantId("unknown", name));
    EXPECT_EQ(identity.Server().RequestsTo("GET", kProjectsPath).size(), 2u);
}

TEST_F(RenewalTest, A401LeftInTheSharedStateByAnotherRequestDoesNotCauseARenewal) {
    state.code = 401;  // from some earlier service request
    // The listing is answered with unreadable JSON. The stale 401 must not be taken as a refusal
    // of this listing, so no new token is requested and no second listing is sent.
    identity.Server().Script("GET", kProjectsPath, {Answer::Json(200, "not json")});
    std::vector<STenantInfoLib> tenants;
    EXPECT_FALSE(keystone.GetTenantInfoList(tenants));
    EXPECT_EQ(identity.TokenRequestCount(), 1);
    EXPECT_EQ(identity.Server().RequestsTo("GET", kProjectsPath).size(), 1u);
}

// A listing that is never sent must not read the 401 of the token request
// before it: that would log in once more, two refused logins per lookup on
// the way to an account lock-out.
TEST_F(RenewalTest, AListingNeverSentCostsNoSecondLogin) {
    // The default-scope token expires and its renewal is refused: the user
    // id to list the projects by goes with it.
    time.Advance(3600);
    // Every token request from here on is refused, so the renewal of the expired default token
    // fails.
    identity.FailNextTokenRequests(100);
    ASSERT_FALSE(keystone.GetAccessInfo());
    int before = identity.TokenRequestCount();
    std::vector<STenantInfoLib> tenants;
    EXPECT_FALSE(keystone.GetTenantInfoList(tenants));
    // GetTenantInfoList makes one token request, sends no listing, and then fails.
    EXPECT_EQ(identity.TokenRequestCount() - before, 1);
    EXPECT_TRUE(identity.Server().RequestsTo("GET", kProjectsPath).empty());
    // No listing was sent, so the queries object reports no unauthorized error.
    EXPECT_FALSE(keystone.Queries().IsUnauthorizedError());
}

// R1 is named by two catalog entries but is listed once, and R2 follows it in catalog order.
TEST_F(RenewalTest, RegionsComeOnceEachInFirstSeenOrder) {
    identity.AddService("compute", "http://localhost:1/a", "", "R1");
    identity.AddService("image", "http://localhost:1/b", "", "R2");
    identity.AddService("network", "http://localhost:1/c", "", "R1");
    std::vector<SRegionInfoLib> regions(1);
    regions[0].name = "kept";
    ASSERT_TRUE(keystone.GetRegionInfoList("demo", regions));
    // A size of 3 shows the two regions were added after the entry that was already present,
    // unlike the tenant list, which is replaced.
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[1].name, "R1");
    EXPECT_EQ(regions[2].name, "R2");
}

TEST_F(RenewalTest, TokenIdsReachTheLogOnlyAsAShortPreview) {
    tqtest::LogCapture log;
    identity.AddService("compute", "http://localhost:1/v2.1");
    std::string endpoint, token;
    ASSERT_TRUE(keystone.GetEndpointAndToken("compute", "demo", FakeIdentity::kRegion, endpoint, token));
    ASSERT_TRUE(keystone.ReConnect("demo", token));
    ASSERT_TRUE(keystone.ReConnect("", token));
    ASSERT_TRUE(keystone.GetEndpointAndToken("compute", "demo", FakeIdentity::kRegion, endpoint, token));
    ASSERT_FALSE(identity.LastToken().empty());
    // After tenant tokens, reconnects of both scopes and repeated lookups, neither issued token
    // appears in the log even by its first 12 characters. Tokens appear only in the short "token
    // [...]" preview form.
    for (const std::string& issued : {identity.LastToken(), identity.LastTokenForProject(FakeIdentity::kDemoId)})
        EXPECT_FALSE(log.Contains(issued.substr(0, 12))) << issued;
    EXPECT_TRUE(log.Contains("token [gAAAAAB0...]")) << log.Text();
}

}  // namespace
