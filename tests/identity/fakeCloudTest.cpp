// A service request through the whole identity client against the fake
// cloud: token, tenant list, catalog endpoint, and renewal after a 401.
#include <gtest/gtest.h>

#include "foundation/openstackServiceConnection.h"
#include "tests/support/fakeCloud.h"
#include "tests/support/testHooks.h"

namespace {

using tqtest::Answer;
using tqtest::FakeCloud;

TEST(FakeCloudTest, ComputeRequestCarriesTheProjectTokenToTheTenantPath) {
    FakeCloud cloud;
    TQOpenStackServiceConnection compute(&cloud.state, "compute");
    compute.Connect(&cloud.Keystone());
    std::string target = cloud.Path("compute", "/servers/x");
    cloud.Compute().Script("GET", target, {Answer::Json(200, R"({"server": {"id": "x"}})")});

    std::string response;
    ASSERT_TRUE(compute.GET(FakeCloud::kTenant, FakeCloud::kRegion, "/servers/x", response)) << cloud.state.message;
    EXPECT_EQ(response, R"({"server": {"id": "x"}})");
    auto requests = cloud.Compute().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, target);
    std::string projectToken = cloud.Identity().LastTokenForProject(FakeCloud::kTenantId);
    ASSERT_FALSE(projectToken.empty());
    EXPECT_EQ(requests[0].Header("X-Auth-Token"), projectToken);
}

TEST(FakeCloudTest, A401FromTheServiceRenewsTheTokenOnceAndResendsOnce) {
    FakeCloud cloud;
    TQOpenStackServiceConnection compute(&cloud.state, "compute");
    compute.Connect(&cloud.Keystone());
    std::string target = cloud.Path("compute", "/servers/x");
    cloud.Compute().Script("GET", target,
                           {Answer::Json(401, R"({"error": {"code": 401, "message": "expired"}})"),
                            Answer::Json(200, R"({"server": {"id": "x"}})")});

    std::string response;
    ASSERT_TRUE(compute.GET(FakeCloud::kTenant, FakeCloud::kRegion, "/servers/x", response)) << cloud.state.message;
    EXPECT_EQ(response, R"({"server": {"id": "x"}})");

    // Connect's default token, the project token, and one renewal of it.
    EXPECT_EQ(cloud.Identity().TokenRequestCount(), 3);
    auto requests = cloud.Compute().Requests();
    ASSERT_EQ(requests.size(), 2u);
    std::string first = requests[0].Header("X-Auth-Token");
    std::string second = requests[1].Header("X-Auth-Token");
    EXPECT_NE(first, second);
    EXPECT_EQ(second, cloud.Identity().LastTokenForProject(FakeCloud::kTenantId));
    EXPECT_EQ(requests[1].path, target);
}

TEST(FakeCloudTest, TwoRefusalsInARowFailAfterOneRenewal) {
    FakeCloud cloud;
    TQOpenStackServiceConnection compute(&cloud.state, "compute");
    compute.Connect(&cloud.Keystone());
    cloud.Compute().Script("GET", cloud.Path("compute", "/servers/x"),
                           {Answer::Json(401, R"({"error": {"code": 401, "message": "expired"}})")});

    std::string response;
    EXPECT_FALSE(compute.GET(FakeCloud::kTenant, FakeCloud::kRegion, "/servers/x", response));
    EXPECT_EQ(cloud.state.code, 401);
    EXPECT_EQ(cloud.Identity().TokenRequestCount(), 3);
    EXPECT_EQ(cloud.Compute().Requests().size(), 2u);
}

TEST(FakeCloudTest, EveryServicePathMatchesTheCatalog) {
    FakeCloud cloud;
    struct Case {
        const char* service;
        tqtest::TestServer& server;
    } cases[] = {{"compute", cloud.Compute()},
                 {"image", cloud.Image()},
                 {"volume", cloud.Volume()},
                 {"network", cloud.Network()},
                 {"tqcompute", cloud.Agent()}};
    for (const Case& c : cases) {
        TQOpenStackServiceConnection conn(&cloud.state, c.service);
        conn.Connect(&cloud.Keystone());
        c.server.Script("GET", cloud.Path(c.service, "/things"), {Answer::Json(200, "{}")});
        std::string response;
        EXPECT_TRUE(conn.GET(FakeCloud::kTenant, FakeCloud::kRegion, "/things", response)) << c.service;
        ASSERT_EQ(c.server.Requests().size(), 1u) << c.service;
        EXPECT_EQ(c.server.Requests()[0].path, cloud.Path(c.service, "/things")) << c.service;
    }
}

}  // namespace
