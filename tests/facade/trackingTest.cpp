// Changed-block tracking through the facade: an instance of the fake compute
// service whose guest the fake agent knows, with a local disk and a Ceph disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqtest::Answer;
using tqtest::FakeTqCompute;

constexpr const char* kVm = "vm-1";
constexpr const char* kHost = "compute-1.example";  // as the fake compute service reports it
constexpr const char* kDomain = "instance-vm-1";
constexpr const char* kVolA = "vol-a";  // a local block device
constexpr const char* kVolB = "vol-b";  // a Ceph image
constexpr const char* kDisk0 = "drive-virtio-disk0";
constexpr const char* kDisk1 = "drive-virtio-disk1";

// Builds a qemu device that carries one bitmap per given name, each built from its name alone; a
// bitmap with any other field set, such as a status, needs the full brace form used in the
// reference-point test.
FakeTqCompute::Device Device(const std::string& name, const std::string& filename,
                             std::vector<std::string> bitmaps = {}) {
    FakeTqCompute::Device device{name, filename};
    for (const std::string& bitmap : bitmaps) device.bitmaps.push_back(FakeTqCompute::Bitmap{bitmap});
    return device;
}

// Builds a libvirt disk with a source path and a serial; the protocol stays empty unless given,
// and the Ceph disks here pass "rbd" with a pool/image source.
FakeTqCompute::Disk Disk(const std::string& source, const std::string& serial, const std::string& protocol = "") {
    FakeTqCompute::Disk disk{source, serial};
    disk.protocol = protocol;
    return disk;
}

// The id also serves as sourceVolid, and the name is the id plus "-name", so a log line about
// volume "vol-x" reads "[vol-x-name]"; an empty device means no qemu device is known for the
// volume.
SVolumeInfoLib Volume(const std::string& id, const std::string& device = "") {
    SVolumeInfoLib volume;
    volume.id = id;
    volume.name = id + "-name";
    volume.sourceVolid = id;
    volume.qemuBlockDevice.device = device;
    return volume;
}

// Sets up server vm-1 with vol-a and vol-b attached, lists kHost among the agent's nodes, and
// gives the guest two qemu devices that each hold bitmap "backup-1".
class Tracking : public ::testing::Test {
protected:
    Tracking() {
        fc.nova.AddFlavor("1", "m1.small");
        fc.nova.AddServer(kVm, "web-1");
        fc.nova.AddAttachment(kVm, kVolA, "/dev/vdb");
        fc.nova.AddAttachment(kVm, kVolB, "/dev/vdc");
        // kHost is the second node listed; FeasibleOnlyWhereTheAgentRuns shows that a host name
        // differing only in case does not match it.
        fc.agent.SetNodes({"compute-0.example", kHost});
        // Disk0's file name equals vol-a's libvirt source exactly, while disk1's Ceph file name
        // carries options after the image name; the matching tests depend on both forms.
        Guest({Device(kDisk0, "/dev/disk/by-id/wwn-a", {"backup-1"}),
               Device(kDisk1, "rbd:volumes/volume-b:id=cinder:auth_supported=cephx", {"backup-1"})});
    }

    // Swaps in other qemu devices while keeping the same two libvirt disks, so a test can change
    // bitmaps without changing which disk belongs to which volume.
    void Guest(std::vector<FakeTqCompute::Device> devices) {
        fc.agent.AddGuest(kHost, kDomain, std::move(devices),
                          {Disk("/dev/disk/by-id/wwn-a", kVolA), Disk("volumes/volume-b", kVolB, "rbd")});
    }

    // The instance as a caller holds it after reading it.
    static SInstanceInfoLib Instance() {
        // The status must be ACTIVE, because a stopped instance is refused before the agent is
        // asked; with instanceName and hypervisorHostname set, the public operations need no
        // server read.
        SInstanceInfoLib instance;
        instance.id = kVm;
        instance.name = "web-1";
        instance.status = "ACTIVE";
        instance.instanceName = kDomain;
        instance.hypervisorHostname = kHost;
        return instance;
    }

