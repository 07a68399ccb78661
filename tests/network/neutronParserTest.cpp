/*
 * Checks how TQNeutronParser turns network-service answers and a saved server configuration into
 * records. ParseList reads the array under a named top-level key and ParseObject reads the single
 * object under its key. GetNetworkInfoListFromConfig and GetSecurityGroupInfoListFromConfig read
 * the saved configuration's "addresses" and "security_groups". The raw-string fixtures mix fields
 * the parser ignores with nulls, absent flags and elements of the wrong type. The tests therefore
 * pin down which fields are read, what absent or null values become and which elements are
 * skipped. Each test makes its own parser, so nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include "network/neutronParser.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;

// GET /v2.0/networks: the project's network and a shared one of another project.
const char* kNetworks = R"({"networks":[
 {"admin_state_up":true,"availability_zone_hints":[],"availability_zones":["nova"],"created_at":"2025-11-20T09:14:02Z",
  "description":"","id":"4e8e5957-649f-477b-9e5b-f1f75b21c03c","ipv4_address_scope":null,"ipv6_address_scope":null,
  "mtu":1450,"name":"private","port_security_enabled":true,"project_id":"p-1","provider:network_type":"vxlan",
  "revision_number":3,"router:external":false,"shared":false,"status":"ACTIVE",
  "subnets":["54d6f61d-db07-451c-9ab3-b9609b6b6f0b","a8f1fa1d-7c3b-4bd0-8d1f-6b3e1c2b9f00"],"tags":[],
  "tenant_id":"p-1","updated_at":"2025-11-20T09:14:02Z"},
 {"admin_state_up":true,"id":"c3b1a1d0-0000-4000-8000-000000000002","mtu":1500,"name":"public","project_id":"p-admin",
  "router:external":true,"shared":true,"status":"ACTIVE","subnets":[],"tenant_id":"p-admin"}]})";

// GET /v2.0/subnets: an IPv4 and an IPv6 subnet of one dual-stack network.
const char* kSubnets = R"({"subnets":[
 {"allocation_pools":[{"end":"10.0.0.254","start":"10.0.0.2"}],"cidr":"10.0.0.0/24","created_at":"2025-11-20T09:14:02Z",
  "description":"","dns_nameservers":[],"enable_dhcp":true,"gateway_ip":"10.0.0.1","host_routes":[],
  "id":"54d6f61d-db07-451c-9ab3-b9609b6b6f0b","ip_version":4,"ipv6_address_mode":null,"ipv6_ra_mode":null,
  "name":"private-subnet","network_id":"4e8e5957-649f-477b-9e5b-f1f75b21c03c","project_id":"p-1",
  "revision_number":0,"service_types":[],"subnetpool_id":null,"tags":[],"tenant_id":"p-1"},
 {"cidr":"fd00:1234::/64","gateway_ip":"fd00:1234::1","id":"a8f1fa1d-7c3b-4bd0-8d1f-6b3e1c2b9f00","ip_version":6,
  "ipv6_address_mode":"slaac","ipv6_ra_mode":"slaac","name":"ipv6-private-subnet",
  "network_id":"4e8e5957-649f-477b-9e5b-f1f75b21c03c","tenant_id":"p-1"}]})";

// GET /v2.0/ports: one port in use with two addresses and a group, one
// unused port without groups, and a port of an odd shape.
const char* kPorts = R"({"ports":[
 {"admin_state_up":true,"allowed_address_pairs":[],"binding:host_id":"compute-01","binding:profile":{},
  "binding:vif_details":{"port_filter":true},"binding:vif_type":"ovs","binding:vnic_type":"direct",
  "created_at":"2025-11-20T09:14:02Z","description":"","device_id":"5e3898d7-e2f9-4e1a-8f3a-3f0d2a6f1f6b",
  "device_owner":"compute:nova","extra_dhcp_opts":[],
  "fixed_ips":[{"ip_address":"10.0.0.5","subnet_id":"54d6f61d-db07-451c-9ab3-b9609b6b6f0b"},
               {"ip_address":"fd00:1234::f816:3eff:fe4d:1a2b","subnet_id":"a8f1fa1d-7c3b-4bd0-8d1f-6b3e1c2b9f00"}],
  "id":"36242e87-0bae-49d7-bc59-a0867476c69a","mac_address":"fa:16:3e:4d:1a:2b","name":"",
  "network_id":"4e8e5957-649f-477b-9e5b-f1f75b21c03c","port_security_enabled":true,"project_id":"p-1",
  "security_groups":["d30c3c54-5dba-49cf-a323-48a86f078d2d"],"status":"ACTIVE","tags":[],"tenant_id":"p-1"},
 {"admin_state_up":true,"binding:vnic_type":"normal","device_id":"","device_owner":"",
  "fixed_ips":[{"ip_address":"10.0.0.7","subnet_id":"54d6f61d-db07-451c-9ab3-b9609b6b6f0b"}],
  "id":"3c0c7a37-690a-43a8-8088-5d4c2c7f8484","mac_address":"fa:16:3e:52:92:3a",
  "network_id":"4e8e5957-649f-477b-9e5b-f1f75b21c03c","security_groups":[],"status":"DOWN","tenant_id":"p-1"},
 {"id":"no-addresses","mac_address":"fa:16:3e:00:00:09","fixed_ips":null},
 "not a port"]})";

// GET /v2.0/floatingips: one associated, one free.
const char* kFloatingIps = R"({"floatingips":[
 {"created_at":"2025-11-20T09:14:02Z","description":"","dns_domain":"","dns_name":"",
  "fixed_ip_address":"10.0.0.5","floating_ip_address":"172.24.4.228",
  "floating_network_id":"c3b1a1d0-0000-4000-8000-000000000002","id":"2f245a7b-796b-4f26-9cf9-9e82d248fda7",
  "port_details":{"admin_state_up":true,"device_id":"5e3898d7","device_owner":"compute:nova",
                  "mac_address":"fa:16:3e:4d:1a:2b","name":"","network_id":"4e8e5957","status":"ACTIVE"},
  "port_forwardings":[],"port_id":"36242e87-0bae-49d7-bc59-a0867476c69a","project_id":"p-1",
  "qos_policy_id":null,"revision_number":1,"router_id":"d23abc8d-2991-4a55-ba98-2aaea84cc72f",
  "status":"ACTIVE","tags":[],"tenant_id":"p-1","updated_at":"2025-11-20T09:14:02Z"},
 {"fixed_ip_address":null,"floating_ip_address":"172.24.4.229","id":"61cea855-49cb-4846-997d-801b70c71bdd",
  "port_id":null,"router_id":null,"status":"DOWN","tenant_id":"p-1"}]})";

// The four list kinds are checked in turn on one parser, each with the body's own top-level key; a
// wrong key would not find the array.
TEST(NeutronParser, ServiceListsInTheirRealShapes) {
    TQNeutronParser parser;

    std::vector<SNetworkInfoLib> networks;
    ASSERT_TRUE(parser.ParseList(kNetworks, "networks", networks));
    ASSERT_EQ(networks.size(), 2u);
    EXPECT_EQ(networks[0].name, "private");
    EXPECT_EQ(networks[0].id, "4e8e5957-649f-477b-9e5b-f1f75b21c03c");
    EXPECT_EQ(networks[0].tenantId, "p-1");
    EXPECT_FALSE(networks[0].shared);
    // The body's "subnets" holds id strings, but the record's subnets field holds subnet records,
    // so the parser must leave it empty for a later lookup to fill.
    EXPECT_TRUE(networks[0].subnets.empty()) << "the service's list of subnet ids is not a list of subnets";
    EXPECT_TRUE(networks[1].shared);

    std::vector<SSubnetInfoLib> subnets;
    ASSERT_TRUE(parser.ParseList(kSubnets, "subnets", subnets));
    ASSERT_EQ(subnets.size(), 2u);
    EXPECT_EQ(subnets[0].name, "private-subnet");
    EXPECT_EQ(subnets[0].cidr, "10.0.0.0/24");
    EXPECT_EQ(subnets[0].networkId, "4e8e5957-649f-477b-9e5b-f1f75b21c03c");
    EXPECT_EQ(subnets[0].tenantId, "p-1");
    // A subnet body has no network name, so networkName stays empty until a caller fills it from
    // the network list.
    EXPECT_EQ(subnets[0].networkName, "");
    EXPECT_EQ(subnets[1].cidr, "fd00:1234::/64");

    std::vector<SPortInfoLib> ports;
    ASSERT_TRUE(parser.ParseList(kPorts, "ports", ports));
    // Four array elements yield three records. The string "not a port" is not an object and is
    // dropped without failing the list, while the object with null "fixed_ips" still becomes a
    // record.
    ASSERT_EQ(ports.size(), 3u) << "the string element is skipped";
    const SPortInfoLib& used = ports[0];
    EXPECT_EQ(used.id, "36242e87-0bae-49d7-bc59-a0867476c69a");
    EXPECT_EQ(used.macAddress, "fa:16:3e:4d:1a:2b");
    EXPECT_EQ(used.networkId, "4e8e5957-649f-477b-9e5b-f1f75b21c03c");
    EXPECT_EQ(used.deviceOwner, "compute:nova");
    EXPECT_EQ(used.bindingVnicType, "direct");
    EXPECT_TRUE(used.adminStateUp);
    ASSERT_EQ(used.fixedIps.size(), 2u);
    EXPECT_EQ(used.fixedIps[0].ipAddress, "10.0.0.5");
    EXPECT_EQ(used.fixedIps[0].subnetId, "54d6f61d-db07-451c-9ab3-b9609b6b6f0b");
    EXPECT_EQ(used.fixedIps[1].ipAddress, "fd00:1234::f816:3eff:fe4d:1a2b");
    // Like the network's subnet ids, the port's group ids are strings, and the record's list holds
    // group records, so it stays empty.
    EXPECT_TRUE(used.securityGroups.empty()) << "the service's group ids are not read";
    // The port body carries no floating address, so the record keeps an empty floatingIpAddress
    // and a floatingIpUsable of true.
    EXPECT_EQ(used.floatingIpAddress, "");
    EXPECT_TRUE(used.floatingIpUsable);
    // An empty "device_owner" in the body comes through as an empty string, just as a missing one
    // would.
    EXPECT_EQ(ports[1].deviceOwner, "");
    // A port without fixed addresses and without "admin_state_up".
    EXPECT_TRUE(ports[2].fixedIps.empty());
    EXPECT_FALSE(ports[2].adminStateUp) << "an absent flag reads as the getter's false, not the record default";

    std::vector<SFloatingIPInfoLib> floatingIps;
    ASSERT_TRUE(parser.ParseList(kFloatingIps, "floatingips", floatingIps));
    ASSERT_EQ(floatingIps.size(), 2u);
    // The first floating IP's nested "port_details" and other extra fields are ignored; only the
    // top-level fields below are read.
    EXPECT_EQ(floatingIps[0].id, "2f245a7b-796b-4f26-9cf9-9e82d248fda7");
    EXPECT_EQ(floatingIps[0].floatingIpAddress, "172.24.4.228");
    EXPECT_EQ(floatingIps[0].fixedIpAddress, "10.0.0.5");
    EXPECT_EQ(floatingIps[0].portId, "36242e87-0bae-49d7-bc59-a0867476c69a");
    EXPECT_EQ(floatingIps[0].status, "ACTIVE");
    EXPECT_EQ(floatingIps[1].fixedIpAddress, "") << "null reads as empty";
    // A null "port_id" also reads as empty, which callers can take to mean the floating IP is not
    // associated.
    EXPECT_EQ(floatingIps[1].portId, "");
}

// A creation answer wraps one object under "port"; ParseObject takes that key and fills a single
// record, fixed addresses included.
TEST(NeutronParser, CreatedPortAnswer) {
    TQNeutronParser parser;
    SPortInfoLib port;
    ASSERT_TRUE(parser.ParseObject(
        R"({"port":{"admin_state_up":true,"binding:vnic_type":"normal","device_owner":"","id":"p-new",
             "fixed_ips":[{"ip_address":"10.0.0.9","subnet_id":"s-1"}],"mac_address":"fa:16:3e:11:22:33",
             "network_id":"n-1","security_groups":["sg-1"],"status":"DOWN"}})",
        "port", port));
    EXPECT_EQ(port.id, "p-new");
    ASSERT_EQ(port.fixedIps.size(), 1u);
    EXPECT_EQ(port.fixedIps[0].ipAddress, "10.0.0.9");
}

// A server object as the compute service returns it, the way the saved
// configuration keeps it.
const char* kServerConfig = R"({
 "OS-EXT-AZ:availability_zone":"nova","OS-EXT-STS:vm_state":"active","accessIPv4":"","accessIPv6":"",
 "addresses":{
   "public":[{"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:aa:00:01","OS-EXT-IPS:type":"fixed","addr":"172.24.4.20","version":4}],
   "private":[
     {"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:4d:1a:2b","OS-EXT-IPS:type":"fixed","addr":"10.0.0.5","version":4,
      "binding_vnic_type":"direct"},
     {"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:77:00:02","OS-EXT-IPS:type":"fixed","addr":"10.0.0.6","version":4},
     {"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:4d:1a:2b","OS-EXT-IPS:type":"fixed","addr":"fd00:1234::f816:3eff:fe4d:1a2b",
      "version":6},
     {"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:4d:1a:2b","OS-EXT-IPS:type":"floating","addr":"172.24.4.228","version":4}],
   "Private":[{"OS-EXT-IPS-MAC:mac_addr":"FA:16:3E:77:00:02","OS-EXT-IPS:type":"fixed","addr":"10.1.0.5",
               "version":4294967300},
              {"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:77:00:02","OS-EXT-IPS:type":"fixed","addr":"10.1.0.6"}],
   "empty":[],
   "odd":{"addr":"10.9.9.9"},
   "text":"10.9.9.9"},
 "flavor":{"id":"1"},"id":"5e3898d7-e2f9-4e1a-8f3a-3f0d2a6f1f6b","name":"web-1",
 "security_groups":[{"name":"default","id":"d30c3c54-5dba-49cf-a323-48a86f078d2d"},{"name":"web"}],
 "status":"ACTIVE"})";

// The vector starts with one caller-made record named "kept", which must stay first and untouched,
// because the function appends.
TEST(NeutronParser, NetworkInterfacesOfSavedConfig) {
    TQNeutronParser parser;
    std::vector<SNetworkInfoLib> networks(1);
    networks[0].name = "kept";
    // The call succeeds although "empty", "odd" (an object) and "text" (a string) add no records;
    // only array members with entries count.
    ASSERT_TRUE(parser.GetNetworkInfoListFromConfig(kServerConfig, networks));

    // Members in key order ("Private" < "empty" < "odd" < "private" < "public"),
    // one record per MAC in the order of its first entry; letter case of a MAC counts.
    std::vector<std::pair<std::string, std::size_t>> shape;
    for (const auto& n : networks) shape.emplace_back(n.name, n.addresses.size());
    // Worked count: "Private" has two MACs that differ only in letter case, giving two records of
    // one address each. "private" has fa:16:3e:4d:1a:2b three times (IPv4, IPv6, floating) and
    // fa:16:3e:77:00:02 once, giving 3 and 1. "public" gives 1, so 1 + 6 records in all.
    const std::vector<std::pair<std::string, std::size_t>> expected = {{"kept", 0},    {"Private", 1}, {"Private", 1},
                                                                       {"private", 3}, {"private", 1}, {"public", 1}};
    EXPECT_EQ(shape, expected);

    const SNetworkInfoLib& nic = networks[3];
    EXPECT_EQ(nic.addresses[0].addr, "10.0.0.5");
    // The saved entry's own "binding_vnic_type" is copied into the address record.
    EXPECT_EQ(nic.addresses[0].bindingVnicType, "direct");
    EXPECT_EQ(nic.addresses[0].version, 4);
    EXPECT_EQ(nic.addresses[1].addr, "fd00:1234::f816:3eff:fe4d:1a2b");
    EXPECT_EQ(nic.addresses[1].version, 6);
    // A floating entry stays in the record of the MAC it shares with the fixed entries; it does
    // not get its own record.
    EXPECT_EQ(nic.addresses[2].type, "floating");
    EXPECT_EQ(nic.addresses[2].macAddr, "fa:16:3e:4d:1a:2b");
    EXPECT_EQ(networks[4].addresses[0].addr, "10.0.0.6");
    // 4294967300 is 2^32 + 4, so keeping the low 32 bits of the version gives 4.
    EXPECT_EQ(networks[1].addresses[0].version, 4) << "the low 32 bits of 4294967300";
    // The second "Private" entry has no "version", which reads as 0.
    EXPECT_EQ(networks[2].addresses[0].version, 0);
    // The saved configuration has neither a network id nor subnets, so both stay empty here.
    EXPECT_TRUE(nic.id.empty());
    EXPECT_TRUE(nic.subnets.empty());
}

// A configuration whose "addresses" is an array, and text that is not JSON at all, fail the same
// way, and the log quotes the whole text.
TEST(NeutronParser, ConfigWithoutAddressesFailsWithTheText) {
    TQNeutronParser parser;
    for (const std::string& config : {std::string(R"({"id":"srv-1","addresses":[]})"), std::string("not json")}) {
        // A fresh capture for each pass, so each pass checks only its own log line.
        tqtest::LogCapture log;
        std::vector<SNetworkInfoLib> networks;
        EXPECT_FALSE(parser.GetNetworkInfoListFromConfig(config, networks));
        EXPECT_TRUE(networks.empty());
        EXPECT_TRUE(log.Contains("[NEUTRON] : Failed to locate 'addresses' within config [" + config + "]"))
            << log.Text();
    }
}

// The groups are appended after the one default record already in the vector. A group without "id"
// still yields a record with an empty id, and tenantId stays empty because the configuration has
// no tenant.
TEST(NeutronParser, SecurityGroupsOfSavedConfig) {
    TQNeutronParser parser;
    std::vector<SSecurityGroupInfoLib> groups(1);
    ASSERT_TRUE(parser.GetSecurityGroupInfoListFromConfig(kServerConfig, groups));
    ASSERT_EQ(groups.size(), 3u) << "appends";
    EXPECT_EQ(groups[1].name, "default");
    EXPECT_EQ(groups[1].id, "d30c3c54-5dba-49cf-a323-48a86f078d2d");
    EXPECT_EQ(groups[1].tenantId, "");
    EXPECT_EQ(groups[2].name, "web");
    EXPECT_EQ(groups[2].id, "");

    std::vector<SSecurityGroupInfoLib> none;
    // Without a "security_groups" member, or with unparsable text, the call fails and adds
    // nothing.
    EXPECT_FALSE(parser.GetSecurityGroupInfoListFromConfig(R"({"addresses":{}})", none));
    EXPECT_FALSE(parser.GetSecurityGroupInfoListFromConfig("{", none));
    EXPECT_TRUE(none.empty());
}

}  // namespace
