#include <gtest/gtest.h>

#include "network/neutronWrapper.h"
#include "platform/tqJson.h"
#include "tests/support/fakeCloud.h"
#include "tests/support/fakeNeutron.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqtest::FakeCloud;
using tqtest::FakeNeutron;

const std::string kTenantId = FakeCloud::kTenantId;
const char* kMacA = "fa:16:3e:00:00:0a";
const char* kMacB = "fa:16:3e:00:00:0b";
const char* kMacC = "fa:16:3e:00:00:0c";

// The saved configuration of an instance with three interfaces: a
// dual-stack one with a free floating IP, one whose old port is still there
// unused, and one on the shared network whose address a router now holds and
// whose floating IP another instance uses.
const std::string kConfig = std::string(R"({"addresses":{
  "private":[
    {"OS-EXT-IPS-MAC:mac_addr":")") +
                            kMacA + R"(","OS-EXT-IPS:type":"fixed","addr":"10.0.0.5","version":4},
    {"OS-EXT-IPS-MAC:mac_addr":")" +
                            kMacA + R"(","OS-EXT-IPS:type":"fixed","addr":"fd00:1234::f816:3eff:fe00:a","version":6},
    {"OS-EXT-IPS-MAC:mac_addr":")" +
                            kMacA + R"(","OS-EXT-IPS:type":"floating","addr":"172.24.4.228","version":4},
    {"OS-EXT-IPS-MAC:mac_addr":")" +
                            kMacB + R"(","OS-EXT-IPS:type":"fixed","addr":"10.0.0.6","version":4}],
  "public":[
    {"OS-EXT-IPS-MAC:mac_addr":")" +
                            kMacC + R"(","OS-EXT-IPS:type":"fixed","addr":"172.24.4.20","version":4},
    {"OS-EXT-IPS-MAC:mac_addr":")" +
                            kMacC + R"(","OS-EXT-IPS:type":"floating","addr":"172.24.4.229","version":4}]},
 "id":"srv-old","name":"web-1","security_groups":[{"name":"default","id":"sg-def"}],"status":"ACTIVE"})";

// The project's dual-stack network, a shared network of the operators and
// an unshared network of another project in the same address range.
class NeutronService : public ::testing::Test {
protected:
    NeutronService()
        : neutron(cloud.Network()),
          client(&cloud.state),
          connection(&cloud.state),
          queries(&cloud.state, &connection, &parser),
          operations(&cloud.state, &connection, &parser, &queries) {
        client.Init(&cloud.Keystone());
        client.Connect();
        connection.Connect(&cloud.Keystone());
        neutron.AddNetwork("private", kTenantId, false, "net-a");
        neutron.AddSubnet("net-a", "private-v6", "fd00:1234::/64", "s-a6");
        neutron.AddSubnet("net-a", "private-v4", "10.0.0.0/24", "s-a4");
        neutron.AddNetwork("public", "p-admin", true, "net-pub");
        neutron.AddSubnet("net-pub", "public-v4", "172.24.4.0/24", "s-pub");
        neutron.AddNetwork("foreign", "p-other", false, "net-x");
        neutron.AddSubnet("net-x", "foreign-v4", "10.0.0.0/24", "s-x");
        neutron.AddSecurityGroup("default", kTenantId, "sg-def");
        neutron.AddSecurityGroup("web", kTenantId, "sg-web");
        neutron.AddSecurityGroup("default", "p-other", "sg-x");

        neutron.AddPort(Spec("p-keep", "net-a", "s-a4", "10.0.0.6", "", kMacB));
        FakeNeutron::PortSpec router = Spec("p-router", "net-pub", "s-pub", "172.24.4.20", "network:router_gateway");
        router.tenantId = "p-admin";
        neutron.AddPort(router);
        FakeNeutron::PortSpec live = Spec("p-live", "net-a", "s-a4", "10.0.0.77", "compute:nova");
        live.deviceId = "other-vm";
        neutron.AddPort(live);
        // Another project's instance with the same address and MAC as one of ours.
        neutron.AddPort(Spec("p-x", "net-x", "s-x", "10.0.0.5", "compute:nova", kMacA));
        neutron.AddFloatingIp("172.24.4.228", "", "", kTenantId, "fip-free");
        neutron.AddFloatingIp("172.24.4.229", "p-live", "10.0.0.77", kTenantId, "fip-live");
    }

