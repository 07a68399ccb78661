/*
 * Tests the volume actions of the block-storage operation against the fake service. The actions
 * covered are image upload, with its body and the wait until the volume is available again,
 * marking a volume bootable, writing image metadata taken from a source record, creating and
 * deleting volume metadata keys, and moving a volume to another project by creating and then
 * accepting a transfer. Each test checks what the fake recorded (request bodies, request counts,
 * volume fields), the captured log, and the number of sleeps on the fake clock. Bodies are
 * compared through Canonical, so member order and spacing never matter.
 */
#include "tests/storage/cinderFixture.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqtest::FakeCinder;

// Every test here starts with volume v-1, status available and size 4, in the fake's project.
class CinderActions : public CinderFixture {
protected:
    CinderActions() { cinder.AddVolume("v-1", "data", "available", R"({"size":4})"); }
    // Only POSTs to v-1's action path are collected, in the order sent. Actions on other volumes,
    // such as v-2 below, are not in this list.
    std::vector<std::string> ActionBodies() const { return Bodies("POST", "/volumes/v-1/action"); }
};

// The disk format argument wins when it is non-empty, so "qcow2" beats the base's "raw"; otherwise
// the base image's disk format is used. The container format comes only from the base, and an
// empty one is left out rather than sent empty.
TEST_F(CinderActions, UploadBodies) {
    SImageInfoLib base;
    base.diskFormat = "raw";
    base.containerFormat = "bare";
    std::string body;
    ASSERT_TRUE(operation._computeBodyForCreateImageFromVolume("img", "qcow2", base, body));
    EXPECT_EQ(body, Canonical(R"({"os-volume_upload_image":{"container_format":"bare","disk_format":"qcow2",
                                  "image_name":"img"}})"));
    base.containerFormat.clear();
    // With no argument, the body falls back to base.diskFormat "raw", and the cleared container
    // format drops container_format.
    ASSERT_TRUE(operation._computeBodyForCreateImageFromVolume("img", "", base, body));
    EXPECT_EQ(body, Canonical(R"({"os-volume_upload_image":{"disk_format":"raw","image_name":"img"}})"));
    // No format anywhere: the key is left out, as the service refuses an empty one.
    base.diskFormat.clear();
    ASSERT_TRUE(operation._computeBodyForCreateImageFromVolume("img", "", base, body));
    EXPECT_EQ(body, Canonical(R"({"os-volume_upload_image":{"image_name":"img"}})"));
}

