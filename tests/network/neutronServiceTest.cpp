/*
 * Drives the network client against the FakeNeutron service that FakeCloud hosts, through two
 * routes. TQNeutronWrapper offers the listings, deletions and restores. The separately built
 * TQNeutronConnection, TQNeutronParser, TQNeutronQueries and TQNeutronOperations chain reaches
 * port creation directly. Every part shares cloud.state, whose code, message and write count carry
 * the last error. Several tests preset that state to check that refusals the client handles itself
 * never overwrite it. The fixture builds three networks, their subnets, groups, ports and floating
 * IPs. The tests then check request targets, creation bodies, retries without old MACs or
 * addresses, interface order on restore and the annotation of a saved configuration.
 */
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

// The project id that owns net-a and the groups; the fixture's tenant member is the name passed to
// each call.
const std::string kTenantId = FakeCloud::kTenantId;
// kMacA is also the MAC of p-x in another project, so a MAC match across projects can be checked.
const char* kMacA = "fa:16:3e:00:00:0a";
// kMacB is the MAC of the unused port p-keep, which restore is expected to reuse.
const char* kMacB = "fa:16:3e:00:00:0b";
// kMacC is the third interface's MAC on the shared network, where only operators may choose a MAC.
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
    // Members are initialised in declaration order. queries and operations take pointers to
    // parser, connection and queries, which are declared above them, so reordering the fields
    // would hand them unbuilt objects.
    NeutronService()
        : neutron(cloud.Network()),
          client(&cloud.state),
          connection(&cloud.state),
          queries(&cloud.state, &connection, &parser),
          operations(&cloud.state, &connection, &parser, &queries) {
        // The wrapper is set up and connected before any test call, and the separate connection is
        // connected as well, because operations and queries send through it rather than through
        // the wrapper.
        client.Init(&cloud.Keystone());
        client.Connect();
        connection.Connect(&cloud.Keystone());
        neutron.SetIdentity(&cloud.Identity());
        neutron.AddNetwork("private", kTenantId, false, "net-a");
        // The IPv6 subnet is added before the IPv4 one, so listings give s-a6 first, as the
        // listing test expects.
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
        // The router's gateway port holds the third interface's old address and belongs to
        // p-admin, so the project cannot see it unless granted admin.
        FakeNeutron::PortSpec router = Spec("p-router", "net-pub", "s-pub", "172.24.4.20", "network:router_gateway");
        router.tenantId = "p-admin";
        neutron.AddPort(router);
        FakeNeutron::PortSpec live = Spec("p-live", "net-a", "s-a4", "10.0.0.77", "compute:nova");
        live.deviceId = "other-vm";
        neutron.AddPort(live);
        // Another project's instance with the same address and MAC as one of ours.
        neutron.AddPort(Spec("p-x", "net-x", "s-x", "10.0.0.5", "compute:nova", kMacA));
        // fip-free has no port and is free to use; fip-live is bound to p-live at 10.0.0.77.
        neutron.AddFloatingIp("172.24.4.228", "", "", kTenantId, "fip-free");
        neutron.AddFloatingIp("172.24.4.229", "p-live", "10.0.0.77", kTenantId, "fip-live");
    }

    // Builds a port spec with one fixed address. An empty mac leaves the MAC to the service, and
    // an empty owner marks the port unused.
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

    // Port ids in vector order, for comparing orders in one assertion.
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
    // Tenant and region names sent with each wrapper call; kTenantId is the project id the data is
    // keyed on.
    const std::string tenant = FakeCloud::kTenant;
    const std::string region = FakeCloud::kRegion;
};

// ---------------------------------------------------------------------------
// Listings

TEST_F(NeutronService, NetworksTheProjectMayUseWithTheirSubnets) {
    tqtest::LogCapture log;
    // One caller-made entry comes first, to show the call appends rather than replaces.
    std::vector<SNetworkInfoLib> networks(1);
    networks[0].id = "net-a";
    networks[0].tenantId = "someone else";  // the caller's own entry is neither filtered nor completed
    ASSERT_TRUE(client.GetNetworkInfoList(tenant, kTenantId, region, networks, 0));
    // Worked: the caller's entry, "private" and the shared "public" make 3. "foreign" belongs to
    // p-other and is not shared, so it is dropped and logged.
    ASSERT_EQ(networks.size(), 3u);
    EXPECT_TRUE(networks[0].subnets.empty());
    EXPECT_EQ(networks[1].name, "private");
    ASSERT_EQ(networks[1].subnets.size(), 2u);
    // Subnets keep the order the service lists them in, so s-a6 comes before s-a4.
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
    // Cleared so that only the subnet listing's own requests are recorded.
    cloud.Network().ClearRequests();
    ASSERT_TRUE(client.GetSubnetInfoList(tenant, kTenantId, region, subnets, 0));
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto& s : subnets) named.emplace_back(s.id, s.networkName);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"s-a6", "private"}, {"s-a4", "private"}, {"s-pub", "public"}};
    EXPECT_EQ(named, expected);
    std::vector<std::string> paths;
    for (const auto& r : cloud.Network().Requests()) paths.push_back(r.method + " " + r.Target());
    // Pins the exact sequence: one network listing, used for the names, and two subnet listings.
    EXPECT_EQ(paths, (std::vector<std::string>{"GET /v2.0/networks", "GET /v2.0/subnets", "GET /v2.0/subnets"}));

    std::vector<SSecurityGroupInfoLib> groups;
    ASSERT_TRUE(client.GetSecurityGroupsList(tenant, kTenantId, region, groups, 0));
    // sg-x belongs to p-other and is left out, leaving the project's two groups in service order.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].id, "sg-def");
    EXPECT_EQ(groups[1].id, "sg-web");
}

