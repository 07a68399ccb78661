/*
 * Tests how the OpenStack facade and its per-service wrappers are put together and connected. The
 * first tests build each wrapper directly on a shared error state and check the poll settings and
 * service types they take from defaults or from configuration. They also check that a wrapper
 * connected without Init has no identity client. The facade tests check the fresh state and that
 * Init initialises the clients in order or stops at the first failure. They then check password
 * and role-based Connect against a FakeCloud, and the last test checks that the ready-made
 * FacadeCloud forwards a call.
 */
#include <gtest/gtest.h>

#include "facade/openstackWrapperImpl.h"
#include "tests/support/facadeCloud.h"
#include "tests/support/fakeCloud.h"
#include "tests/support/testHooks.h"

namespace {

// Reaches the protected pieces of a client's assembly.
template <class Wrapper>
struct Open : Wrapper {
    using Wrapper::Wrapper;
    // Hands back the protected pointer as is, so it is only valid while this Open object lives.
    auto* Operation() { return this->operation; }
    auto* Connection() { return this->connection; }
};

TEST(ServiceAssembly, PollParametersFromDefaultsAndConfiguration) {
    TQOpenStackErrorState state;
    {
        // These wrappers live in an inner scope and see no overrides; the second pair is built
        // after ScopedConfig is installed, so the overrides apply to it.
        Open<TQNovaWrapper> nova(&state);
        Open<TQGlanceWrapper> glance(&state);
        Open<TQCinderWrapper> cinder(&state);
        Open<TQComputeWrapper> agent(&state);
        Open<TQNeutronWrapper> neutron(&state);
        // Nova waits at most 360 polls × 10000 ms = 3,600,000 ms, one hour.
        EXPECT_EQ(nova.Operation()->PollIntervalMs(), 10000u);
        EXPECT_EQ(nova.Operation()->PollCount(), 360u);
        EXPECT_EQ(glance.Operation()->PollCount(), 360u);
        EXPECT_EQ(cinder.Operation()->PollIntervalMs(), 10000u);
        // Cinder waits twice as long as Nova: 720 × 10000 ms = 7,200,000 ms.
        EXPECT_EQ(cinder.Operation()->PollCount(), 720u);
        // The agent polls twice as often for half the time: 360 × 5000 ms = 1,800,000 ms.
        EXPECT_EQ(agent.Operation()->PollIntervalMs(), 5000u);
        EXPECT_EQ(agent.Operation()->PollCount(), 360u);
        EXPECT_EQ(neutron.Operation()->PollIntervalMs(), 0u);  // the network client never waits
        EXPECT_EQ(nova.Connection()->ServiceType(), "compute");
        EXPECT_EQ(glance.Connection()->ServiceType(), "image");
        EXPECT_EQ(cinder.Connection()->ServiceType(), "volume");
        EXPECT_EQ(neutron.Connection()->ServiceType(), "network");
        EXPECT_EQ(agent.Connection()->ServiceType(), "tqcompute");
    }
    // A count of "0" is taken as given rather than replaced by the default, while the non-numeric
    // Nova value is ignored.
    tqtest::ScopedConfig config{{"nCINDERPOLLINTERVAL", "2000"}, {"nCINDERRETRYCT", "0"}, {"nNOVALRETRYCT", "junk"}};
    Open<TQCinderWrapper> cinder(&state);
    Open<TQNovaWrapper> nova(&state);
    EXPECT_EQ(cinder.Operation()->PollIntervalMs(), 2000u);
    EXPECT_EQ(cinder.Operation()->PollCount(), 0u);
    EXPECT_EQ(nova.Operation()->PollCount(), 360u);  // not a number: the default stays
}

// Connect succeeds without Init, but the connection then has no identity client, so a request
// fails and writes its reason into the shared error state.
TEST(ServiceAssembly, ConnectBeforeInitHandsNoIdentityAndRequestsFailCleanly) {
    TQOpenStackErrorState state;
    Open<TQNovaWrapper> nova(&state);
    EXPECT_TRUE(nova.Connect());
    tqtest::LogCapture log;
    std::string response;
    EXPECT_FALSE(nova.Connection()->GET("demo", "RegionOne", "/servers/x", response));
    EXPECT_NE(state.message.find("No identity client"), std::string::npos);
    EXPECT_EQ(nova.Connection()->LastAttemptStatus(), -1);  // never an earlier request's status
}

// A fresh facade reports code 0 and an empty message, and Connect is refused on the initialisation
// check before any address is used.
TEST(Facade, NewFacadeHasNoErrorAndNeedsInitBeforeConnect) {
    TQOpenStackSDKWrapper facade;
    EXPECT_EQ(facade.GetLastErrorCode(), 0);
    EXPECT_EQ(facade.GetLastErrorMsg(), "");
    EXPECT_FALSE(facade.CheckConnection());
    tqtest::LogCapture log;
    EXPECT_FALSE(facade.Connect("http://localhost:1/v3", "admin", "secret"));
    EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] OpenStackWrapper not initialized"));
    EXPECT_FALSE(facade.CheckConnection());
}

