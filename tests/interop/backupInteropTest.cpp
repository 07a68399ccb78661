// A backup as a host runs it, through the facade, against a real Nova,
// Cinder and Glance: attach volumes, read the instance with its volumes,
// snapshot it on the block-storage path and on the compute path, read the
// new volumes, and remove one backup by its reference name, which must
// leave nothing of that backup and everything of any other. Also what a
// backup leaves when Cinder's answer to a creation is lost on its way, and
// what a removal does with a snapshot that a disk of the host's was made
// from.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/interop/realCloud.h"
#include "tests/support/testServer.h"

namespace {

namespace json = boost::json;
using namespace OpenStackSDKWrapper;
using tqinterop::Env;
using tqinterop::RealCloud;
using tqinterop::Text;

// Stands between one facade and the real block-storage service: it passes
// every request on, and loses Cinder's answer to the first creation of a
// volume from a snapshot after Cinder took it, as a gateway does that
// answers 500 once the service behind it has done the work. A facade
// reaches it through an endpoint map file, which EndpointMap() writes.
class LosingProxy {
public:
    LosingProxy() {
        const std::string volumeUrl = Env("TQ_INTEROP_VOLUME_URL");  // "http://localhost:<port>/v3"
        const std::size_t slash = volumeUrl.find('/', volumeUrl.find("://") + 3);
        target_ = volumeUrl.substr(0, slash);
        for (const char* method : {"GET", "POST", "PUT", "DELETE"})
            server_.Route(method, "/.*", [this](const tqtest::RecordedRequest& req) { return Pass(req); });
    }

    // A map file that sends the facade's block-storage requests here.
    std::string EndpointMap() {
        const std::string path = "/tmp/" + tqinterop::Prefix() + "endpoint-map";
        const std::string from = target_.substr(target_.find("://") + 3) + "/";
        std::ofstream(path) << from << " localhost:" << server_.Port() << "/##\n";
        return path;
    }
    int Lost() const { return lost_; }

private:
    tqtest::Answer Pass(const tqtest::RecordedRequest& req) {
        httplib::Client client(target_);
        client.set_read_timeout(300, 0);
        httplib::Request request;
        request.method = req.method;
        request.path = req.Target();
        request.body = req.body;
        for (const char* header : {"X-Auth-Token", "Content-Type", "Accept", "OpenStack-API-Version"})
            if (req.HasHeader(header)) request.headers.emplace(header, req.Header(header));
        httplib::Response response;
        httplib::Error error = httplib::Error::Success;
        if (!client.send(request, response, error))
            return tqtest::Answer::Json(502, "no answer: " + httplib::to_string(error));
        const bool creation = req.method == "POST" && req.path.size() > 8 &&
                              req.path.compare(req.path.size() - 8, 8, "/volumes") == 0 &&
                              req.body.find("\"snapshot_id\"") != std::string::npos;
        if (creation && response.status == 202 && lost_++ == 0)
            return tqtest::Answer::Json(500, R"({"computeFault": {"code": 500, "message": "The server has either )"
                                             R"(erred or is incapable of performing the requested operation."}})");
        tqtest::Answer answer = tqtest::Answer::Json(response.status, response.body);
        answer.contentType = response.get_header_value("Content-Type");
        return answer;
    }

    std::string target_;
    std::atomic<int> lost_{0};
    tqtest::TestServer server_;
};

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