// The fake checks upload bodies the way the service does. An empty format passes because the key
// is left out, vhdx is in the allowed list, iso is refused, and an empty image name is too short.
// A refusal makes the call return false and leaves code 400 and the service's text in cloud.state.
TEST_F(CinderActions, UploadBodiesTheServiceRefuses) {
    struct Case {
        const char* imageName;
        const char* diskFormat;
        bool uploaded;
        const char* refusal;  // the service's message, when refused
    };
    const Case cases[] = {
        {"img", "", true, ""},
        {"img", "vhdx", true, ""},
        {"img", "iso", false,
         "Invalid input for field/attribute disk_format. Value: iso. 'iso' is not one of ['raw', 'vmdk', 'vdi', "
         "'qcow2', 'vhd', 'vhdx', 'ploop']"},
        {"", "raw", false, "Invalid input for field/attribute image_name. Value: . '' is too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.imageName) + " " + c.diskFormat);
        // Both records are fresh for each case, so the only disk format the body can carry is
        // c.diskFormat.
        SImageInfoLib base, image;  // a base image without formats
        EXPECT_EQ(operation.CreateImageFromVolume(kTenant, kRegion, "v-1", c.imageName, c.diskFormat, base, image),
                  c.uploaded);
        if (!c.uploaded) {
            EXPECT_EQ(cloud.state.code, 400);
            EXPECT_EQ(cloud.state.message, c.refusal);
        }
    }
}

TEST_F(CinderActions, UploadWaitsUntilTheVolumeIsAvailableAgain) {
    // After the upload action the fake reports v-1 as uploading twice and then available, so the
    // wait sleeps twice before it ends.
    cinder.SetUploadStatuses({"uploading", "uploading", "available"});
    SImageInfoLib base;
    base.diskFormat = "qcow2";
    base.containerFormat = "bare";
    SImageInfoLib image;
    ASSERT_TRUE(operation.CreateImageFromVolume(kTenant, kRegion, "v-1", "backup-img", "", base, image));
    EXPECT_EQ(ActionBodies(), std::vector<std::string>{Canonical(R"({"os-volume_upload_image":{
        "container_format":"bare","disk_format":"qcow2","image_name":"backup-img"}})")});
    EXPECT_FALSE(image.id.empty());
    EXPECT_EQ(image.volumeId, "v-1");
    // The returned image keeps the status from the upload answer, not the volume's later available
    // status.
    EXPECT_EQ(image.status, "uploading");
    EXPECT_EQ(time.SleepCount(), 2u);
    // The log line carries the new image id, so it is written only after the upload answer has
    // been parsed.
    EXPECT_TRUE(log.Contains("image [backup-img][" + image.id + "] to be created from volume [v-1]"));
    EXPECT_EQ(cinder.VolumeField("v-1", "status"), "available");
}

// These are four failure paths, each returning false with its own log line. The volume cannot be
// read first, the wait ends in error, the upload answer holds no image, or the upload is refused
// with 400.
TEST_F(CinderActions, UploadFailures) {
    SImageInfoLib base, image;
    EXPECT_FALSE(operation.CreateImageFromVolume(kTenant, kRegion, "missing", "img", "raw", base, image));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to get volume [missing] info"));

    cinder.SetUploadStatuses({"uploading", "error"});
    EXPECT_FALSE(operation.CreateImageFromVolume(kTenant, kRegion, "v-1", "img", "raw", base, image));
    EXPECT_TRUE(log.Contains("[CINDER] : Unexpected status [error] for volume [data][v-1]"));

    cinder.AddVolume("v-2", "other");
    // The scripted answer replaces the fake's own handling of v-2's upload: a 202 whose volume
    // object holds no image data. The raw answer text then appears in the log.
    cloud.Volume().Script("POST", cinder.Prefix() + "/volumes/v-2/action",
                          {tqtest::Answer::Json(202, R"({"volume":{}})")});
    EXPECT_FALSE(operation.CreateImageFromVolume(kTenant, kRegion, "v-2", "img", "raw", base, image));
    EXPECT_TRUE(log.Contains(
        R"([CINDER] : Failed to parse response [{"volume":{}}] for image [img] created from volume [v-2])"));

    cloud.Volume().Script("POST", cinder.Prefix() + "/volumes/v-2/action",
                          {FakeCinder::Error(400, "Invalid disk_format")});
    // Here the service refuses the upload outright, which is logged as a creation failure rather
    // than a parse failure.
    EXPECT_FALSE(operation.CreateImageFromVolume(kTenant, kRegion, "v-2", "img", "iso", base, image));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to create image [img] from volume [v-2]"));
}

// One os-set_bootable action is sent, compared as literal text rather than canonically. The
// bootable field is then checked right away, with no sleep.
TEST_F(CinderActions, Bootable) {
    ASSERT_TRUE(operation.MakeVolumeBootable(kTenant, kRegion, "v-1"));
    EXPECT_EQ(ActionBodies(), std::vector<std::string>{R"({"os-set_bootable": {"bootable": true}})"});
    EXPECT_EQ(cinder.VolumeField("v-1", "bootable"), "true");
    EXPECT_EQ(time.SleepCount(), 0u);

    cinder.AddVolume("v-2", "stubborn");
    // The fake accepts the action but leaves the flag unset, so the check after the request fails.
    cinder.SetBootableIgnored(true);
    EXPECT_FALSE(operation.MakeVolumeBootable(kTenant, kRegion, "v-2"));
    EXPECT_TRUE(log.Contains("[CINDER] : Volume [v-2] is not bootable after request"));

    // A missing volume fails at the request itself.
    EXPECT_FALSE(operation.MakeVolumeBootable(kTenant, kRegion, "missing"));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to make volume [missing] bootable"));
}

// When the saved volumeImageMetadata text is non-empty it is sent as it is, and the bus fields are
// ignored. Without it, an OS disk with a scsi or ide bus gets metadata built from the bus, always
// with hw_vif_model rtl8139; scsi also gets hw_scsi_model virtio-scsi. A virtio bus, no bus, or a
// data disk sends nothing and still succeeds. Unreadable saved text sends nothing and fails.
TEST_F(CinderActions, ImageMetadataOfTheSourceRecord) {
    struct Case {
        const char* label;
        const char* saved;  // volumeImageMetadata text
        const char* bus;
        bool osDisk;
        const char* sent;  // the metadata object sent, or null for no request
        bool result;
    };
    const Case cases[] = {
        {"saved text wins", R"({"hw_disk_bus":"ide","image_name":"cirros"})", "scsi", true,
         R"({"hw_disk_bus":"ide","image_name":"cirros"})", true},
        {"scsi", "", "scsi", true, R"({"hw_disk_bus":"scsi","hw_scsi_model":"virtio-scsi","hw_vif_model":"rtl8139"})",
         true},
        {"ide", "", "ide", true, R"({"hw_disk_bus":"ide","hw_vif_model":"rtl8139"})", true},
        {"virtio", "", "virtio", true, nullptr, true},
        {"no bus", "", "", true, nullptr, true},
        {"data disk", "", "scsi", false, nullptr, true},
        {"unreadable text", "{broken", "scsi", true, nullptr, false},
    };
    for (const Case& c : cases) {
        SVolumeInfoLib source;
        source.volumeImageMetadata = c.saved;
        source.hwDiskBus = c.bus;
        source.hwScsiModel = "lsilogic";  // never sent: the model follows the bus
        source.osDisk = c.osDisk;
        // Bodies pile up across cases on the shared fixture, so each case compares against the
        // count before its own call.
        const std::size_t before = ActionBodies().size();
        EXPECT_EQ(operation.UpdateVolumeImageMetadata(kTenant, kRegion, "v-1", source), c.result) << c.label;
        std::vector<std::string> bodies = ActionBodies();
        if (!c.sent) {
            EXPECT_EQ(bodies.size(), before) << c.label;
            continue;
        }
        ASSERT_EQ(bodies.size(), before + 1) << c.label;
        EXPECT_EQ(bodies.back(), Canonical(std::string(R"({"os-set_image_metadata":{"metadata":)") + c.sent + "}}"))
            << c.label;
    }
    EXPECT_TRUE(log.Contains("[CINDER] : Saved image metadata of volume [v-1] is not a JSON object: [{broken]"));
}

// When the fake says image metadata is unsupported, the call succeeds with a log line instead of
// failing. A 500 on the action path is still a failure.
TEST_F(CinderActions, ImageMetadataNotSupported) {
    SVolumeInfoLib source;
    source.volumeImageMetadata = R"({"hw_disk_bus":"scsi"})";
    cinder.SetImageMetadataUnsupported(true);
    EXPECT_TRUE(operation.UpdateVolumeImageMetadata(kTenant, kRegion, "v-1", source));
    EXPECT_TRUE(log.Contains("Update image metadata on volume is not supported"));

    cinder.Fail("POST", "/volumes/v-1/action", 500);
    EXPECT_FALSE(operation.UpdateVolumeImageMetadata(kTenant, kRegion, "v-1", source));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to update image metadata of volume [v-1]"));
}

TEST_F(CinderActions, VolumeMetadata) {
    // An empty list succeeds without sending anything.
    EXPECT_TRUE(operation.UpdateVolumeMetadata(kTenant, kRegion, "v-1", {}));
    EXPECT_TRUE(log.Contains("[CINDER] : Metadata list is empty for volume [v-1]"));
    EXPECT_EQ(Count("POST", "/volumes/v-1/metadata"), 0u);

    // An entry with an empty value or an empty key is dropped, and a repeated key keeps its last
    // value ("dev"). A list that drops to nothing still sends an empty metadata object, as the
    // first expected body shows.
    ASSERT_TRUE(operation.UpdateVolumeMetadata(kTenant, kRegion, "v-1", {{"owner", ""}}));
    ASSERT_TRUE(operation.UpdateVolumeMetadata(kTenant, kRegion, "v-1",
                                               {{"owner", "ops"}, {"", "x"}, {"tier", "1"}, {"owner", "dev"}}));
    EXPECT_EQ(
        Bodies("POST", "/volumes/v-1/metadata"),
        (std::vector<std::string>{R"({"metadata":{}})", Canonical(R"({"metadata":{"owner":"dev","tier":"1"}})")}));

    cinder.Fail("POST", "/volumes/v-1/metadata", 403);
    EXPECT_FALSE(operation.UpdateVolumeMetadata(kTenant, kRegion, "v-1", {{"k", "v"}}));
    // The failure log includes the full body that was sent.
    EXPECT_TRUE(log.Contains(R"([CINDER] : Failed to create metadata [{"metadata":{"k":"v"}}] to vol [v-1])"));
}

TEST_F(CinderActions, DeleteMetadataKeysGoesOnAfterAFailure) {
    // Keys are deleted one DELETE at a time, one request per key.
    ASSERT_TRUE(operation.UpdateVolumeMetadata(kTenant, kRegion, "v-1", {{"a", "1"}, {"c", "3"}, {"d?x=1", "4"}}));
    // "b" does not exist: its DELETE fails and the next key follows.
    EXPECT_TRUE(operation.DeleteVolumeMetadata(kTenant, kRegion, "v-1", {"a", "b", "c", "d?x=1"}));
    // Each key is tried exactly once, including the absent "b", whose failure does not stop "c".
    for (const char* key : {"a", "b", "c"}) EXPECT_EQ(Count("DELETE", std::string("/volumes/v-1/metadata/") + key), 1u);
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to delete metadata [b] from volume [v-1]"));

    // A key is one path segment: nothing of it may turn into a query.
    auto odd = cinder.RequestsTo("DELETE", "/volumes/v-1/metadata/d?x=1");
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].query, "");
    EXPECT_EQ(cinder.VolumeJson("v-1").find("\"metadata\":{}") != std::string::npos, true);

    // An empty key list succeeds.
    EXPECT_TRUE(operation.DeleteVolumeMetadata(kTenant, kRegion, "v-1", {}));
}

