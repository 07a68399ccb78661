// The identity requests: token bodies of both versions, the version-3 token
// id from its header, expiry texts and lifetimes, and the tenant lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/identity/keystoneProbe.h"
#include "tests/support/fakeIdentity.h"
#include "tests/support/testHooks.h"

namespace {

using OpenStackSDKWrapper::SAccessInfoLib;
using OpenStackSDKWrapper::STenantInfoLib;
using tqtest::FakeIdentity;
using tqtest::KeystoneProbe;

class TokenRequestTest : public ::testing::Test {
protected:
    // Returns the body of the newest token request, or empty text when no token request has been
    // made.
    std::string LastTokenBody() {
        auto requests = identity.TokenRequests();
        return requests.empty() ? std::string() : requests.back().body;
    }

    tqtest::FakeTime time;
    FakeIdentity identity;
    TQOpenStackErrorState state;
    KeystoneProbe keystone{&state};
};

// Each case sets the default-project setting, connects a fresh probe, asks for the tenant token
// when one is named, and compares the last token body byte for byte. A user without a domain gets
// domain id "default". A tenant token is scoped by project id. An empty setting gives "unscoped".
// A default project is scoped by name, in the user's domain.
TEST_F(TokenRequestTest, Version3BodiesByUserTextAndScope) {
    struct Case {
        const char* user;
        const char* defaultProject;  // sOpenStackDefaultProjectForToken
        const char* tenant;          // "" for the token of Connect
        const char* body;
    } cases[] = {
        {"admin", "", "",
         R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"domain":{"id":"default"},)"
         R"("name":"admin","password":"secret"}}},"scope":"unscoped"}})"},
        {"admin", "", "demo",
         R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"domain":{"id":"default"},)"
         R"("name":"admin","password":"secret"}}},"scope":{"project":{"id":"3d0c8e8b5c3a4f6e9a1b2c3d4e5f6a7b"}}}})"},
        {"corp\\admin", "demo", "",
         R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"domain":{"name":"corp"},)"
         R"("name":"admin","password":"secret"}}},"scope":{"project":{"domain":{"name":"corp"},"name":"demo"}}}})"},
        {"\\admin", "demo", "",
         R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"domain":{"id":"default"},)"
         R"("name":"admin","password":"secret"}}},"scope":{"project":{"domain":{"id":"default"},"name":"demo"}}}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.defaultProject + " / " + c.tenant);
        // The setting holds only for this pass of the loop.
        tqtest::ScopedConfig config{{"sOpenStackDefaultProjectForToken", c.defaultProject}};
        FakeIdentity fake;
        TQOpenStackErrorState s;
        KeystoneProbe probe(&s);
        ASSERT_TRUE(probe.Connect(fake.UrlV3(), c.user, FakeIdentity::kPassword)) << s.message;
        if (*c.tenant) {
            SAccessInfoLib info;
            ASSERT_TRUE(probe.GetAccessInfoForTenant(c.tenant, info));
        }
        EXPECT_EQ(fake.TokenRequests().back().body, c.body);
    }
}

