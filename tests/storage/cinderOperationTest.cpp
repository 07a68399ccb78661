/*
 * Tests how the block-storage operation creates, waits on, deletes, snapshots and extends volumes,
 * against the fake service on a fake clock. The body tests call the _computeBody helpers directly
 * under ScopedConfig values. The others run whole calls and check the requests the fake recorded,
 * the final record, the log and the sleep count. Each wait polls at most kPolls times, kIntervalMs
 * apart, so the sleep count shows how many non-final statuses were read. A wait that ends in error
 * leads to a cleanup DELETE, while a volume still creating at timeout is left in place.
 */
#include "tests/storage/cinderFixture.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqtest::FakeCinder;

// These empty subclasses only group tests by topic; all of them share CinderFixture's state and
// helpers.
class CinderBodies : public CinderFixture {};
class CinderCreate : public CinderFixture {};
class CinderFusionCloud : public CinderFixture {};
class CinderWaits : public CinderFixture {};
class CinderDelete : public CinderFixture {};
class CinderSnapshots : public CinderFixture {};
class CinderExtend : public CinderFixture {};

// ---- bodies ----------------------------------------------------------------

TEST_F(CinderBodies, VolumeBodyFollowsTheConfiguration) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> config;
        const char* snapshot;
        // Each case gives the configuration, the snapshot id, and the expected metadata member.
        const char* metadata;  // expected "metadata" member, or null for none
    };
    // The configuration changes the body only when a snapshot is given. Copy speed 4 is in range
    // and is sent. Speed 5 is out of range, so it is left out but logged. Speed 1 with
    // bDoNotUseFullClone at 0 gives copyspeed alone, with no full_clone.
    const Case cases[] = {
        {{}, "s-1", nullptr},
        {{{"bUseSnapCopy", "1"}, {"bDoNotUseFullClone", "1"}, {"nHuaweiCopySpeed", "4"}, {"bH3CCloudEnabled", "1"}},
         "s-1",
         R"({"async_migrate":"False","copyspeed":"4","createdby":"tq","full_clone":"0","readonly":"True",
             "snapcopy":"True"})"},
        {{{"nHuaweiCopySpeed", "5"}}, "s-1", nullptr},
        {{{"nHuaweiCopySpeed", "1"}, {"bDoNotUseFullClone", "0"}}, "s-1", R"({"copyspeed":"1"})"},
        // Without a snapshot the configuration adds nothing.
        {{{"bUseSnapCopy", "1"}, {"bH3CCloudEnabled", "1"}}, "", nullptr},
    };
    for (const Case& c : cases) {
        // The settings are scoped to one iteration, so each case starts from the default
        // configuration.
        tqtest::ScopedConfig config;
        for (const auto& kv : c.config) config.Set(kv.first, kv.second);
        std::string body;
        ASSERT_TRUE(operation._computeBodyForCreateVolume("vol", "nova", c.snapshot, "", 10, "ssd", body));
        // is_public false is always sent, whatever the configuration.
        std::string expected = R"({"volume":{"availability_zone":"nova","display_name":"vol",
            "os-volume-type-access: is_public":false,"size":10,"volume_type":"ssd")";
        // snapshot_id is present only when the snapshot id is non-empty.
        if (*c.snapshot) expected += R"(,"snapshot_id":"s-1")";
        if (c.metadata) expected += std::string(R"(,"metadata":)") + c.metadata;
        expected += "}}";
        EXPECT_EQ(body, Canonical(expected)) << c.metadata;
    }
    EXPECT_TRUE(log.Contains("[CINDER] : Copy speed set as [4]"));
    EXPECT_FALSE(log.Contains("Copy speed set as [5]"));
    // A speed the key cannot take is said, not dropped silently.
    EXPECT_TRUE(
        log.Contains("[nHuaweiCopySpeed] of section [VirtualServer] has the value [5], which is not a number "
                     "from 0 to 4"))
        << log.Text();
}

