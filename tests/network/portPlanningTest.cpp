/*
 * Tests TQNeutronOperations in two areas: its strict IPv4 address and CIDR parsing, and the
 * planning of one port from a backed-up interface's address entries. The parsing tests run tables
 * of valid, edge-case and malformed text through _IsIPWithinSubnet, _ParseIP and _ParseSubnet. The
 * planning tests build a fixture of subnets, ports, floating IPs and one security group. They feed
 * entries through CreatePortConfigForIPConfig into one SPortInfoLib, so consecutive calls on the
 * same port add to a single plan. Captured log text and the shared error state show what each call
 * reported.
 */
#include <gtest/gtest.h>

#include "network/neutronOperations.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;

// ---------------------------------------------------------------------------
// Address and CIDR parsing

struct ContainmentCase {
    // Each row gives an address text, a CIDR text and the result _IsIPWithinSubnet must give for
    // that pair.
    const char* ip;
    const char* cidr;
    bool inside;
};

TEST(NeutronAddresses, ContainmentTable) {
    const ContainmentCase cases[] = {
        // Plain IPv4.
        {"10.0.0.5", "10.0.0.0/24", true},
        {"10.0.0.5", "10.0.1.0/24", false},
        {"10.0.0.200", "10.0.0.7/24", true},  // host bits of the CIDR are ignored
        {"10.255.1.2", "10.0.0.0/8", true},
        {"11.0.0.1", "10.0.0.0/8", false},
        // Edge prefixes.
        {"1.2.3.4", "0.0.0.0/0", true},
        {"255.255.255.255", "10.0.0.0/0", true},
        {"127.255.255.255", "0.0.0.0/1", true},
        {"128.0.0.0", "0.0.0.0/1", false},
        {"10.0.0.1", "10.0.0.0/31", true},
        {"10.0.0.2", "10.0.0.0/31", false},
        {"10.0.0.5", "10.0.0.5/32", true},
        {"10.0.0.5", "10.0.0.0/32", false},
        // IPv6 on either side never matches.
        {"10.0.0.5", "fd00:1234::/64", false},
        {"10.0.0.5", "::/0", false},
        {"fd00:1234::5", "0.0.0.0/0", false},
        {"::ffff:10.0.0.5", "10.0.0.0/8", false},
        {"fd00:1234::5", "fd00:1234::/64", false},
        // Malformed addresses.
        {"", "0.0.0.0/0", false},
        {"10.0.0", "0.0.0.0/0", false},
        {"10.0.0.5.6", "0.0.0.0/0", false},
        {"256.0.0.1", "0.0.0.0/0", false},
        {"1.2.3.65536", "0.0.0.0/0", false},
        {"010.0.0.1", "0.0.0.0/0", false},
        {" 10.0.0.5", "0.0.0.0/0", false},
        {"10.0.0.5 ", "0.0.0.0/0", false},
        {"10.0.0.5/24", "0.0.0.0/0", false},
        {"a.b.c.d", "0.0.0.0/0", false},
        {"-1.0.0.0", "0.0.0.0/0", false},
        // Malformed CIDRs.
        {"10.0.0.5", "10.0.0.0", false},
        {"10.0.0.5", "10.0.0.0/", false},
        {"10.0.0.5", "/24", false},
        {"10.0.0.5", "10.0.0.0/33", false},
        {"10.0.0.5", "10.0.0.0/-1", false},
        {"10.0.0.5", "10.0.0.0/+8", false},
        {"10.0.0.5", "10.0.0.0/024", false},
        {"10.0.0.5", "10.0.0.0/4294967320", false},  // 2^32 + 24
        {"10.0.0.5", "10.0.0.0/24 ", false},
        {"10.0.0.5", "10.0.0.0/2x", false},
        {"10.0.0.5", "10.0.0/24", false},
        {"10.0.0.5", "300.0.0.0/0", false},
    };
    // Each failure message names the address and CIDR, because the loop alone does not show which
    // row failed.
    for (const ContainmentCase& c : cases)
        EXPECT_EQ(TQNeutronOperations::_IsIPWithinSubnet(c.ip, c.cidr), c.inside) << c.ip << " in " << c.cidr;

    // Text with an embedded NUL is not an address.
    EXPECT_FALSE(TQNeutronOperations::_IsIPWithinSubnet(std::string("10.0.0.5\0junk", 13), "0.0.0.0/0"));
    // The explicit length of 11 keeps the trailing NUL inside the string. A plain C-string
    // argument would stop before it and give a valid CIDR.
    EXPECT_FALSE(TQNeutronOperations::_IsIPWithinSubnet("10.0.0.5", std::string("10.0.0.0/8\0", 11)));
}