    // Counts the agent requests with this method whose path starts with the agent's service path
    // plus "/route"; rfind(prefix, 0) == 0 is a prefix test, so query strings and sub-paths are
    // counted too.
    std::size_t AgentRequests(const std::string& method, const std::string& route) {
        std::size_t count = 0;
        const std::string prefix = fc.cloud.Path("tqcompute", "/" + route);
        for (const auto& r : fc.cloud.Agent().Requests())
            if (r.method == method && r.path.rfind(prefix, 0) == 0) ++count;
        return count;
    }
    // Counts GETs of /servers/vm-1, which shows whether an operation had to read the instance
    // again.
    std::size_t ServerReads() { return fc.nova.Requests("GET", std::string("/servers/") + kVm).size(); }

    // Declared before fc, and members are built in declaration order, so the retry setting is
    // already in place when fc builds its clients.
    tqtest::ScopedConfig config{{"nTQCOMPUTERETRYCT", "3"}};  // read when the clients are built
    tqtest::FakeTime time;
    tqtest::FacadeCloud fc;
    // These references point into fc, which is built before them because it is declared first.
    const std::string& tenant = fc.tenant;
    const std::string& region = fc.region;
};

// ---- qemu devices of the volumes

TEST_F(Tracking, QemuDevicesAreFoundByFileNameAndByCephImageName) {
    // Each device/disk pair checks one rule: a plain file-name match, a Ceph match, a device that
    // matches no disk, a Ceph source with no pool ("volume-d") that cannot be parsed, and a source
    // that has a pool but no image.
    fc.agent.AddGuest(
        kHost, kDomain,
        {Device(kDisk0, "/dev/disk/by-id/wwn-a"), Device(kDisk1, "rbd:volumes/volume-b:id=cinder"),
         Device("drive-virtio-disk2", "rbd:x/y"), Device("drive-virtio-disk4", "rbd:other/volume-e")},
        {Disk("/dev/disk/by-id/wwn-a", kVolA), Disk("volumes/volume-b", kVolB, "rbd"), Disk("volume-d", "vol-d", "rbd"),
         // A pool without an image name matches no file.
         Disk("other/", "vol-e", "rbd")});

    // The volumes are in a different order from the disks, so matching goes by serial and not by
    // position; vol-d starts with the device "stale", and the last volume has an empty id.
    std::vector<SVolumeInfoLib> volumes = {Volume(kVolB), Volume(kVolA), Volume("vol-d", "stale"), Volume("vol-e"),
                                           Volume("")};
    SInstanceInfoLib instance = Instance();
    tqtest::LogCapture log;
    // The call succeeds even though three volumes find no device; only a failed read makes it
    // return false.
    ASSERT_TRUE(fc.Impl()._FillQemuBlockDeviceInfo(tenant, region, instance, volumes)) << log.Errors();

    EXPECT_EQ(volumes[0].qemuBlockDevice.device, kDisk1);
    EXPECT_EQ(volumes[0].qemuBlockDevice.libvirtDevice.serial, kVolB);
    EXPECT_EQ(volumes[1].qemuBlockDevice.device, kDisk0);
    EXPECT_EQ(volumes[1].qemuBlockDevice.libvirtDevice.device, "/dev/disk/by-id/wwn-a");
    // No match now: a device name of an earlier read is forgotten.
    EXPECT_EQ(volumes[2].qemuBlockDevice.device, "");
    EXPECT_EQ(volumes[3].qemuBlockDevice.device, "");
    EXPECT_EQ(volumes[4].qemuBlockDevice.device, "");  // an unmatched device has no serial to pass for an id
    EXPECT_TRUE(log.Contains("Found qemu device [drive-virtio-disk1] for volume [vol-b]"));
    // Worked example: stripping the "rbd:" prefix and the ":id=cinder" option from the file name
    // leaves "volumes/volume-b", which equals the libvirt source of vol-b.
    EXPECT_TRUE(log.Contains("RBD filename: [rbd:volumes/volume-b:id=cinder], devicePath: [volumes/volume-b]"));
    EXPECT_TRUE(log.Contains("Failed to map backend image file name [/dev/disk/by-id/wwn-a] to qemu device"));
    EXPECT_TRUE(log.Contains("Failed to extract RBD backend image file name from [volume-d]"));
    EXPECT_TRUE(log.Contains("Failed to extract RBD backend image file name from [other/]"));
}