TEST_F(CinderBodies, SnapshotAndRecordBodies) {
    std::string body = "untouched";
    // A snapshot body needs a volume id. On failure the output string is left untouched.
    EXPECT_FALSE(operation._computeBodyForCreateSnapshot("snap", "", body));
    EXPECT_EQ(body, "untouched");
    EXPECT_TRUE(log.Contains("[CINDER] : Volume Id can't be empty for creating snapshot of volume [snap]"));

    ASSERT_TRUE(operation._computeBodyForCreateSnapshot("snap", "v-1", body));
    EXPECT_EQ(body, Canonical(R"({"snapshot":{"description":"Varentis Backup of OpenStack","display_name":"snap",
                                  "force":true,"volume_id":"v-1"}})"));
    {
        // These two flags add snapcopy, readonly and createdby metadata to the snapshot body.
        tqtest::ScopedConfig config{{"bUseSnapCopy", "1"}, {"bH3CCloudEnabled", "1"}};
        ASSERT_TRUE(operation._computeBodyForCreateSnapshot("snap", "v-1", body));
        EXPECT_EQ(body, Canonical(R"({"snapshot":{"description":"Varentis Backup of OpenStack","display_name":"snap",
            "force":true,"metadata":{"createdby":"tq","readonly":"True","snapcopy":"True"},"volume_id":"v-1"}})"));
    }

    SVolumeInfoLib record;
    record.name = "restored";
    record.size = 8;
    record.metadata = R"({"owner":"ops"})";
    record.imageRef = "img-1";
    // A record body has no availability_zone because the record holds none. Its metadata text is
    // parsed into an object.
    ASSERT_TRUE(operation._computeBodyToCreateVolumeFromVolumeInfo(record, body));
    EXPECT_EQ(body, Canonical(R"({"volume":{"display_name":"restored","imageRef":"img-1",
        "metadata":{"owner":"ops"},"os-volume-type-access: is_public":false,"size":8}})"));

    record.metadata = "not json";
    body = "untouched";
    // Metadata text that is not JSON fails the body and leaves the output untouched.
    EXPECT_FALSE(operation._computeBodyToCreateVolumeFromVolumeInfo(record, body));
    EXPECT_EQ(body, "untouched");
    EXPECT_TRUE(log.Contains("[CINDER] : Saved metadata of volume [restored] is not a JSON object: [not json]"));
}

// ---- creation --------------------------------------------------------------

TEST_F(CinderCreate, BlankVolumeWaitsUntilAvailable) {
    // Two creating reads and then available mean two sleeps, 2 × 10000 ms in all. volume_type is
    // left out because the type argument is empty.
    cinder.SetCreateStatuses({"creating", "creating", "available"});
    SVolumeInfoLib out;
    ASSERT_TRUE(operation.CreateVolume(kTenant, kRegion, "nova", "blank", 5, "", out));
    EXPECT_EQ(out.name, "blank");
    EXPECT_EQ(out.status, "available");
    EXPECT_TRUE(cinder.HasVolume(out.id));
    EXPECT_EQ(time.SleepCount(), 2u);
    EXPECT_EQ(time.TotalSleptMs(), 2 * kIntervalMs);
    EXPECT_EQ(Bodies("POST", "/volumes"),
              std::vector<std::string>{Canonical(R"({"volume":{"availability_zone":"nova","display_name":"blank",
                  "os-volume-type-access: is_public":false,"size":5}})")});
}

TEST_F(CinderCreate, VolumeFromImageWaitsWhileTheImageIsCopied) {
    // Downloading counts as still in progress in either case, so there are three sleeps. A
    // requested size of 0 is sent as 1 for an image.
    cinder.SetCreateStatuses({"creating", "downloading", "DOWNLOADING", "available"});
    SVolumeInfoLib out;
    ASSERT_TRUE(operation.CreateVolumeFromImage(kTenant, kRegion, "nova", 0, "img-1", "from-image", out));
    EXPECT_EQ(out.status, "available");
    EXPECT_EQ(time.SleepCount(), 3u);
    EXPECT_EQ(Bodies("POST", "/volumes"),
              std::vector<std::string>{Canonical(R"({"volume":{"availability_zone":"nova","display_name":"from-image",
                  "imageRef":"img-1","os-volume-type-access: is_public":false,"size":1}})")});
}

TEST_F(CinderCreate, VolumeThatEndsInErrorIsDeletedAgain) {
    // The wait ends at error. The volume is deleted again, and the record keeps the last status it
    // read.
    cinder.SetCreateStatuses({"creating", "error"});
    SVolumeInfoLib out;
    EXPECT_FALSE(operation.CreateVolume(kTenant, kRegion, "nova", "broken", 5, "", out));
    EXPECT_TRUE(log.Contains("[CINDER] : Unexpected status [error] for volume [broken][" + out.id + "]"));
    EXPECT_EQ(Count("DELETE", "/volumes/" + out.id), 1u);
    EXPECT_FALSE(cinder.HasVolume(out.id));
    EXPECT_EQ(out.status, "error");  // the last state read stays in the record
}