    static FakeNeutron::PortSpec Spec(const char* id, const char* network, const char* subnet, const char* ip,
                                      const char* owner, const char* mac = "") {
        FakeNeutron::PortSpec spec;
        spec.id = id;
        spec.networkId = network;
        spec.fixedIps = {{subnet, ip}};
        spec.deviceOwner = owner;
        spec.macAddress = mac;
        return spec;
    }

    std::vector<std::string> Ids(const std::vector<SPortInfoLib>& ports) {
        std::vector<std::string> ids;
        for (const auto& p : ports) ids.push_back(p.id);
        return ids;
    }

    FakeCloud cloud;
    FakeNeutron neutron;
    TQNeutronWrapper client;
    // The client's parts on their own, for the operations the wrapper does not offer.
    TQNeutronConnection connection;
    TQNeutronParser parser;
    TQNeutronQueries queries;
    TQNeutronOperations operations;
    const std::string tenant = FakeCloud::kTenant;
    const std::string region = FakeCloud::kRegion;
};

// ---------------------------------------------------------------------------
// Listings

TEST_F(NeutronService, NetworksTheProjectMayUseWithTheirSubnets) {
    tqtest::LogCapture log;
    std::vector<SNetworkInfoLib> networks(1);
    networks[0].id = "net-a";
    networks[0].tenantId = "someone else";  // the caller's own entry is neither filtered nor completed
    ASSERT_TRUE(client.GetNetworkInfoList(tenant, kTenantId, region, networks, 0));
    ASSERT_EQ(networks.size(), 3u);
    EXPECT_TRUE(networks[0].subnets.empty());
    EXPECT_EQ(networks[1].name, "private");
    ASSERT_EQ(networks[1].subnets.size(), 2u);
    EXPECT_EQ(networks[1].subnets[0].id, "s-a6");
    EXPECT_EQ(networks[1].subnets[1].id, "s-a4");
    EXPECT_EQ(networks[2].name, "public");
    EXPECT_TRUE(networks[2].shared);
    ASSERT_EQ(networks[2].subnets.size(), 1u);
    EXPECT_TRUE(
        log.Contains("[NEUTRON] : Remove network [foreign] from list as it belongs to tenant [p-other] and is "
                     "not shared with tenant [" +
                     kTenantId + "]"));

    std::vector<SSubnetInfoLib> subnets;
    cloud.Network().ClearRequests();
    ASSERT_TRUE(client.GetSubnetInfoList(tenant, kTenantId, region, subnets, 0));
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto& s : subnets) named.emplace_back(s.id, s.networkName);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"s-a6", "private"}, {"s-a4", "private"}, {"s-pub", "public"}};
    EXPECT_EQ(named, expected);
    std::vector<std::string> paths;
    for (const auto& r : cloud.Network().Requests()) paths.push_back(r.method + " " + r.Target());
    EXPECT_EQ(paths, (std::vector<std::string>{"GET /v2.0/networks", "GET /v2.0/subnets", "GET /v2.0/subnets"}));

    std::vector<SSecurityGroupInfoLib> groups;
    ASSERT_TRUE(client.GetSecurityGroupsList(tenant, kTenantId, region, groups, 0));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].id, "sg-def");
    EXPECT_EQ(groups[1].id, "sg-web");
}

TEST_F(NeutronService, FailedReadsReportTheServiceError) {
    neutron.FailNext("GET", "/v2.0/subnets", {500});
    std::vector<SNetworkInfoLib> networks;
    EXPECT_FALSE(client.GetNetworkInfoList(tenant, kTenantId, region, networks, 0));
    ASSERT_EQ(networks.size(), 2u) << "the filtered networks stay, without subnets";
    EXPECT_TRUE(networks[0].subnets.empty());
    EXPECT_EQ(cloud.state.code, 500);
    EXPECT_EQ(cloud.state.message, "Request Failed: internal server error while processing your request.");
}

// ---------------------------------------------------------------------------
// Deletion

