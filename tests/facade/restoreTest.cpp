// Restore through the facade: ports, launch and floating addresses against
// the fake compute, network and image services; termination; flavor choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqtest::Answer;
using tqtest::FakeNeutron;
using tqtest::FakeNova;

// MACs of the saved configuration's three interfaces; only kMacB has a surviving port, p-keep, in
// the fixture.
const char* kMacA = "fa:16:3e:00:00:0a";
const char* kMacB = "fa:16:3e:00:00:0b";
const char* kMacC = "fa:16:3e:00:00:0c";
// Id the fake compute gives the next created server, so tests can name the launched instance.
constexpr const char* kNewId = "new-1";
// Suffix that port-creation failure messages are expected to end with, checked by comparing the
// message's tail.
const char* kRetryHint =
    ". Failed to create port from source VM config. Try selecting destination security group and subnet from GUI";

// A JSON object text with one member replaced.
std::string With(const std::string& json, const std::string& key, const std::string& valueJson) {
    wmObject obj;
    wmValue value;
    EXPECT_TRUE(TqJson::Unserialize(json, obj));
    EXPECT_TRUE(TqJson::Unserialize(valueJson, value)) << valueJson;
    // The key goes through FXString::ToWstring before indexing the object; the member is replaced
    // in place, and flavors gain vcpus and ram the same way.
    obj[FXString::ToWstring(key)] = value;
    return TqJson::Serialize(obj);
}

class Restore : public ::testing::Test {
protected:
    // The fixture project has one network with one IPv4 subnet, a default security group, one free
    // floating address and the leftover port p-keep; instance carries the name and flavor that
    // LaunchInstance and PreLaunchInstance read.
    Restore() {
        fc.nova.AddFlavor("1", "m1.small");
        fc.neutron.AddNetwork("private", fc.tenantId, false, "net-a");
        fc.neutron.AddSubnet("net-a", "private-v4", "10.0.0.0/24", "s-a4");
        fc.neutron.AddSecurityGroup("default", fc.tenantId, "sg-def");
        // The old port of the second interface is still there, unused: it is
        // reused with its address and never deleted by a failed restore.
        FakeNeutron::PortSpec keep;
        keep.id = "p-keep";
        keep.networkId = "net-a";
        keep.macAddress = kMacB;
        keep.fixedIps = {{"s-a4", "10.0.0.6"}};
        fc.neutron.AddPort(keep);
        fc.neutron.AddFloatingIp("172.24.4.228", "", "", fc.tenantId, "fip-free");
        fc.nova.SetNextServerId(kNewId);

        instance.name = "web-1";
        instance.flavor.id = "1";
    }

    // The saved configuration of an instance with a data disk and three
    // interfaces: two whose addresses are free, one with a floating address,
    // and one whose old port still exists.
    static std::string Config() {
        // The data volume is attached on the saved server so the launch can be checked for not
        // requesting it again.
        const std::string withDisk = With(FakeNova::ServerJson("old-1", "web-1"),
                                          "os-extended-volumes:volumes_attached", R"([{"id":"vol-data"}])");
        return With(withDisk, "addresses",
                    std::string(R"({"private":[{"OS-EXT-IPS-MAC:mac_addr":")") + kMacA +
                        R"(","OS-EXT-IPS:type":"fixed","addr":"10.0.0.5","version":4},)"
                        R"({"OS-EXT-IPS-MAC:mac_addr":")" +
                        kMacA +
                        R"(","OS-EXT-IPS:type":"floating","addr":"172.24.4.228","version":4},)"
                        R"({"OS-EXT-IPS-MAC:mac_addr":")" +
                        kMacB +
                        R"(","OS-EXT-IPS:type":"fixed","addr":"10.0.0.6","version":4},)"
                        R"({"OS-EXT-IPS-MAC:mac_addr":")" +
                        kMacC + R"(","OS-EXT-IPS:type":"fixed","addr":"10.0.0.7","version":4}]})");
    }

    // Launch from the saved configuration alone, with zone "nova" and new name "restored";
    // instance receives the result.
    bool LaunchFromConfig() {
        return fc.facade.LaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, "nova", "restored", Config(),
                                        instance);
    }

    // Shared body for both configuration shapes; the zone is passed empty, so "nova" in the
    // request can only come from the saved server.
    void LaunchKeepsAddressesAndFloatingIp(const std::string& config) {
        // A preset warning shows that a successful launch clears it rather than keeping a stale
        // one.
        instance.warningMessage = "of an earlier launch";
        ASSERT_TRUE(
            fc.facade.LaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, "", "restored", config, instance))
            << fc.facade.GetLastErrorMsg();
        EXPECT_EQ(instance.id, kNewId);
        EXPECT_EQ(instance.name, "restored");
        EXPECT_EQ(instance.warningMessage, "");

        // Exactly two ports are made: new ones for kMacA and kMacC, while kMacB reuses p-keep.
        const std::vector<std::string> made = fc.neutron.CreatedPortIds();
        ASSERT_EQ(made.size(), 2u);
        // The ports in the order of the saved interfaces, the reused one among them.
        const std::string body = fc.nova.Requests("POST", "/servers").at(0).body;
        EXPECT_NE(
            body.find(R"("networks":[{"port":")" + made[0] + R"("},{"port":"p-keep"},{"port":")" + made[1] + R"("}])"),
            std::string::npos)
            << body;
        // The zone comes from the saved server, as the rest of the launch;
        // its attached volumes do not.
        EXPECT_NE(body.find(R"("availability_zone":"nova")"), std::string::npos) << body;
        EXPECT_EQ(body.find("block_device_mapping"), std::string::npos) << body;
        // The floating address goes back to the interface's kept fixed address 10.0.0.5.
        EXPECT_EQ(fc.nova.FloatingIps(kNewId),
                  (std::vector<std::pair<std::string, std::string>>{{"172.24.4.228", "10.0.0.5"}}));
        EXPECT_TRUE(fc.neutron.DeletedPortIds().empty());
    }

    // Ids of all ports the fake network service still holds, in its order.
    std::vector<std::string> PortIdsInUse() const {
        std::vector<std::string> ids;
        for (const wmObject& port : fc.neutron.Ports()) ids.push_back(TqJson::GetStringValue(port, "id"));
        return ids;
    }
    bool HasPort(const std::string& id) const { return fc.neutron.Port(id).has_value(); }

    // Declared before fc, so it is constructed before the fake cloud and destroyed after it.
    tqtest::FakeTime time;
    tqtest::FacadeCloud fc;
    SInstanceInfoLib instance;
};

