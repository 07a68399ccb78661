// A restore as a host runs it, through the facade, against a real Nova,
// Neutron, Cinder and Glance: an instance is backed up (its saved
// configuration read), lost, and launched again from an image or a volume
// with ports that keep its old addresses, its floating address given back;
// then stopped, started and terminated. Also the restores that a real cloud
// makes harder than a fake: addresses it refuses, a key pair that is gone,
// no zone, and a launch that fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interop/realCloud.h"

namespace {

namespace json = boost::json;
using namespace OpenStackSDKWrapper;
using tqinterop::Env;
using tqinterop::RealCloud;
using tqinterop::Text;

// One interface of a server as Nova lists it: its port, address and MAC.
struct Interface {
    std::string port, ip, mac;
};

class RealRestore : public tqinterop::CloudTest {
protected:
    void SetUp() override {
        Connect({"nova", "cinder", "neutron", "glance"});
        if (IsSkipped() || HasFatalFailure()) return;
        image = cloud->ImageId(Env("TQ_INTEROP_BOOT_IMAGE"));
    }

    // Boots an instance of `project` on these networks, reads it as a backup
    // does (with its addresses and security groups, hence its saved
    // configuration; `document` receives what GetInstanceConfig gives), and
    // deletes it as if it were lost; ports made beforehand stay.
    SInstanceInfoLib BackUpAndLose(RealCloud& where, const std::string& name, const json::array& networks,
                                   const std::string& keyName = "", std::string* document = nullptr) {
        const std::string server = where.Server(name, networks, "", keyName);
        SInstanceInfoLib saved;
        if (!where.WaitForServer(server, "ACTIVE")) return saved;
        EXPECT_TRUE(Facade().GetInstanceInfo(where.project, region, "", server, saved, DETAIL_INSTANCE_SECURITY))
            << Facade().GetLastErrorMsg();
        EXPECT_FALSE(saved.config.empty());
        if (document) {
            EXPECT_TRUE(Facade().GetInstanceConfig(where.project, region, "", server, *document))
                << Facade().GetLastErrorMsg();
        }
        where.Call("DELETE", "compute", "/servers/" + server);
        EXPECT_TRUE(where.WaitUntilGone("compute", "/servers/" + server));
        return saved;
    }
    SInstanceInfoLib BackUpAndLose(const std::string& name, const json::array& networks,
                                   const std::string& keyName = "", std::string* document = nullptr) {
        return BackUpAndLose(*cloud, name, networks, keyName, document);
    }

    // The interfaces of a server in the order the guest sees them: Nova's
    // "addresses" list the networks in that order (its os-interface list
    // comes in Neutron's order).
    std::vector<Interface> Interfaces(const std::string& server, RealCloud& where) {
        std::vector<Interface> interfaces;
        const json::value addresses = where.Server(server).at("addresses");
        const std::vector<json::value> ports = where.PortsOf(server);
        for (const auto& network : addresses.as_object()) {
            for (const json::value& address : network.value().as_array()) {
                if (Text(address, {"OS-EXT-IPS:type"}) != "fixed") continue;
                Interface one{"", Text(address, {"addr"}), Text(address, {"OS-EXT-IPS-MAC:mac_addr"})};
                for (const json::value& port : ports)
                    if (Text(port, {"mac_address"}) == one.mac) one.port = Text(port, {"id"});
                interfaces.push_back(one);
            }
        }
        return interfaces;
    }
    std::vector<Interface> Interfaces(const std::string& server) { return Interfaces(server, *cloud); }

    std::string FloatingPort(const std::string& floatingIp) {
        return Text(cloud->Must("GET", "network", "/v2.0/floatingips/" + floatingIp), {"floatingip", "port_id"});
    }

    // Terminates through the facade; the server and its ports must go.
    void Terminate(const std::string& project, const std::string& server, RealCloud& where) {
        ASSERT_TRUE(Facade().TerminateInstance(project, region, server)) << Facade().GetLastErrorMsg();
        EXPECT_TRUE(where.WaitUntilGone("compute", "/servers/" + server));
        EXPECT_TRUE(where.PortsOf(server).empty());
    }

