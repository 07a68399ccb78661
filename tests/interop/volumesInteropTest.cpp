// Volumes as a host handles them, through the facade, against a real Cinder
// (a sparse-file backend) and Glance: blank volumes of the types the
// library offers, volumes from snapshots and from images, extension,
// metadata, upload to an image and download of that image's data, the
// quota check before a backup, and a transfer between two projects.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/tqLibCurl.h"
#include "tests/interop/realCloud.h"

namespace {

namespace json = boost::json;
using namespace OpenStackSDKWrapper;
using tqinterop::Env;
using tqinterop::Md5Hex;
using tqinterop::RealCloud;
using tqinterop::Text;

// Each test connects for the block-storage and image services; Settled first waits for the volume
// to reach "available" and then fetches the service's own JSON for it. The wait is an EXPECT, so a
// volume that never settles records a failure, but its state is still fetched for the checks that
// follow.
class RealVolumes : public tqinterop::CloudTest {
protected:
    void SetUp() override { Connect({"cinder", "glance"}); }

    // The volume as the service holds it, once it is done changing.
    json::value Settled(const std::string& id) {
        EXPECT_TRUE(cloud->WaitForVolume(id, "available"));
        return cloud->Volume(id);
    }
};

TEST_F(RealVolumes, CreateInEveryWayExtendKeepMetadataAndDelete) {
    // Blank, of each type the library offers (its own "default" among them),
    // in the zone the service picks.
    std::vector<SVolumeTypeInfoLib> types;
    ASSERT_TRUE(Facade().GetVolumeTypeList(tenant, region, types, 0)) << Facade().GetLastErrorMsg();
    // The empty type name comes first, so made.front() is normally the untyped volume. It later
    // serves as the snapshot source and as the volume that is extended and given metadata.
    std::vector<std::string> typeNames = {""};
    for (const SVolumeTypeInfoLib& type : types) typeNames.push_back(type.name);
    std::vector<std::string> made;
    for (const std::string& type : typeNames) {
        SCOPED_TRACE("type [" + type + "]");
        SVolumeInfoLib volume;
        EXPECT_TRUE(Facade().CreateVolume(tenant, region, "", prefix + "blank-" + type, 1, type, volume))
            << Facade().GetLastErrorMsg();
        // A failed creation leaves the id empty. The loop goes on so every other type is still
        // tried; the ASSERT below stops the test only when no volume at all was made.
        if (volume.id.empty()) continue;
        made.push_back(volume.id);
        const json::value held = Settled(volume.id);
        // Every volume, including the one asked for with no type, is expected back with the type
        // "__DEFAULT__", and in zone "nova" because CreateVolume was given an empty zone.
        EXPECT_EQ(Text(held, {"volume_type"}), "__DEFAULT__");
        EXPECT_EQ(Text(held, {"availability_zone"}), "nova");
    }
    ASSERT_FALSE(made.empty());
    const std::string source = made.front();

    SSnapshotInfoLib snapshot;
    ASSERT_TRUE(Facade().CreateSnapshot(tenant, region, source, prefix + "snap", snapshot))
        << Facade().GetLastErrorMsg();
    // The snapshot must be usable before volumes are made from it. A failed GetSnapshotInfo inside
    // the lambda only counts as not ready yet.
    ASSERT_TRUE(RealCloud::WaitUntil([&] {
        SSnapshotInfoLib now;
        return Facade().GetSnapshotInfo(tenant, region, snapshot.id, now) && now.status == "available";
    }));
    // Size 0 takes the snapshot's size.
    for (const uint64_t size : {uint64_t{0}, uint64_t{2}}) {
        SCOPED_TRACE("from snapshot, size " + std::to_string(size));
        SVolumeInfoLib volume;
        EXPECT_TRUE(Facade().CreateVolumeFromSnapshot(tenant, region, "nova", size, snapshot.id,
                                                      prefix + "copy-" + std::to_string(size), volume))
            << Facade().GetLastErrorMsg();
        if (volume.id.empty()) continue;
        const json::value held = Settled(volume.id);
        EXPECT_EQ(Text(held, {"snapshot_id"}), snapshot.id);
        // For size 0, the expected size is the 1 GB of the snapshot's source volume; for size 2,
        // it is 2.
        EXPECT_EQ(held.at("size").to_number<uint64_t>(), size ? size : 1u);
        EXPECT_TRUE(Facade().DeleteVolume(tenant, region, volume.id)) << Facade().GetLastErrorMsg();
    }

    SVolumeInfoLib fromImage;
    ASSERT_TRUE(Facade().CreateVolumeFromImage(tenant, region, "nova", 1, cloud->ImageId(Env("TQ_INTEROP_BOOT_IMAGE")),
                                               prefix + "bootable", fromImage))
        << Facade().GetLastErrorMsg();
    Settled(fromImage.id);
    SVolumeInfoLib read;
    ASSERT_TRUE(Facade().GetVolumeInfo(tenant, region, fromImage.id, read)) << Facade().GetLastErrorMsg();
    // The volume made from an image is bootable, yet the facade reports an empty imageRef for it.
    EXPECT_TRUE(read.bootable);
    EXPECT_EQ(read.imageRef, "");

    ASSERT_TRUE(Facade().ExtendVolume(tenant, region, source, 3)) << Facade().GetLastErrorMsg();
    // The size goes from 1 to 3. Each check calls Settled, so it waits for "available" again
    // before it reads the size.
    ASSERT_TRUE(RealCloud::WaitUntil([&] { return Settled(source).at("size").to_number<int>() == 3; }, 30));

    // One key holds a space and one value a slash, so both have to survive the trip to the service
    // and back.
    ASSERT_TRUE(Facade().UpdateVolumeMetadata(tenant, region, source, {{"tq-a", "one"}, {"tq b", "two/2"}}))
        << Facade().GetLastErrorMsg();
    TQOpenStackSDKWrapper::KeyValueList metadata;
    ASSERT_TRUE(Facade().GetVolumeMetadata(tenant, region, source, metadata)) << Facade().GetLastErrorMsg();
    // The list comes back ordered by key: "tq b" sorts before "tq-a" because a space (0x20) is
    // below '-' (0x2D).
    EXPECT_EQ(metadata, (TQOpenStackSDKWrapper::KeyValueList{{"tq b", "two/2"}, {"tq-a", "one"}}));
    ASSERT_TRUE(Facade().DeleteVolumeMetadata(tenant, region, source, {"tq-a"})) << Facade().GetLastErrorMsg();
    metadata.clear();
    ASSERT_TRUE(Facade().GetVolumeMetadata(tenant, region, source, metadata));
    EXPECT_EQ(metadata, (TQOpenStackSDKWrapper::KeyValueList{{"tq b", "two/2"}}));

    // The snapshot is deleted and waited out before the volumes, since the service refuses to
    // delete a volume that still has snapshots.
    EXPECT_TRUE(Facade().DeleteSnapshot(tenant, region, snapshot.id)) << Facade().GetLastErrorMsg();
    EXPECT_TRUE(cloud->WaitUntilGone("volume", "/snapshots/" + snapshot.id));
    made.push_back(fromImage.id);
    for (const std::string& id : made) {
        EXPECT_TRUE(Facade().DeleteVolume(tenant, region, id)) << Facade().GetLastErrorMsg();
        EXPECT_TRUE(cloud->WaitUntilGone("volume", "/volumes/" + id)) << id;
    }
}

// The host downloads an image itself: the URL the library gives plus
// "/file", with exactly the header line it gives.
TEST_F(RealVolumes, UploadToImageThenDownloadItsData) {
    // Volume(name, size) returns the new volume's id, which is then used for both the uploads and
    // the final status check.
    const std::string volume = cloud->Volume(prefix + "disk", 1);
    // Without a format of the caller's or of a saved image, the service's own.
    for (const std::string format : {"qcow2", ""}) {
        SCOPED_TRACE("disk format [" + format + "]");
        SImageInfoLib image;
        ASSERT_TRUE(
            Facade().CreateImageFromVolume(tenant, region, volume, prefix + "image-" + format, format, "", image))
            << Facade().GetLastErrorMsg();
        const json::value held = cloud->Must("GET", "image", "/v2/images/" + image.id);
        EXPECT_EQ(Text(held, {"status"}), "active");
        // An empty format leaves the choice to the service, which reports "raw".
        EXPECT_EQ(Text(held, {"disk_format"}), format.empty() ? "raw" : format);
        // The image with the service's own format is checked for its format only, then deleted
        // without waiting for it to go.
        if (format.empty()) {
            EXPECT_TRUE(Facade().DeleteImage(tenant, region, image.id)) << Facade().GetLastErrorMsg();
            continue;
        }

        std::string url, header;
        ASSERT_TRUE(Facade().GetImageUrlAndHeader(tenant, region, image.id, url, header)) << Facade().GetLastErrorMsg();
        TQLibCurl curl;
        ASSERT_TRUE(curl.TQLibCurlInit("Content-Type: application/octet-stream", true, true));
        curl.TQLibCurlSetHttpHeader(HTTP_HDR_REQUEST, header);
        // This is a plain GET with no body: a null pointer and a length of 0.
        ASSERT_TRUE(curl.TQLibCurlSendHttpReq(HTTP_REQ_GET, url + "/file", nullptr, 0, false))
            << curl.GetHttpErrorCode() << " " << curl.GetTransportError();
        std::size_t length = 0;
        const char* data = curl.GetHttpResponse(length);
        ASSERT_NE(data, nullptr);
        // The byte count must equal the image's "size", and the MD5 must equal its "checksum", so
        // the whole image data must have arrived unchanged.
        EXPECT_EQ(std::to_string(length), std::to_string(held.at("size").to_number<uint64_t>()));
        EXPECT_EQ(Md5Hex(data, length), Text(held, {"checksum"}));

        EXPECT_TRUE(Facade().DeleteImage(tenant, region, image.id)) << Facade().GetLastErrorMsg();
        EXPECT_TRUE(cloud->WaitUntilGone("image", "/v2/images/" + image.id));
    }
    // After both uploads, the source volume must be back to "available".
    EXPECT_EQ(Text(cloud->Volume(volume), {"status"}), "available");
}

TEST_F(RealVolumes, QuotaCheckBeforeABackup) {
    cloud->Volume(prefix + "in-use", 1);
    SCinderQuotaSetInfoLib quota;
    ASSERT_TRUE(Facade().GetCinderQuotaSet(tenant, region, tenant, quota)) << Facade().GetLastErrorMsg();
    const int gigabytes = quota.usages["gigabytes"].limit;
    const int volumes = quota.usages["volumes"].limit;
    ASSERT_GT(gigabytes, 0);
    ASSERT_GT(volumes, 0);
    EXPECT_GE(quota.usages["volumes"].inUse, 1);
    EXPECT_GE(quota.usages["gigabytes"].inUse, 1);
    // -1 is the service's mark for no limit on the gigabytes of that volume type.
    EXPECT_EQ(quota.usages["gigabytes___DEFAULT__"].limit, -1);

    // Builds count planned volumes of sizeGb each, all of type "__DEFAULT__", as
    // CheckCinderQuotaUsage takes them.
    auto planned = [](int count, uint64_t sizeGb) {
        std::vector<SVolumeInfoLib> list(count);
        for (SVolumeInfoLib& volume : list) {
            volume.size = sizeGb;
            volume.volumeType = "__DEFAULT__";
        }
        return list;
    };
    struct Case {
        const char* what;
        std::vector<SVolumeInfoLib> volumes;
        int minFreePercent;
        bool volumesOnly;
        // In the gigabytes case, a limit of 1000 gives two volumes of 500, or 1000 GB; with at
        // least 1 GB already in use, that is over the limit. The volumes case plans as many
        // volumes as the limit while at least one is in use. The snapshots case plans one volume
        // more than the snapshot limit.
        const char* refusal;  // the start of the message, or null when there is room
    } cases[] = {
        {"two small volumes", planned(2, 1), 10, false, nullptr},
        {"more gigabytes than the limit", planned(2, gigabytes / 2), 0, false, "Failed to meet gigabytes quota limit"},
        {"a whole project free", planned(1, 1), 100, false, "Failed to meet minimum 100 percent"},
        {"more volumes than the limit", planned(volumes, 1), 0, true, "Failed to meet volumes quota limit"},
        {"more snapshots than the limit", planned(quota.usages["snapshots"].limit + 1, 1), 0, false,
         "Failed to meet snapshots quota limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        const bool room = Facade().CheckCinderQuotaUsage(tenant, region, tenant, prefix + "vm", c.minFreePercent,
                                                         c.volumes, message, c.volumesOnly);
        // There is room exactly when the case expects no refusal, and on any mismatch the message
        // is printed.
        EXPECT_EQ(room, c.refusal == nullptr) << message;
        if (c.refusal) {
            EXPECT_EQ(message.rfind(c.refusal, 0), 0u) << message;
        }
    }
}

// The service lists every volume of the project; a lookup by name takes the
// one of exactly that name among names that hold it.
TEST_F(RealVolumes, LookupByNameTakesExactlyThatName) {
    // The brackets and dot in the name make sure it is matched as plain text. "v[1].x2" contains
    // the exact name without being it.
    const std::string exact = cloud->Volume(prefix + "v[1].x", 1);
    cloud->Volume(prefix + "v[1].x2", 1);
    cloud->Volume(prefix + "twin", 1);
    cloud->Volume(prefix + "twin", 1);

    SVolumeInfoLib volume;
    ASSERT_TRUE(Facade().GetVolumeInfo(tenant, region, prefix + "v[1].x", "", volume)) << Facade().GetLastErrorMsg();
    EXPECT_EQ(volume.id, exact);
    SVolumeInfoLib none;
    // Two volumes carry exactly this name, so the lookup fails instead of picking one.
    EXPECT_FALSE(Facade().GetVolumeInfo(tenant, region, prefix + "twin", "", none));
    EXPECT_EQ(Facade().GetLastErrorMsg(), "Too many volumes returned");
    // "v[1]" occurs within both names but equals neither, so nothing is found and the output keeps
    // its empty id.
    EXPECT_FALSE(Facade().GetVolumeInfo(tenant, region, prefix + "v[1]", "", none));
    EXPECT_EQ(Facade().GetLastErrorMsg(), "Volume [" + prefix + "v[1]] not found");
    EXPECT_EQ(none.id, "");
}

TEST_F(RealVolumes, TransferToAnotherProject) {
    const std::string destination = Env("TQ_INTEROP_DEMO_PROJECT");
    // A second connection, in the destination project, provides its project id and its list of
    // pending transfers.
    RealCloud demo(destination);
    const std::string id = cloud->Volume(prefix + "moving", 1);
    SVolumeInfoLib volume;
    ASSERT_TRUE(Facade().GetVolumeInfo(tenant, region, id, volume)) << Facade().GetLastErrorMsg();

    // Without an assumed role the facade leaves the volume where it is.
    ASSERT_TRUE(Facade().TransferVolume(tenant, destination, region, volume)) << Facade().GetLastErrorMsg();
    // The facade reports success, yet the volume still belongs to the original project.
    EXPECT_EQ(Text(cloud->Volume(id), {"os-vol-tenant-attr:tenant_id"}), cloud->projectId);

    // The facade moves a volume only under an assumed role, whose token
    // method "hw_assume_role" upstream Keystone lacks: the block-storage
    // client moves it here.
    ASSERT_TRUE(session->Impl().cinderWrapper->TransferVolume(tenant, destination, region, volume))
        << Facade().GetLastErrorMsg();
    EXPECT_EQ(Text(cloud->Volume(id), {"os-vol-tenant-attr:tenant_id"}), demo.projectId);
    SVolumeInfoLib there;
    EXPECT_TRUE(Facade().GetVolumeInfo(destination, region, id, there)) << Facade().GetLastErrorMsg();
    EXPECT_EQ(there.status, "available");
    // An empty list of transfers in the destination project shows that the transfer was accepted
    // and not left pending.
    EXPECT_TRUE(demo.List("volume", "/volume-transfers", "transfers").empty()) << "the transfer was accepted";
}

}  // namespace