TEST_F(CinderCreate, AWaitReadWithoutAnIdStillCleansUpTheNewVolume) {
    // The new volume's first read comes back without an id; by the
    // clean-up's read it is available and can be deleted.
    cinder.SetCreateStatuses({FakeCinder::kWithoutId, "available"});
    // The wait fails on an answer that has no id. The cleanup read then finds the volume available
    // and deletes it. out.id still holds the id from the creation answer.
    SVolumeInfoLib out;
    EXPECT_FALSE(operation.CreateVolume(kTenant, kRegion, "nova", "blank", 5, "", out));
    EXPECT_TRUE(cinder.VolumeIds().empty());
    const std::string id = "00000000-0000-4000-8000-000000000001";  // the fake's first
    EXPECT_EQ(out.id, id);
    EXPECT_EQ(cloud.state.message, "The answer to [/volumes/" + id + "] holds no volume id");
    EXPECT_EQ(Count("DELETE", "/volumes/" + id), 1u);
}

TEST_F(CinderCreate, VolumeStillCreatingAtTheEndOfTheBudgetIsLeftInPlace) {
    // The volume stays creating, so the wait uses all kPolls sleeps and times out. Cleanup will
    // not delete a creating volume, so no DELETE is sent.
    cinder.SetCreateStatuses({"creating"});
    SVolumeInfoLib out;
    EXPECT_FALSE(operation.CreateVolume(kTenant, kRegion, "nova", "slow", 5, "", out));
    EXPECT_EQ(time.SleepCount(), kPolls);
    EXPECT_TRUE(log.Contains("[CINDER] : Timed out for polling status of volume [slow][" + out.id + "]"));
    EXPECT_TRUE(log.Contains("hence can't delete it"));
    EXPECT_EQ(Count("DELETE", "/volumes/" + out.id), 0u);
}

TEST_F(CinderCreate, VolumeFromSnapshotTakesTheTypeOfItsSourceVolume) {
    cinder.AddVolume("src", "source", "available", R"({"volume_type":"gold"})");
    cinder.AddSnapshot("s-1", "snap", "src");
    cinder.AddSnapshot("s-orphan", "snap", "deleted-volume");
    SVolumeInfoLib out;
    // The new volume takes volume_type from the snapshot's source volume, which is "gold". When
    // the source volume no longer exists (s-orphan), the type is left out and creation still
    // succeeds.
    ASSERT_TRUE(operation.CreateVolumeFromSnapshot(kTenant, kRegion, "nova", 10, "s-1", "copy", out));
    SVolumeInfoLib orphan;
    ASSERT_TRUE(operation.CreateVolumeFromSnapshot(kTenant, kRegion, "nova", 10, "s-orphan", "copy2", orphan));
    EXPECT_EQ(Bodies("POST", "/volumes"),
              (std::vector<std::string>{Canonical(R"({"volume":{"availability_zone":"nova","display_name":"copy",
                      "os-volume-type-access: is_public":false,"size":10,"snapshot_id":"s-1","volume_type":"gold"}})"),
                                        Canonical(R"({"volume":{"availability_zone":"nova","display_name":"copy2",
                      "os-volume-type-access: is_public":false,"size":10,"snapshot_id":"s-orphan"}})")}));
    EXPECT_EQ(cinder.VolumeField(out.id, "volume_type"), "gold");
}