TEST(NeutronAddresses, ParsedValues) {
    uint32_t address = 7;
    ASSERT_TRUE(TQNeutronOperations::_ParseIP("192.168.1.200", address));
    EXPECT_EQ(address, 0xC0A801C8u);
    // A rejected address must leave the output as it was, so the value from the previous
    // successful parse is checked again.
    EXPECT_FALSE(TQNeutronOperations::_ParseIP("fd00::1", address));
    EXPECT_EQ(address, 0xC0A801C8u) << "untouched on failure";

    struct {
        const char* cidr;
        uint32_t network;
        uint32_t mask;
    } const subnets[] = {
        {"192.168.1.0/24", 0xC0A80100u, 0xFFFFFF00u},
        {"10.0.0.7/24", 0x0A000007u, 0xFFFFFF00u},
        {"0.0.0.0/0", 0u, 0u},
        {"10.1.2.3/32", 0x0A010203u, 0xFFFFFFFFu},
        {"172.16.0.0/12", 0xAC100000u, 0xFFF00000u},
        {"128.0.0.0/1", 0x80000000u, 0x80000000u},
    };
    for (const auto& s : subnets) {
        // Both outputs start at 1 so that a parse which never writes them fails, including the /0
        // row where both expected values are 0.
        uint32_t network = 1, mask = 1;
        ASSERT_TRUE(TQNeutronOperations::_ParseSubnet(s.cidr, network, mask)) << s.cidr;
        EXPECT_EQ(network, s.network) << s.cidr;
        EXPECT_EQ(mask, s.mask) << s.cidr;
    }
    uint32_t network = 1, mask = 1;
    // An IPv6 CIDR is refused.
    EXPECT_FALSE(TQNeutronOperations::_ParseSubnet("fd00::/64", network, mask));
}

// ---------------------------------------------------------------------------
// Planning

SSubnetInfoLib Subnet(const char* id, const char* cidr, const char* networkId, const char* networkName) {
    // The name is the id plus "-name", so log lines that name a subnet, such as "[s-a4-name]", can
    // be matched.
    SSubnetInfoLib s;
    s.id = id;
    s.name = std::string(id) + "-name";
    s.cidr = cidr;
    s.networkId = networkId;
    s.networkName = networkName;
    return s;
}

// Builds a port with exactly one fixed IP. The tests treat an empty owner as a port that is not in
// use. The vnic type "normal" separates a listed port from a fresh plan, which takes its type from
// the entry.
SPortInfoLib Port(const char* id, const char* networkId, const char* mac, const char* subnetId, const char* ip,
                  const char* owner, bool up = true) {
    SPortInfoLib p;
    p.id = id;
    p.networkId = networkId;
    p.macAddress = mac;
    p.deviceOwner = owner;
    p.adminStateUp = up;
    p.bindingVnicType = "normal";
    SFixedIPInfoLib f;
    f.subnetId = subnetId;
    f.ipAddress = ip;
    p.fixedIps.push_back(f);
    return p;
}

// The id is derived from the address. An empty portId stands for a floating IP bound to no port.
SFloatingIPInfoLib Floating(const char* address, const char* portId, const char* fixedIp) {
    SFloatingIPInfoLib f;
    f.id = std::string("fip-") + address;
    f.floatingIpAddress = address;
    f.portId = portId;
    f.fixedIpAddress = fixedIp;
    return f;
}