    std::string image;
};

TEST_F(RealRestore, FromImageAndFromVolumeWithTheOldAddressesStartStopTerminate) {
    std::string subnet;
    const std::string network = cloud->Network(prefix + "net", "10.42.0.0/24", &subnet);
    cloud->Router(prefix + "router", {subnet});
    const std::string ip = "10.42.0.10", mac = "fa:16:3e:42:00:10";
    const std::string oldPort = cloud->Port(network, subnet, ip, mac);
    const std::string floating = cloud->FloatingIp(oldPort);
    const std::string floatingAddress =
        Text(cloud->Must("GET", "network", "/v2.0/floatingips/" + floating), {"floatingip", "floating_ip_address"});

    std::string document;
    const SInstanceInfoLib saved = BackUpAndLose(prefix + "vm", {{{"port", oldPort}}}, "", &document);
    EXPECT_EQ(saved.floatingIp, floatingAddress);
    // Its port goes with it: the restore makes one with the old addresses.
    cloud->Must("DELETE", "network", "/v2.0/ports/" + oldPort);

    for (const bool fromVolume : {false, true}) {
        const std::string name = prefix + (fromVolume ? "from-volume" : "from-image");
        SCOPED_TRACE(name);
        SInstanceInfoLib restored;
        std::string bootVolume;
        if (fromVolume) {
            // From what GetInstanceConfig gave, the server under "server".
            SVolumeInfoLib volume;
            volume.id = bootVolume = cloud->Volume(prefix + "boot", 1, image);
            ASSERT_TRUE(Facade().LaunchInstance(tenant, region, tenant, region, "", name, document, volume, restored))
                << Facade().GetLastErrorMsg();
        } else {
            ASSERT_TRUE(
                Facade().LaunchInstance(tenant, region, tenant, region, "", name, saved.config, "", image, restored))
                << Facade().GetLastErrorMsg();
        }
        ASSERT_FALSE(restored.id.empty());
        EXPECT_EQ(Text(cloud->Server(restored.id), {"status"}), "ACTIVE");
        EXPECT_EQ(Text(cloud->Server(restored.id), {"name"}), name);
        const std::vector<Interface> interfaces = Interfaces(restored.id);
        ASSERT_EQ(interfaces.size(), 1u);
        EXPECT_EQ(interfaces[0].ip, ip);
        EXPECT_EQ(interfaces[0].mac, mac);
        EXPECT_EQ(FloatingPort(floating), interfaces[0].port) << "the floating address is given back";
        EXPECT_EQ(restored.warningMessage, "");

        ASSERT_TRUE(Facade().PerformInstanceAction(tenant, region, restored.id, INSTANCE_ACTION_STOP))
            << Facade().GetLastErrorMsg();
        EXPECT_EQ(Text(cloud->Server(restored.id), {"status"}), "SHUTOFF");
        ASSERT_TRUE(Facade().PerformInstanceAction(tenant, region, restored.id, INSTANCE_ACTION_START))
            << Facade().GetLastErrorMsg();
        EXPECT_EQ(Text(cloud->Server(restored.id), {"status"}), "ACTIVE");

        Terminate(tenant, restored.id, *cloud);
        // A terminated restore takes its volumes with it.
        if (fromVolume) {
            EXPECT_TRUE(cloud->WaitUntilGone("volume", "/volumes/" + bootVolume));
        }
    }
}

TEST_F(RealRestore, ReusedPortKeepsItsFloatingAddressAndInterfacesKeepTheirOrder) {
    std::string subnetA, subnetB;
    const std::string networkA = cloud->Network(prefix + "net-a", "10.43.0.0/24", &subnetA);
    const std::string networkB = cloud->Network(prefix + "net-b", "10.44.0.0/24", &subnetB);
    cloud->Router(prefix + "router", {subnetB});
    const std::string portA = cloud->Port(networkA, subnetA, "10.43.0.10", "fa:16:3e:43:00:10");
    const std::string portB = cloud->Port(networkB, subnetB, "10.44.0.10", "fa:16:3e:44:00:10");
    const std::string floating = cloud->FloatingIp(portB);

    const SInstanceInfoLib saved = BackUpAndLose(prefix + "vm", {{{"port", portA}}, {{"port", portB}}});
    // The first interface's port is gone and is made again; the second's was
    // left unused by the lost instance, its floating address taken off, and
    // is taken as it is.
    cloud->Must("DELETE", "network", "/v2.0/ports/" + portA);
    cloud->Must("PUT", "network", "/v2.0/floatingips/" + floating, {{"floatingip", {{"port_id", nullptr}}}});

    SInstanceInfoLib restored;
    ASSERT_TRUE(Facade().LaunchInstance(tenant, region, tenant, region, "", prefix + "restored", saved.config, "",
                                        image, restored))
        << Facade().GetLastErrorMsg();
    const std::vector<Interface> interfaces = Interfaces(restored.id);
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].ip, "10.43.0.10");
    EXPECT_EQ(interfaces[0].mac, "fa:16:3e:43:00:10");
    EXPECT_EQ(interfaces[1].port, portB);
    EXPECT_EQ(interfaces[1].ip, "10.44.0.10");
    EXPECT_EQ(FloatingPort(floating), portB) << "the reused port's floating address is given back";
    EXPECT_EQ(restored.warningMessage, "");
    Terminate(tenant, restored.id, *cloud);
}