TEST_F(CinderCreate, VolumeFromSnapshotOfSizeZeroTakesTheSnapshotsSize) {
    cinder.AddVolume("src", "source", "available", R"({"size":3})");
    cinder.AddSnapshot("s-1", "snap", "src", "available", 3);
    struct Case {
        uint64_t size;
        bool created;
        unsigned long createdSize;
        const char* refusal;
    };
    // A size of 0 leaves size out of the body, so the service uses the snapshot's 3 GB. A larger
    // size is sent as it is. A smaller one is refused, and the service's message ends in
    // cloud.state.
    const Case cases[] = {
        {0, true, 3, ""},
        {5, true, 5, ""},
        {2, false, 0,
         "Invalid input received: Volume size '2'GB cannot be smaller than the snapshot size 3GB. They must be >= "
         "original snapshot size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        SVolumeInfoLib out;
        EXPECT_EQ(operation.CreateVolumeFromSnapshot(kTenant, kRegion, "nova", c.size, "s-1", "copy", out), c.created);
        wmObject body;
        // The last POST body is the one this case just sent.
        ASSERT_TRUE(TqJson::Unserialize(Bodies("POST", "/volumes").back(), body));
        const wmObject& volume = body.at(L"volume").get_obj();
        EXPECT_EQ(TqJson::FindMember(volume, "size") != nullptr, c.size != 0);
        if (c.created) {
            EXPECT_EQ(out.size, c.createdSize);
        } else {
            EXPECT_EQ(cloud.state.message, c.refusal);
        }
    }
    // A blank volume has no snapshot to take a size from: the service refuses 0.
    SVolumeInfoLib blank;
    // A blank volume of size 0 sends size 0, which the service refuses.
    EXPECT_FALSE(operation.CreateVolume(kTenant, kRegion, "nova", "blank", 0, "", blank));
    EXPECT_EQ(cloud.state.message, "Invalid input for field/attribute size. Value: 0. 0 is less than the minimum of 1");
}

TEST_F(CinderCreate, EmptyZoneSendsNoCreation) {
    cinder.AddVolume("src", "source");
    cinder.AddSnapshot("s-1", "snap", "src");
    SVolumeInfoLib out;
    // An empty zone is rejected before any POST in all three creation calls.
    EXPECT_FALSE(operation.CreateVolume(kTenant, kRegion, "", "a", 1, "", out));
    EXPECT_FALSE(operation.CreateVolumeFromSnapshot(kTenant, kRegion, "", 1, "s-1", "b", out));
    EXPECT_FALSE(operation.CreateVolumeFromImage(kTenant, kRegion, "", 1, "img", "c", out));
    EXPECT_EQ(Count("POST", "/volumes"), 0u);
    EXPECT_TRUE(log.Contains("[CINDER] : Zone can't be empty for creating volume [c]"));
}

TEST_F(CinderCreate, VolumeFromRecordIsReadOnceMoreAfterItsWait) {
    cinder.AddType("ssd", "t-1");
    SVolumeInfoLib in;
    in.name = "restored";
    in.size = 3;
    in.volumeType = "ssd";
    in.metadata = R"({"owner":"ops"})";
    SVolumeInfoLib out;
    // A record-based creation waits for available and then reads the volume once more. That makes
    // three GETs, and that last read fills out.
    ASSERT_TRUE(operation.CreateVolume(kTenant, kRegion, in, out));
    EXPECT_EQ(Bodies("POST", "/volumes"), std::vector<std::string>{Canonical(R"({"volume":{"display_name":"restored",
                  "metadata":{"owner":"ops"},"os-volume-type-access: is_public":false,"size":3,"volume_type":"ssd"}})")});
    EXPECT_EQ(Count("GET", "/volumes/" + out.id), 3u);  // creating, available, and the final read
    EXPECT_EQ(out.queryTenant, kTenant);
    EXPECT_EQ(out.metadata, R"({"owner":"ops"})");
}

TEST_F(CinderCreate, RefusedOrUnreadableCreationAnswers) {
    // The 413 refusal is left in cloud.state.code.
    cinder.Fail("POST", "/volumes", 413, 1);
    SVolumeInfoLib out;
    EXPECT_FALSE(operation.CreateVolume(kTenant, kRegion, "nova", "big", 5000, "", out));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to create volume [big]"));
    EXPECT_EQ(cloud.state.code, 413);

    // An answer that names no volume leaves nothing to wait for or delete.
    cloud.Volume().Script("POST", cinder.Prefix() + "/volumes",
                          {tqtest::Answer::Json(202, R"({"volume":{"status":"creating"}})")});
    EXPECT_FALSE(operation.CreateVolume(kTenant, kRegion, "nova", "ghost", 1, "", out));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to parse create volume [ghost]"));
    EXPECT_EQ(cloud.Volume().RequestsTo("GET", cinder.Prefix() + "/volumes/").size(), 0u);
    EXPECT_EQ(Count("DELETE", "/volumes/"), 0u);
}

// ---- the version-1 road ----------------------------------------------------

SVolumeInfoLib BootRecord() {
    // The boot-disk record used by the version-1 tests. Its metadata and image metadata texts are
    // parsed into the body.
    SVolumeInfoLib in;
    in.name = "boot";
    in.availabilityZone = "nova";
    in.size = 10;
    in.volumeType = "ssd";
    in.imageRef = "img-1";
    in.metadata = R"({"owner":"ops"})";
    in.volumeImageMetadata = R"({"hw_disk_bus":"scsi","image_name":"cirros"})";
    return in;
}

TEST_F(CinderFusionCloud, JobSuccessThenVolumeWait) {
    // The version-1 endpoint comes only from this configuration key, not from the catalog.
    tqtest::ScopedConfig config{{"sCinderV1EndpointUrl", V1Endpoint()}};
    // In the plan, the job reads RUNNING and then success, with no failure text. The last field
    // says whether the job leaves a volume behind.
    cinder.SetJobPlan({{"RUNNING", "success"}, "", true});
    SVolumeInfoLib out;
    ASSERT_TRUE(operation.CreateVolumeInFusionCloud(kTenant, kRegion, BootRecord(), out));

    auto posts = cloud.Volume().RequestsTo("POST", cinder.V1Prefix() + "/volumes");
    ASSERT_EQ(posts.size(), 1u);
    // The version-1 body uses name rather than display_name. It also sends bootable true,
    // multiattach false and the parsed volume_image_metadata, and the request carries a token
    // header.
    EXPECT_EQ(posts[0].body, Canonical(R"({"volume":{"availability_zone":"nova","bootable":true,"imageRef":"img-1",
        "metadata":{"owner":"ops"},"multiattach":false,"name":"boot","size":10,
        "volume_image_metadata":{"hw_disk_bus":"scsi","image_name":"cirros"},"volume_type":"ssd"}})"));
    EXPECT_FALSE(posts[0].Header("X-Auth-Token").empty());
    EXPECT_EQ(Count("POST", "/volumes"), 0u);  // nothing through the catalog endpoint

    ASSERT_EQ(cinder.JobIds().size(), 1u);
    // The job is read twice: RUNNING, then success.
    EXPECT_EQ(cloud.Volume().RequestsTo("GET", cinder.V1Prefix() + "/jobs/" + cinder.JobIds()[0]).size(), 2u);
    EXPECT_EQ(out.name, "boot");
    EXPECT_EQ(out.status, "available");
    EXPECT_TRUE(out.bootable);
    EXPECT_EQ(time.SleepCount(), 2u);  // one for the job, one for the volume
    EXPECT_TRUE(log.Contains("created with job id: " + cinder.JobIds()[0] + ", volume id: [" + out.id + "]"));
}