// Keystone refuses a token for a project it cannot find with the same bare
// 401 as a wrong password: the message names the setting and the project.
TEST_F(TokenRequestTest, ARefusedDefaultProjectIsNamedWithItsSetting) {
    // When a default project is set, the refusal message names that project and its domain. A user
    // with no domain part gets "default" and a "corp" user gets "corp". With no default project,
    // the setting is not mentioned at all. No message ever contains the password.
    struct Case {
        const char* defaultProject;
        const char* user;
        const char* password;
        const char* said;  // in the message, or null where the setting is not named
    } cases[] = {
        {"nosuch", "admin", FakeIdentity::kPassword,
         "project [nosuch] of domain [default], which "
         "sOpenStackDefaultProjectForToken names"},
        {"nosuch", "corp\\admin", FakeIdentity::kPassword, "project [nosuch] of domain [corp]"},
        {"demo", "admin", "bad-Pw7", "project [demo] of domain [default]"},
        {"", "admin", "bad-Pw7", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.defaultProject) + " / " + c.user + " / " + c.password);
        tqtest::ScopedConfig config{{"sOpenStackDefaultProjectForToken", c.defaultProject}};
        FakeIdentity fake;
        TQOpenStackErrorState s;
        KeystoneProbe probe(&s);
        tqtest::LogCapture log;
        EXPECT_FALSE(probe.Connect(fake.UrlV3(), c.user, c.password));
        // Every row is refused with code 401, whatever the cause.
        EXPECT_EQ(s.code, 401);
        if (c.said) {
            EXPECT_NE(s.message.find(c.said), std::string::npos) << s.message;
            // The same text also reaches the error log.
            EXPECT_NE(log.Errors().find(c.said), std::string::npos) << log.Errors();
        } else {
            EXPECT_EQ(s.message.find("sOpenStackDefaultProjectForToken"), std::string::npos) << s.message;
        }
        EXPECT_EQ(s.message.find(c.password), std::string::npos) << s.message;
    }
}

TEST_F(TokenRequestTest, Version3UserNameKeepsFurtherBackslashes) {
    // Only the first backslash separates the domain from the name, giving domain "corp" and name
    // "ad\min", written as "ad\\min" in JSON. Connect fails, but the body it sent is still
    // recorded.
    EXPECT_FALSE(keystone.Connect(identity.UrlV3(), "corp\\ad\\min", "pw"));
    EXPECT_EQ(LastTokenBody(),
              R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"domain":{"name":"corp"},)"
              R"("name":"ad\\min","password":"pw"}}},"scope":"unscoped"}})");
}

TEST_F(TokenRequestTest, Version2BodiesHaveATenantNameOnlyForATenant) {
    ASSERT_TRUE(keystone.Connect(identity.UrlV2(), "admin", "secret")) << state.message;
    // A version 2.0 body carries only passwordCredentials, and tenantName is added only when a
    // tenant token is requested.
    EXPECT_EQ(LastTokenBody(), R"({"auth":{"passwordCredentials":{"password":"secret","username":"admin"}}})");
    SAccessInfoLib info;
    ASSERT_TRUE(keystone.GetAccessInfoForTenant("demo", info));
    EXPECT_EQ(LastTokenBody(),
              R"({"auth":{"passwordCredentials":{"password":"secret","username":"admin"},"tenantName":"demo"}})");
    EXPECT_EQ(identity.TokenRequests().back().path, "/v2.0/tokens");
    // The version 2.0 id is compared with no leading blank, unlike the version-3 ids, which come
    // from a header.
    EXPECT_EQ(info.token.id, identity.LastToken());
    EXPECT_EQ(info.token.tenant.name, "demo");
    // The user of a version 2.0 answer stands beside the token.
    EXPECT_EQ(info.token.user.id, FakeIdentity::kUserId);
    EXPECT_EQ(info.token.user.name, "admin");
    // GetUserId reports the user of the default token cached under the empty key.
    EXPECT_EQ(keystone.Cache().GetUserId(), FakeIdentity::kUserId);
}

TEST_F(TokenRequestTest, Version3TokenIdIsTheHeaderTextAfterItsName) {
    ASSERT_TRUE(keystone.Connect(identity.UrlV3(), "admin", "secret"));
    // The id is the header text after its name, so it keeps the blank that follows the colon.
    EXPECT_EQ(keystone.CachedToken("").id, " " + identity.LastToken());
    EXPECT_EQ(keystone.CachedToken("").user.id, FakeIdentity::kUserId);
}