// An old address that another project's port holds on the restoring
// project's own network, or that the restoring project may not choose at all
// (Neutron: 403 on a network another project shares): the restore goes on
// with an address the network gives, and says so.
TEST_F(RealRestore, AnAddressHeldOrRefusedIsGivenUpForANewOne) {
    const std::string demoProject = Env("TQ_INTEROP_DEMO_PROJECT");
    RealCloud demo(demoProject);
    struct Case {
        const char* what;
        bool sharedByAnother;  // else the restoring project's own network, where another project holds the address
    };
    for (const Case& c : {Case{"held by another project", false}, Case{"refused by policy", true}}) {
        SCOPED_TRACE(c.what);
        const std::string label = prefix + (c.sharedByAnother ? "shared" : "own");
        std::string subnet;
        const std::string network = c.sharedByAnother ? cloud->Network(label, "10.45.0.0/24", &subnet, true)
                                                      : demo.Network(label, "10.46.0.0/24", &subnet);
        const std::string ip = c.sharedByAnother ? "10.45.0.10" : "10.46.0.10";
        const std::string mac = c.sharedByAnother ? "fa:16:3e:45:00:10" : "fa:16:3e:46:00:10";
        RealCloud& owner = c.sharedByAnother ? *cloud : demo;
        const std::string oldPort = owner.Port(network, subnet, ip, mac);
        const SInstanceInfoLib saved = BackUpAndLose(owner, label + "-vm", {{{"port", oldPort}}});
        owner.Must("DELETE", "network", "/v2.0/ports/" + oldPort);
        if (!c.sharedByAnother) cloud->Port(network, subnet, ip, "", cloud->projectId);

        // As a host restores into a project: the saved groups get that project's ids first.
        SInstanceInfoLib regrouped = saved;
        ASSERT_TRUE(Facade().UpdateInstanceSecurityGroup(demoProject, region, regrouped)) << Facade().GetLastErrorMsg();
        SInstanceInfoLib restored;
        ASSERT_TRUE(Facade().LaunchInstance(demoProject, region, demoProject, region, "", label + "-restored",
                                            regrouped.config, "", image, restored))
            << Facade().GetLastErrorMsg();
        const std::vector<Interface> interfaces = Interfaces(restored.id, demo);
        ASSERT_EQ(interfaces.size(), 1u);
        EXPECT_NE(interfaces[0].ip, ip);
        EXPECT_EQ(interfaces[0].ip.rfind(ip.substr(0, ip.size() - 2), 0), 0u) << interfaces[0].ip;
        // The host learns that the address changed, and to what: the network's
        // owner sees the other project's port and the old address is given up
        // beforehand, with the MAC kept; on the shared network both are refused.
        const std::string& warning = restored.warningMessage;
        EXPECT_NE(warning.find("IP [" + ip + "]"), std::string::npos) << warning;
        EXPECT_NE(warning.find("; it has MAC [" + interfaces[0].mac + "] and IP [" + interfaces[0].ip + "]"),
                  std::string::npos)
            << warning;
        if (c.sharedByAnother) {
            EXPECT_NE(warning.find("the old MAC [" + mac + "]"), std::string::npos) << warning;
        } else {
            EXPECT_EQ(interfaces[0].mac, mac);
            EXPECT_NE(warning.find("the old IP [" + ip + "], which another port holds"), std::string::npos) << warning;
        }
        Terminate(demoProject, restored.id, demo);
    }
}

