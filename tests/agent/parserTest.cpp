/*
 * Tests TQComputeParser directly on JSON text: node lists, the "return" arrays of block-device and
 * block-job answers, libvirt disk lists and extent lists. ParseObject fills one record type and
 * fails the whole answer, logging an exception line, when an array element is not an object.
 * ParseList and ParseExtentList append to what the caller's vector already holds. Extent parsing
 * is all or nothing: one bad entry, or a start plus length that does not fit in 64 bits, fails the
 * answer and leaves the vector unchanged.
 */
#include <gtest/gtest.h>

#include "agent/tqcomputeParser.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;

// The agent's answer to a block query: the hypervisor's reply under "return".
// The second device is an empty cd-rom drive, the third has "inserted" but no image.
const char* kBlockDevices = R"({"return": [
  {"io-status": "ok", "device": "drive-virtio-disk0", "locked": false, "removable": false, "type": "unknown",
   "qdev": "/machine/peripheral/virtio-disk0/virtio-backend",
   "inserted": {"iops_rd": 0, "detect_zeroes": "off", "ro": false, "drv": "raw", "encrypted": false,
                "backing_file_depth": 0, "file": "/dev/disk/by-id/wwn-0x6001405a1b2c3d4e",
                "image": {"virtual-size": 21474836480, "filename": "/dev/disk/by-id/wwn-0x6001405a1b2c3d4e",
                          "format": "raw", "actual-size": 0, "dirty-flag": false},
                "cache": {"no-flush": false, "direct": true, "writeback": true}},
   "dirty-bitmaps": [
     {"name": "backup-0001", "recording": true, "persistent": false, "busy": false, "status": "active",
      "granularity": 65536, "count": 1310720},
     {"name": "backup-0002", "recording": false, "persistent": false, "busy": false, "status": "disabled",
      "granularity": 131072, "count": 0}]},
  {"io-status": "ok", "device": "drive-ide0-0-0", "locked": true, "removable": true, "tray_open": false,
   "type": "unknown"},
  {"device": "drive-virtio-disk1", "inserted": {"drv": "qcow2", "ro": false}}]})";

// The second job writes "paused", not "pause", which the BlockJobs test uses.
const char* kBlockJobs = R"({"return": [
  {"auto-finalize": true, "io-status": "ok", "device": "drive-virtio-disk0", "auto-dismiss": true, "busy": true,
   "len": 21474836480, "offset": 1073741824, "status": "running", "pause": false, "speed": 0, "ready": false,
   "type": "backup"},
  {"io-status": "ok", "device": "drive-virtio-disk1", "busy": false, "paused": true, "type": "mirror"}]})";

// The middle element is a string, which the disk list parse skips without failing.
const char* kDisks = R"([
  {"disk_type": "network", "protocol": "rbd", "driver_type": "raw", "target_bus": "virtio", "driver_name": "qemu",
   "device": "volumes/volume-6c3a1c5e-2d3b-4f0e-9d5e-0f1e2d3c4b5a", "target_dev": "vda",
   "serial": "6c3a1c5e-2d3b-4f0e-9d5e-0f1e2d3c4b5a"},
  "not a disk",
  {"disk_type": "block", "driver_type": "raw", "target_bus": "virtio", "driver_name": "qemu",
   "device": "/dev/disk/by-id/wwn-0x6001405a1b2c3d4e", "target_dev": "vdb"}])";

TEST(AgentParser, NodeList) {
    TQComputeParser parser;
    STQComputeNodeInfoLib nodes;
    ASSERT_TRUE(parser.ParseObject(
        R"({"tqcomputenodes": [{"name": "compute-0.example.org", "state": "up"}, {"name": "compute-1"}, {}]})", nodes));
    // Names keep their order, and an object without a name yields an empty name.
    EXPECT_EQ(nodes.nodeNames, (std::vector<std::string>{"compute-0.example.org", "compute-1", ""}));

    STQComputeNodeInfoLib empty;
    EXPECT_TRUE(parser.ParseObject(R"({"tqcomputenodes": []})", empty));
    EXPECT_TRUE(empty.nodeNames.empty());

    STQComputeNodeInfoLib none;
    // A missing "tqcomputenodes" key, or a value that is not an array, fails the parse.
    EXPECT_FALSE(parser.ParseObject(R"({"nodes": [{"name": "compute-0"}]})", none));
    EXPECT_FALSE(parser.ParseObject(R"({"tqcomputenodes": {"name": "compute-0"}})", none));
}