// Entries are IPv4 by default, and the vnic defaults to "direct". Only the dual-stack test sets
// version 6.
SIPAddressInfoLib Entry(const char* type, const char* addr, const char* mac, const char* vnic = "direct") {
    SIPAddressInfoLib e;
    e.type = type;
    e.addr = addr;
    e.macAddr = mac;
    e.bindingVnicType = vnic;
    e.version = 4;
    return e;
}

// Network "private" (net-a) is dual-stack with its IPv6 subnet listed
// first; network "other" (net-b) reuses the same IPv4 range, as projects
// behind separate routers may; "public" (net-c) is where floating IPs live.
class PortPlanning : public ::testing::Test {
protected:
    // The operations object gets the fixture's error state and three null pointers, so only the
    // in-memory planning and lookup paths run. Any failure message lands in state.
    PortPlanning() : operations(&state, nullptr, nullptr, nullptr) {
        // Order matters here. The IPv6 subnet comes first, so planning must skip it. s-a4 precedes
        // s-b4 with the same range, which decides the "first containing subnet" fallback in
        // planning and the "last containing subnet" fallback in GetSubnetForIP.
        subnets = {
            Subnet("s-a6", "fd00:1234::/64", "net-a", "private"),
            Subnet("s-a4", "10.0.0.0/24", "net-a", "private"),
            Subnet("s-b4", "10.0.0.0/24", "net-b", "other"),
            Subnet("s-c4", "172.24.4.0/24", "net-c", "public"),
        };
        ports = {
            Port("p-used", "net-a", "fa:16:3e:00:00:01", "s-a4", "10.0.0.10", "compute:nova"),
            Port("p-free", "net-a", "fa:16:3e:00:00:02", "s-a4", "10.0.0.11", ""),
            Port("p-down", "net-a", "fa:16:3e:00:00:03", "s-a4", "10.0.0.12", "", false),
            Port("p-b-13", "net-b", "fa:16:3e:00:00:04", "s-b4", "10.0.0.13", "compute:nova"),
            Port("p-a-20", "net-a", "fa:16:3e:00:00:06", "s-a4", "10.0.0.20", ""),
            Port("p-b-20", "net-b", "fa:16:3e:00:00:07", "s-b4", "10.0.0.20", "compute:nova"),
        };
        floatingIps = {
            Floating("172.24.4.10", "", ""),
            Floating("172.24.4.11", "p-used", "10.0.0.10"),
            Floating("172.24.4.12", "p-a-20", "10.0.0.20"),
            Floating("172.24.4.13", "p-b-20", "10.0.0.20"),
            Floating("172.24.4.14", "p-of-another-project", "10.0.0.20"),
            Floating("172.24.4.15", "p-free", "10.0.0.99"),
        };
        SSecurityGroupInfoLib g;
        g.id = "sg-1";
        g.name = "default";
        groups = {g};
    }

    // port and reused are both in and out. Passing the same port again adds the next entry to the
    // existing plan.
    bool Plan(const std::string& network, const SIPAddressInfoLib& entry, SPortInfoLib& port, bool& reused) {
        return operations.CreatePortConfigForIPConfig(network, entry, subnets, ports, floatingIps, groups, port,
                                                      reused);
    }

    // This state is shared with operations, and failed planning or lookup writes its message here.
    TQOpenStackErrorState state;
    TQNeutronOperations operations;
    std::vector<SSubnetInfoLib> subnets;
    std::vector<SPortInfoLib> ports;
    std::vector<SFloatingIPInfoLib> floatingIps;
    std::vector<SSecurityGroupInfoLib> groups;
};

// One row per fixed-address entry planned onto a fresh port. The row holds the request and the
// expected plan.
struct FixedCase {
    const char* what;
    const char* network;
    const char* addr;
    const char* mac;
    // Expected plan.
    const char* subnetId;
    const char* keptIp;   // "" when the address is not retained
    const char* keptMac;  // "" when the MAC is not retained
    const char* log;      // a line the planning must write
    const char* notKept;  // what the plan says it gave up
};