TEST_F(TokenRequestTest, AnswerWithoutAUsableSubjectTokenFailsAndCachesNothing) {
    ASSERT_TRUE(keystone.Connect(identity.UrlV3(), "admin", "secret"));
    SAccessInfoLib admin;
    ASSERT_TRUE(keystone.GetAccessInfoForTenant("admin", admin));  // leaves a header behind on the connection

    // The first pass omits the subject header and the second sends it empty. Each must fail, cache
    // nothing under "demo", and name the header in both the state message and the error log.
    for (int emptyValue = 0; emptyValue < 2; ++emptyValue) {
        SCOPED_TRACE(emptyValue ? "empty header" : "no header");
        tqtest::LogCapture log;
        if (emptyValue)
            identity.EmptySubjectTokenOnNext(1);
        else
            identity.OmitSubjectTokenOnNext(1);
        SAccessInfoLib demo;
        EXPECT_FALSE(keystone.GetAccessInfoForTenant("demo", demo));
        // The admin project's token must not end up under "demo".
        EXPECT_FALSE(keystone.IsCached("demo"));
        EXPECT_NE(state.message.find("carries no token id in its X-Subject-Token header"), std::string::npos)
            << state.message;
        EXPECT_NE(log.Errors().find("carries no token id"), std::string::npos) << log.Errors();
    }
    SAccessInfoLib demo;
    // Once the fake answers normally again, the demo token is obtained with the id issued for that
    // project.
    EXPECT_TRUE(keystone.GetAccessInfoForTenant("demo", demo));
    EXPECT_EQ(demo.token.id, " " + identity.LastTokenForProject(FakeIdentity::kDemoId));
}

TEST_F(TokenRequestTest, ConnectFailsWhenTheDefaultTokenHasNoSubjectHeader) {
    identity.OmitSubjectTokenOnNext(1);
    EXPECT_FALSE(keystone.Connect(identity.UrlV3(), "admin", "secret"));
    // A Connect that fails leaves no default-scope token in the cache.
    EXPECT_FALSE(keystone.IsCached(""));
}

TEST_F(TokenRequestTest, ExpiryTextsConvertAsUtcWithAllSixFields) {
    // Daylight saving and an offset from UTC on the local clock must not matter.
    const char* oldTz = std::getenv("TZ");
    // The old value is kept so the zone can be put back. The zone set below has a half-hour
    // offset, so a text read as local time would miss the UTC seconds expected.
    std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "IST-5:30", 1);
    ::tzset();
    struct Case {
        const char* text;
        bool ok;
        long expected;
    } cases[] = {
        {"2014-02-19T16:09:18Z", true, 1392826158},
        {"2014-02-19T15:09:18.440365", true, 1392822558},
        {"2014-02-19T16:09:18.000000Z", true, 1392826158},
        {"2014-07-01T00:00:00.123456789012345678901234567890Z", true, 1404172800},
        {"2014-02-19T16:09:18", true, 1392826158},
        {"", false, 0},
        {"2014-02-19", false, 0},
        {"2014-02-19T16:09", false, 0},
        {"2014-02-19T16:09:Z", false, 0},
        {"not a time", false, 0},
        {"2014-13-19T16:09:18Z", false, 0},
        {"2014-02-19T24:09:18Z", false, 0},
    };
    // A text without "Z" is still read as UTC, and a fractional part of any length is dropped. The
    // second row is 3600 seconds before the first. Texts without seconds, date-only texts, month
    // 13 and hour 24 are all refused.
    for (const Case& c : cases) {
        // t starts at 42, so a failed conversion can be seen leaving it unchanged.
        time_t t = 42;
        EXPECT_EQ(keystone.Queries()._convertISO8601ToTime(c.text, t), c.ok) << c.text;
        EXPECT_EQ(static_cast<long>(t), c.ok ? c.expected : 42) << c.text;
    }
    // Puts the previous TZ back, or removes it if it was unset, and calls tzset so later tests see
    // the old zone.
    if (oldTz)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(TokenRequestTest, LifetimeIsExpiryMinusIssueOrZeroWhenATextIsUnreadable) {
    identity.SetTokenTimes("2014-02-19T15:09:18.440365", "2014-02-19T16:09:18Z");
    ASSERT_TRUE(keystone.Connect(identity.UrlV3(), "admin", "secret"));
    // The lifetime is 16:09:18 minus 15:09:18, with the fraction dropped, which gives 3600.
    EXPECT_EQ(keystone.CachedToken("").lifetime, 3600);
    EXPECT_EQ(keystone.CachedToken("").obtainedAt, time.Now());

    identity.SetTokenTimes("2014-02-19T15:09", "2014-02-19T16:09:18Z");
    SAccessInfoLib info;
    ASSERT_TRUE(keystone.GetAccessInfoForTenant("demo", info));
    // The issue time has no seconds and cannot be read, so the lifetime is 0. The token is still
    // returned this once.
    EXPECT_EQ(keystone.CachedToken("demo").lifetime, 0);
    // Used once, then renewed at its next use.
    int before = identity.TokenRequestCount();
    identity.SetTokenTimes("", "");
    ASSERT_TRUE(keystone.GetAccessInfoForTenant("demo", info));
    // A zero lifetime counts as expired, so the next use requests a token, which then has a
    // lifetime of 3600.
    EXPECT_EQ(identity.TokenRequestCount(), before + 1);
    EXPECT_EQ(keystone.CachedToken("demo").lifetime, 3600);
}