// ---- launch

// The saved configuration is the record's `config`, the server object; the
// document GetInstanceConfig gives, with the server under "server", is
// taken alike, for the ports and for the launch.
TEST_F(Restore, LaunchFromTheSavedConfigurationKeepsAddressesAndFloatingIp) {
    LaunchKeepsAddressesAndFloatingIp(Config());
}

TEST_F(Restore, TheDocumentOfGetInstanceConfigLaunchesAlike) {
    LaunchKeepsAddressesAndFloatingIp(R"({"server":)" + Config() + "}");
}

// A failed launch deletes only the ports made for it, whatever the source;
// the reused port keeps the old address, and the caller sees the launch's
// failure, not the clean-up's.
TEST_F(Restore, AFailedLaunchDeletesOnlyThePortsItCreated) {
    // An active image for the image-boot variant; the volume variant boots from vol-boot.
    fc.glance.AddActiveImage(R"({"id":"img-9","name":"restored-image"})");
    SVolumeInfoLib bootVolume;
    bootVolume.id = "vol-boot";
    struct Case {
        const char* name;
        const char* path;
        std::function<bool()> launch;
    };
    // The three launch overloads differ in the create path they post to, which is the one made to
    // fail with a quota refusal.
    const Case cases[] = {
        {"saved configuration", "/servers", [&] { return LaunchFromConfig(); }},
        {"image", "/servers",
         [&] {
             return fc.facade.LaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, "nova", "restored", Config(),
                                             "", "img-9", instance);
         }},
        {"volume", "/os-volumes_boot",
         [&] {
             return fc.facade.LaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, "nova", "restored", Config(),
                                             bootVolume, instance);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture persists across iterations, so counts are taken relative to before; slicing
        // the deleted list with the same offset is valid because each earlier iteration deleted
        // exactly the ports it made.
        const std::size_t before = fc.neutron.CreatedPortIds().size();
        fc.nova.Fail("POST", c.path, Answer::Json(403, R"({"forbidden":{"code":403,"message":"Quota exceeded"}})"));
        tqtest::LogCapture log;
        EXPECT_FALSE(c.launch());

        std::vector<std::string> made = fc.neutron.CreatedPortIds();
        made.erase(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(made.size(), 2u);
        std::vector<std::string> deleted = fc.neutron.DeletedPortIds();
        deleted.erase(deleted.begin(), deleted.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(deleted, made);
        EXPECT_TRUE(HasPort("p-keep"));
        EXPECT_EQ(fc.facade.GetLastErrorCode(), 403);
        EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Quota exceeded");
        EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] Failed to launch instance [restored]"));
    }
    // After all three failures only the pre-existing port remains.
    EXPECT_EQ(PortIdsInUse(), std::vector<std::string>{"p-keep"});
}

// A launch that made an instance but failed: the instance's state decides
// what goes. One in ERROR is terminated and gone before its ports are
// deleted, unless that would delete the caller's boot volume; one that still
// builds or cannot be read keeps its ports; one that runs after all succeeds.
TEST_F(Restore, ALaunchThatMadeAnInstanceRemovesOnlyWhatNothingUses) {
    // Builds a GET answer for the new server with the given status, for scripting the launch's
    // polling reads.
    const std::string server = std::string("/servers/") + kNewId;
    auto read = [](const std::string& status) {
        return Answer::Json(
            200,
            R"({"server":)" + With(FakeNova::ServerJson(kNewId, "restored"), "status", "\"" + status + "\"") + "}");
    };
    // A compute fault used to make one read fail inside a scripted sequence.
    const Answer refused = Answer::Json(500, R"({"computeFault":{"code":500,"message":"Unexpected API Error"}})");
    struct Case {
        const char* name;
        std::vector<std::string> statuses;  // the launch's reads; empty: `reads` instead
        std::vector<Answer> reads;
        bool fromVolumeDeletedWithIt;
        bool result;
        bool instanceLeft;
        bool portsDeleted;
        const char* fate;  // in the message
    };
    // Trace of the scripted cases: BUILD, ACTIVE, a refused read, then ACTIVE again ends in
    // success with instance and ports kept; the same sequence with only three answers scripted,
    // ending in the refusal, leaves the state unknown, so the launch fails and still removes
    // nothing.
    const Case cases[] = {
        {"ends in ERROR", {"BUILD", "ERROR"}, {}, false, false, false, true, "in status [ERROR] was terminated"},
        {"ends in ERROR, boot volume goes with it",
         {"BUILD", "ERROR"},
         {},
         true,
         false,
         true,
         false,
         "instance [new-1] in status [ERROR] was kept: its termination would delete volume [vol-boot]"},
        {"still building", {"BUILD"}, {}, false, false, true, false, "instance [new-1] is still in status [BUILD]"},
        {"active, read back once more",
         {},
         {read("BUILD"), read("ACTIVE"), refused, read("ACTIVE")},
         false,
         true,
         true,
         false,
         ""},
        {"active, never read back",
         {},
         {read("BUILD"), read("ACTIVE"), refused},
         false,
         false,
         true,
         false,
         "the state of instance [new-1] could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh cloud per case keeps servers, ports and request logs from leaking between cases;
        // it has no p-keep, so every interface gets a new port.
        tqtest::FacadeCloud cloud;
        cloud.nova.AddFlavor("1", "m1.small");
        cloud.neutron.AddNetwork("private", cloud.tenantId, false, "net-a");
        cloud.neutron.AddSubnet("net-a", "private-v4", "10.0.0.0/24", "s-a4");
        cloud.neutron.AddSecurityGroup("default", cloud.tenantId, "sg-def");
        cloud.nova.SetNextServerId(kNewId);
        // Statuses drive the fake's own launch states; reads instead fix the answer sequence for
        // the server URL.
        if (!c.statuses.empty()) cloud.nova.SetLaunchStatuses(c.statuses);
        if (!c.reads.empty()) cloud.nova.Script("GET", server, c.reads);
        SInstanceInfoLib launched = instance;
        SVolumeInfoLib bootVolume;
        bootVolume.id = "vol-boot";
        bootVolume.deleteOnTermination = c.fromVolumeDeletedWithIt;
        tqtest::LogCapture log;

        // Only the case whose boot volume is deleted with the instance uses the volume overload;
        // the others launch from the saved configuration.
        const bool result = c.fromVolumeDeletedWithIt
                                ? cloud.facade.LaunchInstance(cloud.tenant, cloud.region, cloud.tenant, cloud.region,
                                                              "nova", "restored", Config(), bootVolume, launched)
                                : cloud.facade.LaunchInstance(cloud.tenant, cloud.region, cloud.tenant, cloud.region,
                                                              "nova", "restored", Config(), launched);

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(cloud.nova.HasServer(kNewId), c.instanceLeft);
        // Exactly one DELETE of the server when it is removed, none when it is kept.
        EXPECT_EQ(cloud.nova.Requests("DELETE", server).size(), c.instanceLeft ? 0u : 1u);
        const std::vector<std::string> made = cloud.neutron.CreatedPortIds();
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(cloud.neutron.DeletedPortIds(), c.portsDeleted ? made : std::vector<std::string>{});
        // The successful case has an empty fate, so its message is not checked.
        if (*c.fate) {
            const std::string message = cloud.facade.GetLastErrorMsg();
            EXPECT_NE(message.find(c.fate), std::string::npos) << message;
        }
        // The instance was gone (its last read answered 404) before its ports
        // went, and that awaited 404 is no error.
        if (c.portsDeleted) {
            const std::string text = log.Text();
            // Compares positions in the captured log: the last compute GET must precede the first
            // network DELETE, showing ports go only after the instance read back as gone.
            const std::size_t lastRead = text.rfind("Request to [GET][" + cloud.cloud.Compute().BaseUrl());
            const std::size_t firstPortDeletion = text.find("Request to [DELETE][" + cloud.cloud.Network().BaseUrl());
            ASSERT_NE(firstPortDeletion, std::string::npos);
            EXPECT_LT(lastRead, firstPortDeletion);
            EXPECT_EQ(log.Errors().find("Failed to get instance from url"), std::string::npos) << log.Errors();
        }
    }
}

// Port clean-up is refused after the refused launch, yet the error state must still report the
// launch's 403 and its message.
TEST_F(Restore, AFailedCleanUpKeepsTheLaunchFailure) {
    fc.nova.Fail("POST", "/servers", Answer::Json(403, R"({"forbidden":{"code":403,"message":"Quota exceeded"}})"));
    // Every port deletion is refused.
    fc.cloud.Network().Route("DELETE", "/v2.0/ports/.*", [](const tqtest::RecordedRequest&) {
        return Answer::Json(500, FakeNeutron::ErrorBody("Internal", "database gone"));
    });
    EXPECT_FALSE(LaunchFromConfig());
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 403);
    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Quota exceeded");
}

TEST_F(Restore, ARefusedPortUndoesThePortsMadeBeforeIt) {
    // The first port creation passes and the second is answered 500, as the single created port
    // below shows.
    fc.neutron.FailNext("POST", "/v2.0/ports", {0, 500});
    tqtest::LogCapture log;
    EXPECT_FALSE(LaunchFromConfig());

    const std::vector<std::string> made = fc.neutron.CreatedPortIds();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(fc.neutron.DeletedPortIds(), made);
    EXPECT_TRUE(HasPort("p-keep"));
    EXPECT_TRUE(fc.nova.Requests("POST", "/servers").empty());
    const std::string message = fc.facade.GetLastErrorMsg();
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 500);
    // rfind from position 0 tests that the message starts with this text.
    EXPECT_EQ(message.rfind("Failed to create port on network [net-a]", 0), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - std::string(kRetryHint).size()), kRetryHint);
    // The log line embeds the complete error message.
    EXPECT_TRUE(log.Contains("No port created to launch instance [web-1]. Error: [" + message + "]"));
}