// A key already gone is what was asked for; any other failure is the
// call's, and a later key's 404 must not pass for its reason.
TEST_F(CinderActions, DeleteMetadataFailsOnlyForAKeyItCouldNotRemove) {
    ASSERT_TRUE(operation.UpdateVolumeMetadata(kTenant, kRegion, "v-1", {{"a", "1"}, {"c", "3"}}));
    // cloud.state is preset so the test can show that a 404 for an absent key writes nothing. The
    // message, the code and the write counter all stay as they were.
    cloud.state.message = "earlier";
    cloud.state.code = 409;
    const uint64_t writes = cloud.state.writes;
    EXPECT_TRUE(operation.DeleteVolumeMetadata(kTenant, kRegion, "v-1", {"never", "there"}));
    EXPECT_EQ(cloud.state.message, "earlier");
    EXPECT_EQ(cloud.state.code, 409);
    EXPECT_EQ(cloud.state.writes, writes);

    // Key "a" fails with 500. The call returns false, and cloud.state keeps that 500 and a message
    // naming metadata/a, even though "never" gives a 404 later. "c" is still deleted.
    cinder.Fail("DELETE", "/volumes/v-1/metadata/a", 500, 1);
    EXPECT_FALSE(operation.DeleteVolumeMetadata(kTenant, kRegion, "v-1", {"a", "never", "c"}));
    EXPECT_EQ(cloud.state.code, 500);
    EXPECT_NE(cloud.state.message.find("metadata/a"), std::string::npos) << cloud.state.message;
    EXPECT_EQ(Count("DELETE", "/volumes/v-1/metadata/c"), 1u);
    EXPECT_EQ(cinder.VolumeJson("v-1").find("\"c\""), std::string::npos);
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to delete metadata [a] from volume [v-1]"));
}