TEST(AgentParser, BlockDevicesWithImagesAndBitmaps) {
    TQComputeParser parser;
    SBlockDevicesInfoLib devices;
    ASSERT_TRUE(parser.ParseObject(kBlockDevices, devices));
    // All three devices are kept, the cd-rom drive without media included.
    ASSERT_EQ(devices.devices.size(), 3u);

    const SQemuBlockDeviceInfoLib& disk = devices.devices[0];
    EXPECT_EQ(disk.device, "drive-virtio-disk0");
    EXPECT_EQ(disk.ioStatus, "ok");
    EXPECT_FALSE(disk.locked);
    EXPECT_EQ(disk.image.filename, "/dev/disk/by-id/wwn-0x6001405a1b2c3d4e");
    EXPECT_EQ(disk.image.format, "raw");
    EXPECT_EQ(disk.image.virtualSize, 21474836480u);
    ASSERT_EQ(disk.dirtyBitmaps.size(), 2u);
    EXPECT_EQ(disk.dirtyBitmaps[0].name, "backup-0001");
    EXPECT_EQ(disk.dirtyBitmaps[0].status, "active");
    EXPECT_EQ(disk.dirtyBitmaps[0].granularity, 65536u);
    EXPECT_EQ(disk.dirtyBitmaps[0].count, 1310720u);
    EXPECT_EQ(disk.dirtyBitmaps[1].name, "backup-0002");
    EXPECT_EQ(disk.dirtyBitmaps[1].status, "disabled");
    EXPECT_EQ(disk.dirtyBitmaps[1].granularity, 131072u);
    EXPECT_TRUE(disk.libvirtDevice.device.empty());  // matched later, not from this answer

    // Without "inserted", or with it but without an image, the image stays default.
    const SQemuBlockDeviceInfoLib& cdrom = devices.devices[1];
    EXPECT_EQ(cdrom.device, "drive-ide0-0-0");
    EXPECT_TRUE(cdrom.locked);
    EXPECT_TRUE(cdrom.image.filename.empty());
    EXPECT_EQ(cdrom.image.virtualSize, 0u);
    EXPECT_TRUE(cdrom.dirtyBitmaps.empty());
    EXPECT_EQ(devices.devices[2].ioStatus, "");
    EXPECT_TRUE(devices.devices[2].image.format.empty());
}

TEST(AgentParser, AnswersWithoutReturnHoldNothing) {
    TQComputeParser parser;
    SBlockDevicesInfoLib devices;
    SBlockJobsInfoLib jobs;
    // An answer without "return" parses as success and adds nothing.
    EXPECT_TRUE(parser.ParseObject(R"({"error": {"class": "GenericError"}})", devices));
    EXPECT_TRUE(parser.ParseObject(R"({})", jobs));
    EXPECT_TRUE(devices.devices.empty());
    EXPECT_TRUE(jobs.jobs.empty());
}

// An element that is not an object fails the whole answer, with the parse
// template's exception line.
TEST(AgentParser, NonObjectElementsFailTheAnswer) {
    TQComputeParser parser;
    struct Case {
        const char* text;
        int record;  // 0 nodes, 1 devices, 2 jobs
    } cases[] = {
        {R"({"tqcomputenodes": [{"name": "a"}, "b"]})", 0},
        {R"({"return": [{"device": "drive-virtio-disk0"}, 7]})", 1},
        {R"({"return": [{"device": "d", "dirty-bitmaps": [{"name": "a"}, null]}]})", 1},
        {R"({"return": [true]})", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tqtest::LogCapture log;
        STQComputeNodeInfoLib nodes;
        SBlockDevicesInfoLib devices;
        SBlockJobsInfoLib jobs;
        // Each case is parsed into the record type its row names.
        bool ok = c.record == 0   ? parser.ParseObject(c.text, nodes)
                  : c.record == 1 ? parser.ParseObject(c.text, devices)
                                  : parser.ParseObject(c.text, jobs);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.Contains("Exception parsing json object - "));
    }
}

TEST(AgentParser, BlockJobs) {
    TQComputeParser parser;
    SBlockJobsInfoLib jobs;
    ASSERT_TRUE(parser.ParseObject(kBlockJobs, jobs));
    ASSERT_EQ(jobs.jobs.size(), 2u);
    EXPECT_EQ(jobs.jobs[0].device, "drive-virtio-disk0");
    EXPECT_EQ(jobs.jobs[0].type, "backup");
    EXPECT_EQ(jobs.jobs[0].ioStatus, "ok");
    EXPECT_TRUE(jobs.jobs[0].busy);
    EXPECT_FALSE(jobs.jobs[0].pause);
    EXPECT_TRUE(jobs.jobs[0].reserved1.empty());
    EXPECT_EQ(jobs.jobs[1].type, "mirror");
    EXPECT_FALSE(jobs.jobs[1].busy);
    EXPECT_FALSE(jobs.jobs[1].pause);  // the agent's key is "pause"; "paused" is not read

    SBlockJobsInfoLib paused;
    ASSERT_TRUE(parser.ParseObject(R"({"return": [{"device": "d", "pause": true}]})", paused));
    EXPECT_TRUE(paused.jobs[0].pause);
}