TEST_F(CinderFusionCloud, FailedJobEndsTheWaitAtOnce) {
    tqtest::ScopedConfig config{{"sCinderV1EndpointUrl", V1Endpoint()}};
    cinder.SetCreateStatuses({"error"});
    cinder.SetDeleteStatuses({FakeCinder::kGone});
    // FAIL at the second read ends the job wait, so SUCCESS is never read and there is only one
    // sleep. The failure text is logged. The volume the job left is in error, so it is deleted,
    // and its next read reports it gone.
    cinder.SetJobPlan({{"RUNNING", "FAIL", "SUCCESS"}, "insufficient capacity of storage pool", true});
    SVolumeInfoLib out;
    EXPECT_FALSE(operation.CreateVolumeInFusionCloud(kTenant, kRegion, BootRecord(), out));
    const std::string job = cinder.JobIds()[0];
    EXPECT_EQ(cloud.Volume().RequestsTo("GET", cinder.V1Prefix() + "/jobs/" + job).size(), 2u);
    EXPECT_EQ(time.SleepCount(), 1u);
    EXPECT_TRUE(log.Contains("insufficient capacity of storage pool"));
    // The volume the failed job left behind is cleaned up.
    EXPECT_FALSE(out.id.empty());
    EXPECT_FALSE(cinder.HasVolume(out.id));

    // A failed job that made no volume has nothing to clean up.
    cinder.SetJobPlan({{"FAIL"}, "quota exceeded", false});
    SVolumeInfoLib none;
    EXPECT_FALSE(operation.CreateVolumeInFusionCloud(kTenant, kRegion, BootRecord(), none));
    EXPECT_EQ(none.id, "");
    EXPECT_TRUE(log.Contains("quota exceeded"));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to create volume [boot]"));
}

TEST_F(CinderFusionCloud, MissingEndpointSendsNothing) {
    SVolumeInfoLib out;
    // Without the endpoint key no request reaches the volume server.
    EXPECT_FALSE(operation.CreateVolumeInFusionCloud(kTenant, kRegion, BootRecord(), out));
    EXPECT_TRUE(
        log.Contains("[CINDER] : Cinder v1 endpoint URL must be set to regkey "
                     "VirtualServer/sCinderV1EndpointUrl to create boot disk [boot] in FusionCloud"));
    EXPECT_EQ(VolumeServerRequests(), 0u);
}

TEST_F(CinderFusionCloud, UnreadableSavedMetadataSendsNothing) {
    tqtest::ScopedConfig config{{"sCinderV1EndpointUrl", V1Endpoint()}};
    SVolumeInfoLib in = BootRecord();
    in.volumeImageMetadata = "{broken";
    SVolumeInfoLib out;
    // Unreadable saved image metadata fails before any request is sent.
    EXPECT_FALSE(operation.CreateVolumeInFusionCloud(kTenant, kRegion, in, out));
    EXPECT_TRUE(log.Contains("[CINDER] : Saved image metadata of volume [boot] is not a JSON object: [{broken]"));
    EXPECT_EQ(VolumeServerRequests(), 0u);
}

TEST_F(CinderFusionCloud, AnswerWithoutJobId) {
    tqtest::ScopedConfig config{{"sCinderV1EndpointUrl", V1Endpoint()}};
    // A 200 answer without a job id fails parsing, and the raw answer is logged.
    cloud.Volume().Script("POST", cinder.V1Prefix() + "/volumes",
                          {tqtest::Answer::Json(200, R"({"error_code":"EVS.0001"})")});
    SVolumeInfoLib out;
    EXPECT_FALSE(operation.CreateVolumeInFusionCloud(kTenant, kRegion, BootRecord(), out));
    EXPECT_TRUE(log.Contains(R"([CINDER] : Failed to parse cinder job [{"error_code":"EVS.0001"}])"));
}