// v-1 is in the fake's project. The destination prefix is the admin project's v3 path, and the
// accept is sent there.
class CinderTransfer : public CinderFixture {
protected:
    CinderTransfer() { cinder.AddVolume("v-1", "data"); }
    std::string SourcePrefix() const { return cinder.Prefix(); }
    std::string DestinationPrefix() const { return std::string("/v3/") + tqtest::FakeIdentity::kAdminId; }
};

// The transfer is created under the source project and named _KV_BACKUP_TRANSFER_ plus the volume
// id. It is then accepted under the destination project with the auth key from the create answer.
// On success the volume belongs to the admin project, queryTenant switches to the admin tenant,
// and the auth key is never logged.
TEST_F(CinderTransfer, AcceptedTransferMovesTheVolume) {
    SVolumeInfoLib volume;
    volume.id = "v-1";
    volume.name = "data";
    ASSERT_TRUE(operation.TransferVolume(kTenant, tqtest::FakeIdentity::kAdmin, kRegion, volume));

    auto creates = cloud.Volume().RequestsTo("POST", SourcePrefix() + "/os-volume-transfer");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].body, Canonical(R"({"transfer":{"name":"_KV_BACKUP_TRANSFER_v-1","volume_id":"v-1"}})"));
    ASSERT_EQ(cinder.Transfers().size(), 1u);
    const FakeCinder::Transfer transfer = cinder.Transfers()[0];
    EXPECT_TRUE(transfer.accepted);
    auto accepts =
        cloud.Volume().RequestsTo("POST", DestinationPrefix() + "/os-volume-transfer/" + transfer.id + "/accept");
    ASSERT_EQ(accepts.size(), 1u);
    EXPECT_EQ(accepts[0].body, Canonical(R"({"accept":{"auth_key":")" + transfer.authKey + R"("}})"));

    EXPECT_EQ(cinder.VolumeProject("v-1"), tqtest::FakeIdentity::kAdminId);
    EXPECT_EQ(volume.queryTenant, tqtest::FakeIdentity::kAdmin);
    EXPECT_EQ(volume.status, "available");
    EXPECT_FALSE(log.Contains(transfer.authKey));
}