// The answer to the creation of a backup volume is lost after Cinder took
// it: the failed backup finds the volume Cinder made by its name and
// snapshot, waits until Cinder has made it and deletes it, and its snapshot
// too, so that nothing of the backup is left.
TEST_F(RealBackup, AVolumeWhoseCreationAnswerWasLostIsRemovedWithTheFailedBackup) {
    const std::string server = cloud->Server(prefix + "vm", {{{"uuid", network}}});
    ASSERT_TRUE(cloud->WaitForServer(server, "ACTIVE"));
    const std::string disk = cloud->Volume(prefix + "disk", 1);
    LosingProxy proxy;
    tqtest::ScopedConfig map{{"sEndpointMapFilePath", proxy.EndpointMap()}};
    tqinterop::FacadeSession proxied;
    ASSERT_TRUE(proxied.connected);
    SVolumeInfoLib entry;
    entry.id = disk;
    entry.name = "disk";
    entry.availabilityZone = "nova";
    entry.size = 1;
    std::vector<SVolumeInfoLib> volumes = {entry};
    const std::string reference = prefix + "bkl";

    EXPECT_FALSE(proxied.facade.CreateInstanceSnapshot(tenant, region, "", server, reference, false, false, volumes));

    EXPECT_EQ(proxy.Lost(), 1);
    EXPECT_EQ(proxied.facade.GetLastErrorMsg(),
              "The server has either erred or is incapable of performing the requested operation.");
    EXPECT_EQ(proxied.facade.GetLastErrorCode(), 500);
    EXPECT_EQ(volumes[0].id, disk);
    std::vector<std::string> left;
    RealCloud::WaitUntil([&] { return (left = cloud->Named(reference)).empty(); }, 6);
    EXPECT_EQ(left, std::vector<std::string>{});
}

// A disk the host restored from a backup snapshot is the host's: removal by
// name leaves it and takes the snapshot, which Cinder deletes beside a
// volume copied from it. A back-end whose clones hold their snapshot (the
// sparse-file back-end plays one for a volume marked "tq_interop_clone")
// makes Cinder's volume manager put the snapshot back: the removal says so
// at once, naming the snapshot and the clone.
TEST_F(RealBackup, ARestoredDiskStaysAndTheRemovalNamesACloneThatHoldsItsSnapshot) {
    const std::string disk = cloud->Volume(prefix + "disk", 1);
    for (bool clone : {false, true}) {
        const std::string reference = prefix + (clone ? "bkc" : "bkr");
        SCOPED_TRACE(reference);
        // What a backup of the disk leaves: a snapshot and a volume made from it.
        const std::string snapshotName = reference + "-" + disk + "_SNAP";
        const std::string snapshot = cloud->Snapshot(disk, snapshotName);
        SVolumeInfoLib made;
        ASSERT_TRUE(
            Facade().CreateVolumeFromSnapshot(tenant, region, "nova", 0, snapshot, reference + "-disk_VOL", made))
            << Facade().GetLastErrorMsg();
        json::object volume{{"name", prefix + "restored"}, {"snapshot_id", snapshot}};
        if (clone) volume["metadata"] = json::object{{"tq_interop_clone", "true"}};
        const std::string restored =
            Text(cloud->Must("POST", "volume", "/volumes", {{"volume", volume}}), {"volume", "id"});
        ASSERT_FALSE(restored.empty());
        cloud->Later([this, restored] {
            cloud->Call("DELETE", "volume", "/volumes/" + restored);
            cloud->WaitUntilGone("volume", "/volumes/" + restored);
        });
        ASSERT_TRUE(cloud->WaitForVolume(restored, "available"));

        const auto start = std::chrono::steady_clock::now();
        const bool removed = Facade().DeleteSnapshotsByName(tenant, region, reference);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();

        EXPECT_EQ(removed, !clone) << Facade().GetLastErrorMsg();
        EXPECT_TRUE(cloud->Volume(made.id).is_null());
        EXPECT_EQ(Text(cloud->Volume(restored), {"status"}), "available");
        const tqinterop::Reply read = cloud->Call("GET", "volume", "/snapshots/" + snapshot);
        if (!clone) {
            EXPECT_EQ(read.status, 404);
            continue;
        }
        EXPECT_EQ(Text(read.body, {"snapshot", "status"}), "available");
        EXPECT_EQ(Facade().GetLastErrorMsg(),
                  "Failed to delete snapshot [" + snapshotName + "][" + snapshot + "] of backup [" + reference +
                      "], from which volume [" + prefix + "restored][" + restored + "] was made: Snapshot [" +
                      snapshotName + "][" + snapshot +
                      "] is available again after its deletion: the service keeps it, as it keeps a snapshot that a "
                      "volume made from it depends on");
        // Far below the block-storage poll's two minutes here.
        EXPECT_LT(seconds, 30);
    }
}

}  // namespace
