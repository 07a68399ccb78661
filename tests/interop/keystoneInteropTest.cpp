// Against a real Keystone started by scripts/interop; skipped without it.
#include <gtest/gtest.h>

#include <algorithm>

#include "facade/openstackWrapperImpl.h"
#include "tests/interop/realCloud.h"
#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

namespace {

using tqinterop::Env;

// Reads the connection settings that scripts/interop exports; an unset TQ_INTEROP_IDENTITY_URL
// skips every test, while the other variables are taken as they are, empty when unset.
class RealKeystone : public ::testing::Test {
protected:
    void SetUp() override {
        url = Env("TQ_INTEROP_IDENTITY_URL");
        if (url.empty()) GTEST_SKIP() << "no real Keystone (run scripts/interop)";
        user = Env("TQ_INTEROP_USER");
        password = Env("TQ_INTEROP_PASSWORD");
        project = Env("TQ_INTEROP_PROJECT");
        region = Env("TQ_INTEROP_REGION");
    }
    std::string url, user, password, project, region;
};

// Connects through the facade and then asks its Keystone wrapper directly, so the project, region
// and endpoint lists are checked as the real service's catalogue yields them.
TEST_F(RealKeystone, ConnectListsProjectsRegionsAndEndpoints) {
    TQOpenStackSDKWrapper facade;
    ASSERT_TRUE(facade.Init());
    ASSERT_TRUE(facade.Connect(url, user, password)) << facade.GetLastErrorMsg();
    EXPECT_TRUE(facade.CheckConnection());
    // The reference reaches into the facade and is valid only while the facade lives.
    TQKeystoneWrapper& keystone = *TQOpenStackSDKWrapperTestAccess::Of(facade).keystoneWrapper;

    std::vector<OpenStackSDKWrapper::STenantInfoLib> tenants;
    ASSERT_TRUE(keystone.GetTenantInfoList(tenants)) << facade.GetLastErrorMsg();
    // True when any listed project carries the given name; the configured project must be among
    // them.
    auto named = [&](const std::string& name) {
        return std::any_of(tenants.begin(), tenants.end(), [&](const auto& t) { return t.name == name; });
    };
    EXPECT_TRUE(named(project));
    std::string projectId;
    ASSERT_TRUE(keystone.GetTenantIdFromTenantName(project, projectId));

    std::vector<OpenStackSDKWrapper::SRegionInfoLib> regions;
    ASSERT_TRUE(keystone.GetRegionInfoList(project, regions)) << facade.GetLastErrorMsg();
    // The interop cloud is expected to offer exactly one region, the configured one.
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].name, region);

    std::string endpoint, token;
    // The image endpoint must equal the URL exported for Glance, with nothing appended.
    ASSERT_TRUE(keystone.GetEndpointAndToken("image", project, region, endpoint, token));
    EXPECT_EQ(endpoint, Env("TQ_INTEROP_IMAGE_URL"));
    EXPECT_FALSE(token.empty());
    ASSERT_TRUE(keystone.GetEndpointAndToken("compute", project, region, endpoint, token));
    EXPECT_NE(endpoint.find("/v2.1/" + projectId), std::string::npos) << endpoint;  // the tenant id is appended
    ASSERT_TRUE(keystone.GetEndpointAndToken("volume", project, region, endpoint, token));
    // Here the project id comes from Keystone itself; the next check makes sure the wrapper does
    // not append it a second time, which would show as the id doubled.
    EXPECT_NE(endpoint.find("/v3/" + projectId), std::string::npos) << endpoint;  // filled in by Keystone
    EXPECT_EQ(endpoint.find(projectId + "/" + projectId), std::string::npos) << endpoint;
}

// The first two lookups share a token; the third runs with the clock moved forward and must fetch
// a new one from Keystone.
TEST_F(RealKeystone, ATokenNearItsExpiryIsRenewed) {
    TQOpenStackSDKWrapper facade;
    ASSERT_TRUE(facade.Init());
    ASSERT_TRUE(facade.Connect(url, user, password)) << facade.GetLastErrorMsg();
    TQKeystoneWrapper& keystone = *TQOpenStackSDKWrapperTestAccess::Of(facade).keystoneWrapper;
    std::string endpoint, first, again, renewed;
    ASSERT_TRUE(keystone.GetEndpointAndToken("image", project, region, endpoint, first));
    ASSERT_TRUE(keystone.GetEndpointAndToken("image", project, region, endpoint, again));
    EXPECT_EQ(first, again);  // cached while it has life left

    // Our clock moves to 30 seconds before the token's expiry: with less than
    // a minute left the token must be renewed against the real service.
    OpenStackSDKWrapper::STokenInfoLib token;
    OpenStackSDKWrapper::SAccessInfoLib access;
    // The project's access info supplies the token lifetime from which the shifted clock is set.
    ASSERT_TRUE(keystone.GetAccessInfoForTenant(project, access));
    std::time_t now = std::time(nullptr);
    // Example: with a lifetime of 3600 s the hook reports now + 3570, leaving 30 s, under the
    // one-minute margin.
    tq::clock::SetNowHook([&] { return now + access.token.lifetime - 30; });
    bool ok = keystone.GetEndpointAndToken("image", project, region, endpoint, renewed);
    // The hook is cleared before the assertion, so a failing lookup does not leave the shifted
    // clock in place for later tests.
    tq::clock::SetNowHook(nullptr);
    ASSERT_TRUE(ok) << facade.GetLastErrorMsg();
    EXPECT_NE(renewed, first);
}

// Keystone answers a project it cannot find with the bare 401 of a wrong
// password: the message names the setting and the project.
TEST_F(RealKeystone, AnUnknownDefaultProjectIsNamedWithItsSetting) {
    const std::string unknown = tqinterop::Prefix() + "nosuch";
    // The configured project runs first as a control: it must connect under the same setting, so
    // the failure with the unknown name comes from the project alone.
    for (const std::string& defaultProject : {project, unknown}) {
        SCOPED_TRACE(defaultProject);
        // The setting holds the project for this pass of the loop only.
        tqtest::ScopedConfig config{{"sOpenStackDefaultProjectForToken", defaultProject}};
        TQOpenStackSDKWrapper facade;
        ASSERT_TRUE(facade.Init());
        const bool connected = facade.Connect(url, user, password);
        if (defaultProject == project) {
            EXPECT_TRUE(connected) << facade.GetLastErrorMsg();
            continue;
        }
        EXPECT_FALSE(connected);
        // Keystone's 401 is kept as the code; only the message tells the unknown project apart
        // from a wrong password.
        EXPECT_EQ(facade.GetLastErrorCode(), 401);
        const std::string message = facade.GetLastErrorMsg();
        EXPECT_NE(message.find("project [" + unknown + "]"), std::string::npos) << message;
        EXPECT_NE(message.find("sOpenStackDefaultProjectForToken"), std::string::npos) << message;
    }
}

TEST_F(RealKeystone, AWrongPasswordFails) {
    TQOpenStackSDKWrapper facade;
    ASSERT_TRUE(facade.Init());
    EXPECT_FALSE(facade.Connect(url, user, password + "-wrong"));
    EXPECT_EQ(facade.GetLastErrorCode(), 401);
    // A failed Connect leaves no usable connection behind.
    EXPECT_FALSE(facade.CheckConnection());
}

}  // namespace