// A configuration without interfaces makes no port, and no service refused
// anything: the message is this launch's, not that of an earlier call.
TEST_F(Restore, NoInterfaceToRestoreIsThisLaunchsReason) {
    // An earlier failed volume read leaves its message in the error state, which this launch must
    // replace.
    SVolumeInfoLib missing;
    ASSERT_FALSE(fc.facade.GetVolumeInfo(fc.tenant, fc.region, "no-such-volume", missing));
    const std::string earlier = fc.facade.GetLastErrorMsg();

    // An empty addresses object means the saved server has no interfaces.
    EXPECT_FALSE(fc.facade.LaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, "nova", "restored",
                                          With(Config(), "addresses", "{}"), instance));

    const std::string message = fc.facade.GetLastErrorMsg();
    EXPECT_EQ(message.find(earlier), std::string::npos) << message;
    EXPECT_EQ(message.substr(message.size() - std::string(kRetryHint).size()), kRetryHint) << message;
    // Code 0: no service answered with an error during this launch.
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
    EXPECT_TRUE(fc.nova.Requests("POST", "/servers").empty());
}

// Only the floating-address association action fails; the launch still succeeds and nothing is
// undone.
TEST_F(Restore, AFloatingAddressThatCannotBeGivenBackIsAWarning) {
    fc.nova.Fail("POST", std::string("/servers/") + kNewId + "/action",
                 Answer::Json(400, R"({"badRequest":{"code":400,"message":"floating ip in use"}})"));
    tqtest::LogCapture log;
    ASSERT_TRUE(LaunchFromConfig());
    EXPECT_EQ(instance.id, kNewId);
    EXPECT_EQ(instance.warningMessage, "Failed to associate floating IPs back to the instance [new-1]");
    EXPECT_TRUE(log.Contains("Failed to associate floating IPs back to the instance [new-1]"));
    EXPECT_TRUE(fc.nova.HasServer(kNewId));
    EXPECT_TRUE(fc.neutron.DeletedPortIds().empty());
    EXPECT_TRUE(fc.nova.Requests("DELETE", std::string("/servers/") + kNewId).empty());
}