TEST_F(CinderTransfer, RefusedAcceptCancelsTheTransfer) {
    // When the accept is refused, the transfer is cancelled from the source side, so no transfer
    // remains and the volume stays where it was, still available.
    cinder.Fail("POST", "/os-volume-transfer/.*/accept", 500);
    SVolumeInfoLib volume;
    volume.id = "v-1";
    volume.name = "data";
    EXPECT_FALSE(operation.TransferVolume(kTenant, tqtest::FakeIdentity::kAdmin, kRegion, volume));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to create volume transfer of [data]"));
    EXPECT_TRUE(cinder.Transfers().empty());  // cancelled by its owner
    EXPECT_EQ(cinder.VolumeProject("v-1"), tqtest::FakeCloud::kTenantId);
    EXPECT_EQ(cinder.VolumeField("v-1", "status"), "available");
}

TEST_F(CinderTransfer, UnreadableAnswers) {
    // An accept answer without the transfer: cancelled, and the key still unlogged.
    cloud.Volume().Route("POST", "/v3/[^/]+/os-volume-transfer/[^/]+/accept",
                         [](const tqtest::RecordedRequest&) { return tqtest::Answer::Json(202, R"({"ok":true})"); });
    SVolumeInfoLib volume;
    volume.id = "v-1";
    volume.name = "data";
    EXPECT_FALSE(operation.TransferVolume(kTenant, tqtest::FakeIdentity::kAdmin, kRegion, volume));
    EXPECT_TRUE(log.Contains(R"([CINDER] : Failed to parse accept volume transfer [{"ok":true}])"));
    EXPECT_TRUE(cinder.Transfers().empty());
    EXPECT_EQ(cinder.VolumeProject("v-1"), tqtest::FakeCloud::kTenantId);

    // A creation answer without the transfer is logged without its key.
    cloud.Volume().Script("POST", SourcePrefix() + "/os-volume-transfer",
                          {tqtest::Answer::Json(202, R"({"id":"t-1","auth_key":"b7c2f0d6e1a94c3f"})")});
    EXPECT_FALSE(operation.TransferVolume(kTenant, tqtest::FakeIdentity::kAdmin, kRegion, volume));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to parse create volume transfer ["));
    EXPECT_FALSE(log.Contains("b7c2f0d6e1a94c3f"));

    // Once the scripted answers are dropped, the 404 from Fail decides the last attempt.
    cloud.Volume().ClearScripts();
    cinder.Fail("POST", "/os-volume-transfer", 404);
    EXPECT_FALSE(operation.TransferVolume(kTenant, tqtest::FakeIdentity::kAdmin, kRegion, volume));
}

}  // namespace