TEST_F(CinderFusionCloud, JobThatTimesOutButNamesAVolumeIsFollowed) {
    tqtest::ScopedConfig config{{"sCinderV1EndpointUrl", V1Endpoint()}};
    // The job stays RUNNING through all kPolls reads. Because it names a volume, the volume is
    // still waited on, which adds one sleep and ends available.
    cinder.SetJobPlan({{"RUNNING"}, "", true});
    SVolumeInfoLib out;
    ASSERT_TRUE(operation.CreateVolumeInFusionCloud(kTenant, kRegion, BootRecord(), out));
    EXPECT_EQ(time.SleepCount(), kPolls + 1);
    EXPECT_EQ(out.status, "available");
}

// ---- waits -----------------------------------------------------------------

TEST_F(CinderWaits, StatusWaits) {
    // Statuses compare without regard to case, so "Available" meets "available" at the first read,
    // without sleeping.
    cinder.AddVolume("v-1", "data", "Available");
    SVolumeInfoLib v;
    v.id = "v-1";
    EXPECT_TRUE(operation.WaitForVolumeStatus(kTenant, kRegion, v, "available", "creating", "", "ready"));
    EXPECT_EQ(time.SleepCount(), 0u);

    // Waiting for a status, a volume that vanishes is a failure.
    cinder.SetVolumeStatuses("v-1", {FakeCinder::kGone});
    EXPECT_FALSE(operation.WaitForVolumeStatus(kTenant, kRegion, v, "available", "creating", "", "ready"));

    // Waiting for it to go, any status but the waiting one ends the wait.
    cinder.AddVolume("v-2", "data2", "deleting");
    cinder.SetVolumeStatuses("v-2", {"deleting", "error_deleting"});
    SVolumeInfoLib w;
    w.id = "v-2";
    // With an empty target status and "deleting" as the waiting status, any status other than
    // deleting ends the wait. error_deleting ends it with false.
    EXPECT_FALSE(operation.WaitForVolumeStatus(kTenant, kRegion, w, "", "deleting", "", "gone"));
    EXPECT_TRUE(log.Contains("[CINDER] : Unexpected status [error_deleting] for volume [data2][v-2]"));
}

// ---- deletion --------------------------------------------------------------

TEST_F(CinderDelete, VolumeGoesThroughDeletingUntilNotFound) {
    cinder.AddVolume("v-1", "data", "available", R"({"size":4})");
    // The volume is read, then a DELETE is sent, then it is polled until a 404. One sleep here,
    // and the log carries the volume's size from the first read.
    ASSERT_TRUE(operation.DeleteVolume(kTenant, kRegion, "v-1"));
    EXPECT_EQ(Count("DELETE", "/volumes/v-1"), 1u);
    EXPECT_FALSE(cinder.HasVolume("v-1"));
    EXPECT_EQ(time.SleepCount(), 1u);
    EXPECT_TRUE(log.Contains("[CINDER] : Volume [data][v-1] deleted successfully"));
    EXPECT_TRUE(log.Contains("volume [data][v-1] of size [4] GB to be deleted"));
}

TEST_F(CinderDelete, ReadFailures) {
    struct Case {
        const char* id;
        std::vector<std::string> reads;        // statuses of the reads before the DELETE
        std::vector<std::string> afterDelete;  // and after it
        bool result;
        std::size_t deletes;
    };
    // A 404 before the DELETE counts as already gone, with no DELETE sent. A 500 before it is an
    // unknown state, so the volume is kept and the call fails. A 404 after deleting reads
    // succeeds. A 500 during the wait fails. An in-use volume is refused.
    const Case cases[] = {
        {"missing", {}, {}, true, 0},                      // 404 at once: already gone
        {"v-500", {FakeCinder::Http(500)}, {}, false, 0},  // the service failed: unknown
        {"v-late", {}, {"deleting", "deleting", FakeCinder::kGone}, true, 1},
        {"v-wait500", {}, {"deleting", FakeCinder::Http(500)}, false, 1},  // unknown while waiting
        {"v-in-use", {"in-use"}, {}, false, 0},
    };
    for (const Case& c : cases) {
        const std::string id = c.id;
        if (id != "missing") {
            cinder.AddVolume(id, id);
            cinder.SetVolumeStatuses(id, c.reads);
        }
        // Delete statuses are set for every case, so an empty list clears the previous case's
        // plan.
        cinder.SetDeleteStatuses(c.afterDelete);
        EXPECT_EQ(operation.DeleteVolume(kTenant, kRegion, id), c.result) << id;
        EXPECT_EQ(Count("DELETE", "/volumes/" + id), c.deletes) << id;
    }
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to get volume [missing] info"));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to get volume [v-500] info"));
    EXPECT_TRUE(
        log.Contains("[CINDER] : Current status of volume [v-in-use][v-in-use] is [in-use], hence can't "
                     "delete it"));
    EXPECT_TRUE(cinder.HasVolume("v-500"));
}