// An old address that the cloud refuses to give back (here another port
// took it meanwhile) costs the instance its address, not its restore.
TEST_F(Restore, AnOldAddressTheCloudRefusesIsAWarning) {
    fc.neutron.FailNext("POST", "/v2.0/ports", {409});
    tqtest::LogCapture log;
    ASSERT_TRUE(LaunchFromConfig()) << fc.facade.GetLastErrorMsg();
    const std::string& warning = instance.warningMessage;
    EXPECT_NE(warning.find(std::string("without the old MAC [") + kMacA + "] and IP [10.0.0.5]"), std::string::npos)
        << warning;
    EXPECT_TRUE(log.Contains(warning));
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
    // The floating address follows the interface to its new fixed address.
    const auto floating = fc.nova.FloatingIps(kNewId);
    ASSERT_EQ(floating.size(), 1u);
    EXPECT_EQ(floating[0].first, "172.24.4.228");
    EXPECT_NE(floating[0].second, "10.0.0.5");
    EXPECT_NE(warning.find("IP [" + floating[0].second + "]"), std::string::npos) << warning;
}

// Another project's instance on the project's own network holds the old
// MAC of the first interface and the old address of the third: the
// project sees that port, and each port is made without what it holds.
// The host learns of every address not kept, with the one given instead,
// from the port PreLaunchInstance makes and from the launched instance.
class RestoreBesideAnotherInstance : public Restore {
protected:
    RestoreBesideAnotherInstance() {
        FakeNeutron::PortSpec other;
        other.id = "p-other";
        other.networkId = "net-a";
        other.tenantId = "p-another";
        other.deviceOwner = "compute:nova";
        other.macAddress = kMacA;
        other.fixedIps = {{"s-a4", "10.0.0.7"}};
        fc.neutron.AddPort(other);
    }