// qemu names a Ceph disk's file in several forms; each must find its libvirt
// disk, and only its own: pool, namespace and image all match exactly.
TEST_F(Tracking, CephDisksMatchTheirOwnImageInEveryFileNameForm) {
    struct Case {
        const char* filename;  // qemu's
        const char* source;    // libvirt's
        bool match;
    };
    // The matching rows show the rules: options after ':' are dropped, a snapshot after '@' is
    // dropped, a namespace stays as the middle segment, an escaped \: or \@ belongs to the image
    // name, and json: names are read from "file" or from the top level.
    const Case cases[] = {
        {"rbd:volumes/volume-b:id=cinder:auth_supported=cephx", "volumes/volume-b", true},
        {"rbd:volumes/volume-b", "volumes/volume-b", true},
        {"rbd:volumes/volume-b@snap-1:id=cinder", "volumes/volume-b", true},
        {"rbd:pool/ns/volume-c:id=cinder", "pool/ns/volume-c", true},
        {R"(rbd:volumes/vol\:odd\@x:id=cinder)", "volumes/vol:odd@x", true},
        {R"(json:{"driver":"raw","file":{"driver":"rbd","pool":"volumes","image":"volume-j","user":"cinder"}})",
         "volumes/volume-j", true},
        {R"(json:{"driver":"rbd","pool":"pool","namespace":"ns","image":"volume-k"})", "pool/ns/volume-k", true},
        // Names that merely hold the image's name, or another pool's image.
        {"rbd:volumes/volume-b2:id=cinder", "volumes/volume-b", false},
        {"rbd:volumes/old-volume-b", "volumes/volume-b", false},
        {"rbd:backup/volume-b:id=cinder", "volumes/volume-b", false},
        {"rbd:pool/ns2/volume-c", "pool/ns/volume-c", false},
        {"rbd:pool/volume-c", "pool/ns/volume-c", false},
        {R"(json:{"driver":"rbd","pool":"volumes","image":"volume-b2"})", "volumes/volume-b", false},
        {"/var/lib/volume-b", "volumes/volume-b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        // Each case replaces the guest with one device and one disk, so a match can only come from
        // this case's pair.
        fc.agent.AddGuest(kHost, kDomain, {Device(kDisk1, c.filename)}, {Disk(c.source, kVolB, "rbd")});
        std::vector<SVolumeInfoLib> volumes = {Volume(kVolB)};
        SInstanceInfoLib instance = Instance();
        ASSERT_TRUE(fc.Impl()._FillQemuBlockDeviceInfo(tenant, region, instance, volumes));
        // Both sides of the ternary are const char*; EXPECT_EQ compares them with the std::string
        // field by value.
        EXPECT_EQ(volumes[0].qemuBlockDevice.device, c.match ? kDisk1 : "");
    }
}

TEST_F(Tracking, QemuDevicesAreNotFilledWhenTheyCannotBeRead) {
    {
        // Without an agent in the region nothing is read.
        fc.agent.SetNodes({});
        std::vector<SVolumeInfoLib> volumes = {Volume(kVolA)};
        SInstanceInfoLib instance = Instance();
        EXPECT_FALSE(fc.Impl()._FillQemuBlockDeviceInfo(tenant, region, instance, volumes));
        EXPECT_EQ(AgentRequests("GET", "tqblock"), 0u);
        // Restores kHost as the only node for the cases below.
        fc.agent.SetNodes({kHost});
    }
    struct Case {
        const char* name;
        const char* status;
        const char* failRoute;  // the agent route that fails once
        const char* expected;
    };
    const Case cases[] = {
        {"stopped", "SHUTOFF", "", "Cannot query block names for Instance [web-1][instance-vm-1] - Status [SHUTOFF]"},
        {"devices", "ACTIVE", "tqblock", "Failed to get qemu devices of instance [web-1][instance-vm-1]"},
        {"disks", "ACTIVE", "tqdisks", "Failed to get libvirt block devices of instance [web-1][instance-vm-1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty failRoute is the stopped case, which needs no failing route.
        if (*c.failRoute) fc.agent.Fail("GET", c.failRoute, {Answer::Json(500, R"({"error":"libvirt down"})")});
        std::vector<SVolumeInfoLib> volumes = {Volume(kVolA, "before")};
        SInstanceInfoLib instance = Instance();
        instance.status = c.status;
        tqtest::LogCapture log;
        EXPECT_FALSE(fc.Impl()._FillQemuBlockDeviceInfo(tenant, region, instance, volumes));
        EXPECT_TRUE(log.Contains(c.expected)) << log.Text();
        // A failed read leaves the volumes untouched, whereas a successful read clears a device
        // that no longer matches (see the first test).
        EXPECT_EQ(volumes[0].qemuBlockDevice.device, "before");
    }
    // One GET comes from the "devices" case and one from the "disks" case, which reads qemu
    // devices before it fails on tqdisks.
    EXPECT_EQ(AgentRequests("GET", "tqblock"), 2u);  // the stopped instance was not asked about
}

// ---- bitmaps on every volume of a backup

TEST_F(Tracking, BitmapsAreAddedToEveryVolumeWithADevice) {
    // Only the first POST, the one for vol-a on disk0, is refused.
    fc.agent.Fail("POST", "tqbitmap", {Answer::Json(409, R"({"error":"busy"})")});
    std::vector<SVolumeInfoLib> volumes = {Volume(kVolA, kDisk0), Volume("vol-x"), Volume(kVolB, kDisk1)};
    tqtest::LogCapture log;
    // The call still returns true even though the agent refused vol-a and vol-x has no device.
    EXPECT_TRUE(fc.Impl()._AddDirtyBitmaps(tenant, region, "backup-2", Instance(), volumes));

    EXPECT_TRUE(log.Contains("Qemu device is empty for volume [vol-x-name]"));
    // bitmapName is set only after the agent accepts the bitmap.
    EXPECT_EQ(volumes[0].bitmapName, "");  // refused by the agent
    EXPECT_EQ(volumes[1].bitmapName, "");
    EXPECT_EQ(volumes[2].bitmapName, "backup-2");
    EXPECT_EQ(fc.agent.BitmapNames(kHost, kDomain, kDisk1), (std::vector<std::string>{"backup-1", "backup-2"}));
    // vol-x sent no request, so only vol-a and vol-b count.
    EXPECT_EQ(AgentRequests("POST", "tqbitmap"), 2u);
}

TEST_F(Tracking, CleanupRemovesWhatItCanAndKeepsTheFirstFailure) {
    // An earlier failure is already recorded before the cleanup starts.
    fc.Impl().errorState = TQOpenStackErrorState{"snapshot of volume failed", 413};
    // The first DELETE, the one for disk0, fails, so only disk1 loses its bitmap.
    fc.agent.Fail("DELETE", "tqbitmap", {Answer::Json(500, R"({"error":"qemu monitor busy"})")});
    std::vector<SVolumeInfoLib> volumes = {Volume(kVolA, kDisk0), Volume("vol-x"), Volume(kVolB, kDisk1)};
    tqtest::LogCapture log;
    EXPECT_TRUE(fc.Impl()._CleanupDirtyBitmaps(tenant, region, "backup-1", Instance(), volumes));

    EXPECT_EQ(fc.agent.BitmapNames(kHost, kDomain, kDisk0), std::vector<std::string>{"backup-1"});
    EXPECT_TRUE(fc.agent.BitmapNames(kHost, kDomain, kDisk1).empty());
    EXPECT_TRUE(log.Contains("Qemu device is empty for volume [vol-x-name]"));
    // The cleanup's own failure does not replace the error that was recorded before it.
    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "snapshot of volume failed");
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 413);
}