TEST_F(NeutronService, FailedReadsReportTheServiceError) {
    // The network listing succeeds, but the next subnet listing is answered with 500, so the whole
    // call fails.
    neutron.FailNext("GET", "/v2.0/subnets", {500});
    std::vector<SNetworkInfoLib> networks;
    EXPECT_FALSE(client.GetNetworkInfoList(tenant, kTenantId, region, networks, 0));
    EXPECT_TRUE(networks.empty()) << "no network is kept without its subnets";
    // The service's status and error text end up in the shared state.
    EXPECT_EQ(cloud.state.code, 500);
    EXPECT_EQ(cloud.state.message, "Request Failed: internal server error while processing your request.");
}

// ---------------------------------------------------------------------------
// Deletion

TEST_F(NeutronService, PortsOfAnInstance) {
    // Two ports on one device whose id holds a space and a slash, to check the query encoding.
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
    // The device id is percent-encoded in the query: the space becomes %20 and the slash %2F.
    EXPECT_EQ(lists[0].query, "device_id=vm%201%2F2");
    // Both ports of the device are deleted in listing order, while p-live, on another device,
    // stays.
    EXPECT_EQ(neutron.DeletedPortIds(), (std::vector<std::string>{first, second}));
    EXPECT_TRUE(neutron.Port("p-live").has_value());

    cloud.Network().ClearRequests();
    // A device with no ports counts as success and sends no deletion.
    EXPECT_TRUE(client.DeletePortsForInstance(tenant, region, "vm-without-ports"));
    EXPECT_EQ(cloud.Network().RequestsTo("DELETE", "/v2.0/ports/p-live").size(), 0u);
    // An empty device id fails at once; the one recorded request is the listing from the call
    // above.
    EXPECT_FALSE(client.DeletePortsForInstance(tenant, region, ""));
    EXPECT_EQ(cloud.Network().Requests().size(), 1u) << "an empty id sends nothing";
}

TEST_F(NeutronService, DeletionTriesEveryPortAndReportsAnyFailure) {
    tqtest::LogCapture log;
    std::vector<SPortInfoLib> ports(3);
    ports[0].id = "p-keep";
    ports[1].id = "p-gone";
    ports[2].id = "p-live";
    // p-keep is refused with 403, p-gone does not exist (404) and p-live is deleted: deletion goes
    // on past each failure.
    neutron.FailNext("DELETE", "/v2.0/ports/p-keep", {403});
    EXPECT_FALSE(client.DeletePorts(tenant, region, ports));
    EXPECT_EQ(neutron.DeletedPortIds(), (std::vector<std::string>{"p-live"}));
    // The last failure (a 404 for p-gone) is in the state; the service's body carries no code.
    EXPECT_EQ(cloud.state.code, 404);
    EXPECT_EQ(cloud.state.message, "Port p-gone could not be found.");
    EXPECT_TRUE(log.Contains("[NEUTRON] : Failed to delete port [p-keep]"));
    EXPECT_TRUE(log.Contains("[NEUTRON] : Failed to delete port [p-gone]"));
    EXPECT_TRUE(log.Contains("[NEUTRON] : Deleted port [p-live]"));

    // An empty list is a success.
    EXPECT_TRUE(client.DeletePorts(tenant, region, {}));
}

// ---------------------------------------------------------------------------
// Creation