TEST(Facade, InitStopsAtTheFirstFailureWithItsName) {
    // The endpoint map path points nowhere, so Keystone fails and Init returns before Glance,
    // whose success line never appears.
    tqtest::ScopedConfig config{{"sEndpointMapFilePath", "/nonexistent/endpoint-map"}};
    TQOpenStackSDKWrapper facade;
    tqtest::LogCapture log;
    EXPECT_FALSE(facade.Init());
    EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] Failed to initialize Keystone"));
    EXPECT_FALSE(log.Contains("Glance Initialized Successfully"));
}

TEST(Facade, InitInitialisesEveryClientInOrder) {
    TQOpenStackSDKWrapper facade;
    tqtest::LogCapture log;
    ASSERT_TRUE(facade.Init());
    std::string text = log.Text();
    // Starting at 0 lets the first name sit anywhere; each later name must be logged at or after
    // the one before it.
    std::size_t last = 0;
    for (const char* name : {"Keystone", "Glance", "Cinder", "Nova", "Neutron", "TQCompute", "Guid Cache"}) {
        std::size_t at = text.find(std::string("[OPENSTACK WRAPPER] ") + name + " Initialized Successfully");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GE(at, last) << name;
        last = at;
    }
}

}  // namespace

namespace {

// Each test gets a fresh fake cloud and an initialised facade; cloud is declared first, so it is
// built before the facade and destroyed after it.
class FacadeConnect : public ::testing::Test {
protected:
    tqtest::FakeCloud cloud;
    TQOpenStackSDKWrapper facade;
    void SetUp() override { ASSERT_TRUE(facade.Init()); }
};

// No service answers an operation before Connect: its code is 0, also
// after a Connect that the identity service refused with 401.
TEST_F(FacadeConnect, OperationsBeforeConnectFailWithAMessage) {
    EXPECT_FALSE(facade.Connect(cloud.Identity().UrlV3(), tqtest::FakeCloud::kUser, "wrong"));
    EXPECT_EQ(facade.GetLastErrorCode(), 401);
    tqtest::LogCapture log;
    std::vector<OpenStackSDKWrapper::SFlavorInfoLib> flavors;
    EXPECT_FALSE(facade.GetFlavorList(tqtest::FakeCloud::kTenant, tqtest::FakeCloud::kRegion, flavors, 0));
    EXPECT_EQ(facade.GetLastErrorMsg(), "connection not done");
    EXPECT_EQ(facade.GetLastErrorCode(), 0);
    EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] connection not done"));
    // Without a connection the count comes back as 0, and no request reaches the fake compute
    // service.
    EXPECT_EQ(facade.GetAttachedVolumeCount(tqtest::FakeCloud::kTenant, tqtest::FakeCloud::kRegion, "i"), 0u);
    EXPECT_TRUE(cloud.Compute().Requests().empty());
}