TEST_F(NeutronService, PortsOfAnInstance) {
    FakeNeutron::PortSpec spec;
    spec.networkId = "net-a";
    spec.deviceOwner = "compute:nova";
    spec.deviceId = "vm 1/2";
    spec.fixedIps = {{"s-a4", "10.0.0.31"}};
    const std::string first = neutron.AddPort(spec);
    spec.fixedIps = {{"s-a4", "10.0.0.32"}};
    const std::string second = neutron.AddPort(spec);

    cloud.Network().ClearRequests();
    ASSERT_TRUE(client.DeletePortsForInstance(tenant, region, "vm 1/2"));
    const auto lists = cloud.Network().RequestsTo("GET", "/v2.0/ports");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].query, "device_id=vm%201%2F2");
    EXPECT_EQ(neutron.DeletedPortIds(), (std::vector<std::string>{first, second}));
    EXPECT_TRUE(neutron.Port("p-live").has_value());

    cloud.Network().ClearRequests();
    EXPECT_TRUE(client.DeletePortsForInstance(tenant, region, "vm-without-ports"));
    EXPECT_EQ(cloud.Network().RequestsTo("DELETE", "/v2.0/ports/p-live").size(), 0u);
    EXPECT_FALSE(client.DeletePortsForInstance(tenant, region, ""));
    EXPECT_EQ(cloud.Network().Requests().size(), 1u) << "an empty id sends nothing";
}

TEST_F(NeutronService, DeletionTriesEveryPortAndReportsAnyFailure) {
    tqtest::LogCapture log;
    std::vector<SPortInfoLib> ports(3);
    ports[0].id = "p-keep";
    ports[1].id = "p-gone";
    ports[2].id = "p-live";
    neutron.FailNext("DELETE", "/v2.0/ports/p-keep", {403});
    EXPECT_FALSE(client.DeletePorts(tenant, region, ports));
    EXPECT_EQ(neutron.DeletedPortIds(), (std::vector<std::string>{"p-live"}));
    // The last failure (a 404 for p-gone) is in the state; the service's body carries no code.
    EXPECT_EQ(cloud.state.code, 404);
    EXPECT_EQ(cloud.state.message, "Port p-gone could not be found.");
    EXPECT_TRUE(log.Contains("[NEUTRON] : Failed to delete port [p-keep]"));
    EXPECT_TRUE(log.Contains("[NEUTRON] : Failed to delete port [p-gone]"));
    EXPECT_TRUE(log.Contains("[NEUTRON] : Deleted port [p-live]"));

    EXPECT_TRUE(client.DeletePorts(tenant, region, {}));
}

// ---------------------------------------------------------------------------
// Creation

TEST_F(NeutronService, CreationBody) {
    SSecurityGroupInfoLib def;
    def.id = "sg-def";
    SSecurityGroupInfoLib unnamed;  // without an id: left out
    std::vector<SPortInfoLib> planned(4);
    planned[0].networkId = "net-a";
    planned[0].macAddress = "fa:16:3e:00:00:50";
    planned[0].bindingVnicType = "direct";
    planned[0].fixedIps.resize(2);
    planned[0].fixedIps[0].subnetId = "s-a4";
    planned[0].fixedIps[0].ipAddress = "10.0.0.50";
    planned[0].fixedIps[1].subnetId = "s-a4";
    planned[0].securityGroups = {def, unnamed, def, def};
    planned[0].floatingIpAddress = "172.24.4.228";
    planned[0].floatingIpUsable = false;
    planned[1].networkId = "net-a";  // no fixed address: not sent
    planned[2].fixedIps.resize(1);   // no network: not sent
    planned[2].fixedIps[0].subnetId = "s-a4";
    planned[3].networkId = "net-pub";
    planned[3].fixedIps.resize(1);
    planned[3].fixedIps[0].subnetId = "s-pub";

    std::vector<SPortInfoLib> created(1);
    ASSERT_TRUE(operations.CreatePorts(tenant, kTenantId, region, planned, created));
    const auto posts = cloud.Network().RequestsTo("POST", "/v2.0/ports");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].body,
              R"({"port":{"admin_state_up":true,"binding:vnic_type":"direct","fixed_ips":[{"ip_address":"10.0.0.50",)"
              R"("subnet_id":"s-a4"},{"subnet_id":"s-a4"}],"mac_address":"fa:16:3e:00:00:50","network_id":"net-a",)"
              R"("security_groups":["sg-def"],"tenant_id":")" +
                  kTenantId + R"("}})");
    EXPECT_EQ(posts[1].body, R"({"port":{"admin_state_up":true,"fixed_ips":[{"subnet_id":"s-pub"}],)"
                             R"("network_id":"net-pub","tenant_id":")" +
                                 kTenantId + R"("}})");

    ASSERT_EQ(created.size(), 3u) << "appended";
    const SPortInfoLib& port = created[1];
    EXPECT_EQ(port.id, neutron.CreatedPortIds().at(0));
    EXPECT_EQ(port.macAddress, "fa:16:3e:00:00:50");
    ASSERT_EQ(port.fixedIps.size(), 2u);
    EXPECT_EQ(port.fixedIps[0].ipAddress, "10.0.0.50");
    EXPECT_EQ(port.fixedIps[1].ipAddress, "10.0.0.2") << "chosen by the service";
    EXPECT_EQ(port.floatingIpAddress, "172.24.4.228");
    EXPECT_FALSE(port.floatingIpUsable);
    EXPECT_TRUE(created[2].floatingIpUsable);
}