TEST_F(NeutronService, CreationBody) {
    SSecurityGroupInfoLib def;
    def.id = "sg-def";
    SSecurityGroupInfoLib unnamed;  // without an id: left out
    // Four plans, of which only the first and the last carry both a network and a fixed-address
    // entry, so only those two are sent.
    std::vector<SPortInfoLib> planned(4);
    planned[0].networkId = "net-a";
    planned[0].macAddress = "fa:16:3e:00:00:50";
    planned[0].bindingVnicType = "direct";
    planned[0].fixedIps.resize(2);
    planned[0].fixedIps[0].subnetId = "s-a4";
    planned[0].fixedIps[0].ipAddress = "10.0.0.50";
    planned[0].fixedIps[1].subnetId = "s-a4";
    // {def, unnamed, def, def} is sent as ["sg-def"]: duplicate ids collapse and the group without
    // an id is dropped.
    planned[0].securityGroups = {def, unnamed, def, def};
    planned[0].floatingIpAddress = "172.24.4.228";
    planned[0].floatingIpUsable = false;
    planned[1].networkId = "net-a";  // no fixed address: not sent
    planned[2].fixedIps.resize(1);   // no network: not sent
    planned[2].fixedIps[0].subnetId = "s-a4";
    planned[3].networkId = "net-pub";
    planned[3].fixedIps.resize(1);
    planned[3].fixedIps[0].subnetId = "s-pub";

    // created starts with one entry, and the two new ports are appended after it.
    std::vector<SPortInfoLib> created(1);
    ASSERT_TRUE(operations.CreatePorts(tenant, kTenantId, region, planned, created));
    const auto posts = cloud.Network().RequestsTo("POST", "/v2.0/ports");
    ASSERT_EQ(posts.size(), 2u);
    // Keys come out in sorted order. The second fixed entry, with no address, is sent with its
    // subnet alone. The plan's floating address is not part of the body.
    EXPECT_EQ(posts[0].body,
              R"({"port":{"admin_state_up":true,"binding:vnic_type":"direct","fixed_ips":[{"ip_address":"10.0.0.50",)"
              R"("subnet_id":"s-a4"},{"subnet_id":"s-a4"}],"mac_address":"fa:16:3e:00:00:50","network_id":"net-a",)"
              R"("security_groups":["sg-def"],"tenant_id":")" +
                  kTenantId + R"("}})");
    // Without a MAC, vnic type or groups, those keys are left out instead of being sent empty.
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
    // The plan's floating address and its usable flag are copied onto the created record; the last
    // plan leaves the flag at its default of true.
    EXPECT_EQ(port.floatingIpAddress, "172.24.4.228");
    EXPECT_FALSE(port.floatingIpUsable);
    EXPECT_TRUE(created[2].floatingIpUsable);
}

TEST_F(NeutronService, UnreadableCreationAnswerIsQuotedShort) {
    tqtest::LogCapture log;
    // The next creation answer is 200 KiB of 'x', which cannot be parsed as a port.
    cloud.Network().Script("POST", neutron.Path("/v2.0/ports"),
                           {tqtest::Answer::Json(201, std::string(200 * 1024, 'x'))});
    SPortInfoLib plan;
    plan.networkId = "net-a";
    plan.fixedIps.resize(1);
    plan.fixedIps[0].subnetId = "s-a4";
    SPortInfoLib port;
    // _CreatePort creates one port from one plan and fails here because the answer cannot be read.
    EXPECT_FALSE(operations._CreatePort(tenant, kTenantId, region, plan, port));
    const std::string text = log.Text();
    const std::size_t line = text.find("[NEUTRON] : Failed to parse port object from create port response [xxxx");
    ASSERT_NE(line, std::string::npos);
    // Measured from the start of the log line to its newline: the quoted answer is cut below 70
    // KiB.
    EXPECT_LT(text.find('\n', line) - line, 70u * 1024) << "the answer is cut";
}

// ---------------------------------------------------------------------------
// Restore

TEST_F(NeutronService, RestoreFromConfigKeepsTheAddressesThatAreFree) {
    tqtest::LogCapture log;
    std::vector<SPortInfoLib> ports, created;
    // ports receives every port in interface order; created receives only the ports made by this
    // call, for undoing a failed launch.
    ASSERT_TRUE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, kConfig, ports, created));

    // In the order of the saved interfaces, the reused port among them.
    const std::vector<std::string> madeIds = neutron.CreatedPortIds();
    // Interfaces A and C are made and B reuses p-keep, so two creations.
    ASSERT_EQ(madeIds.size(), 2u);
    EXPECT_EQ(Ids(ports), (std::vector<std::string>{madeIds[0], "p-keep", madeIds[1]}));
    EXPECT_EQ(Ids(created), madeIds) << "the reused port is not the caller's to delete";

    // The dual-stack interface keeps its IPv4 address and MAC, although
    // another project's network holds both; its IPv6 entry is passed over
    // without an error, and the successful restore leaves the state clean.
    const SPortInfoLib& a = ports[0];
    EXPECT_EQ(a.networkId, "net-a");
    EXPECT_EQ(a.macAddress, kMacA);
    ASSERT_EQ(a.fixedIps.size(), 1u);
    // The IPv4 address is kept even though p-x in another project holds it with the same MAC; the
    // project cannot see that port.
    EXPECT_EQ(a.fixedIps[0].ipAddress, "10.0.0.5");
    EXPECT_EQ(a.floatingIpAddress, "172.24.4.228");
    // fip-free has no port, so it can be used.
    EXPECT_TRUE(a.floatingIpUsable);
    EXPECT_EQ(a.warningMessage, "");
    EXPECT_TRUE(log.Contains(
        "[NEUTRON] : IPv6 address [fd00:1234::f816:3eff:fe00:a] is not retained; the network service assigns one"));
    EXPECT_FALSE(log.Contains("Could not find suitable subnet")) << log.Errors();
    // A restore whose refusals were all handled leaves the state at code 0 and an empty message.
    EXPECT_EQ(cloud.state.message, "");
    EXPECT_EQ(cloud.state.code, 0);

    // The shared network belongs to the operators: they alone may choose a
    // MAC or an address on it, and their router's port, which holds the old
    // address, is not in the project's list. The port gets the service's
    // MAC and address, and says which it got instead of the old ones. The
    // other instance's floating IP is not taken.
    const SPortInfoLib& c = ports[2];
    EXPECT_EQ(c.networkId, "net-pub");
    EXPECT_NE(c.macAddress, kMacC);
    ASSERT_EQ(c.fixedIps.size(), 1u);
    EXPECT_NE(c.fixedIps[0].ipAddress, "172.24.4.20");
    EXPECT_EQ(c.floatingIpAddress, "172.24.4.229");
    // fip-live is bound to p-live, so it is recorded but marked unusable.
    EXPECT_FALSE(c.floatingIpUsable);
    // The warning quotes the service's 403 text and names both the refused old values and the ones
    // the service assigned.
    EXPECT_EQ(c.warningMessage,
              "Port [" + c.id + "] on network [net-pub] was created without the old MAC [" + kMacC +
                  "] and IP [172.24.4.20], which the network service refused (HTTP 403: ((rule:create_port and "
                  "rule:create_port:mac_address) and (rule:create_port:fixed_ips and "
                  "(rule:create_port:fixed_ips:ip_address and rule:create_port:fixed_ips:subnet_id))) is disallowed "
                  "by policy); it has MAC [" +
                  c.macAddress + "] and IP [" + c.fixedIps[0].ipAddress + "]");
    EXPECT_TRUE(log.Contains("[NEUTRON] : Floating IP [172.24.4.229] is in use!"));

    // Three creation requests: A; C asking for its old MAC and address, refused with 403; and C
    // again without them.
    const auto bodies = neutron.CreateRequests();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(TqJson::Serialize(bodies[0]),
              std::string(R"({"admin_state_up":true,"fixed_ips":[{"ip_address":"10.0.0.5","subnet_id":"s-a4"}],)") +
                  R"("mac_address":")" + kMacA + R"(","network_id":"net-a","security_groups":["sg-def"],)" +
                  R"("tenant_id":")" + kTenantId + R"("})");
    // The retried body keeps the subnet and groups but drops the MAC and the address.
    EXPECT_EQ(TqJson::Serialize(bodies[2]), R"({"admin_state_up":true,"fixed_ips":[{"subnet_id":"s-pub"}],)"
                                            R"("network_id":"net-pub","security_groups":["sg-def"],"tenant_id":")" +
                                                kTenantId + R"("})");
    // The reused port is neither deleted nor recreated.
    EXPECT_TRUE(neutron.Port("p-keep").has_value());
}