TEST_F(FacadeConnect, PasswordConnectWithoutARole) {
    tqtest::LogCapture log;
    ASSERT_TRUE(facade.Connect(cloud.Identity().UrlV3(), tqtest::FakeCloud::kUser, tqtest::FakeCloud::kPassword));
    EXPECT_TRUE(facade.CheckConnection());
    // With no role configured the facade logs the empty role name and connects with the password
    // alone.
    EXPECT_TRUE(log.Contains("XRole Name is empty"));
    for (const char* name : {"Nova", "Glance", "Cinder", "Neutron", "TQCompute"})
        EXPECT_TRUE(log.Contains(std::string("[OPENSTACK WRAPPER] ") + name + " connected")) << name;
    // The password must never reach the log.
    EXPECT_FALSE(log.Contains(tqtest::FakeCloud::kPassword));
}

TEST_F(FacadeConnect, WrongPasswordFailsWithTheServiceCode) {
    EXPECT_FALSE(facade.Connect(cloud.Identity().UrlV3(), tqtest::FakeCloud::kUser, "wrong"));
    EXPECT_FALSE(facade.CheckConnection());
    EXPECT_EQ(facade.GetLastErrorCode(), 401);
}

// With a role set, a missing project id fails first with a message naming the domain; with a
// project id but no domain, the domain check fails instead.
TEST_F(FacadeConnect, ARoleNeedsItsDomainAndProject) {
    const std::string url = cloud.Identity().UrlV3();
    const std::string user = std::string("Default\\") + tqtest::FakeCloud::kUser;
    {
        tqtest::ScopedConfig config{{"sXRoleName", "op_service"}, {"sXDomainName", "workload"}};
        tqtest::LogCapture log;
        EXPECT_FALSE(facade.Connect(url, user, tqtest::FakeCloud::kPassword));
        EXPECT_TRUE(log.Contains("Project Id for domain [workload] cannot be empty to get token"));
        EXPECT_FALSE(facade.CheckConnection());
    }
    {
        tqtest::ScopedConfig config{{"sXRoleName", "op_service"}, {"sXProjectId", "p"}};
        tqtest::LogCapture log;
        EXPECT_FALSE(facade.Connect(url, user, tqtest::FakeCloud::kPassword));
        EXPECT_TRUE(log.Contains("Workload Domain name cannot be empty"));
    }
}

TEST_F(FacadeConnect, AssumedRoleConnects) {
    // The fake identity service refuses the role unless it is allowed for that domain before
    // Connect.
    cloud.Identity().AllowAssumeRole("op_service", "workload");
    tqtest::ScopedConfig config{
        {"sXRoleName", "op_service"}, {"sXDomainName", "workload"}, {"sXProjectId", tqtest::FakeIdentity::kDemoId}};
    ASSERT_TRUE(facade.Connect(cloud.Identity().UrlV3(), std::string("Default\\") + tqtest::FakeCloud::kUser,
                               tqtest::FakeCloud::kPassword))
        << facade.GetLastErrorMsg();
    EXPECT_TRUE(facade.CheckConnection());
}

}  // namespace

// The fixture comes up connected, so the call works without an explicit Connect.
TEST(FacadeCloudFixture, ConnectsAndForwards) {
    tqtest::FacadeCloud fc;
    std::vector<OpenStackSDKWrapper::SFlavorInfoLib> flavors;
    EXPECT_TRUE(fc.facade.GetFlavorList(fc.tenant, fc.region, flavors, 0)) << fc.facade.GetLastErrorMsg();
    // Exactly one GET to the flavor detail path shows the call was forwarded once.
    EXPECT_EQ(fc.cloud.Compute().RequestsTo("GET", fc.cloud.Path("compute", "/flavors/detail")).size(), 1u);
}