// The rows show what counts as taken. An IP or MAC counts as held only by a port on the same
// network, and p-down counts even though it is down, so both of its values are given up. The two
// notices in warningMessage are joined by a newline. For the unknown network "renamed", the IPv6
// subnet is passed over and s-a4, the first IPv4 match, is used. For "other", the earlier match on
// private is logged and the search continues to s-b4.
TEST_F(PortPlanning, FixedAddressTable) {
    const FixedCase cases[] = {
        {"IP and MAC free", "private", "10.0.0.50", "fa:16:3e:00:00:50", "s-a4", "10.0.0.50", "fa:16:3e:00:00:50",
         "[NEUTRON] : IP [10.0.0.50] not found on the network - will attempt to retain it", ""},
        {"IP taken by a port in use", "private", "10.0.0.10", "fa:16:3e:00:00:50", "s-a4", "", "fa:16:3e:00:00:50",
         "[NEUTRON] : Unable to retain IP [10.0.0.10] - already exists on the network",
         "the old IP [10.0.0.10], which another port holds"},
        {"MAC taken in the network", "private", "10.0.0.51", "fa:16:3e:00:00:01", "s-a4", "10.0.0.51", "",
         "[NEUTRON] : Unable to retain MAC [fa:16:3e:00:00:01] - already exists on the network",
         "the old MAC [fa:16:3e:00:00:01], which another port holds"},
        {"same IP and MAC on a port that is down", "private", "10.0.0.12", "fa:16:3e:00:00:03", "s-a4", "", "",
         "[NEUTRON] : Unable to retain IP [10.0.0.12] - already exists on the network",
         "the old IP [10.0.0.12], which another port holds\nthe old MAC [fa:16:3e:00:00:03], which another port "
         "holds"},
        {"same IP and MAC only in another network", "private", "10.0.0.13", "fa:16:3e:00:00:04", "s-a4", "10.0.0.13",
         "fa:16:3e:00:00:04",
         "[NEUTRON] : MAC [fa:16:3e:00:00:04] not found on the network - will attempt to retain it", ""},
        {"the other network's own address", "other", "10.0.0.13", "fa:16:3e:00:00:44", "s-b4", "", "fa:16:3e:00:00:44",
         "[NEUTRON] : Unable to retain IP [10.0.0.13] - already exists on the network",
         "the old IP [10.0.0.13], which another port holds"},
        {"preferred network gone: first containing subnet", "renamed", "10.0.0.60", "fa:16:3e:00:00:60", "s-a4",
         "10.0.0.60", "fa:16:3e:00:00:60",
         "[NEUTRON] : Attempt to look for a subnet in other networks, that matches the CIDR of the backed up instance "
         "IP [10.0.0.60]",
         ""},
        {"preferred network found after another network's match", "other", "10.0.0.61", "fa:16:3e:00:00:61", "s-b4",
         "10.0.0.61", "fa:16:3e:00:00:61",
         "[NEUTRON] : subnet [s-a4-name] of network [private] matched CIDR, but this wasn't the network associated "
         "with the backed up instance [other]. Looking for exact match",
         ""},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::LogCapture log;
        SPortInfoLib port;
        bool reused = false;
        // Each row starts from an empty port, so no entries carry over between rows.
        ASSERT_TRUE(Plan(c.network, Entry("fixed", c.addr, c.mac), port, reused));
        EXPECT_FALSE(reused);
        ASSERT_EQ(port.fixedIps.size(), 1u);
        EXPECT_EQ(port.fixedIps[0].subnetId, c.subnetId);
        EXPECT_EQ(port.fixedIps[0].ipAddress, c.keptIp);
        EXPECT_EQ(port.macAddress, c.keptMac);
        EXPECT_EQ(port.warningMessage, c.notKept);
        // The network is inferred from the subnet id's third character: 'a' in "s-a4" means net-a,
        // and anything else means net-b.
        EXPECT_EQ(port.networkId, c.subnetId[2] == 'a' ? "net-a" : "net-b");
        // A new plan takes its vnic type from the entry, which defaults to "direct". Every row's
        // plan also gets the one security group.
        EXPECT_EQ(port.bindingVnicType, "direct");
        ASSERT_EQ(port.securityGroups.size(), 1u);
        EXPECT_EQ(port.securityGroups[0].id, "sg-1");
        EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
}

// When an unused port on the network has exactly the entry's MAC and IP, the plan becomes that
// listed port. That is why the result keeps the port's own "normal" vnic and no security groups.
TEST_F(PortPlanning, UnusedPortWithTheSameAddressesIsReused) {
    tqtest::LogCapture log;
    SPortInfoLib port;
    bool reused = false;
    ASSERT_TRUE(Plan("private", Entry("fixed", "10.0.0.11", "fa:16:3e:00:00:02"), port, reused));
    EXPECT_TRUE(reused);
    EXPECT_EQ(port.id, "p-free");
    EXPECT_EQ(port.bindingVnicType, "normal") << "the existing port as listed";
    EXPECT_TRUE(port.securityGroups.empty());
    ASSERT_EQ(port.fixedIps.size(), 1u);
    EXPECT_TRUE(log.Contains(
        "[NEUTRON] : Found an unused port [p-free] with same MAC/Fixed IP requested by instance - reuse it"));
}

// A floating address planned before the fixed address that reuses a port
// stays with the plan.
TEST_F(PortPlanning, ReusedPortKeepsTheFloatingAddressPlannedBefore) {
    SPortInfoLib port;
    bool reused = false;
    // The floating entry comes first and records .15 as unusable.
    ASSERT_TRUE(Plan("private", Entry("floating", "172.24.4.15", "fa:16:3e:00:00:02"), port, reused));
    ASSERT_FALSE(port.floatingIpUsable) << "bound to p-free, which lacks its fixed address";
    // The later fixed entry matches p-free. The checks below show the reuse keeps the floating
    // address and flag recorded before it.
    ASSERT_TRUE(Plan("private", Entry("fixed", "10.0.0.11", "fa:16:3e:00:00:02"), port, reused));
    EXPECT_TRUE(reused);
    EXPECT_EQ(port.id, "p-free");
    EXPECT_EQ(port.floatingIpAddress, "172.24.4.15");
    EXPECT_FALSE(port.floatingIpUsable);
}

// before presets floatingIpUsable, and usable is the expected value after the entry.
struct FloatingCase {
    const char* what;
    const char* addr;
    bool before;  // the plan's flag when the entry comes
    bool usable;
    const char* log;
};

// Only a free address or one bound to an unused port holding the same fixed address becomes
// usable. For .13, the binding points at the live p-b-20, so the unused p-a-20 with the same fixed
// IP does not help. An unknown address leaves the flag as it was, whichever value that is.
TEST_F(PortPlanning, FloatingAddressTable) {
    const FloatingCase cases[] = {
        {"free", "172.24.4.10", false, true, nullptr},
        {"bound to a port in use", "172.24.4.11", true, false, "[NEUTRON] : Floating IP [172.24.4.11] is in use!"},
        {"bound to the unused port holding its fixed address", "172.24.4.12", false, true,
         "[NEUTRON] : Floating IP [172.24.4.12] present on an inactive port. Attempting to reuse"},
        // An unused port of another network holds the same fixed address.
        {"bound to a live port in an overlapping address space", "172.24.4.13", true, false,
         "[NEUTRON] : Floating IP [172.24.4.13] is in use!"},
        {"bound to a port that is not listed", "172.24.4.14", true, false,
         "[NEUTRON] : Floating IP [172.24.4.14] is in use!"},
        {"bound to an unused port that lacks its fixed address", "172.24.4.15", true, false,
         "[NEUTRON] : Floating IP [172.24.4.15] is in use!"},
        {"unknown keeps the flag", "172.24.4.99", false, false, "[NEUTRON] : Floating IP [172.24.4.99] was not found"},
        {"unknown keeps the default", "172.24.4.99", true, true, nullptr},
    };
    for (const FloatingCase& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::LogCapture log;
        SPortInfoLib port;
        // The preset shows which outcomes set the flag and which leave it alone.
        port.floatingIpUsable = c.before;
        bool reused = false;
        ASSERT_TRUE(Plan("private", Entry("floating", c.addr, "fa:16:3e:00:00:50"), port, reused));
        EXPECT_EQ(port.floatingIpAddress, c.addr);
        EXPECT_EQ(port.floatingIpUsable, c.usable);
        // A floating entry touches only the floating fields. It adds no fixed IP, network, MAC,
        // security group or vnic.
        EXPECT_TRUE(port.fixedIps.empty());
        EXPECT_TRUE(port.networkId.empty());
        EXPECT_TRUE(port.macAddress.empty());
        EXPECT_TRUE(port.securityGroups.empty());
        EXPECT_TRUE(port.bindingVnicType.empty());
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << log.Text();
        }
    }
}