TEST_F(NeutronService, UnreadableCreationAnswerIsQuotedShort) {
    tqtest::LogCapture log;
    cloud.Network().Script("POST", neutron.Path("/v2.0/ports"),
                           {tqtest::Answer::Json(201, std::string(200 * 1024, 'x'))});
    SPortInfoLib plan;
    plan.networkId = "net-a";
    plan.fixedIps.resize(1);
    plan.fixedIps[0].subnetId = "s-a4";
    SPortInfoLib port;
    EXPECT_FALSE(operations._CreatePort(tenant, kTenantId, region, plan, port));
    const std::string text = log.Text();
    const std::size_t line = text.find("[NEUTRON] : Failed to parse port object from create port response [xxxx");
    ASSERT_NE(line, std::string::npos);
    EXPECT_LT(text.find('\n', line) - line, 70u * 1024) << "the answer is cut";
}

// ---------------------------------------------------------------------------
// Restore

TEST_F(NeutronService, RestoreFromConfigKeepsTheAddressesThatAreFree) {
    tqtest::LogCapture log;
    std::vector<SPortInfoLib> ports, created;
    ASSERT_TRUE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, kConfig, ports, created));

    // The reused port first, then the created ones in interface order.
    const std::vector<std::string> madeIds = neutron.CreatedPortIds();
    ASSERT_EQ(madeIds.size(), 2u);
    EXPECT_EQ(Ids(ports), (std::vector<std::string>{"p-keep", madeIds[0], madeIds[1]}));
    EXPECT_EQ(Ids(created), madeIds) << "the reused port is not the caller's to delete";

    // The dual-stack interface keeps its IPv4 address and MAC, although
    // another project's network holds both; its IPv6 entry is passed over.
    const SPortInfoLib& a = ports[1];
    EXPECT_EQ(a.networkId, "net-a");
    EXPECT_EQ(a.macAddress, kMacA);
    ASSERT_EQ(a.fixedIps.size(), 1u);
    EXPECT_EQ(a.fixedIps[0].ipAddress, "10.0.0.5");
    EXPECT_EQ(a.floatingIpAddress, "172.24.4.228");
    EXPECT_TRUE(a.floatingIpUsable);
    EXPECT_TRUE(log.Contains("[NEUTRON] : Could not find suitable subnet for IP [fd00:1234::f816:3eff:fe00:a]"));

    // The router's address is not taken; the other instance's floating IP is not either.
    const SPortInfoLib& c = ports[2];
    EXPECT_EQ(c.networkId, "net-pub");
    EXPECT_EQ(c.macAddress, kMacC);
    ASSERT_EQ(c.fixedIps.size(), 1u);
    EXPECT_NE(c.fixedIps[0].ipAddress, "172.24.4.20");
    EXPECT_EQ(c.floatingIpAddress, "172.24.4.229");
    EXPECT_FALSE(c.floatingIpUsable);
    EXPECT_TRUE(log.Contains("[NEUTRON] : Unable to retain IP [172.24.4.20] - already exists on the network"));
    EXPECT_TRUE(log.Contains("[NEUTRON] : Floating IP [172.24.4.229] is in use!"));

    const auto bodies = neutron.CreateRequests();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(TqJson::Serialize(bodies[0]),
              std::string(R"({"admin_state_up":true,"fixed_ips":[{"ip_address":"10.0.0.5","subnet_id":"s-a4"}],)") +
                  R"("mac_address":")" + kMacA + R"(","network_id":"net-a","security_groups":["sg-def"],)" +
                  R"("tenant_id":")" + kTenantId + R"("})");
    EXPECT_TRUE(neutron.Port("p-keep").has_value());
}