// An admin may choose a MAC on any network, and sees every port: nothing is
// refused or retried, and the old address that the router holds is given up
// in the planning, which the port's warning says with the address it got.
TEST_F(NeutronService, AnAdminKeepsTheOldMacOnTheSharedNetwork) {
    neutron.GrantAdmin(kTenantId);
    std::vector<SPortInfoLib> ports;
    tqtest::LogCapture log;
    ASSERT_TRUE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, kConfig, ports));
    ASSERT_EQ(ports.size(), 3u);
    const SPortInfoLib& c = ports[2];
    EXPECT_EQ(c.networkId, "net-pub");
    EXPECT_EQ(c.macAddress, kMacC);
    ASSERT_EQ(c.fixedIps.size(), 1u);
    EXPECT_EQ(c.warningMessage, "Port [" + c.id +
                                    "] on network [net-pub] was created without the old IP [172.24.4.20], which "
                                    "another port holds; it has MAC [" +
                                    kMacC + "] and IP [" + c.fixedIps[0].ipAddress + "]");
    EXPECT_TRUE(log.Contains("[NEUTRON] : " + c.warningMessage));
    // The planning step logs the address it gives up, besides the port's warning.
    EXPECT_TRUE(log.Contains("[NEUTRON] : Unable to retain IP [172.24.4.20] - already exists on the network"));
    EXPECT_EQ(ports[0].warningMessage, "");
    EXPECT_EQ(ports[1].warningMessage, "");
    // Only A and C are created, each in one request; B reuses p-keep.
    EXPECT_EQ(neutron.CreateRequests().size(), 2u);
}

TEST_F(NeutronService, RefusedPortFailsTheRestoreAndOnlyCreatedPortsAreUndone) {
    // The ids checked below show the first creation (A) going through and the next (C) being
    // answered with 500.
    neutron.FailNext("POST", "/v2.0/ports", {0, 500});
    std::vector<SPortInfoLib> ports, created;
    EXPECT_FALSE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, kConfig, ports, created));

    const std::vector<std::string> madeIds = neutron.CreatedPortIds();
    ASSERT_EQ(madeIds.size(), 1u);
    // ports holds what exists: A and the reused p-keep, but nothing for C.
    EXPECT_EQ(Ids(ports), (std::vector<std::string>{madeIds[0], "p-keep"}));
    EXPECT_EQ(Ids(created), madeIds);
    EXPECT_EQ(cloud.state.code, 500);
    // The error names the network, the fixed address with its subnet and the MAC, followed by the
    // service's text.
    EXPECT_EQ(cloud.state.message, std::string("Failed to create port on network [net-pub], fixed IPs [172.24.4.20 in "
                                               "subnet s-pub], MAC [") +
                                       kMacC +
                                       "]: Request Failed: internal server error while processing your request.");

    // What a failed launch undoes: the created port, never the reused one.
    ASSERT_TRUE(client.DeletePorts(tenant, region, created));
    EXPECT_FALSE(neutron.Port(madeIds[0]).has_value());
    EXPECT_TRUE(neutron.Port("p-keep").has_value());
}