// The first entry must land in s-a4 although s-a6 is listed first on the same network. The later
// IPv6 entry returns true, sets no error and logs only a notice. It does not even change the vnic
// to its "macvtap".
TEST_F(PortPlanning, DualStackInterfaceKeepsItsIPv4Address) {
    // The IPv6 subnet comes first in the list and must not claim the IPv4 address.
    SPortInfoLib port;
    bool reused = false;
    ASSERT_TRUE(Plan("private", Entry("fixed", "10.0.0.70", "fa:16:3e:00:00:70"), port, reused));
    // The IPv6 entry is no failure and leaves the plan and the state alone:
    // the service gives the port an IPv6 address of its own.
    tqtest::LogCapture log;
    SIPAddressInfoLib v6 = Entry("fixed", "fd00:1234::f816:3eff:fe00:70", "fa:16:3e:00:00:70", "macvtap");
    v6.version = 6;
    EXPECT_TRUE(Plan("private", v6, port, reused));
    EXPECT_EQ(state.message, "");
    EXPECT_EQ(log.Errors(), "");
    EXPECT_TRUE(log.Contains(
        "[NEUTRON] : IPv6 address [fd00:1234::f816:3eff:fe00:70] is not retained; the network service assigns one"));
    EXPECT_EQ(port.bindingVnicType, "direct");
    ASSERT_EQ(port.fixedIps.size(), 1u);
    EXPECT_EQ(port.fixedIps[0].subnetId, "s-a4");
    EXPECT_EQ(port.fixedIps[0].ipAddress, "10.0.0.70");

    // The description lookup with the preferred network private also skips s-a6 and finds s-a4.
    SSubnetInfoLib found;
    ASSERT_TRUE(operations.GetSubnetForIP("t", "tid", "r", "private", subnets, "10.0.0.70", found));
    EXPECT_EQ(found.id, "s-a4");
}