TEST_F(NeutronService, RefusedPortFailsTheRestoreAndOnlyCreatedPortsAreUndone) {
    neutron.FailNext("POST", "/v2.0/ports", {0, 403});
    std::vector<SPortInfoLib> ports, created;
    EXPECT_FALSE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, kConfig, ports, created));

    const std::vector<std::string> madeIds = neutron.CreatedPortIds();
    ASSERT_EQ(madeIds.size(), 1u);
    EXPECT_EQ(Ids(ports), (std::vector<std::string>{"p-keep", madeIds[0]}));
    EXPECT_EQ(Ids(created), madeIds);
    EXPECT_EQ(cloud.state.code, 403);
    EXPECT_EQ(cloud.state.message, std::string("Failed to create port on network [net-pub], fixed IPs [subnet s-pub], "
                                               "MAC [") +
                                       kMacC +
                                       "]: (rule:create_port and rule:create_port:mac_address) is disallowed "
                                       "by policy");

    // What a failed launch undoes: the created port, never the reused one.
    ASSERT_TRUE(client.DeletePorts(tenant, region, created));
    EXPECT_FALSE(neutron.Port(madeIds[0]).has_value());
    EXPECT_TRUE(neutron.Port("p-keep").has_value());
}

TEST_F(NeutronService, RestoreFromConfigWithoutSecurityGroups) {
    const std::string config = std::string(R"({"addresses":{"private":[{"OS-EXT-IPS-MAC:mac_addr":")") + kMacA +
                               R"(","OS-EXT-IPS:type":"fixed","addr":"10.0.0.40","version":4}]},"id":"srv-old"})";
    std::vector<SPortInfoLib> ports;
    ASSERT_TRUE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, config, ports));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].fixedIps.at(0).ipAddress, "10.0.0.40");
    const auto bodies = neutron.CreateRequests();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(TqJson::FindMember(bodies[0], "security_groups"), nullptr);
}

TEST_F(NeutronService, RestoreOntoChosenSubnets) {
    std::vector<SNetworkInfoLib> chosen(1);
    chosen[0].id = "not used";
    chosen[0].subnets.resize(2);
    chosen[0].subnets[0].id = "s-a4";
    chosen[0].subnets[1].id = "s-a6";
    const std::string config = R"({"addresses":{},"id":"srv-old"})";

    {
        tqtest::LogCapture log;
        std::vector<SSecurityGroupInfoLib> groups;
        std::vector<SPortInfoLib> ports, created;
        ASSERT_TRUE(client.CreateNetworkPorts(tenant, kTenantId, region, chosen, config, groups, ports, created));
        EXPECT_TRUE(
            log.Contains("[NEUTRON] : No security groups configured from GUI, and none could be parsed from "
                         "config file [" +
                         config + "]"));
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(Ids(created), Ids(ports));
        const auto bodies = neutron.CreateRequests();
        ASSERT_EQ(bodies.size(), 2u);
        EXPECT_EQ(TqJson::Serialize(bodies[1]), R"({"admin_state_up":true,"fixed_ips":[{"subnet_id":"s-a6"}],)"
                                                R"("network_id":"net-a","tenant_id":")" +
                                                    kTenantId + R"("})");
    }
    {
        std::vector<SSecurityGroupInfoLib> groups(1);
        groups[0].id = "sg-web";
        std::vector<SPortInfoLib> ports;
        ASSERT_TRUE(client.CreateNetworkPorts(tenant, kTenantId, region, chosen, config, groups, ports));
        const auto bodies = neutron.CreateRequests();
        ASSERT_EQ(bodies.size(), 4u);
        const wmArray* sent = TqJson::FindArray(bodies[3], "security_groups");
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(TqJson::Serialize(*sent), R"(["sg-web"])");
    }
    {
        // A subnet the project cannot see fails the whole choice before anything is created.
        chosen[0].subnets[1].id = "s-x";
        std::vector<SSecurityGroupInfoLib> groups;
        std::vector<SPortInfoLib> ports;
        cloud.Network().ClearRequests();
        EXPECT_FALSE(client.CreateNetworkPorts(tenant, kTenantId, region, chosen, config, groups, ports));
        EXPECT_EQ(cloud.state.message, "Failed to find subnet with id [s-x]");
        EXPECT_TRUE(ports.empty());
        EXPECT_TRUE(cloud.Network().RequestsTo("POST", "/v2.0/ports").empty());
    }
}

