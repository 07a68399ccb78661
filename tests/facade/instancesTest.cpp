#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/records/openstackTypes.h"
#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

using namespace OpenStackSDKWrapper;

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class Instances : public ::testing::Test {
protected:
    tqtest::FacadeCloud fc;

    void SetUp() override { fc.nova.AddFlavor("1", "m1.small"); }

    // A server of the fixture's project, booted from image "img-1".
    void AddServer(const std::string& id, const std::string& name, const std::string& owner = "") {
        fc.nova.AddServer(id, name);
        fc.nova.SetServerMember(id, "tenant_id", Quoted(owner.empty() ? fc.tenantId : owner));
    }
    // The same, booted from a volume.
    void AddVolumeBootedServer(const std::string& id, const std::string& name) {
        AddServer(id, name);
        fc.nova.SetServerMember(id, "image", Quoted(""));
    }
    bool Read(const std::string& id, SInstanceInfoLib& instance, uint64_t mask = 0) {
        return fc.facade.GetInstanceInfo(fc.tenant, fc.region, "", id, instance, mask);
    }
};

TEST_F(Instances, ReadsAnInstanceOfTheProjectWithItsFirstFloatingAddress) {
    AddServer("vm-1", "web");
    fc.nova.SetServerMember(
        "vm-1", "addresses",
        R"({"a-net":[{"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:01","OS-EXT-IPS:type":"fixed","addr":"10.0.0.5","version":4}],)"
        R"("b-net":[{"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:02","OS-EXT-IPS:type":"fixed","addr":"10.1.0.5","version":4},)"
        R"({"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:02","OS-EXT-IPS:type":"FLOATING","addr":"172.24.4.9","version":4},)"
        R"({"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:02","OS-EXT-IPS:type":"floating","addr":"172.24.4.10","version":4}]})");
    SInstanceInfoLib instance;
    tqtest::LogCapture log;
    ASSERT_TRUE(Read("vm-1", instance)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(instance.id, "vm-1");
    EXPECT_EQ(instance.name, "web");
    ASSERT_EQ(instance.networks.size(), 2u);
    EXPECT_EQ(instance.floatingIp, "172.24.4.9");
    EXPECT_TRUE(log.Contains("floating IP for instance [web] = [172.24.4.9]"));

    // Read again into the same record: the networks are this read's alone.
    ASSERT_TRUE(Read("vm-1", instance));
    EXPECT_EQ(instance.networks.size(), 2u);

    AddServer("vm-2", "db");
    ASSERT_TRUE(Read("vm-2", instance));
    EXPECT_EQ(instance.floatingIp, "");
}

TEST_F(Instances, AnInstanceOfAnotherProjectIsRefusedAndTheRecordKeptUnlessTheCheckIsSkipped) {
    AddServer("vm-1", "foreign", tqtest::FakeIdentity::kAdminId);
    SInstanceInfoLib instance;
    instance.name = "caller's";
    {
        tqtest::LogCapture log;
        EXPECT_FALSE(Read("vm-1", instance));
        EXPECT_TRUE(log.Contains("Instance [foreign] exists in project [admin], not in [demo]"));
        EXPECT_EQ(instance.name, "caller's");
        EXPECT_TRUE(instance.id.empty());
    }
    {
        AddServer("vm-2", "orphan", "no-such-project");
        tqtest::LogCapture log;
        EXPECT_FALSE(Read("vm-2", instance));
        EXPECT_TRUE(log.Contains("Failed to get tenant name of tenant id [no-such-project]"));
        EXPECT_EQ(instance.name, "caller's");
    }
    tqtest::ScopedConfig config{{"bSkipTenantCheck", "true"}};
    tqtest::LogCapture log;
    ASSERT_TRUE(Read("vm-1", instance)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(instance.name, "foreign");
    EXPECT_TRUE(log.Contains("bSkipTenantCheck is set as true"));
}

TEST_F(Instances, AProjectOfTheSameNameInAnotherDomainIsNotTheOwner) {
    // Project names are unique only within a domain: a second "demo" owns
    // this instance, and the requests of "demo" run in the first one's scope.
    fc.cloud.Identity().AddProject("7c1f0d2e3b4a59687f6e5d4c3b2a1900", "demo");
    AddServer("vm-1", "twin", "7c1f0d2e3b4a59687f6e5d4c3b2a1900");
    SInstanceInfoLib instance;
    tqtest::LogCapture log;
    EXPECT_FALSE(Read("vm-1", instance));
    EXPECT_TRUE(log.Contains("Instance [twin] exists in project [demo], not in [demo]"));
    EXPECT_TRUE(instance.id.empty());
}

TEST_F(Instances, AStoredConfigurationIsReadWithoutOwnerCheckOrDetails) {
    AddServer("vm-1", "web", tqtest::FakeIdentity::kAdminId);
    SInstanceInfoLib instance;
    instance.config = fc.nova.Server("vm-1");
    fc.cloud.Compute().ClearRequests();
    ASSERT_TRUE(fc.facade.GetInstanceInfo(fc.tenant, fc.region, "", "", instance, DETAIL_INSTANCE_VOLUMES));
    EXPECT_EQ(instance.id, "vm-1");
    EXPECT_TRUE(fc.nova.Requests("GET", "/servers/vm-1").empty());
    EXPECT_TRUE(fc.nova.Requests("GET", "/servers/vm-1/os-volume_attachments").empty());
    EXPECT_TRUE(instance.networks.empty());
}

TEST_F(Instances, WithoutProjectOrRegionTheIdIsNeeded) {
    SInstanceInfoLib instance;
    tqtest::LogCapture log;
    EXPECT_FALSE(fc.facade.GetInstanceInfo("", fc.region, "web", "", instance, 0));
    EXPECT_FALSE(fc.facade.GetInstanceInfo(fc.tenant, "", "web", "", instance, 0));
    EXPECT_TRUE(fc.cloud.Compute().Requests().empty());
}

}  // namespace