    // The warnings of the two ports made, from the ports as the service has them.
    std::vector<std::string> ExpectedWarnings() const {
        // Builds the warnings from the created ports' actual MAC and first fixed IP; the index
        // bound stays within two even if the size check fails.
        const std::vector<std::string> made = fc.neutron.CreatedPortIds();
        EXPECT_EQ(made.size(), 2u);
        std::vector<std::string> warnings;
        for (std::size_t i = 0; i < made.size() && i < 2; ++i) {
            const wmObject port = *fc.neutron.Port(made[i]);
            const std::string mac = TqJson::GetStringValue(port, "mac_address");
            const std::string ip =
                TqJson::GetStringValue(TqJson::FindArray(port, "fixed_ips")->at(0).get_obj(), "ip_address");
            // The first created port is kMacA's, which loses its MAC; the second is kMacC's, which
            // loses its IP.
            const std::string lost = i == 0 ? std::string("the old MAC [") + kMacA + "]" : "the old IP [10.0.0.7]";
            warnings.push_back("Port [" + made[i] + "] on network [net-a] was created without " + lost +
                               ", which another port holds; it has MAC [" + mac + "] and IP [" + ip + "]");
        }
        return warnings;
    }
};

// The saved configuration here as GetInstanceConfig gives it, with the
// server under "server", which PreLaunchInstance takes as LaunchInstance does.
TEST_F(RestoreBesideAnotherInstance, PreLaunchNamesEveryAddressNotKept) {
    // Ports come back in interface order: kMacA's new port, p-keep reused without warning, then
    // kMacC's new port.
    std::vector<SPortInfoLib> ports;
    ASSERT_TRUE(fc.facade.PreLaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, instance,
                                            R"({"server":)" + Config() + "}", ports))
        << fc.facade.GetLastErrorMsg();
    ASSERT_EQ(ports.size(), 3u);
    const std::vector<std::string> expected = ExpectedWarnings();
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(ports[0].warningMessage, expected[0]);
    EXPECT_EQ(ports[1].id, "p-keep");
    EXPECT_EQ(ports[1].warningMessage, "");
    EXPECT_EQ(ports[2].warningMessage, expected[1]);
    // Each port keeps whichever old value was still free: the first its IP, the third its MAC.
    EXPECT_NE(ports[0].macAddress, kMacA);
    EXPECT_EQ(ports[0].fixedIps.at(0).ipAddress, "10.0.0.5");
    EXPECT_EQ(ports[2].macAddress, kMacC);
    EXPECT_NE(ports[2].fixedIps.at(0).ipAddress, "10.0.0.7");
}

TEST_F(RestoreBesideAnotherInstance, TheLaunchedInstanceNamesEveryAddressNotKept) {
    tqtest::LogCapture log;
    ASSERT_TRUE(LaunchFromConfig()) << fc.facade.GetLastErrorMsg();
    const std::vector<std::string> expected = ExpectedWarnings();
    ASSERT_EQ(expected.size(), 2u);
    // The instance's warning joins the port warnings with "; ", and each one is also logged under
    // the network prefix.
    EXPECT_EQ(instance.warningMessage, expected[0] + "; " + expected[1]);
    for (const std::string& warning : expected) EXPECT_TRUE(log.Contains("[NEUTRON] : " + warning)) << warning;
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
}

