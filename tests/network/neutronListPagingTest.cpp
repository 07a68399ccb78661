#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "network/neutronQueries.h"
#include "tests/support/fakeCloud.h"
#include "tests/support/fakeNeutron.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqtest::FakeCloud;
using tqtest::FakeNeutron;

const std::string kTenantId = FakeCloud::kTenantId;

// Five of everything the network client lists, served in pages of two: each
// list takes three pages, every one after the first asked for through the
// service's "next" link, which names the service behind a proxy.
class NeutronPaging : public ::testing::Test {
protected:
    NeutronPaging() {
        connection.Connect(&cloud.Keystone());
        neutron.SetPaging(2, elsewhere.BaseUrl() + "/networking");
        for (int i = 1; i <= 5; ++i) {
            const std::string n = std::to_string(i);
            const std::string network = neutron.AddNetwork("net-" + n, kTenantId, false, "net-" + n);
            neutron.AddSubnet(network, "sub-" + n, "10.0." + n + ".0/24", "sub-" + n);
            FakeNeutron::PortSpec port;
            port.id = "port-" + n;
            port.networkId = network;
            port.deviceId = "vm-1";
            neutron.AddPort(port);
            neutron.AddFloatingIp("172.24.4." + n, "", "", kTenantId, "fip-" + n);
            neutron.AddSecurityGroup("sg-" + n, kTenantId, "sg-" + n);
        }
    }

    // The reads of the five lists, each into a list that holds one record of
    // the caller's before; the count of records it holds after.
    struct Read {
        const char* name;
        const char* path;
        std::function<bool(std::size_t&)> read;
    };
    template <class Record>
    static bool Into(std::size_t& count, const std::function<bool(std::vector<Record>&)>& read) {
        std::vector<Record> list(1);
        const bool ok = read(list);
        count = list.size();
        return ok;
    }
    std::vector<Read> Reads() {
        const std::string tenant = FakeCloud::kTenant, region = FakeCloud::kRegion;
        return {
            {"networks", "/v2.0/networks",
             [=](std::size_t& n) {
                 return Into<SNetworkInfoLib>(
                     n, [&](auto& l) { return queries.GetNetworkInfoList(tenant, kTenantId, region, l); });
             }},
            {"subnets", "/v2.0/subnets",
             [=](std::size_t& n) {
                 return Into<SSubnetInfoLib>(
                     n, [&](auto& l) { return queries.GetSubnetInfoList(tenant, kTenantId, region, l); });
             }},
            {"ports", "/v2.0/ports",
             [=](std::size_t& n) {
                 return Into<SPortInfoLib>(
                     n, [&](auto& l) { return queries.GetPortsList(tenant, kTenantId, region, "vm-1", l); });
             }},
            {"floating IPs", "/v2.0/floatingips",
             [=](std::size_t& n) {
                 return Into<SFloatingIPInfoLib>(
                     n, [&](auto& l) { return queries.GetFloatingIPList(tenant, kTenantId, region, l); });
             }},
            {"security groups", "/v2.0/security-groups",
             [=](std::size_t& n) {
                 return Into<SSecurityGroupInfoLib>(
                     n, [&](auto& l) { return queries.GetSecurityGroupsList(tenant, region, l); });
             }},
        };
    }

    std::vector<std::string> Targets(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& r : cloud.Network().RequestsTo("GET", path)) out.push_back(r.Target());
        return out;
    }

    tqtest::TestServer elsewhere;
    FakeCloud cloud;
    FakeNeutron neutron{cloud.Network()};
    TQNeutronConnection connection{&cloud.state};
    TQNeutronParser parser;
    TQNeutronQueries queries{&cloud.state, &connection, &parser};
};

TEST_F(NeutronPaging, EveryListReadsAllItsPages) {
    std::vector<std::string> ports;
    for (const Read& r : Reads()) {
        SCOPED_TRACE(r.name);
        cloud.Network().ClearRequests();
        std::size_t count = 0;
        ASSERT_TRUE(r.read(count)) << cloud.state.message;
        EXPECT_EQ(count, 6u);  // the caller's record and five read
        EXPECT_EQ(Targets(r.path).size(), 3u);
        if (std::string(r.path) == "/v2.0/ports") ports = Targets(r.path);
    }
    EXPECT_TRUE(elsewhere.Requests().empty());
    // The filter travels with every page, as the service's links carry it.
    EXPECT_EQ(ports, (std::vector<std::string>{"/v2.0/ports?device_id=vm-1", "/v2.0/ports?device_id=vm-1&marker=port-2",
                                               "/v2.0/ports?device_id=vm-1&marker=port-4"}));

    // Each network gets its subnet, though both lists came in pages.
    std::vector<SNetworkInfoLib> networks;
    ASSERT_TRUE(queries.GetNetworkInfoList(FakeCloud::kTenant, kTenantId, FakeCloud::kRegion, networks));
    ASSERT_EQ(networks.size(), 5u);
    for (const auto& n : networks) {
        ASSERT_EQ(n.subnets.size(), 1u) << n.id;
        EXPECT_EQ(n.subnets[0].networkId, n.id);
    }
}

TEST_F(NeutronPaging, AFailedPageFailsTheWholeListAndLeavesItAsItWas) {
    tqtest::LogCapture log;
    std::vector<Read> reads = Reads();
    // The networks are read whole before their subnets are asked for.
    reads.push_back({"networks whose subnets fail", "/v2.0/subnets", reads[0].read});
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        neutron.FailNext("GET", r.path, {0, 500});
        cloud.state.code = 0;
        std::size_t count = 0;
        EXPECT_FALSE(r.read(count));
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(cloud.state.code, 500);
    }
}

}  // namespace