// A port that may not keep its old MAC or IP (403: the network is not the
// project's; 409: another port holds one) is created once more with
// addresses of the service's choosing, and says so; any other refusal, or a
// second one, fails it.
TEST_F(NeutronService, PortWhoseOldAddressesAreRefusedIsCreatedWithoutThem) {
    // One creation scenario: the planned port, the statuses injected ahead of the service's own
    // answers and the expected outcome.
    struct Case {
        const char* name;
        const char* network;
        const char* subnet;
        const char* ip;             // "" asks for none
        const char* mac;            // "" asks for none
        std::vector<int> injected;  // statuses before the service's own answers
        std::size_t posts;          // creation requests sent
        bool created;
        const char* warning;  // a part of the port's warning; nullptr: none
        std::string message;  // the error message after a failure
    };
    const std::string without = "] was created without the old MAC [";
    // The first four are refusals the client handles, each creating the port on a second request.
    // The last three fail: 500 is not such a refusal, a second refusal is final, and with nothing
    // old requested there is nothing to drop.
    const Case cases[] = {
        {"MAC on a network of the operators (403)",
         "net-pub",
         "s-pub",
         "",
         kMacC,
         {},
         2,
         true,
         "old MAC [fa:16:3e:00:00:0c] and IP []",
         ""},
        {"IP on a network of the operators (403)",
         "net-pub",
         "s-pub",
         "172.24.4.50",
         "",
         {},
         2,
         true,
         "old MAC [] and IP [172.24.4.50]",
         ""},
        {"IP held by another port (409)",
         "net-a",
         "s-a4",
         "10.0.0.77",
         kMacA,
         {},
         2,
         true,
         "old MAC [fa:16:3e:00:00:0a] and IP [10.0.0.77]",
         ""},
        {"MAC held by another port (409)",
         "net-a",
         "s-a4",
         "10.0.0.78",
         kMacB,
         {},
         2,
         true,
         "old MAC [fa:16:3e:00:00:0b] and IP [10.0.0.78]",
         ""},
        {"the service fails (500)",
         "net-a",
         "s-a4",
         "10.0.0.79",
         kMacA,
         {500},
         1,
         false,
         nullptr,
         "Failed to create port on network [net-a], fixed IPs [10.0.0.79 in subnet s-a4], MAC [fa:16:3e:00:00:0a]: "
         "Request Failed: internal server error while processing your request."},
        {"refused again without them",
         "net-a",
         "s-a4",
         "10.0.0.79",
         kMacA,
         {409, 409},
         2,
         false,
         nullptr,
         "Failed to create port on network [net-a], fixed IPs [subnet s-a4], MAC []: A conflict occurred at "
         "/v2.0/ports."},
        {"nothing old asked for: no retry",
         "net-a",
         "s-a4",
         "",
         "",
         {403},
         1,
         false,
         nullptr,
         "Failed to create port on network [net-a], fixed IPs [subnet s-a4], MAC []: (rule:create_port and "
         "rule:create_port:mac_address) is disallowed by policy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.Network().ClearRequests();
        // Injected statuses answer the next creation requests in turn; later requests get the
        // service's own answers.
        if (!c.injected.empty()) neutron.FailNext("POST", "/v2.0/ports", c.injected);
        // The state is preset, and its write count saved, so the checks can tell whether a handled
        // refusal touched it.
        cloud.state.message = "earlier";
        cloud.state.code = 7;
        const uint64_t writes = cloud.state.writes;
        SPortInfoLib plan;
        plan.networkId = c.network;
        plan.macAddress = c.mac;
        plan.fixedIps.resize(1);
        plan.fixedIps[0].subnetId = c.subnet;
        plan.fixedIps[0].ipAddress = c.ip;
        // A floating address on the plan, to check that it is carried over to the port that is
        // finally created.
        plan.floatingIpAddress = "172.24.4.228";
        tqtest::LogCapture log;
        std::vector<SPortInfoLib> created;
        EXPECT_EQ(operations.CreatePorts(tenant, kTenantId, region, {plan}, created), c.created);
        // Two requests when a retry was made, otherwise one.
        EXPECT_EQ(cloud.Network().RequestsTo("POST", "/v2.0/ports").size(), c.posts);
        if (!c.created) {
            EXPECT_TRUE(created.empty());
            EXPECT_EQ(cloud.state.message, c.message);
            EXPECT_TRUE(log.Contains("[NEUTRON] : " + c.message)) << log.Errors();
            continue;
        }
        ASSERT_EQ(created.size(), 1u);
        const SPortInfoLib& port = created[0];
        ASSERT_EQ(port.fixedIps.size(), 1u);
        // Asked for again with the subnet alone.
        EXPECT_EQ(TqJson::Serialize(neutron.CreateRequests().back()),
                  std::string(R"({"admin_state_up":true,"fixed_ips":[{"subnet_id":")") + c.subnet +
                      R"("}],"network_id":")" + c.network + R"(","tenant_id":")" + kTenantId + R"("})");
        EXPECT_EQ(port.floatingIpAddress, "172.24.4.228") << "the plan's floating address goes with it";
        // rfind with position 0 only matches at the start, so this checks the warning's prefix.
        EXPECT_EQ(port.warningMessage.rfind("Port [" + port.id + "] on network [" + c.network + without, 0), 0u)
            << port.warningMessage;
        EXPECT_NE(port.warningMessage.find(c.warning), std::string::npos) << port.warningMessage;
        EXPECT_NE(port.warningMessage.find("it has MAC [" + port.macAddress + "] and IP [" +
                                           port.fixedIps[0].ipAddress + "]"),
                  std::string::npos)
            << port.warningMessage;
        EXPECT_TRUE(log.Contains("[NEUTRON] : " + port.warningMessage));
        // The refusal was answered: the state is as it was before, and the
        // caller does not take the earlier message for one written since.
        EXPECT_EQ(cloud.state.message, "earlier");
        EXPECT_EQ(cloud.state.code, 7);
        EXPECT_EQ(cloud.state.writes, writes);
    }
}