// An address that no IPv4 subnet contains makes planning return false, write the message to state
// and the log, and leave the port alone. The preset MAC and the empty fixed-IP list show that.
TEST_F(PortPlanning, AddressOutsideEverySubnetFails) {
    tqtest::LogCapture log;
    SPortInfoLib port;
    port.macAddress = "kept";
    bool reused = false;
    EXPECT_FALSE(Plan("private", Entry("fixed", "192.168.9.9", "fa:16:3e:00:00:90"), port, reused));
    EXPECT_EQ(state.message, "Could not find suitable subnet for IP [192.168.9.9]");
    EXPECT_TRUE(log.Contains("[NEUTRON] : Could not find suitable subnet for IP [192.168.9.9]"));
    EXPECT_EQ(port.macAddress, "kept");
    EXPECT_TRUE(port.fixedIps.empty());
}

TEST_F(PortPlanning, SecondAddressInAnotherNetworkIsRefused) {
    SPortInfoLib port;
    bool reused = false;
    ASSERT_TRUE(Plan("private", Entry("fixed", "10.0.0.80", "fa:16:3e:00:00:80"), port, reused));
    tqtest::LogCapture log;
    // The same MAC in the other network is free, but nothing may be taken over from a refused entry.
    port.macAddress.clear();
    // net-c differs from the plan's net-a, so the entry is refused. The plan keeps its one IP,
    // network, empty MAC, "direct" vnic and single security group rather than taking the entry's
    // "macvtap".
    EXPECT_FALSE(Plan("public", Entry("fixed", "172.24.4.80", "fa:16:3e:00:00:80", "macvtap"), port, reused));
    const std::string message =
        "Cannot assign port to multiple networks! previous networkID [net-a], attempted networkID [net-c]";
    EXPECT_EQ(state.message, message);
    EXPECT_TRUE(log.Contains("[NEUTRON] : " + message));
    ASSERT_EQ(port.fixedIps.size(), 1u);
    EXPECT_EQ(port.fixedIps[0].ipAddress, "10.0.0.80");
    EXPECT_EQ(port.networkId, "net-a");
    EXPECT_EQ(port.macAddress, "");
    EXPECT_EQ(port.bindingVnicType, "direct");
    EXPECT_EQ(port.securityGroups.size(), 1u);
}