// Three rejected launches: a boot volume without id, an image unknown to the image service, and an
// unknown project; none may create a port or post a server.
TEST_F(Restore, ChecksBeforeAnythingIsMade) {
    SVolumeInfoLib noVolume;
    tqtest::LogCapture log;
    EXPECT_FALSE(fc.facade.LaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, "nova", "restored", Config(),
                                          noVolume, instance));
    EXPECT_TRUE(log.Contains("volume ID can't be empty to launch instance [restored]"));
    EXPECT_FALSE(fc.facade.LaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, "nova", "restored", Config(), "",
                                          "img-missing", instance));
    EXPECT_FALSE(fc.facade.LaunchInstance(fc.tenant, fc.region, "no-such-project", fc.region, "nova", "restored",
                                          Config(), instance));
    EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] Project [no-such-project] not found to launch instance [web-1]"));
    EXPECT_TRUE(fc.neutron.CreatedPortIds().empty());
    EXPECT_TRUE(fc.nova.Requests("POST", "/servers").empty());
    EXPECT_TRUE(fc.nova.Requests("POST", "/os-volumes_boot").empty());
}

// ---- ports

TEST_F(Restore, PortsOnChosenSubnetsOrFromTheSavedConfiguration) {
    struct Case {
        const char* name;
        const char* firstSubnet;  // of the one chosen network; nullptr: no subnet
        bool chosen;              // a new port on the chosen subnet; else the saved addresses
    };
    // An empty subnet id or no subnet falls back to the saved addresses; only a named subnet makes
    // one new port there.
    const Case cases[] = {
        {"first subnet without id", "", false},
        {"network without subnet", nullptr, false},
        {"chosen subnet", "s-a4", true},
    };
    // Ports made by earlier cases stay in the fake service, which is why later cases find the
    // saved addresses free to reuse.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SInstanceInfoLib chosen;
        chosen.name = "web-1";
        chosen.networks.resize(1);
        if (c.firstSubnet) {
            chosen.networks[0].subnets.resize(1);
            chosen.networks[0].subnets[0].id = c.firstSubnet;
        }
        std::vector<SPortInfoLib> ports;
        tqtest::LogCapture log;
        ASSERT_TRUE(fc.facade.PreLaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, chosen, Config(), ports))
            << fc.facade.GetLastErrorMsg();
        std::vector<std::string> addresses;
        for (const SPortInfoLib& port : ports) addresses.push_back(port.fixedIps.at(0).ipAddress);
        std::sort(addresses.begin(), addresses.end());
        if (c.chosen) {
            ASSERT_EQ(ports.size(), 1u);
            EXPECT_TRUE(log.Contains("Create [1] network ports as set via GUI"));
            // The port on the chosen subnet is requested without a fixed address, leaving the
            // choice to the service.
            EXPECT_EQ(TqJson::Serialize(fc.neutron.CreateRequests().back()).find("ip_address"), std::string::npos);
        } else {
            // The second time round the ports made the first time are free and reused.
            EXPECT_EQ(addresses, (std::vector<std::string>{"10.0.0.5", "10.0.0.6", "10.0.0.7"}));
            EXPECT_TRUE(log.Contains("Create network ports from config file, attempting to retain IPs and MACs"));
        }
        // chosen names no security group in any case, so each call logs that the list is empty.
        EXPECT_TRUE(log.Contains("security group list is empty. Not selected from GUI for tenant [demo]"));
    }
}

TEST_F(Restore, PreLaunchFailuresAndAnEmptyPortList) {
    std::vector<SPortInfoLib> ports;
    {
        // A failed security-group listing fails the whole pre-launch.
        fc.neutron.FailNext("GET", "/v2.0/security-groups", {500});
        tqtest::LogCapture log;
        EXPECT_FALSE(
            fc.facade.PreLaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, instance, Config(), ports));
        EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] Failed to get security group list for tenant [demo]"));
    }
    {
        // Nothing to make is no failure, but the caller is told how to go on,
        // in words of this call alone.
        fc.Impl().errorState.message = "earlier";
        tqtest::LogCapture log;
        EXPECT_TRUE(fc.facade.PreLaunchInstance(fc.tenant, fc.region, fc.tenant, fc.region, instance,
                                                With(Config(), "addresses", "{}"), ports));
        EXPECT_TRUE(ports.empty());
        EXPECT_EQ(fc.facade.GetLastErrorMsg(), std::string("No port created") + kRetryHint);
        EXPECT_TRUE(log.Contains("No port created to launch instance [web-1]. Error: ["));
    }
}

// ---- terminate

class Terminate : public Restore {
protected:
    // vm-1 has two attached volumes and one bound port; vol-other and p-keep are not its own and
    // must survive termination.
    Terminate() {
        fc.nova.AddServer("vm-1", "restored");
        fc.nova.AddAttachment("vm-1", "vol-1", "/dev/vda");
        fc.nova.AddAttachment("vm-1", "vol-2", "/dev/vdb");
        fc.cinder.AddVolume("vol-1", "root");
        fc.cinder.AddVolume("vol-2", "data");
        fc.cinder.AddVolume("vol-other", "someone else's", "available");
        FakeNeutron::PortSpec bound;
        bound.id = "p-vm";
        bound.networkId = "net-a";
        bound.fixedIps = {{"s-a4", "10.0.0.9"}};
        bound.deviceOwner = "compute:nova";
        bound.deviceId = "vm-1";
        fc.neutron.AddPort(bound);
    }
};