// The launch attaches the ports in the order given and the guest names its
// interfaces in that order: the saved text's order of the interfaces holds,
// whether a port is reused or made, and whatever the networks are called.
// A reused port keeps the floating address of its interface, planned before
// or after its fixed address.
TEST_F(NeutronService, RestoreKeepsTheSavedInterfaceOrderAndFloatingAddresses) {
    // Three more project networks, each with a /24 subnet of its own.
    for (const char* name : {"a", "b", "c"}) {
        const std::string net = std::string("net-") + name;
        neutron.AddNetwork(name, kTenantId, false, net);
    }
    neutron.AddSubnet("net-a", "a-v4", "10.31.0.0/24", "s-a");
    neutron.AddSubnet("net-b", "b-v4", "10.32.0.0/24", "s-b");
    neutron.AddSubnet("net-c", "c-v4", "10.33.0.0/24", "s-c");
    // Unused ports whose addresses and MACs match the two b interfaces, so both are reused.
    neutron.AddPort(Spec("p-b", "net-b", "s-b", "10.32.0.10", "", "fa:16:3e:00:00:b1"));
    neutron.AddPort(Spec("p-b2", "net-b", "s-b", "10.32.0.11", "", "fa:16:3e:00:00:b2"));
    neutron.AddFloatingIp("172.24.4.231", "", "", kTenantId, "fip-b");
    neutron.AddFloatingIp("172.24.4.232", "", "", kTenantId, "fip-b2");
    // One version-4 address entry of the saved configuration.
    auto entry = [](const char* mac, const char* type, const char* addr) {
        return std::string(R"({"OS-EXT-IPS-MAC:mac_addr":")") + mac + R"(","OS-EXT-IPS:type":")" + type +
               R"(","addr":")" + addr + R"(","version":4})";
    };
    // Not in the order of the network names.
    const std::string config = R"({"addresses":{"c":[)" + entry("fa:16:3e:00:00:c1", "fixed", "10.33.0.10") +
                               R"(],"b":[)" + entry("fa:16:3e:00:00:b1", "fixed", "10.32.0.10") + "," +
                               entry("fa:16:3e:00:00:b1", "floating", "172.24.4.231") + "," +
                               entry("fa:16:3e:00:00:b2", "floating", "172.24.4.232") + "," +
                               entry("fa:16:3e:00:00:b2", "fixed", "10.32.0.11") + R"(],"a":[)" +
                               entry("fa:16:3e:00:00:a1", "fixed", "10.31.0.10") + R"(]},"id":"srv-old"})";

    std::vector<SPortInfoLib> ports, created;
    ASSERT_TRUE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, config, ports, created));
    const std::vector<std::string> madeIds = neutron.CreatedPortIds();
    ASSERT_EQ(madeIds.size(), 2u);
    // Interface order holds: c made, b and b2 reused, a made, whatever the network names are.
    EXPECT_EQ(Ids(ports), (std::vector<std::string>{madeIds[0], "p-b", "p-b2", madeIds[1]}));
    EXPECT_EQ(Ids(created), madeIds);
    EXPECT_EQ(ports[0].fixedIps.at(0).ipAddress, "10.33.0.10");
    EXPECT_EQ(ports[3].fixedIps.at(0).ipAddress, "10.31.0.10");
    // Each reused port gets the floating address of its own interface, whichever entry came first.
    EXPECT_EQ(ports[1].floatingIpAddress, "172.24.4.231");
    EXPECT_TRUE(ports[1].floatingIpUsable);
    EXPECT_EQ(ports[2].floatingIpAddress, "172.24.4.232");
    EXPECT_TRUE(ports[2].floatingIpUsable);
}