// ---- the public operations

TEST_F(Tracking, AnInstanceWithoutItsDomainNameIsReadAgain) {
    // A record holding only the id, with no domain name and no host.
    SInstanceInfoLib bare;
    bare.id = kVm;
    std::vector<std::string> names{"older"};
    // Names are appended after "older" rather than replacing it, and the facade reads the server
    // once to fill in the missing names.
    ASSERT_TRUE(fc.facade.GetBitmapListOfVolume(tenant, region, bare, Volume(kVolA, kDisk0), names));
    EXPECT_EQ(names, (std::vector<std::string>{"older", "backup-1"}));
    EXPECT_EQ(ServerReads(), 1u);

    // A caller's record with the names is used as it is.
    EXPECT_TRUE(fc.facade.IsCBTFeasibleForVM(tenant, region, Instance()));
    EXPECT_TRUE(fc.facade.RemoveDirtyBitmap(tenant, region, "backup-1", Instance(), Volume(kVolA, kDisk0)));
    EXPECT_EQ(ServerReads(), 1u);

    // A device the agent does not list has no bitmaps to give.
    EXPECT_FALSE(fc.facade.GetBitmapListOfVolume(tenant, region, Instance(), Volume(kVolA, "gone"), names));

    // Once the server is gone, the bare record cannot be completed, so each call fails and disk1
    // keeps its bitmap.
    fc.nova.RemoveServer(kVm);
    EXPECT_FALSE(fc.facade.IsCBTFeasibleForVM(tenant, region, bare));
    EXPECT_FALSE(fc.facade.GetBitmapListOfVolume(tenant, region, bare, Volume(kVolA, kDisk0), names));
    EXPECT_FALSE(fc.facade.RemoveDirtyBitmap(tenant, region, "backup-1", bare, Volume(kVolB, kDisk1)));
    EXPECT_EQ(fc.agent.BitmapNames(kHost, kDomain, kDisk1), std::vector<std::string>{"backup-1"});
}