TEST_F(Terminate, TheInstanceGoesWithItsPortsAndVolumes) {
    tqtest::LogCapture log;
    ASSERT_TRUE(fc.facade.TerminateInstance(fc.tenant, fc.region, "vm-1")) << fc.facade.GetLastErrorMsg();
    // The wait ends with the 404 it waits for: no error.
    EXPECT_EQ(log.Errors(), "");
    EXPECT_FALSE(fc.nova.HasServer("vm-1"));
    EXPECT_EQ(fc.neutron.DeletedPortIds(), std::vector<std::string>{"p-vm"});
    EXPECT_FALSE(fc.cinder.HasVolume("vol-1"));
    EXPECT_FALSE(fc.cinder.HasVolume("vol-2"));
    EXPECT_TRUE(fc.cinder.HasVolume("vol-other"));
    EXPECT_TRUE(HasPort("p-keep"));
}

// Only the service's "not found" counts as gone; a read that fails otherwise
// must neither report success nor touch anything.
TEST_F(Terminate, AnInstanceThatCannotBeReadIsGoneOnlyWhenNotFound) {
    struct Case {
        const char* name;
        const char* id;
        Answer answer;
        bool result;
    };
    // vm-gone is answered not found; the fixture's vm-1 is made unreadable in two different ways.
    const Case cases[] = {
        {"not found", "vm-gone", FakeNova::NotFound("Instance vm-gone could not be found."), true},
        {"service failure", "vm-1",
         Answer::Json(500, R"({"computeFault":{"code":500,"message":"Unexpected API Error"}})"), false},
        {"unreadable answer", "vm-1", Answer::Json(200, "<html>proxy</html>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fc.nova.Fail("GET", std::string("/servers/") + c.id, c.answer);
        tqtest::LogCapture log;
        EXPECT_EQ(fc.facade.TerminateInstance(fc.tenant, fc.region, c.id), c.result);
        // The failure log names vm-1, so it can appear only in the two failure cases.
        EXPECT_EQ(log.Contains("[OPENSTACK WRAPPER] Failed to read instance [vm-1] to terminate it"), !c.result);
    }
    // After all cases the instance, its ports and its volumes are untouched, and no server delete
    // was sent.
    EXPECT_TRUE(fc.nova.HasServer("vm-1"));
    EXPECT_TRUE(fc.neutron.DeletedPortIds().empty());
    EXPECT_TRUE(fc.cinder.HasVolume("vol-1"));
    EXPECT_TRUE(fc.nova.Requests("DELETE", "/servers/vm-1").empty());

    // No id names no instance, and selects no ports.
    EXPECT_TRUE(fc.facade.TerminateInstance(fc.tenant, fc.region, ""));
    EXPECT_TRUE(fc.cloud.Network().RequestsTo("GET", "/v2.0/ports").empty());
    EXPECT_TRUE(HasPort("p-keep"));
}

TEST_F(Terminate, PortFailuresAreIgnoredAndATerminateFailureKeepsTheVolumes) {
    // One port delete fails, and the server delete is refused as locked.
    fc.neutron.FailNext("DELETE", "/v2.0/ports/p-vm", {500});
    fc.nova.Fail("DELETE", "/servers/vm-1",
                 Answer::Json(409, R"({"conflictingRequest":{"code":409,"message":"locked"}})"));
    tqtest::LogCapture log;
    // The port failure is only logged, while the refused server delete fails the call and spares
    // both volumes.
    EXPECT_FALSE(fc.facade.TerminateInstance(fc.tenant, fc.region, "vm-1"));
    EXPECT_TRUE(log.Contains("Failed to delete ports for instance [vm-1]. Ignoring this error!"));
    EXPECT_TRUE(fc.nova.HasServer("vm-1"));
    EXPECT_TRUE(fc.cinder.HasVolume("vol-1"));
    EXPECT_TRUE(fc.cinder.HasVolume("vol-2"));
}

TEST_F(Terminate, StartAndStopReachTheComputeService) {
    // The stop action is posted to the server's action URL with exactly this body.
    ASSERT_TRUE(fc.facade.PerformInstanceAction(fc.tenant, fc.region, "vm-1", INSTANCE_ACTION_STOP));
    EXPECT_EQ(fc.nova.Requests("POST", "/servers/vm-1/action").at(0).body, R"({ "os-stop" : null })");
}

// ---- flavor choice

struct FlavorSpec {
    // Minimal flavor for Offer: id, vCPU count and RAM in MB.
    const char* id;
    int vcpus;
    int ram;
};

// The compute service's flavor list holds exactly these.
void Offer(tqtest::FacadeCloud& fc, const std::vector<FlavorSpec>& flavors) {
    // Each flavor starts from the fake's template with vcpus and ram set on it; one scripted
    // answer carries the whole list.
    std::string list;
    for (const FlavorSpec& f : flavors) {
        const std::string json = FakeNova::FlavorJson(f.id, std::string("f-") + f.id);
        list += (list.empty() ? "" : ",") +
                With(With(json, "vcpus", std::to_string(f.vcpus)), "ram", std::to_string(f.ram));
    }
    fc.nova.Script("GET", "/flavors/detail", {Answer::Json(200, R"({"flavors":[)" + list + "]}")});
}

class Flavors : public ::testing::Test {
protected:
    tqtest::FacadeCloud fc;
};

TEST_F(Flavors, TheChoiceIsNeverSmallerThanAsked) {
    struct Case {
        const char* name;
        std::vector<FlavorSpec> flavors;
        int64_t vcpus;
        int64_t ram;
        const char* expected;  // "" when none fits
    };
    // Trace for 3 vCPU and 4096 MB: "fewest vCPUs above" skips a (2 vCPU) and takes b (4, 4096)
    // over c (8); "enough memory first" skips big-cpu for its 2048 MB; among equal vCPUs 4g is the
    // least memory at or above 4096; ties keep the service's order, so b comes before a.
    const Case cases[] = {
        {"exact match before any sort", {{"a", 1, 2048}, {"b", 2, 4096}, {"c", 4, 8192}}, 2, 4096, "b"},
        {"fewest vCPUs above", {{"a", 2, 8192}, {"b", 4, 4096}, {"c", 8, 16384}}, 3, 4096, "b"},
        {"enough memory first", {{"big-cpu", 8, 2048}, {"a", 4, 4096}, {"b", 16, 65536}}, 2, 4096, "a"},
        {"only memory asked", {{"a", 8, 8192}, {"b", 1, 1024}, {"c", 2, 4096}}, 0, 4096, "c"},
        {"only vCPUs asked", {{"a", 8, 8192}, {"b", 1, 1024}, {"c", 2, 4096}}, 2, 0, "c"},
        {"equal vCPUs: the least memory that fits",
         {{"16g", 4, 16384}, {"8g", 4, 8192}, {"4g", 4, 4096}, {"2g", 4, 2048}},
         3,
         4096,
         "4g"},
        {"equal vCPUs and memory: the service's order", {{"b", 4, 8192}, {"a", 4, 8192}, {"c", 8, 4096}}, 2, 4096, "b"},
        {"memory too small everywhere", {{"a", 8, 2048}}, 1, 4096, ""},
        {"vCPUs too few everywhere", {{"a", 2, 8192}, {"b", 4, 4096}}, 6, 4096, ""},
        {"more than any flavor", {{"a", 2, 2048}}, int64_t(1) << 40, int64_t(1) << 40, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Offer(fc, c.flavors);
        std::string chosen = "untouched";
        tqtest::LogCapture log;
        // True only when some flavor fits; otherwise chosen keeps its previous value.
        EXPECT_EQ(fc.facade.FindFlavor(fc.tenant, fc.region, c.vcpus, c.ram, chosen), *c.expected != '\0');
        EXPECT_EQ(chosen, *c.expected ? c.expected : "untouched");
    }
}

TEST_F(Flavors, MessagesWhenNothingFits) {
    Offer(fc, {{"a", 2, 2048}, {"b", 4, 4096}});
    std::string chosen;
    tqtest::LogCapture log;
    // Asking for nothing fails before any compute request is made.
    EXPECT_FALSE(fc.facade.FindFlavor(fc.tenant, fc.region, 0, 0, chosen));
    EXPECT_TRUE(fc.cloud.Compute().Requests().empty());
    // Memory alone rules out both flavors here, which gets its own message.
    EXPECT_FALSE(fc.facade.FindFlavor(fc.tenant, fc.region, 1, 8192, chosen));
    EXPECT_TRUE(log.Contains("No flavor found with minimum 8192 MB RAM"));
    EXPECT_FALSE(fc.facade.FindFlavor(fc.tenant, fc.region, 8, 1024, chosen));
    EXPECT_TRUE(log.Contains("No flavor found with 8 vCPU or 1024 MB RAM"));
    // chosen stays empty after all three failures.
    EXPECT_EQ(chosen, "");
}

// The first flavor fits exactly but has no id, so the larger one with an id is chosen.
TEST_F(Flavors, AFlavorWithoutAnIdIsNeverChosen) {
    fc.nova.Script("GET", "/flavors/detail",
                   {Answer::Json(200, R"({"flavors":[{"name":"broken","vcpus":2,"ram":4096},)"
                                      R"({"id":"ok","name":"ok","vcpus":4,"ram":8192}]})")});
    std::string chosen;
    ASSERT_TRUE(fc.facade.FindFlavor(fc.tenant, fc.region, 2, 4096, chosen));
    EXPECT_EQ(chosen, "ok");
}

}  // namespace