TEST_F(TokenRequestTest, TenantListsOfBothVersions) {
    struct Case {
        bool v3;
        const char* path;
    } cases[] = {{true, "/v3/users/9f1e2d3c4b5a69788796a5b4c3d2e1f0/projects"}, {false, "/v2.0/tenants"}};
    for (const Case& c : cases) {
        FakeIdentity fake;
        TQOpenStackErrorState s;
        KeystoneProbe probe(&s);
        ASSERT_TRUE(probe.Connect(c.v3 ? fake.UrlV3() : fake.UrlV2(), "admin", "secret"));
        std::vector<STenantInfoLib> tenants(1);
        ASSERT_TRUE(probe.Queries().GetTenantInfoList(FakeIdentity::kUserId, tenants)) << c.path;
        // The two projects are added after the one entry already there: 1 + 2 = 3.
        ASSERT_EQ(tenants.size(), 3u) << c.path;  // appended
        EXPECT_EQ(tenants[1].name, "demo");
        EXPECT_EQ(tenants[1].id, FakeIdentity::kDemoId);
        EXPECT_TRUE(tenants[1].enabled);
        EXPECT_EQ(tenants[2].name, "admin");
        ASSERT_EQ(fake.Server().RequestsTo("GET", c.path).size(), 1u) << c.path;
        // The default-scope token goes along.
        EXPECT_TRUE(fake.IsValidToken(fake.Server().RequestsTo("GET", c.path)[0].Header("X-Auth-Token")));
    }
}

TEST_F(TokenRequestTest, IdentityRequestsAreNeverDumped) {
    // With debugging turned on, a connect, a listing and a tenant token must still leave no
    // request or response dump in the log. As a result, neither password bodies nor catalogs reach
    // the log.
    tqtest::ScopedConfig config{{"nOpenStackDebugEnabled", "1"}};
    tqtest::LogCapture log;
    KeystoneProbe dumping(&state);
    ASSERT_TRUE(dumping.Connect(identity.UrlV3(), "admin", "secret"));
    std::vector<STenantInfoLib> tenants;
    ASSERT_TRUE(dumping.GetTenantInfoList(tenants));
    SAccessInfoLib info;
    ASSERT_TRUE(dumping.GetAccessInfoForTenant("demo", info));
    EXPECT_FALSE(log.Contains("Request to [")) << log.Text();
    EXPECT_FALSE(log.Contains("Response of [")) << log.Text();
    EXPECT_FALSE(log.Contains("passwordCredentials"));
    EXPECT_FALSE(log.Contains("\"catalog\""));
}

}  // namespace