TEST_F(Tracking, FeasibleOnlyWhereTheAgentRuns) {
    SInstanceInfoLib elsewhere = Instance();
    // Only the case differs from kHost, and the comparison still finds no agent on it.
    elsewhere.hypervisorHostname = "COMPUTE-1.example";
    tqtest::LogCapture log;
    EXPECT_FALSE(fc.facade.IsCBTFeasibleForVM(tenant, region, elsewhere));
    EXPECT_TRUE(log.Contains("tqcompute-svc service is not running on compute node: [COMPUTE-1.example]"));
}

TEST_F(Tracking, AVolumeWithoutADeviceIsRefusedBeforeAnyRequest) {
    SVolumeInfoLib volume = Volume("vol-x");
    SExtentsMapInfoLib extents;
    tqtest::LogCapture log;
    // All three operations refuse a volume without a device before they read the instance or
    // contact the agent, as the last two checks show.
    EXPECT_FALSE(fc.facade.AddDirtyBitmap(tenant, region, "backup-2", Instance(), volume));
    EXPECT_FALSE(fc.facade.RemoveDirtyBitmap(tenant, region, "backup-1", Instance(), volume));
    EXPECT_FALSE(fc.facade.QueryDiskChangedBlocks(tenant, region, "backup-2", "backup-1", Instance(), volume, extents));
    EXPECT_EQ(volume.bitmapName, "");
    EXPECT_TRUE(log.Contains("Qemu device is empty for volume [vol-x-name]"));
    EXPECT_TRUE(fc.cloud.Agent().Requests().empty());
    EXPECT_EQ(ServerReads(), 0u);
}