// A second fixed entry on the same network is appended as a second fixed IP. Its different MAC is
// refused with a log line and a warning, because the first MAC stays. The vnic follows the later
// entry, and the security groups are appended again.
TEST_F(PortPlanning, TwoAddressesOfOneInterface) {
    SPortInfoLib port;
    bool reused = false;
    ASSERT_TRUE(Plan("private", Entry("fixed", "10.0.0.90", "fa:16:3e:00:00:90"), port, reused));
    tqtest::LogCapture log;
    ASSERT_TRUE(Plan("private", Entry("fixed", "10.0.0.91", "fa:16:3e:00:00:91", "normal"), port, reused));
    ASSERT_EQ(port.fixedIps.size(), 2u);
    EXPECT_EQ(port.fixedIps[1].ipAddress, "10.0.0.91");
    EXPECT_EQ(port.macAddress, "fa:16:3e:00:00:90");
    EXPECT_TRUE(
        log.Contains("[NEUTRON] : Multiple fixed IPS with different MACs are being restored to the same port. "
                     "Cannot set MAC [fa:16:3e:00:00:91] on port as it has been assigned [fa:16:3e:00:00:90] "
                     "previously"));
    EXPECT_EQ(port.securityGroups.size(), 2u) << "the request body drops the repeat";
    EXPECT_EQ(port.bindingVnicType, "normal");
    EXPECT_EQ(port.warningMessage, "the old MAC [fa:16:3e:00:00:91] of IP [10.0.0.91], since the port has one MAC");
}

// A port reused for a later address of the interface replaces the plan:
// what the plan gave up before, and an address it had planned that the
// reused port does not hold, are lost, and the plan says so.
TEST_F(PortPlanning, AReusedPortKeepsWhatThePlanGaveUp) {
    SPortInfoLib port;
    bool reused = false;
    ASSERT_TRUE(Plan("private", Entry("fixed", "10.0.0.10", "fa:16:3e:00:00:02"), port, reused));
    ASSERT_TRUE(Plan("private", Entry("fixed", "10.0.0.92", "fa:16:3e:00:00:02"), port, reused));
    ASSERT_TRUE(Plan("private", Entry("fixed", "10.0.0.11", "fa:16:3e:00:00:02"), port, reused));
    EXPECT_TRUE(reused);
    EXPECT_EQ(port.id, "p-free");
    // Its MAC was the one held elsewhere: the reuse keeps it.
    EXPECT_EQ(port.warningMessage,
              "the old IP [10.0.0.10], which another port holds\nthe old IP [10.0.0.92], which the reused port does "
              "not hold");
}

TEST_F(PortPlanning, SubnetChoiceForDescription) {
    // Preferred network wins; otherwise the last containing subnet; none: false.
    SSubnetInfoLib found;
    ASSERT_TRUE(operations.GetSubnetForIP("t", "tid", "r", "other", subnets, "10.0.0.5", found));
    EXPECT_EQ(found.id, "s-b4");
    ASSERT_TRUE(operations.GetSubnetForIP("t", "tid", "r", "renamed", subnets, "10.0.0.5", found));
    EXPECT_EQ(found.id, "s-b4");
    // found is cleared so the final check shows that neither failed lookup writes to it. The IPv6
    // address fails even though s-a6 would contain it.
    found = SSubnetInfoLib();
    EXPECT_FALSE(operations.GetSubnetForIP("t", "tid", "r", "private", subnets, "192.168.0.1", found));
    EXPECT_FALSE(operations.GetSubnetForIP("t", "tid", "r", "private", subnets, "fd00:1234::5", found));
    EXPECT_EQ(found.id, "");
}

}  // namespace