TEST_F(CinderDelete, TokenFailureIsNotTakenForGone) {
    cinder.AddVolume("v-1", "data");
    // A deletion that found nothing leaves a 404 behind on the connection;
    // a read that then cannot even be sent must not pass for another 404.
    ASSERT_TRUE(operation.DeleteVolume(kTenant, kRegion, "missing"));
    // With an unknown project the read cannot be sent, and the 404 left on the connection by the
    // previous call does not make this volume count as gone.
    EXPECT_FALSE(operation.DeleteVolume("no-such-project", kRegion, "v-1"));

    cinder.RequireToken([this](const std::string& token) { return cloud.Identity().IsValidToken(token); });
    cloud.Identity().RevokeAllTokens();
    // Tokens are revoked and new ones are refused with 401, so the first read fails. The volume
    // stays and no DELETE is sent.
    cloud.Identity().FailNextTokenRequests(100, 401);
    EXPECT_FALSE(operation.DeleteVolume(kTenant, kRegion, "v-1"));
    EXPECT_EQ(connection.LastAttemptStatus(), 401);
    EXPECT_TRUE(cinder.HasVolume("v-1"));
    EXPECT_EQ(Count("DELETE", "/volumes/v-1"), 0u);
}

TEST_F(CinderDelete, TimeOutAndRefusedDelete) {
    cinder.AddVolume("v-1", "data");
    // A volume that stays deleting uses the whole poll budget and times out.
    cinder.SetDeleteStatuses({"deleting"});
    EXPECT_FALSE(operation.DeleteVolume(kTenant, kRegion, "v-1"));
    EXPECT_EQ(time.SleepCount(), kPolls);
    EXPECT_TRUE(log.Contains("[CINDER] : Timed out for polling status of volume [data][v-1]"));

    cinder.AddVolume("v-2", "other");
    // A refused DELETE fails the call with its own log line.
    cinder.Fail("DELETE", "/volumes/v-2", 500);
    EXPECT_FALSE(operation.DeleteVolume(kTenant, kRegion, "v-2"));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to delete volume [other][v-2]"));
}

// ---- snapshots -------------------------------------------------------------

TEST_F(CinderSnapshots, CreateWaitsUntilAvailable) {
    // An in-use volume is still snapshotted because the body sends force true. The snapshot takes
    // the volume's size of 7, and there is one sleep.
    cinder.AddVolume("v-1", "data", "in-use", R"({"size":7})");
    SSnapshotInfoLib out;
    ASSERT_TRUE(operation.CreateSnapshot(kTenant, kRegion, "v-1", "nightly", out));
    EXPECT_EQ(out.status, "available");
    EXPECT_EQ(out.volumeId, "v-1");
    EXPECT_EQ(out.size, 7u);
    EXPECT_EQ(time.SleepCount(), 1u);
    EXPECT_EQ(Bodies("POST", "/snapshots"),
              std::vector<std::string>{Canonical(R"({"snapshot":{"description":"Varentis Backup of OpenStack",
                  "display_name":"nightly","force":true,"volume_id":"v-1"}})")});
    EXPECT_TRUE(log.Contains("snapshot [nightly] of volume [data][v-1] of size [7] to be created"));
}

TEST_F(CinderSnapshots, FailedCreations) {
    SSnapshotInfoLib out;
    // A missing volume fails before any snapshot POST.
    EXPECT_FALSE(operation.CreateSnapshot(kTenant, kRegion, "missing", "s", out));
    EXPECT_EQ(Count("POST", "/snapshots"), 0u);

    cinder.AddVolume("v-1", "data");
    // A snapshot answer without an id is logged, and no snapshot DELETE is attempted.
    cloud.Volume().Script("POST", cinder.Prefix() + "/snapshots",
                          {tqtest::Answer::Json(202, R"({"snapshot":{"status":"creating"}})")});
    EXPECT_FALSE(operation.CreateSnapshot(kTenant, kRegion, "v-1", "s", out));
    EXPECT_TRUE(log.Contains("[CINDER] : Snapshot Id of volume [data][v-1] is empty in response of POST request"));
    cloud.Volume().ClearScripts();
    EXPECT_EQ(cloud.Volume().RequestsTo("DELETE", cinder.Prefix() + "/snapshots/").size(), 0u);

    // A snapshot that ends in error is deleted again.
    cinder.SetSnapshotCreateStatuses({"creating", "error"});
    SSnapshotInfoLib failed;
    EXPECT_FALSE(operation.CreateSnapshot(kTenant, kRegion, "v-1", "s2", failed));
    EXPECT_EQ(Count("DELETE", "/snapshots/" + failed.id), 1u);
    EXPECT_FALSE(cinder.HasSnapshot(failed.id));
}