TEST_F(Tracking, ChangedBlocksOfOneDisk) {
    // The job read first reports disk1 busy and then idle, so the query must wait through a busy
    // read.
    fc.agent.ScriptJobs(kHost, kDomain, {FakeTqCompute::JobRead::Busy(kDisk1), FakeTqCompute::JobRead::Idle(kDisk1)});
    fc.agent.SetExtentsAnswer(Answer::Json(200, R"([{"start":0,"length":65536},{"start":1048576,"length":131072}])"));
    SExtentsMapInfoLib extents;
    // A pre-existing extent; the size of 3 below shows that results are appended after it, not put
    // in its place.
    extents.push_back(SExtentMapInfoLib{7, 7});
    ASSERT_TRUE(fc.facade.QueryDiskChangedBlocks(tenant, region, "backup-2", "backup-1", Instance(),
                                                 Volume(kVolB, kDisk1), extents))
        << fc.facade.GetLastErrorMsg();
    ASSERT_EQ(extents.size(), 3u);
    // extents[2] is the second returned extent: start 1048576, length 131072.
    EXPECT_EQ(extents[2].start, 1048576u);
    EXPECT_EQ(extents[2].length, 131072u);
    const auto requests = fc.cloud.Agent().RequestsTo("POST", fc.cloud.Path("tqcompute", "/tqcbt"));
    ASSERT_EQ(requests.size(), 1u);
    // The first name argument is sent as bitmap_name and the second as last_bitmap_name.
    EXPECT_NE(requests[0].body.find(R"("bitmap_name":"backup-2")"), std::string::npos) << requests[0].body;
    EXPECT_NE(requests[0].body.find(R"("last_bitmap_name":"backup-1")"), std::string::npos);
}

