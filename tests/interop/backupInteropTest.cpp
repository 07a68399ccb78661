// A backup as a host runs it, through the facade, against a real Nova,
// Cinder and Glance: attach volumes, read the instance with its volumes,
// snapshot it on the block-storage path and on the compute path, read the
// new volumes, and remove one backup by its reference name, which must
// leave nothing of that backup and everything of any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/interop/realCloud.h"

namespace {

namespace json = boost::json;
using namespace OpenStackSDKWrapper;
using tqinterop::Env;
using tqinterop::RealCloud;
using tqinterop::Text;

class RealBackup : public tqinterop::CloudTest {
protected:
    void SetUp() override {
        Connect({"nova", "cinder", "neutron", "glance"});
        if (IsSkipped() || HasFatalFailure()) return;
        std::string subnet;
        network = cloud->Network(prefix + "net", "10.41.0.0/24", &subnet);
    }

    SVolumeAttachmentInfoLib Attach(const std::string& server, const std::string& volume) {
        SVolumeAttachmentInfoLib attachment;
        EXPECT_TRUE(Facade().AttachVolume(tenant, region, server, volume, attachment)) << Facade().GetLastErrorMsg();
        EXPECT_EQ(Text(cloud->Volume(volume), {"status"}), "in-use");
        return attachment;
    }

    // The instance as a backup host reads it: with its volumes.
    SInstanceInfoLib Read(const std::string& server) {
        SInstanceInfoLib instance;
        EXPECT_TRUE(Facade().GetInstanceInfo(tenant, region, "", server, instance, DETAIL_INSTANCE_VOLUMES))
            << Facade().GetLastErrorMsg();
        return instance;
    }

    // A volume entry after a backup names the new volume, made from a
    // snapshot of the entry's former volume.
    void ExpectNewVolume(const SVolumeInfoLib& entry, const std::string& reference,
                         const std::vector<SVolumeInfoLib>& before) {
        SCOPED_TRACE(entry.name);
        auto old = std::find_if(before.begin(), before.end(),
                                [&](const SVolumeInfoLib& volume) { return volume.id == entry.sourceVolid; });
        ASSERT_NE(old, before.end()) << "no source volume " << entry.sourceVolid;
        EXPECT_NE(entry.id, entry.sourceVolid);
        ASSERT_FALSE(entry.backupSnapshotId.empty());
        const json::value made = cloud->Volume(entry.id);
        EXPECT_EQ(Text(made, {"name"}), reference + "-" + old->name + "_VOL");
        EXPECT_EQ(Text(made, {"status"}), "available");
        EXPECT_EQ(Text(made, {"snapshot_id"}), entry.backupSnapshotId);
        const json::value snapshot = cloud->Must("GET", "volume", "/snapshots/" + entry.backupSnapshotId);
        EXPECT_EQ(Text(snapshot, {"snapshot", "volume_id"}), old->id);
        // What the host reads next.
        SVolumeInfoLib read;
        EXPECT_TRUE(Facade().GetVolumeInfo(tenant, region, entry.id, read)) << Facade().GetLastErrorMsg();
        EXPECT_EQ(read.snapshotId, entry.backupSnapshotId);
        EXPECT_EQ(read.size, old->size);
    }

    std::vector<SVolumeInfoLib> Backup(const std::string& server, const std::string& reference, bool computePath,
                                       const std::vector<SVolumeInfoLib>& volumes) {
        std::vector<SVolumeInfoLib> entries = volumes;
        EXPECT_TRUE(Facade().CreateInstanceSnapshot(tenant, region, "", server, reference, computePath, false, entries))
            << reference << ": " << Facade().GetLastErrorMsg();
        return entries;
    }

    // Removal by name, then the names of what is left of the cloud's objects
    // whose names begin with `reference`, once they are `expected` (the
    // services delete in the background) or after a while.
    std::vector<std::string> RemoveAndList(const std::string& reference, const std::vector<std::string>& expected) {
        EXPECT_TRUE(Facade().DeleteSnapshotsByName(tenant, region, reference)) << Facade().GetLastErrorMsg();
        std::vector<std::string> left;
        RealCloud::WaitUntil([&] { return (left = cloud->Named(reference)) == expected; }, 6);
        return left;
    }