// An interface whose old port is reused for its second address loses its
// first, which another port holds: the reused port says so.
TEST_F(NeutronService, AReusedPortNamesTheAddressItLost) {
    const std::string config =
        std::string(R"({"addresses":{"private":[{"OS-EXT-IPS-MAC:mac_addr":")") + kMacB +
        R"(","OS-EXT-IPS:type":"fixed","addr":"10.0.0.77","version":4},{"OS-EXT-IPS-MAC:mac_addr":")" + kMacB +
        R"(","OS-EXT-IPS:type":"fixed","addr":"10.0.0.6","version":4}]},"id":"srv-old"})";
    tqtest::LogCapture log;
    std::vector<SPortInfoLib> ports;
    ASSERT_TRUE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, config, ports));
    // One port, p-keep, is reused for the interface; its lost first address is named in the
    // warning.
    ASSERT_EQ(Ids(ports), std::vector<std::string>{"p-keep"});
    EXPECT_EQ(ports[0].warningMessage, std::string("Port [p-keep] on network [net-a] was reused without the old IP "
                                                   "[10.0.0.77], which another port holds; it has MAC [") +
                                           kMacB + "] and IP [10.0.0.6]");
    EXPECT_TRUE(log.Contains("[NEUTRON] : " + ports[0].warningMessage));
    // Reuse sends no creation request.
    EXPECT_TRUE(neutron.CreateRequests().empty());
}

// An interface with an IPv6 address alone is planned no port: the instance
// comes back without it, and the log says so.
TEST_F(NeutronService, RestoreSaysWhichInterfaceItLeavesOut) {
    // The kMacA interface has only an IPv6 address, while the second interface has an IPv4 one.
    const std::string config =
        std::string(R"({"addresses":{"private":[{"OS-EXT-IPS-MAC:mac_addr":")") + kMacA +
        R"(","OS-EXT-IPS:type":"fixed","addr":"fd00:1234::5","version":6},)"
        R"({"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:41","OS-EXT-IPS:type":"fixed","addr":"10.0.0.41","version":4}]},)"
        R"("id":"srv-old"})";
    tqtest::LogCapture log;
    std::vector<SPortInfoLib> ports;
    ASSERT_TRUE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, config, ports));
    // Only the IPv4 interface gets a port.
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].fixedIps.at(0).ipAddress, "10.0.0.41");
    EXPECT_TRUE(log.Contains(std::string("[NEUTRON] : Interface [") + kMacA +
                             "] on network [private] has no IPv4 address to restore; the instance is restored "
                             "without it"))
        << log.Text();
    // Leaving the IPv6-only interface out is logged as information, not as an error.
    EXPECT_EQ(log.Errors(), "");
}

// An address that fits no subnet any more is left out, and so is its
// interface; the restore goes on, and the reason of that entry stays out of
// the error state, where a later failure of the same call would pass it for
// its own.
TEST_F(NeutronService, RestoreLeavesOutAnAddressThatFitsNoSubnet) {
    const std::string config =
        std::string(R"({"addresses":{"public":[{"OS-EXT-IPS-MAC:mac_addr":")") + kMacA +
        R"(","OS-EXT-IPS:type":"fixed","addr":"10.9.9.9","version":4}],)"
        R"("private":[{"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:41","OS-EXT-IPS:type":"fixed","addr":"10.0.0.41",)"
        R"("version":4}]},"id":"srv-old"})";
    // Preset as message, code and write count; the checks below show that none of them changes.
    cloud.state = {"earlier", 409, 7};
    tqtest::LogCapture log;
    std::vector<SPortInfoLib> ports;
    ASSERT_TRUE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, config, ports));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].networkId, "net-a");
    EXPECT_EQ(ports[0].fixedIps.at(0).ipAddress, "10.0.0.41");
    EXPECT_TRUE(log.Contains("[NEUTRON] : Could not find suitable subnet for IP [10.9.9.9]")) << log.Text();
    EXPECT_EQ(cloud.state.message, "earlier");
    EXPECT_EQ(cloud.state.code, 409);
    EXPECT_EQ(cloud.state.writes, 7u);
}

// Floating IPs that cannot be listed count as not found; the restore goes
// on with the interface's fixed address, and the list's failure stays out of
// the error state, as an address that fits no subnet does.
TEST_F(NeutronService, RestoreGoesOnWithoutTheFloatingIpList) {
    const std::string config =
        std::string(R"({"addresses":{"private":[{"OS-EXT-IPS-MAC:mac_addr":")") + kMacA +
        R"(","OS-EXT-IPS:type":"fixed","addr":"10.0.0.41","version":4},{"OS-EXT-IPS-MAC:mac_addr":")" + kMacA +
        R"(","OS-EXT-IPS:type":"floating","addr":"172.24.4.228","version":4}]},"id":"srv-old"})";
    // The floating IP listing fails with 500, and the restore goes on with the floating address
    // taken from the saved configuration.
    neutron.FailNext("GET", "/v2.0/floatingips", {500});
    cloud.state = {"earlier", 409, 7};
    std::vector<SPortInfoLib> ports;
    ASSERT_TRUE(client.CreateNetworkPortsFromConfig(tenant, kTenantId, region, config, ports));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].fixedIps.at(0).ipAddress, "10.0.0.41");
    // The floating address from the configuration is kept even though its state could not be
    // looked up.
    EXPECT_EQ(ports[0].floatingIpAddress, "172.24.4.228");
    EXPECT_EQ(cloud.state.message, "earlier");
    EXPECT_EQ(cloud.state.code, 409);
    EXPECT_EQ(cloud.state.writes, 7u);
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
    // With no groups in the configuration, the body has no security_groups key at all.
    EXPECT_EQ(TqJson::FindMember(bodies[0], "security_groups"), nullptr);
}