TEST_F(CinderSnapshots, Delete) {
    cinder.AddSnapshot("s-1", "snap", "v-1", "available", 3);
    ASSERT_TRUE(operation.DeleteSnapshot(kTenant, kRegion, "s-1"));
    EXPECT_FALSE(cinder.HasSnapshot("s-1"));
    EXPECT_TRUE(log.Contains("[CINDER] : Snapshot [snap][s-1] deleted successfully"));
    EXPECT_TRUE(log.Contains("snapshot [snap][s-1] of volume id [v-1] of size [3] GB to be deleted"));

    // A second delete finds a 404 and succeeds as already gone.
    EXPECT_TRUE(operation.DeleteSnapshot(kTenant, kRegion, "s-1"));  // 404: already gone
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to get snapshot [s-1] info"));

    cinder.AddSnapshot("s-2", "busy", "v-1", "creating");
    // A snapshot still creating is refused without a DELETE.
    EXPECT_FALSE(operation.DeleteSnapshot(kTenant, kRegion, "s-2"));
    EXPECT_TRUE(log.Contains("[CINDER] : Current status of snapshot [busy][s-2] is [creating], hence can't delete it"));

    cinder.AddSnapshot("s-3", "flaky", "v-1");
    // A 500 on the read fails the call and keeps the snapshot.
    cinder.SetSnapshotStatuses("s-3", {FakeCinder::Http(500)});
    EXPECT_FALSE(operation.DeleteSnapshot(kTenant, kRegion, "s-3"));
    EXPECT_TRUE(cinder.HasSnapshot("s-3"));

    // Reads of s-3 still answer 500, so the call fails again and the "Failed to delete volume
    // snapshot [s-3]" line is expected in the log.
    cinder.Fail("DELETE", "/snapshots/s-3", 500);
    EXPECT_FALSE(operation.DeleteSnapshot(kTenant, kRegion, "s-3"));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to delete volume snapshot [s-3]"));
}

// ---- extension -------------------------------------------------------------

TEST_F(CinderExtend, Extend) {
    cinder.AddVolume("v-use", "busy", "in-use");
    // An in-use volume is refused before any os-extend request is sent.
    EXPECT_FALSE(operation.ExtendVolume(kTenant, kRegion, "v-use", 20));
    EXPECT_TRUE(log.Contains("[CINDER] : Current status of volume [busy][v-use] is [in-use], hence can't extended it"));
    EXPECT_EQ(Count("POST", "/volumes/v-use/action"), 0u);

    // An error volume is sent anyway; the service judges it.
    cinder.AddVolume("v-err", "broken", "error", R"({"size":10})");
    // The fake refuses to extend the error volume, and its answer is logged.
    EXPECT_FALSE(operation.ExtendVolume(kTenant, kRegion, "v-err", 20));
    EXPECT_EQ(Bodies("POST", "/volumes/v-err/action"),
              std::vector<std::string>{Canonical(R"({"os-extend":{"new_size":20}})")});
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to extend volume [v-err]. Error response: ["));

    cinder.AddVolume("v-1", "data", "available", R"({"size":10})");
    // Two extending reads and then available mean two sleeps. The log gives both the new size and
    // the old one.
    cinder.SetExtendStatuses({"extending", "extending", "available"});
    ASSERT_TRUE(operation.ExtendVolume(kTenant, kRegion, "v-1", 20));
    // VolumeField gives "" because size is stored as a JSON number, so the raw JSON is searched
    // instead.
    EXPECT_EQ(cinder.VolumeField("v-1", "size"), "");  // a number, not text
    EXPECT_TRUE(cinder.VolumeJson("v-1").find("\"size\":20") != std::string::npos);
    EXPECT_TRUE(log.Contains("[CINDER] : Volume [v-1] is successfully extended to 20 GB from 10 GB"));
    EXPECT_EQ(time.SleepCount(), 2u);

    // error_extending ends the wait, and the call fails, logging both sizes.
    cinder.SetExtendStatuses({"error_extending"});
    EXPECT_FALSE(operation.ExtendVolume(kTenant, kRegion, "v-1", 30));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to extend size of volume [v-1] from 20 GB to 30 GB"));
}

}  // namespace