    std::string network;
};

TEST_F(RealBackup, ImageBackedInstanceOnBothPathsThenRemovalByName) {
    const std::string server = cloud->Server(prefix + "vm", {{{"uuid", network}}});
    ASSERT_TRUE(cloud->WaitForServer(server, "ACTIVE"));
    const std::vector<std::string> data = {cloud->Volume(prefix + "data-1", 1), cloud->Volume(prefix + "data-2", 2)};
    std::vector<SVolumeAttachmentInfoLib> attachments;
    for (const std::string& volume : data) attachments.push_back(Attach(server, volume));
    SVolumeAttachmentInfoLib again;
    EXPECT_FALSE(Facade().AttachVolume(tenant, region, server, data[0], again));
    EXPECT_EQ(Facade().GetAttachedVolumeCount(tenant, region, server), 2u);

    const SInstanceInfoLib instance = Read(server);
    std::string config;
    ASSERT_TRUE(Facade().GetInstanceConfig(tenant, region, "", server, config)) << Facade().GetLastErrorMsg();
    EXPECT_EQ(Text(json::parse(config), {"server", "id"}), server);
    ASSERT_EQ(instance.volumesAttached.size(), 2u);
    for (const SVolumeInfoLib& volume : instance.volumesAttached) {
        EXPECT_NE(std::find(data.begin(), data.end(), volume.id), data.end()) << volume.id;
        EXPECT_FALSE(volume.osDisk) << "an image-backed instance boots from no volume";
    }

    // Two backups on the block-storage path, one a reference that extends
    // the other's, and two on the compute path likewise.
    // The extensions begin with "z", which begins no id: with a hex digit,
    // the one backup's "bk-<volume id>_SNAP" or "bc_<instance id>" could
    // also start with the other's reference, and the counts below would
    // hold it.
    const std::string byVolume = prefix + "bk", byVolumeToo = prefix + "bk-z2b";
    const std::string byImage = prefix + "bc", byImageToo = prefix + "bc_z";
    for (const std::string& reference : {byVolume, byVolumeToo}) {
        const std::vector<SVolumeInfoLib> entries = Backup(server, reference, false, instance.volumesAttached);
        ASSERT_EQ(entries.size(), 2u);
        for (const SVolumeInfoLib& entry : entries) ExpectNewVolume(entry, reference, instance.volumesAttached);
    }
    for (const std::string& reference : {byImage, byImageToo}) {
        const std::vector<SVolumeInfoLib> entries = Backup(server, reference, true, instance.volumesAttached);
        ASSERT_EQ(entries.size(), 3u);
        int images = 0;
        for (const SVolumeInfoLib& entry : entries) {
            if (entry.imageRef.empty()) {
                ExpectNewVolume(entry, reference, instance.volumesAttached);
                continue;
            }
            ++images;
            EXPECT_TRUE(entry.osDisk);
            EXPECT_EQ(entry.name, reference + "_" + server);
            const json::value image = cloud->Must("GET", "image", "/v2/images/" + entry.imageRef);
            EXPECT_EQ(Text(image, {"status"}), "active");
            EXPECT_EQ(Text(image, {"name"}), reference + "_" + server);
        }
        EXPECT_EQ(images, 1);
    }

    // Each removal takes its own backup whole and nothing of the other.
    const std::vector<std::string> keptVolumeBackup = cloud->Named(byVolumeToo);
    EXPECT_EQ(keptVolumeBackup.size(), 4u) << "2 volumes and 2 snapshots";
    EXPECT_EQ(RemoveAndList(byVolume, keptVolumeBackup), keptVolumeBackup);
    const std::vector<std::string> keptImageBackup = cloud->Named(byImageToo);
    EXPECT_EQ(keptImageBackup.size(), 5u) << "1 image, 2 volumes and 2 snapshots";
    EXPECT_EQ(RemoveAndList(byImage, keptImageBackup), keptImageBackup);
    for (const std::string& reference : {byVolumeToo, byImageToo})
        EXPECT_EQ(RemoveAndList(reference, {}), std::vector<std::string>{}) << reference;

    for (std::size_t i = 0; i < data.size(); ++i) {
        EXPECT_TRUE(Facade().DetachVolume(tenant, region, server, attachments[i].id, data[i]))
            << Facade().GetLastErrorMsg();
        EXPECT_EQ(Text(cloud->Volume(data[i]), {"status"}), "available");
    }
    EXPECT_EQ(Facade().GetAttachedVolumeCount(tenant, region, server), 0u);
}

TEST_F(RealBackup, VolumeBackedInstanceOnBothPathsThenRemovalByName) {
    const std::string boot = cloud->Volume(prefix + "boot", 1, cloud->ImageId(Env("TQ_INTEROP_BOOT_IMAGE")));
    const std::string data = cloud->Volume(prefix + "data", 1);
    const std::string server = cloud->Server(prefix + "vm", {{{"uuid", network}}}, boot);
    ASSERT_TRUE(cloud->WaitForServer(server, "ACTIVE"));
    Attach(server, data);

    const SInstanceInfoLib instance = Read(server);
    EXPECT_TRUE(instance.imageHref.empty());
    ASSERT_EQ(instance.volumesAttached.size(), 2u);
    EXPECT_EQ(instance.volumesAttached[0].id, boot);
    EXPECT_TRUE(instance.volumesAttached[0].osDisk);
    EXPECT_EQ(instance.volumesAttached[1].id, data);
    EXPECT_FALSE(instance.volumesAttached[1].osDisk);

    const std::string byImage = prefix + "bc", byVolume = prefix + "bk";
    for (bool computePath : {true, false}) {
        const std::string reference = computePath ? byImage : byVolume;
        SCOPED_TRACE(reference);
        const std::vector<SVolumeInfoLib> entries = Backup(server, reference, computePath, instance.volumesAttached);
        // The compute service's image of a volume-backed instance only leads
        // to its volume snapshots: no image entry, and no image left.
        ASSERT_EQ(entries.size(), 2u);
        for (const SVolumeInfoLib& entry : entries) {
            EXPECT_TRUE(entry.imageRef.empty());
            EXPECT_EQ(entry.osDisk, entry.sourceVolid == boot) << entry.name;
            ExpectNewVolume(entry, reference, instance.volumesAttached);
        }
        if (computePath) {
            EXPECT_TRUE(cloud->List("image", "/v2/images?name=" + reference + "_" + server, "images").empty());
        }
    }

    for (const std::string& reference : {byImage, byVolume})
        EXPECT_EQ(RemoveAndList(reference, {}), std::vector<std::string>{}) << reference;
}

}  // namespace