TEST_F(NeutronService, RestoreOntoChosenSubnets) {
    // The chosen network's own id is not used; each chosen subnet decides the network of its port.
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
        // No groups are given and the configuration has none; this is logged, and the ports are
        // still created, one per subnet.
        ASSERT_TRUE(client.CreateNetworkPorts(tenant, kTenantId, region, chosen, config, groups, ports, created));
        EXPECT_TRUE(
            log.Contains("[NEUTRON] : No security groups configured from GUI, and none could be parsed from "
                         "config file [" +
                         config + "]"));
        ASSERT_EQ(ports.size(), 2u);
        // Every port of this call was made by it, so created matches ports.
        EXPECT_EQ(Ids(created), Ids(ports));
        const auto bodies = neutron.CreateRequests();
        ASSERT_EQ(bodies.size(), 2u);
        // The second body is for s-a6, carrying its network's id and no groups.
        EXPECT_EQ(TqJson::Serialize(bodies[1]), R"({"admin_state_up":true,"fixed_ips":[{"subnet_id":"s-a6"}],)"
                                                R"("network_id":"net-a","tenant_id":")" +
                                                    kTenantId + R"("})");
    }
    {
        // A group chosen by the caller is sent as it is.
        std::vector<SSecurityGroupInfoLib> groups(1);
        groups[0].id = "sg-web";
        std::vector<SPortInfoLib> ports;
        ASSERT_TRUE(client.CreateNetworkPorts(tenant, kTenantId, region, chosen, config, groups, ports));
        const auto bodies = neutron.CreateRequests();
        // Two bodies from the first block and two from this one.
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
        // The unknown subnet id is named in the error, and no port is posted.
        EXPECT_EQ(cloud.state.message, "Failed to find subnet with id [s-x]");
        EXPECT_TRUE(ports.empty());
        EXPECT_TRUE(cloud.Network().RequestsTo("POST", "/v2.0/ports").empty());
    }
}

// ---------------------------------------------------------------------------
// Description of a saved configuration

TEST_F(NeutronService, DescriptionAnnotatesTheSavedConfig) {
    // An administrator sees every project's ports: the old instance's port,
    // listed after a restored copy's port with the same MAC elsewhere.
    neutron.GrantAdmin(kTenantId);
    // The instance's original port with a "direct" type; p-x, with the same MAC, is in the list
    // ahead of it.
    FakeNeutron::PortSpec original = Spec("p-orig-a", "net-a", "s-a4", "10.0.0.5", "compute:nova", kMacA);
    original.vnicType = "direct";
    neutron.AddPort(original);

    {
        // Without details nothing is read and the text stays as it is.
        std::string config = kConfig;
        std::vector<SNetworkInfoLib> networks;
        std::vector<SPortInfoLib> ports;
        cloud.Network().ClearRequests();
        // Without details: three interface records (kMacA and kMacB on private, kMacC on public),
        // no requests sent and the text unchanged.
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
    // With details, ports receives every port the admin can see.
    EXPECT_EQ(ports.size(), neutron.Ports().size());
    ASSERT_EQ(networks.size(), 3u);
    ASSERT_EQ(networks[0].subnets.size(), 1u);
    EXPECT_EQ(networks[0].subnets[0].id, "s-a4");
    EXPECT_EQ(networks[0].subnets[0].networkName, "private");
    EXPECT_TRUE(log.Contains("[NEUTRON] : No subnet looked up for IPv6 address [fd00:1234::f816:3eff:fe00:a]"));
    EXPECT_EQ(log.Errors(), "");
    // The type comes from p-orig-a, not from p-x, although both have kMacA.
    EXPECT_EQ(networks[0].addresses[0].bindingVnicType, "direct");
    EXPECT_EQ(networks[0].addresses[2].bindingVnicType, "") << "a floating entry is not looked up";
    // The kMacB interface takes p-keep's type.
    EXPECT_EQ(networks[1].addresses[0].bindingVnicType, "normal");
    EXPECT_EQ(networks[2].subnets.at(0).id, "s-pub");

    // Every entry carries its interface's type; nothing else changed.
    wmObject saved, annotated;
    ASSERT_TRUE(TqJson::Unserialize(kConfig, saved));
    ASSERT_TRUE(TqJson::Unserialize(config, annotated));
    std::vector<std::string> types;
    // Each entry's "binding_vnic_type" is collected and then removed, so what remains can be
    // compared with the saved text.
    for (auto& member : annotated[L"addresses"].get_obj())
        for (wmValue& entry : member.second.get_array()) {
            types.push_back(TqJson::GetStringValue(entry.get_obj(), "binding_vnic_type"));
            entry.get_obj().erase(L"binding_vnic_type");
        }
    // The four private entries carry their interface's type, the floating one included, and the
    // two public entries carry an empty one.
    EXPECT_EQ(types, (std::vector<std::string>{"direct", "direct", "direct", "normal", "", ""}));
    // With the annotation removed, the text serializes the same as the saved one, so only the type
    // was added.
    EXPECT_EQ(TqJson::Serialize(annotated), TqJson::Serialize(saved));
}

}  // namespace
