#include <algorithm>
// The assume-role token for a project of another (workload) domain: its two
// requests, its use under the domain's name, and its renewal.
#include <gtest/gtest.h>

#include "tests/identity/keystoneProbe.h"
#include "tests/support/fakeIdentity.h"
#include "tests/support/testHooks.h"

namespace {

using OpenStackSDKWrapper::SAccessInfoLib;
using OpenStackSDKWrapper::STenantInfoLib;
using tqtest::FakeIdentity;
using tqtest::KeystoneProbe;
using tqtest::RecordedRequest;

const char* const kRole = "op_service";
const char* const kDomain = "workload_dom";
const char* const kProject = "7e57ab1e0000000000000000000000aa";

const std::string kDomainTokenBody =
    R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"domain":{"name":"corp"},"name":"admin",)"
    R"("password":"secret"}}},"scope":{"domain":{"name":"corp"}}}})";
const std::string kAssumeRoleBody =
    R"({"auth":{"identity":{"hw_assume_role":{"domain_name":"workload_dom","xrole_name":"op_service"},)"
    R"("methods":["hw_assume_role"]},"scope":{"project":{"id":"7e57ab1e0000000000000000000000aa"}}}})";

class AssumeRoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        identity.AllowAssumeRole(kRole, kDomain);
        identity.AddService("compute", "http://localhost:1/v2.1");
        ASSERT_TRUE(keystone.Connect(identity.UrlV3(), "corp\\admin", "secret")) << state.message;
    }

    // The last two token requests are a domain token and the role assumed with it.
    void ExpectAssumeRolePair() {
        auto requests = identity.TokenRequests();
        ASSERT_GE(requests.size(), 2u);
        const RecordedRequest& domain = requests[requests.size() - 2];
        const RecordedRequest& assume = requests.back();
        EXPECT_EQ(domain.body, kDomainTokenBody);
        EXPECT_EQ(assume.body, kAssumeRoleBody);
        // The assume-role request carries the domain token, not the cached one.
        std::string bearer = assume.Header("X-Auth-Token");
        EXPECT_TRUE(identity.IsValidToken(bearer));
        EXPECT_EQ(identity.ProjectOfToken(bearer), "");
        EXPECT_NE(" " + bearer, keystone.CachedToken("").id);
        EXPECT_EQ(identity.ProjectOfToken(keystone.CachedToken(kDomain).id), kProject);
    }

    tqtest::FakeTime time;
    FakeIdentity identity;
    TQOpenStackErrorState state;
    KeystoneProbe keystone{&state};
};

TEST_F(AssumeRoleTest, DomainTokenThenAssumedRoleServeTheWorkloadDomainName) {
    ASSERT_TRUE(keystone.ConnectWithXRole(kRole, kDomain, kProject)) << state.message;
    EXPECT_EQ(identity.TokenRequestCount(), 3);
    ExpectAssumeRolePair();
    EXPECT_EQ(keystone.GetXDomainName(), kDomain);
    std::string id;
    ASSERT_TRUE(keystone.GetTenantIdFromTenantName(kDomain, id));
    EXPECT_EQ(id, kProject);
    EXPECT_EQ(keystone.CachedToken(kDomain).lifetime, 3600);

    std::string endpoint, token;
    ASSERT_TRUE(keystone.GetEndpointAndToken("compute", kDomain, FakeIdentity::kRegion, endpoint, token));
    EXPECT_EQ(endpoint, std::string("http://localhost:1/v2.1/") + kProject);
    EXPECT_EQ(token, keystone.CachedToken(kDomain).id);
    EXPECT_EQ(identity.TokenRequestCount(), 3);
}

TEST_F(AssumeRoleTest, RenewalAndReConnectAssumeTheRoleAgain) {
    ASSERT_TRUE(keystone.ConnectWithXRole(kRole, kDomain, kProject));
    time.Advance(3600 - 60);
    SAccessInfoLib info;
    ASSERT_TRUE(keystone.GetAccessInfoForTenant(kDomain, info)) << state.message;
    // A password token scoped to the workload project would be refused;
    // the renewal repeats the domain token and the assumed role instead.
    EXPECT_EQ(identity.TokenRequestCount(), 5);
    ExpectAssumeRolePair();
    EXPECT_EQ(info.token.id, keystone.CachedToken(kDomain).id);

    std::string token;
    ASSERT_TRUE(keystone.ReConnect(kDomain, token)) << state.message;
    EXPECT_EQ(identity.TokenRequestCount(), 7);
    ExpectAssumeRolePair();
    EXPECT_EQ(token, keystone.CachedToken(kDomain).id);
}

TEST_F(AssumeRoleTest, TheWorkloadProjectIsListedOnceHoweverOftenTheRoleIsAssumed) {
    ASSERT_TRUE(keystone.ConnectWithXRole(kRole, kDomain, kProject));
    ASSERT_TRUE(keystone.ConnectWithXRole(kRole, kDomain, kProject));
    std::vector<STenantInfoLib> tenants;
    ASSERT_TRUE(keystone.GetTenantInfoList(tenants));
    EXPECT_EQ(std::count_if(tenants.begin(), tenants.end(), [](const STenantInfoLib& t) { return t.name == kDomain; }),
              1);
}

TEST_F(AssumeRoleTest, RefusedRoleFailsButLeavesTheListEntry) {
    tqtest::LogCapture log;
    EXPECT_FALSE(keystone.ConnectWithXRole("other_role", kDomain, kProject));
    EXPECT_TRUE(
        log.Contains("Failed to generate token for domain [workload_dom], project [7e57ab1e0000000000000000000000aa]"));
    EXPECT_EQ(keystone.GetXDomainName(), "");
    EXPECT_FALSE(keystone.IsCached(kDomain));
    std::vector<STenantInfoLib> tenants;
    ASSERT_TRUE(keystone.GetTenantInfoList(tenants));
    ASSERT_EQ(tenants.size(), 3u);
    EXPECT_EQ(tenants.back().name, kDomain);
    EXPECT_EQ(tenants.back().id, kProject);
}

TEST_F(AssumeRoleTest, UserWithoutDomainSendsNothing) {
    FakeIdentity fake;
    TQOpenStackErrorState s;
    KeystoneProbe plain(&s);
    ASSERT_TRUE(plain.Connect(fake.UrlV3(), "admin", "secret"));
    tqtest::LogCapture log;
    EXPECT_FALSE(plain.ConnectWithXRole(kRole, kDomain, kProject));
    EXPECT_EQ(fake.TokenRequestCount(), 1);
    EXPECT_TRUE(log.Contains("Failed to generate token for domain [workload_dom]"));
}

}  // namespace