// Extents the agent could not produce completely never reach the caller.
TEST_F(Tracking, ChangedBlocksAreAllOrNothing) {
    struct Case {
        const char* name;
        std::vector<FakeTqCompute::JobRead> jobs;
        Answer extents;
        bool failSave;
    };
    const Answer some = Answer::Json(200, R"([{"start":0,"length":65536}])");
    // Each case fails at a different step: reading the job, waiting on a busy job, saving (tqjob),
    // fetching the extents, or parsing an answer whose last extent has no length.
    const Case cases[] = {
        {"job never seen to end", {FakeTqCompute::JobRead::Fails()}, some, false},
        {"job still busy", {FakeTqCompute::JobRead::Busy(kDisk0)}, some, false},
        {"save refused", {FakeTqCompute::JobRead::Idle(kDisk0)}, some, true},
        {"fetch refused", {FakeTqCompute::JobRead::Idle(kDisk0)}, Answer::Json(500, R"({"error":"no file"})"), false},
        {"cut answer",
         {FakeTqCompute::JobRead::Idle(kDisk0)},
         Answer::Json(200, R"([{"start":0,"length":65536},{"start":65536}])"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fc.agent.ScriptJobs(kHost, kDomain, c.jobs);
        fc.agent.SetExtentsAnswer(c.extents);
        // The 404 makes the tqjob POST fail for the "save refused" case.
        if (c.failSave) fc.agent.Fail("POST", "tqjob", {Answer::Json(404, R"({"error":"Device not found"})")});
        SExtentsMapInfoLib extents;
        extents.push_back(SExtentMapInfoLib{7, 7});
        tqtest::LogCapture log;
        EXPECT_FALSE(fc.facade.QueryDiskChangedBlocks(tenant, region, "backup-2", "backup-1", Instance(),
                                                      Volume(kVolA, kDisk0), extents));
        // The extent that was there before the call is all that remains; none of the partial
        // results are kept.
        ASSERT_EQ(extents.size(), 1u);
        EXPECT_EQ(extents[0].start, 7u);
        EXPECT_TRUE(
            log.Contains("Failed to get the changed blocks of volume [vol-a][drive-virtio-disk0] between "
                         "[backup-2] and [backup-1]"));
    }
}

// ---- reference points

TEST_F(Tracking, ReferencePointIsValidOnlyWhenEveryDiskHasItsBitmapActive) {
    // vol-detached matches no disk and is passed over, not counted against the reference point.
    std::vector<SVolumeInfoLib> volumes = {Volume(kVolA), Volume(kVolB), Volume("vol-detached")};
    ASSERT_TRUE(fc.facade.IsVMReferencePointValid(tenant, region, kVm, "backup-1", volumes))
        << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(volumes[0].qemuBlockDevice.device, kDisk0);  // filled for the caller
    EXPECT_EQ(volumes[1].qemuBlockDevice.device, kDisk1);
    EXPECT_TRUE(fc.facade.IsChangeIdValidOnDisk(tenant, region, kVm, kVolB, "backup-1"));

    struct Case {
        const char* name;
        std::vector<FakeTqCompute::Device> devices;
        const char* expected;
    };
    const Case cases[] = {
        {"missing",
         {Device(kDisk0, "/dev/disk/by-id/wwn-a", {"backup-1"}), Device(kDisk1, "rbd:volumes/volume-b:id=cinder")},
         "Bitmap [backup-1] not found on volume [vol-b]"},
        {"disabled",
         {Device(kDisk0, "/dev/disk/by-id/wwn-a", {"backup-1"}),
          FakeTqCompute::Device{kDisk1, "rbd:volumes/volume-b", "raw", 1u << 30, {{"backup-1", "disabled"}}}},
         "Bitmap [backup-1] is not active [disabled] on volume [drive-virtio-disk1][vol-b]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guest(c.devices);
        std::vector<SVolumeInfoLib> again = {Volume(kVolA), Volume(kVolB)};
        tqtest::LogCapture log;
        EXPECT_FALSE(fc.facade.IsVMReferencePointValid(tenant, region, kVm, "backup-1", again));
        EXPECT_FALSE(fc.facade.IsChangeIdValidOnDisk(tenant, region, kVm, kVolB, "backup-1"));
        // The per-disk check for vol-a is not affected by a fault on vol-b.
        EXPECT_TRUE(fc.facade.IsChangeIdValidOnDisk(tenant, region, kVm, kVolA, "backup-1"));
        EXPECT_TRUE(log.Contains(c.expected)) << log.Errors();
    }

    tqtest::LogCapture log;
    // A single-disk check fails for a volume the VM lacks, while the whole-VM check above passed
    // over that volume.
    EXPECT_FALSE(fc.facade.IsChangeIdValidOnDisk(tenant, region, kVm, "vol-detached", "backup-1"));
    EXPECT_TRUE(log.Contains("No volume [vol-detached] found in VM [vm-1]"));
}

// A volume whose device name is left over from an earlier read, while that
// name now belongs to another disk with a bitmap of the same name: the other
// disk's extents must never pass for this volume's.
TEST_F(Tracking, AStaleDeviceNameNeverGivesAnotherDisksChangedBlocks) {
    // Only disk1 exists now, and it holds "backup-1", so the stale name on vol-a points at vol-b's
    // disk.
    fc.agent.AddGuest(kHost, kDomain, {Device(kDisk1, "rbd:volumes/volume-b:id=cinder", {"backup-1"})},
                      {Disk("volumes/volume-b", kVolB, "rbd")});
    fc.agent.SetExtentsAnswer(Answer::Json(200, R"([{"start":0,"length":65536}])"));
    std::vector<SVolumeInfoLib> volumes = {Volume(kVolA, kDisk1), Volume(kVolB)};

    ASSERT_TRUE(fc.facade.IsVMReferencePointValid(tenant, region, kVm, "backup-1", volumes))
        << fc.facade.GetLastErrorMsg();
    // Re-reading the devices clears vol-a's stale name instead of keeping it.
    EXPECT_EQ(volumes[0].qemuBlockDevice.device, "");
    EXPECT_EQ(volumes[1].qemuBlockDevice.device, kDisk1);

    SExtentsMapInfoLib extents;
    tqtest::LogCapture log;
    EXPECT_FALSE(
        fc.facade.QueryDiskChangedBlocks(tenant, region, "backup-2", "backup-1", Instance(), volumes[0], extents));
    EXPECT_TRUE(extents.empty());
    EXPECT_TRUE(log.Contains("Qemu device is empty for volume [vol-a-name]"));
    // The refusal happens before any changed-block request is sent.
    EXPECT_EQ(AgentRequests("POST", "tqcbt"), 0u);
}

TEST_F(Tracking, ReferencePointOfVolumesWithoutDevicesIsValid) {
    std::vector<SVolumeInfoLib> volumes = {Volume("vol-x"), Volume("vol-y")};
    // Neither volume matches a disk, so no disk is checked and the reference point holds.
    EXPECT_TRUE(fc.facade.IsVMReferencePointValid(tenant, region, kVm, "backup-1", volumes));
}

// A check that could not read the disks never says the reference point holds.
TEST_F(Tracking, ReferencePointIsNotValidWhenTheDisksCannotBeRead) {
    struct Case {
        const char* name;
        const char* method;
        const char* route;
    };
    const Case cases[] = {{"libvirt disks", "GET", "tqdisks"}, {"qemu devices", "GET", "tqblock"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One failing answer covers the whole-VM check; it is set again before the per-disk check
        // because each call needs its own failure.
        fc.agent.Fail(c.method, c.route, {Answer::Json(503, R"({"error":"libvirt down"})")});
        // Devices left over from the backup's own read.
        std::vector<SVolumeInfoLib> volumes = {Volume(kVolA, kDisk0), Volume(kVolB, kDisk1)};
        EXPECT_FALSE(fc.facade.IsVMReferencePointValid(tenant, region, kVm, "backup-1", volumes));
        fc.agent.Fail(c.method, c.route, {Answer::Json(503, R"({"error":"libvirt down"})")});
        EXPECT_FALSE(fc.facade.IsChangeIdValidOnDisk(tenant, region, kVm, kVolA, "backup-1"));
    }
    // A stopped instance also makes the check fail.
    fc.nova.SetServerMember(kVm, "status", R"("SHUTOFF")");
    std::vector<SVolumeInfoLib> volumes = {Volume(kVolA, kDisk0)};
    EXPECT_FALSE(fc.facade.IsVMReferencePointValid(tenant, region, kVm, "backup-1", volumes));
    fc.nova.RemoveServer(kVm);
    EXPECT_FALSE(fc.facade.IsVMReferencePointValid(tenant, region, kVm, "backup-1", volumes));
    EXPECT_FALSE(fc.facade.IsChangeIdValidOnDisk(tenant, region, kVm, kVolA, "backup-1"));
}

TEST_F(Tracking, DeletingAReferencePointRemovesItsBitmapFromEveryDisk) {
    // backup-1 exists only on disk0, so deleting it from disk1 is logged and not treated as a
    // failure.
    Guest({Device(kDisk0, "/dev/disk/by-id/wwn-a", {"backup-0", "backup-1"}),
           Device(kDisk1, "rbd:volumes/volume-b:id=cinder", {"backup-0"})});
    tqtest::LogCapture log;
    // Returns true even though disk1 had no such bitmap.
    EXPECT_TRUE(fc.facade.DeleteVMReferencePoint(tenant, region, "unused", kVm, "backup-1"));
    EXPECT_EQ(fc.agent.BitmapNames(kHost, kDomain, kDisk0), std::vector<std::string>{"backup-0"});
    EXPECT_EQ(fc.agent.BitmapNames(kHost, kDomain, kDisk1), std::vector<std::string>{"backup-0"});
    EXPECT_TRUE(log.Contains("Biitmap [backup-1] not found on volume [vol-b][drive-virtio-disk1]"));

    // The DELETE on disk0 fails once; the call still returns true and goes on to disk1.
    fc.agent.Fail("DELETE", "tqbitmap", {Answer::Json(500, R"({"error":"busy"})")});
    EXPECT_TRUE(fc.facade.DeleteVMReferencePoint(tenant, region, "", kVm, "backup-0"));
    EXPECT_TRUE(log.Contains("Failed to remove bitmap [backup-0] on volume [vol-a][drive-virtio-disk0]"));
    EXPECT_TRUE(fc.agent.BitmapNames(kHost, kDomain, kDisk1).empty());  // the next disk is still done

    // When the qemu devices cannot be read, deletion reports false, unlike a failure on one disk.
    fc.agent.Fail("GET", "tqblock", {Answer::Json(500, R"({"error":"down"})"), Answer::Json(500, "{}")});
    EXPECT_FALSE(fc.facade.DeleteVMReferencePoint(tenant, region, "", kVm, "backup-0"));
}

}  // namespace