TEST(AgentParser, LibvirtDisks) {
    TQComputeParser parser;
    // Starts with one default entry, so a final size of 3 means two disks were appended and the
    // string element added nothing.
    std::vector<SLibvirtBlockDeviceInfoLib> disks(1);  // appended to
    ASSERT_TRUE(parser.ParseList(kDisks, disks));
    ASSERT_EQ(disks.size(), 3u);
    const SLibvirtBlockDeviceInfoLib& rbd = disks[1];
    EXPECT_EQ(rbd.diskType, "network");
    EXPECT_EQ(rbd.protocol, "rbd");
    EXPECT_EQ(rbd.driverType, "raw");
    EXPECT_EQ(rbd.targetBus, "virtio");
    EXPECT_EQ(rbd.driverName, "qemu");
    EXPECT_EQ(rbd.device, "volumes/volume-6c3a1c5e-2d3b-4f0e-9d5e-0f1e2d3c4b5a");
    EXPECT_EQ(rbd.targetDev, "vda");
    EXPECT_EQ(rbd.serial, "6c3a1c5e-2d3b-4f0e-9d5e-0f1e2d3c4b5a");
    EXPECT_EQ(disks[2].protocol, "");
    EXPECT_EQ(disks[2].serial, "");
    EXPECT_EQ(disks[2].targetDev, "vdb");
}

TEST(AgentParser, ExtentListKeepsEveryExtentInOrder) {
    TQComputeParser parser;
    std::vector<SExtentMapInfoLib> extents{{1, 2}};
    std::string problem;
    // The "depth" key of the third entry is ignored.
    ASSERT_TRUE(parser.ParseExtentList(
        R"([{"start": 0, "length": 65536}, {"start": 18446744073709486080, "length": 0},
            {"start": 1048576, "length": 131072, "depth": 0}])",
        extents, problem));
    ASSERT_EQ(extents.size(), 4u);
    EXPECT_EQ(extents[0].start, 1u);  // what the caller held stays first
    EXPECT_EQ(extents[1].length, 65536u);
    // This start is 2^64 - 65536, and a zero length keeps its end in range.
    EXPECT_EQ(extents[2].start, 18446744073709486080u);
    EXPECT_EQ(extents[2].length, 0u);  // a zero length is kept
    EXPECT_EQ(extents[3].start, 1048576u);
    EXPECT_EQ(extents[3].length, 131072u);

    // An end of 2^64 - 1 still fits; 2^64 does not.
    std::vector<SExtentMapInfoLib> last;
    // 2^64 - 65536 + 65535 = 2^64 - 1, the largest end that fits.
    ASSERT_TRUE(parser.ParseExtentList(R"([{"start": 18446744073709486080, "length": 65535}])", last, problem));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].length, 65535u);
    // With a length of 65536 the end would be 2^64, so the answer fails.
    EXPECT_FALSE(parser.ParseExtentList(R"([{"start": 18446744073709486080, "length": 65536}])", last, problem));
    // The problem text names the entry by its index in the answer.
    EXPECT_EQ(problem, "extent [0]: start plus length overflows 64 bits");

    std::vector<SExtentMapInfoLib> none;
    EXPECT_TRUE(parser.ParseExtentList("[]", none, problem));
    EXPECT_TRUE(none.empty());
}

// A changed extent must never be lost without an error: one bad entry fails
// the answer and nothing of it is appended.
TEST(AgentParser, MalformedExtentsFailTheWholeAnswer) {
    TQComputeParser parser;
    // An object instead of a list, a string or array entry, a missing length or start, a negative,
    // string, fractional or null number, truncated JSON, and two ranges whose ends pass 2^64 - 1.
    const char* cases[] = {
        R"({"extents": [{"start": 0, "length": 1}]})",
        R"([{"start": 0, "length": 65536}, "65536:65536"])",
        R"([{"start": 0, "length": 65536}, [65536, 65536]])",
        R"([{"start": 0, "length": 65536}, {"start": 65536}])",
        R"([{"length": 65536}])",
        R"([{"start": -65536, "length": 65536}])",
        R"([{"start": "65536", "length": 65536}])",
        R"([{"start": 0, "length": 65536.5}])",
        R"([{"start": 0, "length": null}])",
        R"([{"start": 0, "length": 65536},)",
        // The end of the range does not fit in 64 bits.
        R"([{"start": 0, "length": 65536}, {"start": 18446744073709486080, "length": 65536}])",
        R"([{"start": 18446744073709551615, "length": 18446744073709551615}])",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // The extent held beforehand shows that even the good entries before a bad one are not
        // appended.
        std::vector<SExtentMapInfoLib> extents{{7, 8}};
        std::string problem;
        EXPECT_FALSE(parser.ParseExtentList(text, extents, problem));
        EXPECT_FALSE(problem.empty());
        ASSERT_EQ(extents.size(), 1u);
        EXPECT_EQ(extents[0].start, 7u);
    }
}

// Through the generic list parse an extent without numbers still yields a
// record, but its conversion reports the fault.
TEST(AgentParser, ExtentConversionRejectsMissingNumbers) {
    TQComputeParser parser;
    SExtentMapInfoLib extent;
    wmObject obj;
    ASSERT_TRUE(TqJson::Unserialize(R"({"start": 4096, "length": 0})", obj));
    // A zero length converts successfully.
    EXPECT_TRUE(parser.Convert(obj, extent));
    EXPECT_EQ(extent.start, 4096u);
    ASSERT_TRUE(TqJson::Unserialize(R"({"start": 4096})", obj));
    // The same object without a length fails to convert.
    EXPECT_FALSE(parser.Convert(obj, extent));
}

}  // namespace
