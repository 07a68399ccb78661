/*
 * Tests the snapshot and backup paths of the wrapper against a fake cloud. These paths are the
 * block-storage path, which snapshots each disk and makes a volume from each snapshot, and the
 * compute path, which asks the compute service for an image and maps its block-device mappings
 * onto the caller's disks. Removal of a backup by its reference and whole backups started from an
 * instance id are covered too. Each test seeds fake volumes, snapshots, images and servers and may
 * inject refusals or status sequences. It then calls one step and checks the fakes, their recorded
 * requests, the log and the last error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "facade/openstackWrapperImpl.h"
#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

using namespace OpenStackSDKWrapper;

namespace {

// Builds the caller's record of a disk with id, name, size and the zone "nova". The zone matters:
// a case further down clears it and expects volume creation to fail with "Zone can't be empty".
// Entry does not touch the fakes, so a test that uses it alone must register the volume itself.
SVolumeInfoLib Entry(const std::string& id, const std::string& name, uint64_t size = 1) {
    SVolumeInfoLib entry;
    entry.id = id;
    entry.name = name;
    entry.availabilityZone = "nova";
    entry.size = size;
    return entry;
}

// Fixture shared by the block-storage, compute, removal and whole-backup tests. Members are built
// in declaration order, so impl, tenant and region are bound only after fc exists. The members are
// destroyed in reverse order, so fc goes before time.
class Snapshots : public ::testing::Test {
protected:
    // Fake clock that records each sleep with the file that slept and its milliseconds. Tests
    // compare these records as exact sequences. Tests that build their own FacadeCloud per case
    // still read their sleep counts from this object.
    tqtest::FakeTime time;
    tqtest::FacadeCloud fc;
    // Reference into the implementation behind the public facade. It gives the tests the
    // underscore-prefixed steps, the block-storage client and the error state, and it stays valid
    // as long as fc does.
    TQOpenStackSDKWrapper::Impl& impl = fc.Impl();
    // Project and region names of the fake cloud, passed to every call meant to reach it. The
    // project id fc.tenantId is a different string, and one removal case passes it as a name to
    // see it refused.
    const std::string& tenant = fc.tenant;
    const std::string& region = fc.region;

    // A volume of the caller's instance, with its entry in the caller's list.
    SVolumeInfoLib AddDisk(const std::string& id, const std::string& name, uint64_t size = 1) {
        // The fake volume's extra JSON carries the size, so the size the service reports matches
        // the returned entry. The first test checks that new volumes keep it, with 10 and 20.
        fc.cinder.AddVolume(id, name, "available", R"({"size":)" + std::to_string(size) + "}");
        return Entry(id, name, size);
    }
    // Reads one string member of a fake volume's JSON, as the service would report it. A body that
    // does not parse yields an empty string instead of aborting the test.
    std::string VolumeMember(const std::string& id, const std::string& key) {
        wmObject volume;
        if (!TqJson::Unserialize(fc.cinder.VolumeJson(id), volume)) return "";
        return TqJson::GetStringValue(volume, key);
    }
    // Sleeps of the facade itself, not those of the clients' own polls.
    std::vector<unsigned int> FacadeSleeps() const {
        // Keeps only sleeps recorded by "openstackWrapper", so polling waits inside the clients do
        // not shift the expected counts. One expected count is six waits of 10000 ms when an image
        // is never found.
        std::vector<unsigned int> out;
        for (const auto& s : time.Sleeps())
            if (s.file == "openstackWrapper") out.push_back(s.ms);
        return out;
    }
    // Counts requests the given fake server recorded with exactly this method and path. Callers
    // build the path with CinderPath or NovaPath so that it carries the endpoint's prefix.
    std::size_t Requests(tqtest::TestServer& server, const std::string& method, const std::string& path) {
        return server.RequestsTo(method, path).size();
    }
    // Full paths as the fake volume and compute endpoints record them. Image-service paths are
    // compared raw, starting at /v2/images.
    std::string CinderPath(const std::string& path) { return fc.cloud.Path("volume", path); }
    std::string NovaPath(const std::string& path) { return fc.cloud.Path("compute", path); }
    // A compute snapshot of a volume-backed instance with the disks vol-root
    // and vol-extra whose mappings name the root disk only.
    void AddRootOnlySnapshot() {
        // Both disks are in use, as disks of a running instance are. The image's
        // block_device_mapping is a JSON array stored as a JSON string, hence the escaped quotes.
        // It names only snap-root with boot index 0, so vol-extra gets no snapshot from the
        // compute service.
        fc.cinder.AddVolume("vol-root", "root", "in-use");
        fc.cinder.AddVolume("vol-extra", "extra", "in-use");
        fc.cinder.AddSnapshot("snap-root", "snapshot for bk_inst-1", "vol-root");
        AddSnapshotImage(
            "bk_inst-1",
            R"(,"bdm_v2":"True","block_device_mapping":"[{\"snapshot_id\":\"snap-root\",\"boot_index\":0}]")");
    }
    // The image the compute service makes for a snapshot named `name`.
    std::string AddSnapshotImage(const std::string& name, const std::string& extra = "") {
        // The name is pasted into the JSON unescaped, and extra must start with a comma and hold
        // whole JSON members. The image is created active, so the compute path finds it without
        // waiting. The returned id is what tests compare entries and deletions against.
        return fc.glance.AddActiveImage(R"({"name":")" + name + "\"" + extra + "}");
    }
};

// ---- block-storage path ------------------------------------------------------

TEST_F(Snapshots, VolumePathLeavesOneNamedVolumePerDiskMadeFromItsSnapshot) {
    // Passing false as the fifth argument of _CreateInstanceSnapshot selects the block-storage
    // path, so the test expects no compute action request. Each snapshot is named from the
    // reference and the volume id, and each new volume from the reference and the disk name. For
    // example, vol-a named root gives "bk1-vol-a_SNAP" and "bk1-root_VOL".
    std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-a", "root", 10), AddDisk("vol-b", "data", 20)};
    SInstanceInfoLib instance;
    instance.id = "inst-1";
    instance.name = "vm1";
    tqtest::LogCapture log;

    ASSERT_TRUE(impl._CreateInstanceSnapshot(tenant, region, "bk1", false, instance, volumes))
        << fc.facade.GetLastErrorMsg();

    // No entry is appended on this path; each entry is rewritten in place in its order, so index i
    // still lines up with oldIds, names and sizes.
    ASSERT_EQ(volumes.size(), 2u);
    const std::vector<std::string> oldIds = {"vol-a", "vol-b"}, names = {"root", "data"};
    const std::vector<uint64_t> sizes = {10, 20};
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const SVolumeInfoLib& entry = volumes[i];
        // Each converted entry points at its new volume and records the source disk in sourceVolid
        // and the snapshot in backupSnapshotId. The new volume carries that same snapshot id and
        // the original size.
        EXPECT_EQ(entry.sourceVolid, oldIds[i]);
        ASSERT_TRUE(fc.cinder.HasVolume(entry.id)) << entry.id;
        EXPECT_NE(entry.id, oldIds[i]);
        wmObject created;
        ASSERT_TRUE(TqJson::Unserialize(fc.cinder.VolumeJson(entry.id), created));
        EXPECT_EQ(TqJson::GetStringValue(created, "name"), "bk1-" + names[i] + "_VOL");
        EXPECT_EQ(TqJson::GetStringValue(created, "snapshot_id"), entry.backupSnapshotId);
        EXPECT_EQ(TqJson::GetUInt64Value(created, "size"), sizes[i]);
        ASSERT_TRUE(fc.cinder.HasSnapshot(entry.backupSnapshotId));
    }
    // The snapshots carry the reference name and the volume id.
    std::vector<SSnapshotInfoLib> snapshots;
    // Lists snapshots through the implementation's own block-storage client. The names are sorted
    // because the listing order is not part of what is expected.
    ASSERT_TRUE(impl.cinderWrapper->GetSnapshotList(tenant, region, snapshots));
    std::vector<std::string> snapshotNames;
    for (const SSnapshotInfoLib& s : snapshots) snapshotNames.push_back(s.name);
    std::sort(snapshotNames.begin(), snapshotNames.end());
    EXPECT_EQ(snapshotNames, (std::vector<std::string>{"bk1-vol-a_SNAP", "bk1-vol-b_SNAP"}));
    // The success line reports the number of entries in the converted list, here 2.
    EXPECT_TRUE(log.Contains("Successfully created snapshot of instance [vm1][inst-1], snapped list size: 2"));
    // The block-storage path never sends a snapshot action to the compute service for the
    // instance.
    EXPECT_EQ(Requests(fc.cloud.Compute(), "POST", NovaPath("/servers/inst-1/action")), 0u);
}

// Example with reference "bk": a name of 248 characters gives 3 + 248 + 4 = 255 characters and is
// used as it is. A name of 249 characters would give 256, so the volume id is used instead and the
// name becomes "bk-vol-249_VOL". The 400 case checks the fallback far past the limit.
TEST_F(Snapshots, NewVolumeNameFallsBackToTheVolumeIdBeyond255Characters) {
    // "bk-" + name + "_VOL": 7 characters besides the name.
    struct Case {
        std::size_t nameLength;
        bool byName;
    } cases[] = {{10, true}, {248, true}, {249, false}, {400, false}};
    // All cases share one fake cloud. Each uses volume and snapshot ids derived from its length,
    // so earlier cases cannot collide with later ones.
    for (const Case& c : cases) {
        const std::string name(c.nameLength, 'n');
        const std::string id = "vol-" + std::to_string(c.nameLength);
        fc.cinder.AddVolume(id, name);
        fc.cinder.AddSnapshot("snap-" + id, "s", id);
        std::vector<SVolumeInfoLib> volumes = {Entry(id, name)};
        // _CreateVolumeListFromSnapshotList runs alone here, so the entry must already name the
        // snapshot to copy, as the snapshot step would have left it.
        volumes[0].backupSnapshotId = "snap-" + id;
        ASSERT_TRUE(impl._CreateVolumeListFromSnapshotList(tenant, region, "bk", volumes)) << c.nameLength;
        wmObject created;
        ASSERT_TRUE(TqJson::Unserialize(fc.cinder.VolumeJson(volumes[0].id), created));
        const std::string expected = c.byName ? "bk-" + name + "_VOL" : "bk-" + id + "_VOL";
        EXPECT_EQ(TqJson::GetStringValue(created, "name"), expected) << c.nameLength;
        EXPECT_LE(TqJson::GetStringValue(created, "name").size(), c.byName ? 255u : 400u);
    }
}

// FailAfter lets the first two volume creations through and refuses the third with 413. The disk
// named d3 therefore fails after d1 and d2 already have new volumes.
TEST_F(Snapshots, FailedThirdVolumeRemovesWhatTheCallMadeAndKeepsItsMessage) {
    std::vector<SVolumeInfoLib> volumes;
    for (int i = 1; i <= 5; ++i) volumes.push_back(AddDisk("vol-" + std::to_string(i), "d" + std::to_string(i)));
    // The caller's own snapshot and volume, named in its records, stay whatever happens.
    fc.cinder.AddSnapshot("callers-snap", "keep", "vol-1");
    volumes[4].backupSnapshotId = "callers-snap";
    volumes[4].sourceVolid = "vol-1";
    fc.cinder.FailAfter("POST", "/volumes", 2, 413);
    tqtest::LogCapture log;

    // The snapshot step must succeed first, so the later volume failure leaves both snapshots and
    // volumes of this call for the clean-up to remove.
    ASSERT_TRUE(impl._CreateSnapshotListFromVolumeList(tenant, region, "bk", volumes));
    EXPECT_FALSE(impl._CreateVolumeListFromSnapshotList(tenant, region, "bk", volumes));

    // The last error is the refused request's own message, while the log names the failing disk by
    // its name, d3.
    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Injected failure of POST /volumes");
    EXPECT_TRUE(log.Contains("Failed to create volume from snapshot [d3]"));
    // No snapshot and no new volume of this call is left; the caller's are.
    std::vector<std::string> left = fc.cinder.SnapshotIds();
    // Exactly one snapshot survives. Every snapshot this call made is gone, and callers-snap,
    // named by entry 4, is kept.
    EXPECT_EQ(left, (std::vector<std::string>{"callers-snap"}));
    std::vector<std::string> ids = fc.cinder.VolumeIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"vol-1", "vol-2", "vol-3", "vol-4", "vol-5"}));
    // The converted entries keep their new (deleted) id and the old one.
    EXPECT_EQ(volumes[0].sourceVolid, "vol-1");
    EXPECT_NE(volumes[0].id, "vol-1");
    // The entry whose volume creation failed is left unconverted and still names the original
    // disk.
    EXPECT_EQ(volumes[2].id, "vol-3");
    // No DELETE reaches the caller's snapshot or any original volume, though entry 4 names vol-1
    // as its source. Only volumes this call created were removed.
    EXPECT_EQ(Requests(fc.cloud.Volume(), "DELETE", CinderPath("/snapshots/callers-snap")), 0u);
    for (const char* id : {"vol-1", "vol-2", "vol-3", "vol-4", "vol-5"})
        EXPECT_EQ(Requests(fc.cloud.Volume(), "DELETE", CinderPath(std::string("/volumes/") + id)), 0u) << id;
}

// FailAfter passes the first snapshot request and refuses the second with 500. So vol-1 gets a new
// snapshot and vol-2 fails, although its entry already names an earlier snapshot.
TEST_F(Snapshots, FailedSnapshotRemovesOnlyTheSnapshotsOfThisCall) {
    std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-1", "a"), AddDisk("vol-2", "b"), AddDisk("vol-3", "c")};
    // Records brought along from an earlier backup name snapshots of their own.
    fc.cinder.AddSnapshot("earlier-2", "bk-vol-2_SNAP", "vol-2");
    fc.cinder.AddSnapshot("earlier-3", "bk-vol-3_SNAP", "vol-3");
    volumes[1].backupSnapshotId = "earlier-2";
    volumes[2].backupSnapshotId = "earlier-3";
    fc.cinder.FailAfter("POST", "/snapshots", 1, 500);
    tqtest::LogCapture log;

    EXPECT_FALSE(impl._CreateSnapshotListFromVolumeList(tenant, region, "bk", volumes));

    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Injected failure of POST /snapshots");
    // The log line names the volume by id and quotes the refused request's own message.
    EXPECT_TRUE(
        log.Contains("Failed to create snapshot of volume [vol-2], Error: [Injected failure of POST /snapshots]"));
    std::vector<std::string> left = fc.cinder.SnapshotIds();
    std::sort(left.begin(), left.end());
    // Only the earlier backups' snapshots remain: the one new snapshot of vol-1 is removed. The
    // snapshots the entries named on the way in are kept, and no DELETE is sent for them.
    EXPECT_EQ(left, (std::vector<std::string>{"earlier-2", "earlier-3"}));
    EXPECT_EQ(Requests(fc.cloud.Volume(), "DELETE", CinderPath("/snapshots/earlier-2")), 0u);
    EXPECT_EQ(Requests(fc.cloud.Volume(), "DELETE", CinderPath("/snapshots/earlier-3")), 0u);
}

// Snapshots are made first. Then the second volume creation is refused with 413 and every snapshot
// deletion with 503, so the clean-up itself fails after the first failure.
TEST_F(Snapshots, CleanupFailureKeepsTheFirstFailuresMessage) {
    std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-1", "a"), AddDisk("vol-2", "b")};
    ASSERT_TRUE(impl._CreateSnapshotListFromVolumeList(tenant, region, "bk", volumes));
    fc.cinder.FailAfter("POST", "/volumes", 1, 413);
    fc.cinder.Fail("DELETE", "/snapshots/.*", 503);
    tqtest::LogCapture log;

    EXPECT_FALSE(impl._CreateVolumeListFromSnapshotList(tenant, region, "bk", volumes));

    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Injected failure of POST /volumes");
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 413);  // the code goes with the message, not with a clean-up request
    // The clean-up's refused deletion of the first disk's snapshot appears only in the log, not in
    // the returned error.
    EXPECT_TRUE(log.Contains("Failed to delete volume snapshot [" + volumes[0].backupSnapshotId + "], Error: ["));
    EXPECT_FALSE(fc.cinder.HasVolume(volumes[0].id));  // the volume it made is gone all the same
}

// ---- compute path --------------------------------------------------------------

class ComputeSnapshots : public Snapshots {
protected:
    // Registers inst-1 with the fake compute service and fills the caller's instance record. The
    // non-empty imageHref marks an image-backed instance. The flavor's disk of 20 becomes the
    // image entry's provisioned size, as the first compute test checks.
    ComputeSnapshots() {
        fc.nova.AddServer("inst-1", "vm1");
        instance.id = "inst-1";
        instance.name = "vm1";
        instance.imageHref = "http://compute.example/images/img-1";
        instance.flavor.disk = 20;
    }
    // Passed into _CreateInstanceSnapshot by each compute test; the test body sees whatever that
    // call writes into it.
    SInstanceInfoLib instance;
};

// The compute path asks for an image named "<reference>_<instance id>", here "bk_inst-1",
// registered active beforehand. The listed disk is snapshotted and copied as on the block-storage
// path, and the list gains one entry for the image.
TEST_F(ComputeSnapshots, ImageBackedInstanceGetsAnImageEntryAndSnapshotsOfItsVolumes) {
    const std::string imageId = AddSnapshotImage("bk_inst-1");
    std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-a", "data", 5)};

    ASSERT_TRUE(impl._CreateInstanceSnapshot(tenant, region, "bk", true, instance, volumes))
        << fc.facade.GetLastErrorMsg();

    // The image entry is appended after the volume entries, so the disk stays at index 0.
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].sourceVolid, "vol-a");
    EXPECT_TRUE(fc.cinder.HasVolume(volumes[0].id));
    const SVolumeInfoLib& image = volumes[1];
    EXPECT_EQ(image.id, imageId);
    EXPECT_EQ(image.imageRef, imageId);
    EXPECT_EQ(image.name, "bk_inst-1");
    EXPECT_TRUE(image.osDisk);
    // Comes from instance.flavor.disk as set in the fixture constructor, 20.
    EXPECT_EQ(image.provisionedSize, 20u);
    EXPECT_EQ(image.queryTenant, tenant);
    EXPECT_TRUE(fc.glance.Has(imageId));  // kept: it is the backup of the root disk
    // Exactly one snapshot action reaches the compute service, with the image name in its body.
    // The image was already active, so the facade never slept.
    auto actions = fc.cloud.Compute().RequestsTo("POST", NovaPath("/servers/inst-1/action"));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_NE(actions[0].body.find("\"bk_inst-1\""), std::string::npos);
    EXPECT_TRUE(FacadeSleeps().empty());
}

// For a volume-backed instance the compute service's image carries the block-device mappings. Each
// mapping's snapshot is matched to the caller's disk it was taken of; no snapshot is requested
// from the block-storage service.
TEST_F(ComputeSnapshots, VolumeBackedInstanceMapsItsSnapshotsOntoTheCallersVolumes) {
    fc.cinder.AddVolume("vol-root", "root", "in-use");
    fc.cinder.AddVolume("vol-data", "data", "in-use");
    fc.cinder.AddVolume("vol-skipped", "scratch", "in-use");
    fc.cinder.AddSnapshot("snap-root", "snapshot for bk_inst-1", "vol-root");
    fc.cinder.AddSnapshot("snap-data", "snapshot for bk_inst-1", "vol-data");
    fc.cinder.AddSnapshot("snap-skipped", "snapshot for bk_inst-1", "vol-skipped");
    // Four mappings. The root has boot index 0 and deletes on termination, and a blank disk has no
    // snapshot and so nothing to map. The data disk follows, and last comes a snapshot of a disk
    // the caller's list leaves out.
    const std::string mappings =
        R"([{"snapshot_id":"snap-root","source_type":"snapshot","boot_index":0,"delete_on_termination":true},)"
        R"({"snapshot_id":null,"source_type":"blank","boot_index":-1},)"
        R"({"snapshot_id":"snap-data","source_type":"snapshot","boot_index":1,"delete_on_termination":false},)"
        R"({"snapshot_id":"snap-skipped","source_type":"snapshot","boot_index":2}])";
    std::string escaped;
    // Turns every double quote into backslash-quote so that the array can sit as a JSON string
    // value inside the image's JSON.
    for (char c : mappings) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    const std::string imageId =
        AddSnapshotImage("bk_inst-1", R"(,"bdm_v2":"True","block_device_mapping":")" + escaped + "\"");
    // The caller's order is data, then root. Matching goes by volume id, so the entries keep this
    // order and only their fields change.
    std::vector<SVolumeInfoLib> volumes = {Entry("vol-data", "data"), Entry("vol-root", "root")};
    tqtest::LogCapture log;

    ASSERT_TRUE(impl._CreateInstanceSnapshot(tenant, region, "bk", true, instance, volumes))
        << fc.facade.GetLastErrorMsg();

    // The image of a volume-backed instance holds no disk content of its own, so no entry is added
    // for it and it is deleted afterwards.
    ASSERT_EQ(volumes.size(), 2u);  // no image entry
    EXPECT_EQ(volumes[0].sourceVolid, "vol-data");
    EXPECT_EQ(volumes[0].backupSnapshotId, "snap-data");
    EXPECT_FALSE(volumes[0].osDisk);
    // delete_on_termination is copied from each mapping: false for the data disk, true for the
    // root.
    EXPECT_FALSE(volumes[0].deleteOnTermination);
    EXPECT_EQ(volumes[1].sourceVolid, "vol-root");
    EXPECT_EQ(volumes[1].backupSnapshotId, "snap-root");
    EXPECT_TRUE(volumes[1].osDisk);
    EXPECT_TRUE(volumes[1].deleteOnTermination);
    EXPECT_TRUE(log.Contains("Got boot index 0 for volume [root][vol-root], hence marked as OS Disk"));
    // The snapshot of a volume the caller left out is removed, the image too.
    EXPECT_FALSE(fc.cinder.HasSnapshot("snap-skipped"));
    EXPECT_TRUE(log.Contains("Deleted volume snapshot [snap-skipped] as its volume has been filtered"));
    EXPECT_TRUE(fc.cinder.HasSnapshot("snap-root"));
    EXPECT_FALSE(fc.glance.Has(imageId));
    // No snapshot request reaches the block-storage service, and the new root volume is made from
    // the compute service's snap-root.
    EXPECT_EQ(Requests(fc.cloud.Volume(), "POST", CinderPath("/snapshots")), 0u);
    EXPECT_EQ(VolumeMember(volumes[1].id, "snapshot_id"), "snap-root");
}

// snap-bad is registered in status error; one bad mapping snapshot fails the whole call.
TEST_F(ComputeSnapshots, AMappingSnapshotInErrorRemovesEveryMappingSnapshotAndTheImage) {
    fc.cinder.AddVolume("vol-root", "root", "in-use");
    fc.cinder.AddSnapshot("snap-root", "snapshot for bk_inst-1", "vol-root");
    fc.cinder.AddSnapshot("snap-bad", "snapshot for bk_inst-1", "vol-root", "error");
    const std::string imageId = AddSnapshotImage(
        "bk_inst-1", R"(,"bdm_v2":"True","block_device_mapping":"[{\"snapshot_id\":\"snap-root\",\"boot_index\":0},)"
                     R"({\"snapshot_id\":\"snap-bad\",\"boot_index\":1}]")");
    std::vector<SVolumeInfoLib> volumes = {Entry("vol-root", "root")};
    tqtest::LogCapture log;

    EXPECT_FALSE(impl._CreateInstanceSnapshot(tenant, region, "bk", true, instance, volumes));

    // Every mapping snapshot, including the healthy snap-root, and the image are removed, and the
    // caller's disk stays. No volume creation was ever requested, so the bad snapshot stops the
    // call before the volume step.
    EXPECT_FALSE(fc.cinder.HasSnapshot("snap-root"));
    EXPECT_FALSE(fc.cinder.HasSnapshot("snap-bad"));
    EXPECT_FALSE(fc.glance.Has(imageId));
    EXPECT_TRUE(fc.cinder.HasVolume("vol-root"));
    EXPECT_EQ(Requests(fc.cloud.Volume(), "POST", CinderPath("/volumes")), 0u);
}

// The first failure is the refused read of snap-data. The clean-up then meets a refused deletion
// of snap-root and a refused image deletion, and the first failure's message must survive both.
TEST_F(ComputeSnapshots, FailedMappingCleanupKeepsTheFirstFailuresMessage) {
    fc.cinder.AddVolume("vol-root", "root", "in-use");
    fc.cinder.AddSnapshot("snap-root", "snapshot for bk_inst-1", "vol-root");
    fc.cinder.AddSnapshot("snap-data", "snapshot for bk_inst-1", "vol-root");
    AddSnapshotImage("bk_inst-1",
                     R"(,"bdm_v2":"True","block_device_mapping":"[{\"snapshot_id\":\"snap-root\",\"boot_index\":0},)"
                     R"({\"snapshot_id\":\"snap-data\",\"boot_index\":1}]")");
    fc.cinder.Fail("GET", "/snapshots/snap-data", 500, 1);
    fc.cinder.Fail("DELETE", "/snapshots/snap-root", 503);
    fc.glance.Fail("DELETE", "/v2/images/.*", tqtest::FakeGlance::Error(500, "store unreachable"));
    std::vector<SVolumeInfoLib> volumes = {Entry("vol-root", "root")};
    tqtest::LogCapture log;

    EXPECT_FALSE(impl._CreateInstanceSnapshot(tenant, region, "bk", true, instance, volumes));

    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Injected failure of GET /snapshots/snap-data");
    EXPECT_TRUE(log.Contains(
        "Failed to delete volume snapshot [snap-root], Error: [Injected failure of DELETE /snapshots/snap-root]"));
}

// vol-extra has no mapping snapshot, but its entry names last week's snapshot. Copying that would
// back up stale data, so the call must fail and leave last-weeks untouched.
TEST_F(ComputeSnapshots, AVolumeNoMappingNamesFailsInsteadOfCopyingAnOldSnapshot) {
    AddRootOnlySnapshot();
    fc.cinder.AddSnapshot("last-weeks", "bk0-vol-extra_SNAP", "vol-extra");
    std::vector<SVolumeInfoLib> volumes = {Entry("vol-root", "root"), Entry("vol-extra", "extra")};
    volumes[1].backupSnapshotId = "last-weeks";
    tqtest::LogCapture log;

    EXPECT_FALSE(impl._CreateInstanceSnapshot(tenant, region, "bk", true, instance, volumes));

    EXPECT_TRUE(log.Contains("No snapshot of volume [extra][vol-extra]"));
    // Neither a volume from last week's snapshot nor its deletion.
    EXPECT_TRUE(fc.cinder.HasSnapshot("last-weeks"));
    // No volume that still exists was made from last-weeks.
    for (const std::string& id : fc.cinder.VolumeIds()) EXPECT_NE(VolumeMember(id, "snapshot_id"), "last-weeks");
    // What this call made is gone: the new root volume and the mapping's snapshot.
    EXPECT_FALSE(fc.cinder.HasSnapshot("snap-root"));
    std::vector<std::string> ids = fc.cinder.VolumeIds();
    std::sort(ids.begin(), ids.end());
    // Only the two original disks remain, so the root volume this call had already made was
    // deleted by the clean-up.
    EXPECT_EQ(ids, (std::vector<std::string>{"vol-extra", "vol-root"}));
}

// _CreateNovaSnapshot is called directly with no image registered, so the lookup of "bk_inst-1"
// never succeeds. The test expects six image-list lookups, each after a 10000 ms facade sleep.
// After the last lookup the snapshots left under that exact name are cleaned up.
TEST_F(ComputeSnapshots, ImageNeverFoundCostsSixLookupsAndRemovesOnlyItsOwnSnapshots) {
    fc.cinder.AddVolume("vol-root", "root", "in-use");
    fc.cinder.AddSnapshot("ours", "snapshot for bk_inst-1", "vol-root");
    // Another backup whose reference ends the same way, and look-alikes.
    fc.cinder.AddSnapshot("other-backup", "snapshot for xbk_inst-1", "vol-root");
    // These names differ from "snapshot for bk_inst-1" only by a prefix or a suffix, or merely
    // contain the image name. All must survive, since clean-up by name matches the whole name.
    fc.cinder.AddSnapshot("longer-name", "snapshot for bk_inst-12", "vol-root");
    fc.cinder.AddSnapshot("users", "bk_inst-1 before upgrade", "vol-root");
    SImageInfoLib image;
    tqtest::LogCapture log;

    EXPECT_FALSE(impl._CreateNovaSnapshot(tenant, region, "inst-1", "bk", image));

    EXPECT_EQ(FacadeSleeps(), std::vector<unsigned int>(6, 10000));
    EXPECT_EQ(fc.cloud.Image().RequestsTo("GET", "/v2/images").size(), 6u);
    EXPECT_TRUE(log.Contains("Failed to get image id from image name [bk_inst-1] after snapshot of instance [inst-1]"));
    // The compute service's snapshot with the exact name is deleted, and its status at that moment
    // is logged.
    EXPECT_FALSE(fc.cinder.HasSnapshot("ours"));
    EXPECT_TRUE(
        log.Contains("Trying to delete cinder snapshot [snapshot for bk_inst-1][ours] after searching by "
                     "name. Current status: [available]"));
    for (const char* kept : {"other-backup", "longer-name", "users"}) EXPECT_TRUE(fc.cinder.HasSnapshot(kept)) << kept;
}

// The snapshot action is refused with 409. The test expects one image lookup anyway, with no
// sleep, and a deletion attempt for the image of that name, which is also refused.
TEST_F(ComputeSnapshots, RefusedRequestStillLooksOnceAndRemovesTheImageOfThatName) {
    const std::string imageId = AddSnapshotImage("bk_inst-1");
    fc.nova.Fail("POST", "/servers/inst-1/action",
                 tqtest::Answer::Json(409, R"({"conflictingRequest":{"code":409,"message":"Instance is busy"}})"));
    // The image's deletion fails too; the caller still sees why the snapshot failed.
    fc.glance.Fail("DELETE", "/v2/images/.*", tqtest::FakeGlance::Error(500, "store unreachable"));
    SImageInfoLib image;
    tqtest::LogCapture log;

    EXPECT_FALSE(impl._CreateNovaSnapshot(tenant, region, "inst-1", "bk", image));

    EXPECT_EQ(fc.cloud.Image().RequestsTo("GET", "/v2/images").size(), 1u);
    EXPECT_EQ(FacadeSleeps().size(), 0u);
    EXPECT_TRUE(log.Contains("Failed to poll snapshot image [bk_inst-1][" + imageId +
                             "] of instance [inst-1] at nova, hence deleting"));
    EXPECT_EQ(fc.cloud.Image().RequestsTo("DELETE", "/v2/images/" + imageId).size(), 1u);
    EXPECT_TRUE(log.Contains("Failed to delete image [bk_inst-1][" + imageId + "], Error: ["));
    // The last error is the message from the compute service's 409 body, although the later image
    // deletion failed with 500.
    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Instance is busy");
}

// The image stays queued and its reads are refused with 503. The log tags the failed poll as the
// image service's, as opposed to the compute service's in the previous test.
TEST_F(ComputeSnapshots, ImageThatNeverBecomesActiveReportsTheImageServicesFailure) {
    const std::string imageId = fc.glance.AddImage(R"({"name":"bk_inst-1","status":"queued"})");
    fc.glance.Fail("GET", "/v2/images/" + imageId, tqtest::FakeGlance::Error(503, "image store offline"), 1000);
    // A stale message is planted directly in the error state, so the test can tell that the call
    // replaces it with the image service's own message.
    impl.errorState.message = "older failure";
    SImageInfoLib image;
    tqtest::LogCapture log;

    EXPECT_FALSE(impl._CreateNovaSnapshot(tenant, region, "inst-1", "bk", image));

    EXPECT_TRUE(log.Contains("Failed to poll snapshot image [bk_inst-1][" + imageId +
                             "] of instance [inst-1] at glance, hence deleting"));
    EXPECT_NE(fc.facade.GetLastErrorMsg(), "older failure");
    EXPECT_NE(fc.facade.GetLastErrorMsg().find("image store offline"), std::string::npos)
        << fc.facade.GetLastErrorMsg();
    // The queued image is deleted even though it never became active.
    EXPECT_FALSE(fc.glance.Has(imageId));
}

// The image is made and active, then the second volume creation is refused. The clean-up tries to
// delete the image, which is refused, and removes every snapshot.
TEST_F(ComputeSnapshots, LaterFailureRemovesTheImageAndKeepsItsMessage) {
    const std::string imageId = AddSnapshotImage("bk_inst-1");
    std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-a", "a"), AddDisk("vol-b", "b")};
    fc.cinder.FailAfter("POST", "/volumes", 1, 413);
    fc.glance.Fail("DELETE", "/v2/images/.*", tqtest::FakeGlance::Error(500, "store unreachable"));
    tqtest::LogCapture log;

    EXPECT_FALSE(impl._CreateInstanceSnapshot(tenant, region, "bk", true, instance, volumes));

    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Injected failure of POST /volumes");
    // One deletion attempt on the image; the call's message stays that of the volume failure.
    EXPECT_EQ(fc.cloud.Image().RequestsTo("DELETE", "/v2/images/" + imageId).size(), 1u);
    EXPECT_TRUE(log.Contains("Failed to delete image [bk_inst-1][" + imageId + "], Error: "));
    EXPECT_TRUE(fc.cinder.SnapshotIds().empty());
}

// _CleanupSnapshotsByName reads each snapshot of the exact name until it leaves creating, then
// deletes it. The statuses are served one per read, and the last one repeats, as the 16 creating
// reads of "stuck" show.
TEST_F(Snapshots, SnapshotFoundByNameIsReadUntilSettledThenDeleted) {
    fc.cinder.AddVolume("vol-root", "root", "in-use");
    fc.cinder.AddSnapshot("settling", "snapshot for bk_inst-1", "vol-root", "creating");
    fc.cinder.SetSnapshotStatuses("settling", {"creating", "creating", "available"});
    fc.cinder.AddSnapshot("stuck", "snapshot for bk_inst-1", "vol-root", "creating");
    fc.cinder.SetSnapshotStatuses("stuck", {"creating"});
    tqtest::LogCapture log;

    // Returns true although one snapshot never settled; that snapshot's deletion is tried at its
    // current status once the reads run out.
    EXPECT_TRUE(impl._CleanupSnapshotsByName(tenant, region, "bk_inst-1"));

    EXPECT_FALSE(fc.cinder.HasSnapshot("settling"));
    EXPECT_TRUE(
        log.Contains("Trying to delete cinder snapshot [snapshot for bk_inst-1][stuck] after searching by "
                     "name. Current status: [creating]"));
    // 3 reads of the one, 16 of the other, each after 2 s.
    EXPECT_EQ(FacadeSleeps(), std::vector<unsigned int>(19, 2000));
}

// ---- removal by name -------------------------------------------------------------

// Ids as the services make them.
const std::string kVolA = "0a0a0a0a-0000-4000-8000-00000000000a";
const std::string kVolB = "0b0b0b0b-0000-4000-8000-00000000000b";
const std::string kVolC = "0c0c0c0c-0000-4000-8000-00000000000c";
// Instance ids used in image names "<reference>_<instance id>"; the second gives another
// instance's image under the same reference.
const std::string kInst = "1c1c1c1c-0000-4000-8000-00000000001c";
const std::string kInst2 = "2c2c2c2c-0000-4000-8000-00000000002c";

// An image as the compute service makes it for an instance snapshot.
std::string SnapshotImage(const std::string& name, const std::string& extra = "") {
    // JSON of an image with disk and container formats, as the compute service's snapshot of an
    // image-backed instance has. The volume-backed kind lacks them, as a later test checks. extra
    // must start with a comma.
    return R"({"name":")" + name + R"(","disk_format":"qcow2","container_format":"bare")" + extra + "}";
}

// Sets up one backup "bk" of every kind, plus look-alikes that share its prefix or contain it,
// then removes "bk". A kept snapshot either belongs to another reference or does not follow the
// backup's naming. A volume goes only when made from a removed snapshot.
TEST_F(Snapshots, DeleteByNameTakesOnlyWhatABackupOfThatNameMade) {
    // Images are this project's unless they name another owner.
    fc.glance.SetOwner(fc.tenantId);
    // Backup "bk": block-storage snapshots and the volumes made from them,
    // the compute path's snapshot with its volume, and its image.
    fc.cinder.AddSnapshot("snap-src", "bk-" + kVolA + "_SNAP", kVolA);
    // new-a is named from the disk "data", not from an id; only its snapshot_id ties it to the
    // backup.
    fc.cinder.AddVolume("new-a", "bk-data_VOL", "available", R"({"snapshot_id":"snap-src"})");
    // snap-orphan has no volume made from it and must go all the same.
    fc.cinder.AddSnapshot("snap-orphan", "bk-" + kVolB + "_SNAP", kVolB);
    fc.cinder.AddSnapshot("snap-compute", "snapshot for bk_" + kInst, kVolB);
    fc.cinder.AddVolume("new-root", "bk-root_VOL", "available", R"({"snapshot_id":"snap-compute"})");
    // A disk without a name: its volume's name is the reference's frame alone.
    fc.cinder.AddSnapshot("snap-unnamed", "bk-" + kVolC + "_SNAP", kVolC);
    // An empty disk name leaves "bk-_VOL"; that volume still goes, through its snapshot.
    fc.cinder.AddVolume("new-unnamed", "bk-_VOL", "available", R"({"snapshot_id":"snap-unnamed"})");
    // The image named exactly as the reference and the compute-path image "bk_<kInst>" must both
    // go.
    const std::string image = fc.glance.AddActiveImage(R"({"name":"bk"})");
    const std::string computeImage = fc.glance.AddActiveImage(SnapshotImage("bk_" + kInst));
    // Backups whose references begin with "bk", and names that merely hold it.
    fc.cinder.AddSnapshot("other-src", "bk-2b-" + kVolA + "_SNAP", kVolA);
    // Reference "bk-2b" produces names that also begin with "bk-"; its snapshot and the volume
    // made from it stay.
    fc.cinder.AddVolume("other-backup", "bk-2b-data_VOL", "available", R"({"snapshot_id":"other-src"})");
    fc.cinder.AddSnapshot("other-compute", "snapshot for bk_c_" + kInst, kVolB);
    // other-root shares the name bk-root_VOL with a backup volume but was made from another
    // backup's snapshot, so it stays. Names alone never tie a volume to the backup.
    fc.cinder.AddVolume("other-root", "bk-root_VOL", "available", R"({"snapshot_id":"other-compute"})");
    fc.cinder.AddVolume("user-vol", "my-bk-data", "available");
    // notes has a backup-like volume name but no snapshot, and stays.
    fc.cinder.AddVolume("notes", "bk-notes_VOL", "available");
    fc.cinder.AddSnapshot("user-snap", "before bk-" + kVolA + "_SNAP upgrade", kVolA);
    // not-an-id follows the "bk-..._SNAP" form with a middle that is not an id. It stays, and so
    // does from-users, made from it.
    fc.cinder.AddSnapshot("not-an-id", "bk-vol-a_SNAP", kVolA);
    fc.cinder.AddVolume("from-users", "bk-copy_VOL", "available", R"({"snapshot_id":"not-an-id"})");
    fc.cinder.AddSnapshot("prefixed", "xbk-" + kVolA + "_SNAP", kVolA);
    // Compute images of other references ("bk_c", "bk_2") and one with a suffix after the instance
    // id must all stay.
    const std::vector<std::string> otherImages = {fc.glance.AddActiveImage(SnapshotImage("bk_c_" + kInst)),
                                                  fc.glance.AddActiveImage(SnapshotImage("bk_2_" + kInst)),
                                                  fc.glance.AddActiveImage(SnapshotImage("bk_" + kInst + "_old"))};
    tqtest::LogCapture log;

    EXPECT_TRUE(fc.facade.DeleteSnapshotsByName(tenant, region, "bk"));

    for (const char* gone : {"new-a", "new-root", "new-unnamed"}) EXPECT_FALSE(fc.cinder.HasVolume(gone)) << gone;
    for (const char* gone : {"snap-src", "snap-orphan", "snap-compute", "snap-unnamed"})
        EXPECT_FALSE(fc.cinder.HasSnapshot(gone)) << gone;
    for (const char* kept : {"other-backup", "other-root", "user-vol", "notes", "from-users"})
        EXPECT_TRUE(fc.cinder.HasVolume(kept)) << kept;
    for (const char* kept : {"other-src", "other-compute", "user-snap", "not-an-id", "prefixed"})
        EXPECT_TRUE(fc.cinder.HasSnapshot(kept)) << kept;
    EXPECT_FALSE(fc.glance.Has(image));
    EXPECT_FALSE(fc.glance.Has(computeImage));
    for (const std::string& kept : otherImages) EXPECT_TRUE(fc.glance.Has(kept)) << fc.glance.ImageJson(kept);
    EXPECT_TRUE(log.Contains("Deleting snapshots and volumes with name prefix [bk]"));
    // The three volumes are new-a, new-root and new-unnamed; the four snapshots are snap-src,
    // snap-orphan, snap-compute and snap-unnamed.
    EXPECT_TRUE(log.Contains("Found 3 volumes with name prefix [bk]"));
    EXPECT_TRUE(log.Contains("Found 4 snapshots with name prefix [bk]"));
}

// A removal goes on after a failure and says what it left and why, with
// the code of the service that refused (0 when none did), and a later one
// takes the rest. Only its snapshot ties a backup volume to the reference:
// a volume that stays keeps it.
TEST_F(Snapshots, DeleteByNameGoesOnAfterAFailureAndALaterOneTakesTheRest) {
    using Cloud = tqtest::FacadeCloud;
    // The first backup snapshot's name, reused in the expected messages.
    const std::string snapA = "bk-" + kVolA + "_SNAP";
    // Each case hinders the first removal one way. It then checks the message's start and end, the
    // error code and exactly which of the five objects survive. Finally a second, unhindered
    // removal must succeed and take the rest.
    struct Case {
        const char* what;
        std::function<void(Cloud&)> hinder;  // the first removal only
        std::vector<std::string> left;       // "image": the backup's image
        std::string reason;                  // the start of the message
        std::string cause;                   // its end
        // Code of the refusing service, or 0 where the facade stopped on its own, as for a volume
        // whose status is in-use.
        int code;
    } cases[] = {
        {"a volume still in use",
         [](Cloud& c) {
             // The first status read says in-use and later reads say available, so only the first
             // removal is blocked.
             c.cinder.SetVolumeStatuses("new-b", {"in-use", "available"});
         },
         {"new-b", "snap-b"},
         "Failed to delete volume [bk-b_VOL][new-b] of backup [bk]; its snapshot [snap-b] is kept",
         ": Current status of volume [bk-b_VOL][new-b] is [in-use], hence can't delete it",
         0},
        {"both volumes still in use: the first is named",
         [](Cloud& c) {
             // Both volumes are blocked, yet the message names only the first one met, new-a.
             for (const char* id : {"new-a", "new-b"}) c.cinder.SetVolumeStatuses(id, {"in-use", "available"});
         },
         {"new-a", "snap-a", "new-b", "snap-b"},
         "Failed to delete volume [bk-a_VOL][new-a] of backup [bk]; its snapshot [snap-a] is kept",
         ": Current status of volume [bk-a_VOL][new-a] is [in-use], hence can't delete it",
         0},
        {"volume list refused",
         [](Cloud& c) { c.cinder.Fail("GET", "/volumes/detail", 500, 1); },
         {"new-a", "snap-a", "new-b", "snap-b"},
         "Failed to list the volumes of backup [bk]; its snapshots are kept",
         ": Injected failure of GET /volumes/detail",
         500},
        {"snapshot list refused",
         [](Cloud& c) { c.cinder.Fail("GET", "/snapshots(/detail)?", 500, 1); },
         {"new-a", "snap-a", "new-b", "snap-b"},
         "Failed to list the snapshots of backup [bk]; its volumes and snapshots are kept",
         ": Injected failure of GET /snapshots",
         500},
        {"a snapshot's deletion refused",
         [](Cloud& c) { c.cinder.Fail("DELETE", "/snapshots/snap-a", 500, 1); },
         {"snap-a"},
         "Failed to delete snapshot [" + snapA + "][snap-a] of backup [bk]",
         ": Injected failure of DELETE /snapshots/snap-a",
         500},
        {"image list refused",
         [](Cloud& c) { c.glance.Fail("GET", "/v2/images(\\?.*)?", tqtest::FakeGlance::Error(503, "busy")); },
         {"image"},
         "Failed to list the images of backup [bk]; they are kept",
         ": busy",
         503},
        {"an image's deletion refused",
         [](Cloud& c) { c.glance.Fail("DELETE", "/v2/images/.*", tqtest::FakeGlance::Error(500, "store offline")); },
         {"image"},
         "Failed to delete image [bk_" + kInst + "][",
         "] of backup [bk]: store offline",
         500},
    };
    // Each case builds its own cloud, so leftovers of one case cannot feed the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cloud cloud;
        cloud.glance.SetOwner(cloud.tenantId);
        cloud.cinder.AddSnapshot("snap-a", snapA, kVolA);
        cloud.cinder.AddVolume("new-a", "bk-a_VOL", "available", R"({"snapshot_id":"snap-a"})");
        cloud.cinder.AddSnapshot("snap-b", "bk-" + kVolB + "_SNAP", kVolB);
        cloud.cinder.AddVolume("new-b", "bk-b_VOL", "available", R"({"snapshot_id":"snap-b"})");
        const std::string image = cloud.glance.AddActiveImage(SnapshotImage("bk_" + kInst));
        // The string "image" stands for the backup's one image; every other id is looked up as a
        // volume or a snapshot.
        auto exists = [&](const std::string& id) {
            if (id == "image") return cloud.glance.Has(image);
            return cloud.cinder.HasVolume(id) || cloud.cinder.HasSnapshot(id);
        };
        const std::vector<std::string> all = {"new-a", "snap-a", "new-b", "snap-b", "image"};
        c.hinder(cloud);

        EXPECT_FALSE(cloud.facade.DeleteSnapshotsByName(cloud.tenant, cloud.region, "bk"));

        const std::string message = cloud.facade.GetLastErrorMsg();
        // compare(0, n, reason) is 0 when the message begins with reason. The end is checked the
        // same way through substr, once the length check guarantees the message is long enough.
        EXPECT_EQ(message.compare(0, c.reason.size(), c.reason), 0) << message;
        ASSERT_GE(message.size(), c.cause.size());
        EXPECT_EQ(message.substr(message.size() - c.cause.size()), c.cause) << message;
        EXPECT_EQ(cloud.facade.GetLastErrorCode(), c.code);
        for (const std::string& id : all) {
            const bool left = std::find(c.left.begin(), c.left.end(), id) != c.left.end();
            EXPECT_EQ(exists(id), left) << id;
        }

        // A second removal with nothing hindered must succeed and leave none of the five.
        EXPECT_TRUE(cloud.facade.DeleteSnapshotsByName(cloud.tenant, cloud.region, "bk"))
            << cloud.facade.GetLastErrorMsg();
        for (const std::string& id : all) EXPECT_FALSE(exists(id)) << id;
    }
}

TEST_F(Snapshots, DeleteByNameFindsTheImagesThatTheDefaultListingHides) {
    // A reference holding the marker of the library's own backup snapshots:
    // the image list leaves such images out unless asked for them.
    const std::string reference = "nightly_KV_BACKUP_7";
    // Both images get the test project as owner. Both hold the backup marker and carry image_type
    // snapshot.
    fc.glance.SetOwner(fc.tenantId);
    const std::string hidden =
        fc.glance.AddActiveImage(SnapshotImage(reference + "_" + kInst, R"(,"image_type":"snapshot")"));
    const std::string another =
        fc.glance.AddActiveImage(SnapshotImage(reference + "_" + kInst2, R"(,"image_type":"snapshot")"));
    // More images than one page holds.
    fc.glance.SetDefaultLimit(1);

    // With a page limit of 1 the two images span two pages, so the removal must page through the
    // list and include such images to find both.
    EXPECT_TRUE(fc.facade.DeleteSnapshotsByName(tenant, region, reference));

    EXPECT_FALSE(fc.glance.Has(hidden));
    EXPECT_FALSE(fc.glance.Has(another));
}

// An administrator's image list holds every project's images, as the real
// image service gives it: another project's backup of the same reference
// is that project's.
TEST_F(Snapshots, DeleteByNameLeavesTheImagesOfOtherProjects) {
    // Images registered from here on belong to another project. The removal returns true with
    // nothing of its own to take and must not even send a DELETE for them.
    fc.glance.SetOwner("0e0e0e0e0e0e4e0e8e0e0e0e0e0e0e0e");
    const std::string theirs[] = {fc.glance.AddActiveImage(SnapshotImage("bk_" + kInst)),
                                  fc.glance.AddActiveImage(SnapshotImage("bk"))};

    EXPECT_TRUE(fc.facade.DeleteSnapshotsByName(tenant, region, "bk"));

    for (const std::string& kept : theirs) EXPECT_TRUE(fc.glance.Has(kept)) << fc.glance.ImageJson(kept);
    EXPECT_TRUE(fc.cloud.Image().RequestsTo("DELETE", "/v2/images/" + theirs[0]).empty());
}

// The image named as the reference is this project's whatever the lookup by
// that name answers: a refusal, or another project's image of the name;
// where the whole list is refused, the lookup finds the project's own.
TEST_F(Snapshots, DeleteByNameTakesTheImageNamedAsTheReferenceWhateverTheLookupAnswers) {
    const std::string theirOwner = "0e0e0e0e0e0e4e0e8e0e0e0e0e0e0e0e";
    struct Case {
        const char* what;
        bool refused;        // the lookup by name
        bool theirsIsNewer;  // and comes first in the lookup's answer
        bool listRefused;    // the list of every image
    } cases[] = {{"lookup refused", true, false, false},
                 {"another project's image found first", false, true, false},
                 {"the list refused, another project's image found first", false, true, true}};
    // Each case builds a fresh cloud with our image named "bk". It may add a newer image of that
    // name owned by another project and a refusal of the lookup by name or of the whole list, five
    // times each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::FacadeCloud cloud;
        cloud.glance.SetOwner(cloud.tenantId);
        const std::string ours = cloud.glance.AddActiveImage(SnapshotImage("bk"));
        std::string theirs;
        if (c.theirsIsNewer) {
            cloud.glance.SetOwner(theirOwner);
            theirs = cloud.glance.AddActiveImage(SnapshotImage("bk"));
        }
        // The pattern matches an image list request whose query parameters include name=bk.
        if (c.refused)
            cloud.glance.Fail("GET", "/v2/images\\?(.*&)?name=bk(&.*)?", tqtest::FakeGlance::Error(503, "busy"), 5);
        if (c.listRefused) cloud.glance.Fail("GET", "/v2/images", tqtest::FakeGlance::Error(503, "busy"), 5);

        // The call fails only when the whole list is refused; a refused lookup by name alone still
        // ends in success. In all three cases our image goes and theirs stays.
        EXPECT_EQ(cloud.facade.DeleteSnapshotsByName(cloud.tenant, cloud.region, "bk"), !c.listRefused)
            << cloud.facade.GetLastErrorMsg();

        EXPECT_FALSE(cloud.glance.Has(ours));
        if (!theirs.empty()) {
            EXPECT_TRUE(cloud.glance.Has(theirs));
        }
    }
}

// Of the images named as the reference itself, the removal takes at most
// one, the one a lookup by that name finds; and a reference that ends as
// another's image name ("daily_<instance id>") takes nothing of that other
// backup, whose image bears exactly that name.
TEST_F(Snapshots, DeleteByNameTakesOneImageOfItsNameAndNothingOfAnotherBackup) {
    // Two images named exactly "weekly"; only the newer one, which the lookup by name finds, is to
    // be removed.
    fc.glance.SetOwner(fc.tenantId);
    const std::string olderWeekly = fc.glance.AddActiveImage(SnapshotImage("weekly"));
    const std::string newerWeekly = fc.glance.AddActiveImage(SnapshotImage("weekly"));

    EXPECT_TRUE(fc.facade.DeleteSnapshotsByName(tenant, region, "weekly")) << fc.facade.GetLastErrorMsg();

    EXPECT_FALSE(fc.glance.Has(newerWeekly));
    EXPECT_TRUE(fc.glance.Has(olderWeekly));

    // Two backups of one image-backed instance side by side.
    fc.nova.AddServer(kInst, "vm1");
    // tenant_id ties the server to the test project, so the whole-backup calls below find the
    // instance by id.
    fc.nova.SetServerMember(kInst, "tenant_id", "\"" + fc.tenantId + "\"");
    fc.cinder.AddVolume(kVolA, "data");
    // The longer reference "daily_<kInst>" equals the compute image name of the "daily" backup,
    // the case the removal must tell apart.
    const std::string daily = "daily", longer = "daily_" + kInst;
    std::map<std::string, std::vector<std::string>> made;  // ids of volumes, snapshots and images, by backup
    for (const std::string& reference : {daily, longer}) {
        // Each backup's compute image "<reference>_<kInst>" gets formats, as an image-backed
        // instance's snapshot has.
        AddSnapshotImage(reference + "_" + kInst, R"(,"disk_format":"qcow2","container_format":"bare")");
        std::vector<SVolumeInfoLib> volumes = {Entry(kVolA, "data")};
        ASSERT_TRUE(fc.facade.CreateInstanceSnapshot(tenant, region, "", kInst, reference, true, false, volumes))
            << reference << ": " << fc.facade.GetLastErrorMsg();
        ASSERT_EQ(volumes.size(), 2u);
        // Records the new volume, the snapshot it was made from and the id of the image entry
        // appended after the disk.
        made[reference] = {volumes[0].id, volumes[0].backupSnapshotId, volumes[1].imageRef};
    }
    auto exists = [&](const std::string& id) {
        return fc.cinder.HasVolume(id) || fc.cinder.HasSnapshot(id) || fc.glance.Has(id);
    };

    // Removing the longer reference takes its own three objects and none of daily's, not even
    // daily's image named exactly as that reference.
    EXPECT_TRUE(fc.facade.DeleteSnapshotsByName(tenant, region, longer)) << fc.facade.GetLastErrorMsg();
    for (const std::string& id : made[longer]) EXPECT_FALSE(exists(id)) << id;
    for (const std::string& id : made[daily]) EXPECT_TRUE(exists(id)) << id;

    // Then daily goes as well, while the older weekly image stays throughout.
    EXPECT_TRUE(fc.facade.DeleteSnapshotsByName(tenant, region, daily)) << fc.facade.GetLastErrorMsg();
    for (const std::string& id : made[daily]) EXPECT_FALSE(exists(id)) << id;
    EXPECT_TRUE(fc.glance.Has(olderWeekly));
}

// A backup snapshot that the host made a volume of its own from (a restored
// disk) goes with its backup wherever the service lets it go. A back-end
// that keeps such a snapshot for its clone makes the removal say so at
// once, naming the snapshot and the volume; the volume is the host's.
TEST_F(Snapshots, DeleteByNameTakesASnapshotTheHostMadeAVolumeFromOrNamesTheVolumeThatHoldsIt) {
    const std::string snapA = "bk-" + kVolA + "_SNAP";
    // Runs once with clones that are independent copies and once with clones that keep their
    // source snapshot.
    for (bool clones : {false, true}) {
        SCOPED_TRACE(clones ? "clones hold their snapshot" : "volumes are copies");
        tqtest::FacadeCloud cloud;
        cloud.cinder.SetClonesHoldSnapshots(clones);
        cloud.cinder.AddSnapshot("snap-a", snapA, kVolA);
        cloud.cinder.AddVolume("new-a", "bk-a_VOL", "available", R"({"snapshot_id":"snap-a"})");
        SVolumeInfoLib restored;
        // The host's own restore makes "restored" from the backup's snapshot, outside the backup's
        // naming.
        ASSERT_TRUE(cloud.facade.CreateVolumeFromSnapshot(cloud.tenant, cloud.region, "nova", 1, "snap-a", "restored",
                                                          restored))
            << cloud.facade.GetLastErrorMsg();
        // Sleep count before the removal, read from the fixture's fake time, which also records
        // this case's cloud.
        const std::size_t sleeps = time.SleepCount();

        const bool removed = cloud.facade.DeleteSnapshotsByName(cloud.tenant, cloud.region, "bk");

        EXPECT_FALSE(cloud.cinder.HasVolume("new-a"));
        EXPECT_TRUE(cloud.cinder.HasVolume(restored.id));
        // new-a always goes and restored always stays. Where clones hold their snapshot the
        // removal returns false and snap-a remains; otherwise snap-a goes and the call succeeds.
        EXPECT_EQ(removed, !clones) << cloud.facade.GetLastErrorMsg();
        EXPECT_EQ(cloud.cinder.HasSnapshot("snap-a"), clones);
        if (clones) {
            EXPECT_EQ(cloud.facade.GetLastErrorMsg(),
                      "Failed to delete snapshot [" + snapA +
                          "][snap-a] of backup [bk], from which volume [restored][" + restored.id +
                          "] was made: Snapshot [" + snapA +
                          "][snap-a] is available again after its deletion: the service keeps it, as it keeps a "
                          "snapshot that a volume made from it depends on");
            // Code 0 means no service refused; the failure is reported from the snapshot being
            // available again after its deletion.
            EXPECT_EQ(cloud.facade.GetLastErrorCode(), 0);
            // Its deletion on its own says the same.
            EXPECT_FALSE(cloud.facade.DeleteSnapshot(cloud.tenant, cloud.region, "snap-a"));
            EXPECT_EQ(cloud.facade.GetLastErrorMsg(),
                      "Snapshot [" + snapA +
                          "][snap-a] is available again after its deletion: the service keeps it, as it keeps a "
                          "snapshot that a volume made from it depends on");
        }
        // Two volume reads and two snapshot reads (of each attempt), each after a pause.
        EXPECT_LE(time.SleepCount() - sleeps, 6u);
    }
}

// A removal that cannot reach the backup says why, in the words of the step
// that failed: a region without block storage, a project id where a name is
// expected, a token the identity service refuses.
TEST_F(Snapshots, DeleteByNameSaysWhyItReachedNothing) {
    using Cloud = tqtest::FacadeCloud;
    // project and where are passed as the project name and the region of the removal.
    struct Case {
        const char* what;
        std::function<void(Cloud&)> hinder;
        std::string project, where;
        std::string message;
        int code;
    } cases[] = {
        {"a region without block storage", [](Cloud&) {}, tenant, "Nowhere",
         "Failed to list the snapshots of backup [bk]; its volumes and snapshots are kept: No volume endpoint for "
         "project [demo] in region [Nowhere]; it has one in region [RegionOne]",
         0},
        {"a project id given as a name", [](Cloud&) {}, fc.tenantId, region,
         "Nothing of backup [bk] is removed: Project [" + fc.tenantId +
             "] not found for user [admin]: that is the id of project [demo], where a project name is expected",
         0},
        {"a refused token",
         [](Cloud& c) {
             // The fake volume service now checks each token with the identity service. Every
             // token is revoked and the next 100 token requests get 401, so the facade cannot get
             // a new one.
             c.cinder.RequireToken([&c](const std::string& token) { return c.cloud.Identity().IsValidToken(token); });
             c.cloud.Identity().RevokeAllTokens();
             c.cloud.Identity().FailNextTokenRequests(100, 401);
         },
         tenant, region, "Nothing of backup [bk] is removed: The request you have made requires authentication.", 401},
    };
    // A fresh cloud per case, each holding one backup snapshot that must survive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cloud cloud;
        cloud.cinder.AddSnapshot("snap-a", "bk-" + kVolA + "_SNAP", kVolA);
        c.hinder(cloud);

        EXPECT_FALSE(cloud.facade.DeleteSnapshotsByName(c.project, c.where, "bk"));

        EXPECT_EQ(cloud.facade.GetLastErrorMsg(), c.message);
        // Only the refused token carries a service's code, 401; the other two reasons give 0.
        EXPECT_EQ(cloud.facade.GetLastErrorCode(), c.code);
        EXPECT_TRUE(cloud.cinder.HasSnapshot("snap-a"));
    }
}

// User objects whose snapshot name ends in "_SNAP" after a hyphen; a blank reference must never
// reach them.
TEST_F(Snapshots, DeleteByABlankNameIsRefused) {
    fc.cinder.AddVolume("user-vol", "data", "available");
    fc.cinder.AddSnapshot("user-snap", "-x_SNAP", "user-vol");

    // Whitespace-only references count as blank too, so spaces and a tab are refused like the
    // empty string.
    for (const std::string blank : {"", " ", " \t "}) {
        EXPECT_FALSE(fc.facade.DeleteSnapshotsByName(tenant, region, blank)) << "[" << blank << "]";
        EXPECT_NE(fc.facade.GetLastErrorMsg().find("Name prefix can't be empty"), std::string::npos);
    }

    EXPECT_TRUE(fc.cinder.HasVolume("user-vol"));
    EXPECT_TRUE(fc.cinder.HasSnapshot("user-snap"));
    // Refused before any request: no volume list is fetched and the image service sees nothing at
    // all.
    EXPECT_EQ(Requests(fc.cloud.Volume(), "GET", CinderPath("/volumes/detail")), 0u);
    EXPECT_TRUE(fc.cloud.Image().Requests().empty());
}

// The requests of a removal name its project: without one that is known,
// nothing is removed, and the call says so.
TEST_F(Snapshots, DeleteByNameWithoutAKnownProjectFailsAndKeepsTheBackup) {
    fc.glance.SetOwner(fc.tenantId);
    fc.cinder.AddSnapshot("snap-src", "bk-" + kVolA + "_SNAP", kVolA);
    fc.cinder.AddVolume("new-a", "bk-data_VOL", "available", R"({"snapshot_id":"snap-src"})");
    const std::string image = fc.glance.AddActiveImage(SnapshotImage("bk_" + kInst));

    // An empty project and an unknown project name both fail before anything is removed. The
    // reason follows the common prefix "Nothing of backup [bk] is removed: ", and the code is 0.
    const std::pair<std::string, std::string> cases[] = {
        {"", "No project was named"}, {"no-such-project", "Project [no-such-project] not found for user [admin]"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(fc.facade.DeleteSnapshotsByName(c.first, region, "bk")) << "[" << c.first << "]";
        EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Nothing of backup [bk] is removed: " + c.second);
        EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
    }

    EXPECT_TRUE(fc.cinder.HasVolume("new-a"));
    EXPECT_TRUE(fc.cinder.HasSnapshot("snap-src"));
    EXPECT_TRUE(fc.glance.Has(image));
}

// ---- the whole backup, instance found by its id alone ---------------------------------

class InstanceBackups : public Snapshots {
protected:
    // An instance of the test project in the given state; a volume-backed one has no image.
    void AddInstance(const std::string& vmState, bool volumeBacked) {
        // Always registers inst-1, so a loop that calls this repeatedly must remove the server
        // between rounds.
        fc.nova.AddServer("inst-1", "vm1");
        // tenant_id ties the server to the test project, which lets the whole-backup call find it
        // by id even with empty project and region.
        fc.nova.SetServerMember("inst-1", "tenant_id", "\"" + fc.tenantId + "\"");
        fc.nova.SetServerMember("inst-1", "OS-EXT-STS:vm_state", "\"" + vmState + "\"");
        // An empty image member marks a volume-backed instance.
        if (volumeBacked) fc.nova.SetServerMember("inst-1", "image", "\"\"");
    }
    // Snapshot actions that reached the compute service for inst-1.
    std::size_t SnapshotRequests() { return Requests(fc.cloud.Compute(), "POST", NovaPath("/servers/inst-1/action")); }
};

// The sixth argument asks for the compute path, yet a volume-backed instance that is paused or
// SUSPENDED takes the block-storage path. The upper-case state shows the state check ignores case.
TEST_F(InstanceBackups, PausedOrSuspendedVolumeBackedInstanceTakesTheVolumePath) {
    for (const char* state : {"paused", "SUSPENDED"}) {
        // Clears recorded requests so each state's count of snapshot actions starts at zero.
        fc.cloud.Compute().ClearRequests();
        AddInstance(state, true);
        std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-root-" + std::string(state), "root")};
        tqtest::LogCapture log;

        ASSERT_TRUE(fc.facade.CreateInstanceSnapshot(tenant, region, "", "inst-1", "bk", true, false, volumes))
            << state << ": " << fc.facade.GetLastErrorMsg();

        EXPECT_EQ(SnapshotRequests(), 0u) << state;
        EXPECT_TRUE(
            log.Contains("Disabling nova snapshot for instance [vm1][inst-1] as state of VM is in "
                         "suspended/paused"))
            << state;
        // The list keeps its single disk entry with no image entry added.
        ASSERT_EQ(volumes.size(), 1u);
        EXPECT_EQ(volumes[0].sourceVolid, "vol-root-" + std::string(state));
        // Removed so the next state can register inst-1 afresh.
        fc.nova.RemoveServer("inst-1");
    }
}

// A paused image-backed instance keeps the compute path: one snapshot action, and the empty list
// gains just the image entry.
TEST_F(InstanceBackups, PausedImageBackedInstanceKeepsTheComputePath) {
    AddInstance("paused", false);
    AddSnapshotImage("bk_inst-1");
    std::vector<SVolumeInfoLib> volumes;

    ASSERT_TRUE(fc.facade.CreateInstanceSnapshot(tenant, region, "", "inst-1", "bk", true, false, volumes))
        << fc.facade.GetLastErrorMsg();

    EXPECT_EQ(SnapshotRequests(), 1u);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_FALSE(volumes[0].imageRef.empty());
}

// The seventh argument asks for dirty bitmaps. A stopped instance gets none, and the agent sees no
// request at all.
TEST_F(InstanceBackups, InstanceThatIsNotActiveNeverGetsDirtyBitmaps) {
    AddInstance("stopped", false);
    std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-a", "data")};
    tqtest::LogCapture log;

    ASSERT_TRUE(fc.facade.CreateInstanceSnapshot(tenant, region, "", "inst-1", "bk", false, true, volumes))
        << fc.facade.GetLastErrorMsg();

    EXPECT_TRUE(log.Contains(
        "Disabling CBT for instance [vm1][inst-1] as state of VM is not active, current state is [stopped]"));
    EXPECT_TRUE(fc.cloud.Agent().Requests().empty());
}

TEST_F(InstanceBackups, FailedBackupOfAnActiveInstanceRemovesItsBitmapsAndKeepsTheFailure) {
    AddInstance("active", false);
    // The agent knows one node, the host the fake compute service reports, and on it the guest
    // instance-inst-1 with one disk device.
    fc.agent.SetNodes({"compute-1.example"});  // the host the fake compute service reports
    fc.agent.AddGuest("compute-1.example", "instance-inst-1",
                      {tqtest::FakeTqCompute::Device{"drive-virtio-disk1", "/dev/disk/by-id/wwn-a"}});
    std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-a", "data")};
    // Naming the device in the entry makes the backup add a bitmap before the snapshot step, which
    // is then refused with 500.
    volumes[0].qemuBlockDevice.device = "drive-virtio-disk1";
    fc.cinder.Fail("POST", "/snapshots", 500);
    tqtest::LogCapture log;

    EXPECT_FALSE(fc.facade.CreateInstanceSnapshot(tenant, region, "", "inst-1", "bk", false, true, volumes));

    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Injected failure of POST /snapshots");
    // Added, and removed again after the failure; the caller's list is as it came.
    EXPECT_EQ(Requests(fc.cloud.Agent(), "POST", fc.cloud.Path("tqcompute", "/tqbitmap")), 1u);
    // The agent holds no bitmap for the device afterwards, and the entry's bitmapName is empty
    // again.
    EXPECT_TRUE(fc.agent.BitmapNames("compute-1.example", "instance-inst-1", "drive-virtio-disk1").empty());
    EXPECT_EQ(volumes[0].bitmapName, "");
}

// With empty project and region the instance is still found, and the backup runs where it lives,
// as the image entry's queryTenant shows.
TEST_F(InstanceBackups, WithoutProjectAndRegionTheBackupWorksWhereTheInstanceWasFound) {
    AddInstance("active", false);
    AddSnapshotImage("bk_inst-1");
    std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-a", "data")};

    ASSERT_TRUE(fc.facade.CreateInstanceSnapshot("", "", "", "inst-1", "bk", true, false, volumes))
        << fc.facade.GetLastErrorMsg();

    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].sourceVolid, "vol-a");
    EXPECT_TRUE(fc.cinder.HasVolume(volumes[0].id));
    EXPECT_EQ(volumes[1].queryTenant, tenant);
}

// A failed backup leaves the caller's list as it came, so that the same list
// can be tried again: no ids of what the clean-up deleted, no image entry.
TEST_F(InstanceBackups, AFailedBackupGivesTheListBackAsItCameAndARetrySucceeds) {
    // The second volume creation is refused after the compute image was made and the snapshots
    // taken.
    AddInstance("active", false);
    AddSnapshotImage("bk_inst-1");
    std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-a", "a"), AddDisk("vol-b", "b"), AddDisk("vol-c", "c")};
    volumes[1].backupSnapshotId = "from-an-earlier-backup";
    // Copy of the list as it came, for a field-by-field comparison after the failure.
    const std::vector<SVolumeInfoLib> given = volumes;
    fc.cinder.FailAfter("POST", "/volumes", 1, 413);

    EXPECT_FALSE(fc.facade.CreateInstanceSnapshot(tenant, region, "", "inst-1", "bk", true, false, volumes));

    // Same size means no image entry was left behind. Each entry keeps its id, source and snapshot
    // id, including the earlier snapshot id of entry 1.
    ASSERT_EQ(volumes.size(), given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(volumes[i].id, given[i].id);
        EXPECT_EQ(volumes[i].sourceVolid, given[i].sourceVolid);
        EXPECT_EQ(volumes[i].backupSnapshotId, given[i].backupSnapshotId);
        EXPECT_EQ(volumes[i].imageRef, "");
    }
    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Injected failure of POST /volumes");

    // The retry registers the image anew and runs the very same list.
    AddSnapshotImage("bk_inst-1");  // the failed backup's image was removed
    ASSERT_TRUE(fc.facade.CreateInstanceSnapshot(tenant, region, "", "inst-1", "bk", true, false, volumes))
        << fc.facade.GetLastErrorMsg();
    // 4 = three converted disks plus the image entry; each disk entry now points at a new volume
    // made from the original disk.
    ASSERT_EQ(volumes.size(), 4u);
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(volumes[i].sourceVolid, given[i].id);
        EXPECT_TRUE(fc.cinder.HasVolume(volumes[i].id)) << volumes[i].id;
    }
}

// A step that fails without any service refusing it writes its own reason,
// and the lines that quote a step's error quote that step alone, never the
// message an earlier call left. What the failed step made is gone.
TEST_F(InstanceBackups, EachFailingStepOfABackupGivesItsOwnReason) {
    // The fake numbers what it makes: the two snapshots, then the volumes.
    const std::string firstSnapshot = "00000000-0000-4000-8000-000000000001";
    const std::string firstVolume = "00000000-0000-4000-8000-000000000003";
    using Cloud = tqtest::FacadeCloud;
    // computePath selects the compute path on the volume-backed instance set up below. message is
    // the exact last error, and quoted, where non-empty, is the expected log line.
    struct Case {
        const char* what;
        std::function<void(Cloud&, std::vector<SVolumeInfoLib>&)> hinder;
        bool computePath;  // a volume-backed instance whose mappings name vol-root only
        std::string message;
        std::string quoted;  // "Error: [...]" of the step's own line
    } cases[] = {
        {"a new volume in error",
         [](Cloud& c, std::vector<SVolumeInfoLib>&) {
             // New volumes read creating, then error.
             c.cinder.SetCreateStatuses({"creating", "error"});
         },
         false, "Unexpected status [error] for volume [bk-root_VOL][" + firstVolume + "]",
         "Failed to create volume from snapshot [root][" + firstSnapshot + "], Error: [Unexpected status [error]"},
        {"a new snapshot in error",
         [](Cloud& c, std::vector<SVolumeInfoLib>&) {
             // New snapshots read creating, then error.
             c.cinder.SetSnapshotCreateStatuses({"creating", "error"});
         },
         false, "Unexpected status [error] for snapshot [bk-vol-root_SNAP][" + firstSnapshot + "]",
         "Failed to create snapshot of volume [vol-root], Error: [Unexpected status [error]"},
        {"a volume entry without a zone",
         [](Cloud&, std::vector<SVolumeInfoLib>& volumes) { volumes[0].availabilityZone.clear(); }, false,
         "Zone can't be empty for creating volume [bk-root_VOL]",
         "Failed to create volume from snapshot [root][" + firstSnapshot + "], Error: [Zone can't be empty"},
        {"a creation answered without an id",
         [](Cloud& c, std::vector<SVolumeInfoLib>&) {
             // The answer to the volume creation comes back without the volume's id, so it cannot
             // be parsed.
             c.cinder.LoseAnswer("POST", "/volumes", tqtest::FakeCinder::Loss::WithoutId);
         },
         false, "Failed to parse create volume [bk-root_VOL]",
         "Failed to create volume from snapshot [root][" + firstSnapshot +
             "], Error: [Failed to parse create volume [bk-root_VOL]]"},
        {"a volume that no mapping names", [](Cloud&, std::vector<SVolumeInfoLib>&) {}, true,
         "No snapshot of volume [extra][vol-extra] to create volume [bk-extra_VOL] from", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cloud cloud;
        SVolumeInfoLib missing;
        // A failed lookup of an unknown volume leaves a 404 and its message behind. The test then
        // checks that neither the backup's message nor its log quotes that message.
        ASSERT_FALSE(cloud.facade.GetVolumeInfo(cloud.tenant, cloud.region, "no-such-volume", missing));
        const std::string earlier = cloud.facade.GetLastErrorMsg();
        ASSERT_EQ(cloud.facade.GetLastErrorCode(), 404);
        cloud.nova.AddServer("inst-1", "vm1");
        cloud.nova.SetServerMember("inst-1", "tenant_id", "\"" + cloud.tenantId + "\"");
        cloud.nova.SetServerMember("inst-1", "image", "\"\"");
        cloud.cinder.AddVolume("vol-root", "root", "in-use");
        cloud.cinder.AddVolume("vol-extra", "extra", "in-use");
        // Only the compute case gets a mapping snapshot and the image; the other cases take the
        // block-storage path.
        if (c.computePath) {
            cloud.cinder.AddSnapshot("snap-root", "snapshot for bk_inst-1", "vol-root");
            cloud.glance.AddActiveImage(
                R"({"name":"bk_inst-1","bdm_v2":"True","block_device_mapping":"[{\"snapshot_id\":\"snap-root\",)"
                R"(\"boot_index\":0}]"})");
        }
        std::vector<SVolumeInfoLib> volumes = {Entry("vol-root", "root"), Entry("vol-extra", "extra")};
        c.hinder(cloud, volumes);
        tqtest::LogCapture log;

        EXPECT_FALSE(cloud.facade.CreateInstanceSnapshot(cloud.tenant, cloud.region, "", "inst-1", "bk", c.computePath,
                                                         false, volumes));

        EXPECT_EQ(cloud.facade.GetLastErrorMsg(), c.message);
        // Code 0 in every case: each failure is the facade's own finding, not a service's refusal.
        EXPECT_EQ(cloud.facade.GetLastErrorCode(), 0);
        if (!c.quoted.empty()) {
            EXPECT_TRUE(log.Contains(c.quoted)) << log.Errors();
        }
        EXPECT_FALSE(log.Contains(earlier)) << log.Errors();
        std::vector<std::string> ids = cloud.cinder.VolumeIds();
        std::sort(ids.begin(), ids.end());
        // Whatever step failed, only the two original disks remain and no snapshot.
        EXPECT_EQ(ids, (std::vector<std::string>{"vol-extra", "vol-root"}));
        EXPECT_TRUE(cloud.cinder.SnapshotIds().empty());
    }
}

// A volume that the clean-up of a failed backup could not delete keeps the
// snapshot it was made from, so that a removal by name finds and takes both.
TEST_F(InstanceBackups, WhatAFailedBackupsCleanupLeavesARemovalByNameTakes) {
    // The fake numbers what it makes: the three snapshots, then the volumes.
    const std::string thirdVolume = "00000000-0000-4000-8000-000000000006";
    // reason is the start of the failed backup's message; code is its expected error code.
    struct Case {
        const char* what;
        std::function<void(tqtest::FacadeCloud&)> hinder;
        std::string reason;  // the start of the failed backup's message
        int code;
    } cases[] = {
        {"the first new volume's deletion refused",
         [](tqtest::FacadeCloud& c) {
             // The third volume creation is refused with 413 and the clean-up's first volume
             // deletion with 500, so one new volume outlives the clean-up.
             c.cinder.FailAfter("POST", "/volumes", 2, 413);
             c.cinder.Fail("DELETE", "/volumes/[^/]+", 500, 1);
         },
         "Injected failure of POST /volumes", 413},
        // Its wait fails, and the client's deletion of it and the clean-up's
        // cannot read it.
        {"the failed volume outlives its deletions",
         [&](tqtest::FacadeCloud& c) {
             // New volumes are available at once, but three reads of the third new volume are
             // refused.
             c.cinder.SetCreateStatuses({"available"});
             c.cinder.Fail("GET", "/volumes/" + thirdVolume, 500, 3);
         },
         "Injected failure of GET /volumes/" + thirdVolume, 500},
        // The volume, still "creating" after the wait, refuses both deletions.
        {"the first new volume never leaves creating",
         [&](tqtest::FacadeCloud& c) { c.cinder.SetCreateStatuses({"creating"}); },
         "Timed out for polling of Newly created volume [bk-disk_VOL]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::FacadeCloud cloud;
        SVolumeInfoLib missing;
        ASSERT_FALSE(cloud.facade.GetVolumeInfo(cloud.tenant, cloud.region, "no-such-volume", missing));
        const std::string earlier = cloud.facade.GetLastErrorMsg();
        cloud.glance.SetOwner(cloud.tenantId);
        cloud.nova.AddServer("inst-1", "vm1");
        cloud.nova.SetServerMember("inst-1", "tenant_id", "\"" + cloud.tenantId + "\"");
        std::vector<SVolumeInfoLib> volumes;
        // Three disks share the name "disk", so every new volume is "bk-disk_VOL"; only their
        // snapshot ids tell them apart.
        for (const std::string& id : {kVolA, kVolB, kVolC}) {
            cloud.cinder.AddVolume(id, "disk");
            volumes.push_back(Entry(id, "disk"));
        }
        c.hinder(cloud);

        EXPECT_FALSE(
            cloud.facade.CreateInstanceSnapshot(cloud.tenant, cloud.region, "", "inst-1", "bk", false, false, volumes));

        const std::string message = cloud.facade.GetLastErrorMsg();
        EXPECT_EQ(message.compare(0, c.reason.size(), c.reason), 0) << message;
        EXPECT_EQ(cloud.facade.GetLastErrorCode(), c.code);
        // One new volume is left, with the snapshot it was made from.
        std::vector<std::string> left;
        for (const std::string& id : cloud.cinder.VolumeIds())
            if (id != kVolA && id != kVolB && id != kVolC) left.push_back(id);
        ASSERT_EQ(left.size(), 1u);
        // The one leftover volume's snapshot must be the only snapshot left, and the message must
        // name both.
        const std::string snapshot = cloud.cinder.VolumeField(left[0], "snapshot_id");
        EXPECT_EQ(cloud.cinder.SnapshotIds(), std::vector<std::string>{snapshot});
        EXPECT_NE(message.find("; volume [bk-disk_VOL][" + left[0] + "] is left with its snapshot [" + snapshot + "]"),
                  std::string::npos)
            << message;
        EXPECT_EQ(message.find(earlier), std::string::npos) << message;
        // Makes the leftover volume deletable so that the removal by name can take it.
        cloud.cinder.SetVolumeStatuses(left[0], {"available"});

        // The removal finds the leftover volume through the snapshot it kept and takes both,
        // leaving only the original disks.
        EXPECT_TRUE(cloud.facade.DeleteSnapshotsByName(cloud.tenant, cloud.region, "bk"))
            << cloud.facade.GetLastErrorMsg();

        std::vector<std::string> ids = cloud.cinder.VolumeIds();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::string>{kVolA, kVolB, kVolC}));
        EXPECT_TRUE(cloud.cinder.SnapshotIds().empty());
    }
}

// The service made a volume, and its answer was lost on the way back: the
// failed backup finds the volume by the name it gave it and the snapshot it
// was made from, and deletes it. Where the volumes cannot be listed to find
// it, the snapshot stays and the message says so; a removal by name then
// takes both. Either way nothing of the backup is left in the end.
TEST_F(InstanceBackups, AVolumeWhoseCreationAnswerWasLostIsFoundAndRemoved) {
    using Loss = tqtest::FakeCinder::Loss;
    struct Case {
        const char* what;
        Loss loss;
        bool listRefused;  // the volume list that would find it
    } cases[] = {
        {"the service's 500 after its work", Loss::ServerError, false},
        {"the connection closed mid-answer", Loss::Reset, false},
        {"an answer without the volume's id", Loss::WithoutId, false},
        {"a 500, and the volumes cannot be listed", Loss::ServerError, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::FacadeCloud cloud;
        cloud.nova.AddServer("inst-1", "vm1");
        cloud.nova.SetServerMember("inst-1", "tenant_id", "\"" + cloud.tenantId + "\"");
        std::vector<SVolumeInfoLib> volumes;
        for (const std::string& id : {kVolA, kVolB}) {
            cloud.cinder.AddVolume(id, "disk");
            volumes.push_back(Entry(id, "disk"));
        }
        // The second volume's answer is lost; the first volume was made.
        cloud.cinder.LoseAnswer("POST", "/volumes", c.loss, 1);
        // Refuses the volume list that would find the lost volume by its name and snapshot.
        if (c.listRefused) cloud.cinder.Fail("GET", "/volumes/detail", 503, 1);
        // New volumes read creating twice, then available.
        cloud.cinder.SetCreateStatuses({"creating", "creating", "available"});

        EXPECT_FALSE(
            cloud.facade.CreateInstanceSnapshot(cloud.tenant, cloud.region, "", "inst-1", "bk", false, false, volumes));

        std::vector<std::string> made;
        for (const std::string& id : cloud.cinder.VolumeIds())
            if (id != kVolA && id != kVolB) made.push_back(id);
        const std::string message = cloud.facade.GetLastErrorMsg();
        // With the list readable the lost volume is found and deleted along with every snapshot.
        // Otherwise one volume and its snapshot remain, and the message says the snapshot was
        // kept.
        if (!c.listRefused) {
            EXPECT_TRUE(made.empty()) << cloud.cinder.VolumeJson(made.empty() ? "" : made[0]);
            EXPECT_TRUE(cloud.cinder.SnapshotIds().empty());
        } else {
            // The lost volume, and the snapshot it was made from.
            ASSERT_EQ(made.size(), 1u);
            const std::string snapshot = cloud.cinder.VolumeField(made[0], "snapshot_id");
            EXPECT_EQ(cloud.cinder.SnapshotIds(), std::vector<std::string>{snapshot});
            EXPECT_NE(message.find("; snapshot [" + snapshot +
                                   "] is left, as volume [bk-disk_VOL] may have been made "
                                   "from it"),
                      std::string::npos)
                << message;
            // By the time of the removal the volume is made.
            cloud.cinder.SetVolumeStatuses(made[0], {"available"});
        }

        // In both cases the removal by name leaves only the original disks and no snapshot.
        EXPECT_TRUE(cloud.facade.DeleteSnapshotsByName(cloud.tenant, cloud.region, "bk"))
            << cloud.facade.GetLastErrorMsg();
        std::vector<std::string> ids = cloud.cinder.VolumeIds();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::string>{kVolA, kVolB}));
        EXPECT_TRUE(cloud.cinder.SnapshotIds().empty());
    }
}

// The compute service's image of a volume-backed instance has no formats
// and "bdm_v2": one that the backup could not delete (a log line, and the
// backup succeeds) is this backup's all the same, and its removal takes it.
TEST_F(InstanceBackups, AComputeImageTheBackupCouldNotDeleteIsTakenByTheRemoval) {
    fc.glance.SetOwner(fc.tenantId);
    fc.nova.AddServer(kInst, "vm1");
    fc.nova.SetServerMember(kInst, "tenant_id", "\"" + fc.tenantId + "\"");
    fc.nova.SetServerMember(kInst, "image", "\"\"");
    fc.cinder.AddVolume(kVolA, "root", "in-use");
    fc.cinder.AddSnapshot("snap-root", "snapshot for bk_" + kInst, kVolA);
    const std::string image =
        AddSnapshotImage("bk_" + kInst, R"(,"bdm_v2":"True","block_device_mapping":"[{\"snapshot_id\":\"snap-root\",)"
                                        R"(\"boot_index\":0}]")");
    // The backup's deletion of its image is refused. The backup still succeeds and the image
    // stays.
    fc.glance.Fail("DELETE", "/v2/images/.*", tqtest::FakeGlance::Error(500, "store offline"), 1);
    std::vector<SVolumeInfoLib> volumes = {Entry(kVolA, "root")};

    ASSERT_TRUE(fc.facade.CreateInstanceSnapshot(tenant, region, "", kInst, "bk", true, false, volumes))
        << fc.facade.GetLastErrorMsg();
    ASSERT_TRUE(fc.glance.Has(image));
    // The image has no disk_format, as the compute service's image of a volume-backed instance has
    // none; the removal must take it anyway.
    ASSERT_TRUE(fc.glance.Member(image, "disk_format").is_null());

    EXPECT_TRUE(fc.facade.DeleteSnapshotsByName(tenant, region, "bk")) << fc.facade.GetLastErrorMsg();

    EXPECT_FALSE(fc.glance.Has(image));
    // The removal also takes the new root volume and the compute snapshot, leaving only the
    // original disk.
    EXPECT_EQ(fc.cinder.VolumeIds(), std::vector<std::string>{kVolA});
    EXPECT_TRUE(fc.cinder.SnapshotIds().empty());
}

// An unknown instance id fails before any snapshot request, and the caller's entry keeps its
// original id.
TEST_F(InstanceBackups, UnknownInstanceFailsBeforeMakingAnything) {
    std::vector<SVolumeInfoLib> volumes = {AddDisk("vol-a", "data")};

    EXPECT_FALSE(fc.facade.CreateInstanceSnapshot(tenant, region, "", "no-such-guid", "bk", true, false, volumes));

    EXPECT_EQ(Requests(fc.cloud.Volume(), "POST", CinderPath("/snapshots")), 0u);
    EXPECT_EQ(volumes[0].id, "vol-a");
}

}  // namespace