// ---------------------------------------------------------------------------
// Description of a saved configuration

TEST_F(NeutronService, DescriptionAnnotatesTheSavedConfig) {
    // The old instance's port, listed after a restored copy's port with the same MAC elsewhere.
    FakeNeutron::PortSpec original = Spec("p-orig-a", "net-a", "s-a4", "10.0.0.5", "compute:nova", kMacA);
    original.vnicType = "direct";
    neutron.AddPort(original);

    {
        // Without details nothing is read and the text stays as it is.
        std::string config = kConfig;
        std::vector<SNetworkInfoLib> networks;
        std::vector<SPortInfoLib> ports;
        cloud.Network().ClearRequests();
        ASSERT_TRUE(client.GetNetworkInfoListFromConfig(tenant, kTenantId, region, config, networks, ports, false));
        EXPECT_EQ(networks.size(), 3u);
        EXPECT_TRUE(ports.empty());
        EXPECT_EQ(config, kConfig);
        EXPECT_TRUE(cloud.Network().Requests().empty());
    }

    tqtest::LogCapture log;
    std::string config = kConfig;
    std::vector<SNetworkInfoLib> networks;
    std::vector<SPortInfoLib> ports;
    ASSERT_TRUE(client.GetNetworkInfoListFromConfig(tenant, kTenantId, region, config, networks, ports, true));
    EXPECT_EQ(ports.size(), neutron.Ports().size());
    ASSERT_EQ(networks.size(), 3u);
    ASSERT_EQ(networks[0].subnets.size(), 1u);
    EXPECT_EQ(networks[0].subnets[0].id, "s-a4");
    EXPECT_EQ(networks[0].subnets[0].networkName, "private");
    EXPECT_TRUE(log.Contains("[NEUTRON] : Failed to find subnet info for IP [fd00:1234::f816:3eff:fe00:a]"));
    EXPECT_EQ(networks[0].addresses[0].bindingVnicType, "direct");
    EXPECT_EQ(networks[0].addresses[2].bindingVnicType, "") << "a floating entry is not looked up";
    EXPECT_EQ(networks[1].addresses[0].bindingVnicType, "normal");
    EXPECT_EQ(networks[2].subnets.at(0).id, "s-pub");

    // Every entry carries its interface's type; nothing else changed.
    wmObject saved, annotated;
    ASSERT_TRUE(TqJson::Unserialize(kConfig, saved));
    ASSERT_TRUE(TqJson::Unserialize(config, annotated));
    std::vector<std::string> types;
    for (auto& member : annotated[L"addresses"].get_obj())
        for (wmValue& entry : member.second.get_array()) {
            types.push_back(TqJson::GetStringValue(entry.get_obj(), "binding_vnic_type"));
            entry.get_obj().erase(L"binding_vnic_type");
        }
    EXPECT_EQ(types, (std::vector<std::string>{"direct", "direct", "direct", "normal", "", ""}));
    EXPECT_EQ(TqJson::Serialize(annotated), TqJson::Serialize(saved));
}

}  // namespace