TEST_F(RealRestore, AKeyPairThatIsGoneIsLeftOut) {
    std::string subnet;
    const std::string network = cloud->Network(prefix + "net", "10.49.0.0/24", &subnet);
    const std::string key = cloud->KeyPair(prefix + "key");
    const SInstanceInfoLib saved = BackUpAndLose(prefix + "vm", {{{"uuid", network}}}, key);
    EXPECT_EQ(saved.keyName, key);
    cloud->Must("DELETE", "compute", "/os-keypairs/" + key);

    // The key's name comes from the saved configuration, or from the saved
    // record the host hands back.
    for (const bool fromRecord : {false, true}) {
        SCOPED_TRACE(fromRecord ? "record" : "configuration");
        SInstanceInfoLib restored;
        if (fromRecord) restored.keyName = saved.keyName;
        ASSERT_TRUE(Facade().LaunchInstance(tenant, region, tenant, region, "",
                                            prefix + (fromRecord ? "by-record" : "by-config"), saved.config, "", image,
                                            restored))
            << Facade().GetLastErrorMsg();
        EXPECT_EQ(Text(cloud->Server(restored.id), {"key_name"}), "");
        Terminate(tenant, restored.id, *cloud);
    }
}

TEST_F(RealRestore, OnChosenNetworksWithoutZoneOrSavedConfiguration) {
    std::string subnet;
    const std::string network = cloud->Network(prefix + "net", "10.47.0.0/24", &subnet);
    SInstanceInfoLib restored;
    restored.networks.resize(1);
    restored.networks[0].id = network;
    restored.networks[0].subnets.resize(1);
    restored.networks[0].subnets[0].id = subnet;
    restored.flavor.href = cloud->FlavorId("m1.tiny");

    ASSERT_TRUE(Facade().LaunchInstance(tenant, region, tenant, region, "", prefix + "plain", "", "", image, restored))
        << Facade().GetLastErrorMsg();
    const std::vector<Interface> interfaces = Interfaces(restored.id);
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].ip.rfind("10.47.0.", 0), 0u) << interfaces[0].ip;
    EXPECT_EQ(Text(cloud->Server(restored.id), {"OS-EXT-AZ:availability_zone"}), "nova");
    Terminate(tenant, restored.id, *cloud);
}

// No host has room for the flavor: the instance ends in ERROR. The launch
// takes back what it made (the instance, its ports) and never the caller's
// volume; when terminating would delete that volume, the instance stays and
// the message names it.
TEST_F(RealRestore, ALaunchThatFailsRemovesWhatItMadeAndNeverTheCallersVolume) {
    std::string subnet;
    const std::string network = cloud->Network(prefix + "net", "10.48.0.0/24", &subnet);
    const std::string ip = "10.48.0.10";
    const std::string oldPort = cloud->Port(network, subnet, ip, "fa:16:3e:48:00:10");
    const SInstanceInfoLib saved = BackUpAndLose(prefix + "vm", {{{"port", oldPort}}});
    cloud->Must("DELETE", "network", "/v2.0/ports/" + oldPort);
    // More ephemeral disk than the host has; a boot volume does not count.
    const std::string huge = cloud->Flavor(prefix + "huge", 1, 64, 1, 700000);

    for (const bool deleteOnTermination : {false, true}) {
        const std::string name = prefix + (deleteOnTermination ? "kept" : "failed");
        SCOPED_TRACE(name);
        SVolumeInfoLib volume;
        volume.id = cloud->Volume(name + "-boot", 1, image);
        volume.deleteOnTermination = deleteOnTermination;
        SInstanceInfoLib restored;
        restored.flavor.href = huge;
        EXPECT_FALSE(Facade().LaunchInstance(tenant, region, tenant, region, "", name, saved.config, volume, restored));
        const std::string message = Facade().GetLastErrorMsg();
        EXPECT_NE(message.find("No valid host"), std::string::npos) << message;

        std::vector<std::string> servers;
        for (const json::value& server : cloud->List("compute", "/servers?name=" + name, "servers"))
            servers.push_back(Text(server, {"id"}));
        if (deleteOnTermination) {
            ASSERT_EQ(servers.size(), 1u) << "terminating would delete the caller's volume";
            EXPECT_NE(message.find(servers[0]), std::string::npos) << message;
        } else {
            EXPECT_TRUE(servers.empty());
            EXPECT_TRUE(cloud->List("network", "/v2.0/ports?fixed_ips=ip_address=" + ip, "ports").empty())
                << "the port made for the launch is gone";
        }
        EXPECT_FALSE(cloud->Volume(volume.id).is_null()) << "the caller's volume stays";
    }
}

}  // namespace
