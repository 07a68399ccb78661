/*
 * Tests `TQCinderWrapper`, the write-side client, against the fixture's volume service. The
 * fixture's constructor initialises and connects a client sharing `cloud.state`, so each test
 * starts connected. Tests check the JSON bodies sent to `/volumes` and its actions, and the choice
 * between the version-one and the current creation path. They also cover the pseudo type
 * `default`, metadata filtering by built-in and configured keys, and status waits. Several tests
 * script service failures to show which volumes survive a failed creation.
 */
#include "storage/cinderWrapper.h"
#include "tests/storage/cinderFixture.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqtest::FakeCinder;

class CinderWrapper : public CinderFixture {
protected:
    CinderWrapper() {
        client.Init(&cloud.Keystone());
        client.Connect();
    }

    // The saved configuration of a backed-up volume, as the parser keeps it.
    static std::string SavedConfig(const std::string& volumeJson) { return R"({"volume":)" + volumeJson + "}"; }

    TQCinderWrapper client{&cloud.state};
};

TEST_F(CinderWrapper, TypeListAlwaysOffersDefault) {
    cinder.AddType("ssd", "t-1");
    cinder.AddType("Default", "t-2");  // not the pseudo type: case matters
    std::vector<SVolumeTypeInfoLib> types;
    ASSERT_TRUE(client.GetVolumeTypeList(kTenant, kRegion, types, 0));
    // The service lists `ssd` and `Default`. A third entry, the lower-case pseudo type `default`
    // with an empty id, is appended because no type is named exactly `default`.
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[2].name, "default");
    EXPECT_EQ(types[2].id, "");

    cinder.AddType("default", "t-3");
    std::vector<SVolumeTypeInfoLib> real;
    ASSERT_TRUE(client.GetVolumeTypeList(kTenant, kRegion, real, 0));
    // Once a real `default` exists, the count stays three and the last entry carries its id `t-3`.
    // The real type is logged and no pseudo entry is added.
    ASSERT_EQ(real.size(), 3u);
    EXPECT_EQ(real[2].id, "t-3");
    EXPECT_TRUE(log.Contains("[CINDER] : Volume type already configured with type [default][t-3]"));

    cinder.Fail("GET", "/types", 500);
    std::vector<SVolumeTypeInfoLib> none;
    // When the type list fails, the pseudo type is not appended either, and the caller's vector
    // stays empty.
    EXPECT_FALSE(client.GetVolumeTypeList(kTenant, kRegion, none, 0));
    EXPECT_TRUE(none.empty());
}

TEST_F(CinderWrapper, PseudoTypeDefaultIsResolvedBeforeCreation) {
    // The service refuses a type it does not know ("Volume type with name
    // default could not be found."), in a record's creation as in a blank one.
    cinder.AddType("gold", "t-g");
    cinder.AddType("DEFAULT", "t-D");
    struct Case {
        const char* type;
        bool serviceHasDefault;
        const char* sent;           // "volume_type" sent, or null for none
        bool typesRefused = false;  // the type list cannot be read
    };
    // clang-format off
    const Case cases[] = {
        {"default", false, nullptr, true},  // the service's own default stands in
        {"default", false, nullptr},
        {"DEFAULT", false, "DEFAULT"},
        {"default", true, "default"},
        {"gold", false, "gold"},
    };
    // clang-format on
    for (const Case& c : cases) {
        if (c.serviceHasDefault) cinder.AddType("default", "t-d");
        for (bool blank : {false, true}) {
            SCOPED_TRACE(std::string(c.type) + (blank ? " blank" : " from a record") +
                         (c.typesRefused ? ", types refused" : ""));
            // The type list fails here, yet creation must still succeed, as the code check after
            // each pass confirms.
            if (c.typesRefused) cinder.Fail("GET", "/types", 500, 1);
            // State is reset each pass so the code checked below belongs to this creation alone.
            cloud.state = {};
            SVolumeInfoLib in, out;
            in.name = "v";
            in.availabilityZone = "nova";
            in.size = 1;
            in.volumeType = c.type;
            ASSERT_TRUE(blank ? client.CreateVolume(kTenant, kRegion, "nova", "v", 1, c.type, out)
                              : client.CreateVolume(kTenant, kRegion, in, out))
                << cloud.state.message;
            std::string body = Bodies("POST", "/volumes").back();
            wmObject root;
            ASSERT_TRUE(TqJson::Unserialize(body, root));
            const wmObject* volume = TqJson::FindObject(root, "volume");
            ASSERT_NE(volume, nullptr);
            if (c.sent) {
                EXPECT_EQ(TqJson::GetStringValue(*volume, "volume_type"), c.sent);
            } else {
                EXPECT_EQ(TqJson::FindMember(*volume, "volume_type"), nullptr);
            }
            // The refused list is no failure of the creation.
            EXPECT_EQ(cloud.state.code, 0);
        }
    }
    EXPECT_TRUE(log.Contains("[CINDER] : User has selected default volume type from GUI to create volume [v]"));
    EXPECT_TRUE(
        log.Contains("[CINDER] : Volume types could not be read (Injected failure of GET /types): volume [v] "
                     "is created without a volume type, so that the service gives it its default type"));

    // What the service refuses, the fake refuses too.
    SVolumeInfoLib out;
    // An unknown type is sent unchanged, and the service's 404 and message are passed back through
    // `cloud.state`.
    EXPECT_FALSE(client.CreateVolume(kTenant, kRegion, "nova", "v", 1, "platinum", out));
    EXPECT_EQ(cloud.state.code, 404);
    EXPECT_EQ(cloud.state.message, "Volume type with name platinum could not be found.");
}

TEST_F(CinderWrapper, ReadOnlyMetadataKeysIgnoreCase) {
    for (const char* key : {"backupId", "BACKUPID", "readonly", "ReadOnly", "__openstack_region_name", "lun_wwn",
                            "LUN_WWN", "attached_mode", "imageid"})
        EXPECT_TRUE(TQCinderWrapper::IsReadOnlyVolumeMetadataKey(key)) << key;
    // Matching ignores case but not spacing or length: `readonly ` with a trailing space and the
    // prefix `lun` are rejected, as is the empty key.
    for (const char* key : {"", "backup", "owner", "readonly ", "lun"})
        EXPECT_FALSE(TQCinderWrapper::IsReadOnlyVolumeMetadataKey(key)) << key;

    std::size_t entries = 0;
    while (TQCinderWrapper::huaweiReadOnlyVolumeMetadataArr[entries]) ++entries;
    EXPECT_EQ(entries, 26u);
}

TEST_F(CinderWrapper, FilterVolumeMetadata) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> config;
        const char* in;
        const char* out;
    };
    // Read-only keys go whatever their case. When every entry is filtered out the text becomes
    // empty, while an input that was already `{}` stays `{}`. Skip-list names are split on commas,
    // semicolons or tabs, and must match exactly, so `Owner` leaves `owner` in place. Keys
    // containing `__system` go only when a role name is configured. A list value becomes an empty
    // string.
    const Case cases[] = {
        {"read-only keys", {}, R"({"backupId":"b1","ReadOnly":"True","owner":"ops"})", R"({"owner":"ops"})"},
        {"skip list with empty names",
         {{"sVolumeSkipMetadataKeys", "owner,;"}},
         R"({"backupId":"b1","ReadOnly":"True","owner":"ops"})",
         ""},
        {"skip list is exact",
         {{"sVolumeSkipMetadataKeys", "Owner\ttier"}},
         R"({"owner":"ops","tier":"1"})",
         R"({"owner":"ops"})"},
        {"system keys with a role", {{"sXRoleName", "op_role"}}, R"({"a__systemb":"x","k":"v"})", R"({"k":"v"})"},
        {"system keys without a role", {}, R"({"a__systemb":"x","k":"v"})", R"({"a__systemb":"x","k":"v"})"},
        {"no entries", {}, "{}", "{}"},
        {"empty", {}, "", ""},
        {"list values", {}, R"({"tags":["a","b"],"k":"v"})", R"({"k":"v","tags":""})"},
    };
    for (const Case& c : cases) {
        tqtest::ScopedConfig config;
        for (const auto& kv : c.config) config.Set(kv.first, kv.second);
        std::string text = c.in;
        client.FilterVolumeMetadata(text);
        // The expected output is compared in canonical form, so key order in the case text does
        // not matter.
        EXPECT_EQ(text, *c.out ? Canonical(c.out) : std::string()) << c.label;
    }
    EXPECT_TRUE(log.Contains("[CINDER] : Regkey sVolumeSkipMetadataKeys set as [owner,;]"));
}

TEST_F(CinderWrapper, VolumeFromSavedConfiguration) {
    cinder.AddType("gold", "t-g");
    cinder.AddType("silver", "t-s");
    SVolumeInfoLib in;
    in.name = "restored";
    in.config = SavedConfig(R"({"id":"old","name":"orig","availability_zone":"az2","size":12,"volume_type":"gold",
        "bootable":"false","metadata":{"backupId":"b1","owner":"ops","readonly":"False"}})");
    SVolumeInfoLib out;
    ASSERT_TRUE(client.CreateVolume(kTenant, kRegion, in, out));
    // The body takes zone, size and type from the saved configuration and the name from the
    // caller's record. Metadata keeps only `owner`, since `backupId` and `readonly` are read-only.
    // The old id and the bootable string are not sent.
    EXPECT_EQ(Bodies("POST", "/volumes"),
              std::vector<std::string>{Canonical(R"({"volume":{"availability_zone":"az2","display_name":"restored",
                  "metadata":{"owner":"ops"},"os-volume-type-access: is_public":false,"size":12,
                  "volume_type":"gold"}})")});
    EXPECT_EQ(out.name, "restored");
    // The returned record carries the new volume's id, not the `old` id from the saved
    // configuration.
    EXPECT_NE(out.id, "old");

    // The caller's zone and type win over the saved ones.
    in.availabilityZone = "nova";
    in.volumeType = "silver";
    ASSERT_TRUE(client.CreateVolume(kTenant, kRegion, in, out));
    std::string body = Bodies("POST", "/volumes").back();
    EXPECT_NE(body.find(R"("availability_zone":"nova")"), std::string::npos);
    EXPECT_NE(body.find(R"("volume_type":"silver")"), std::string::npos);
}

TEST_F(CinderWrapper, VolumeCreationInputErrors) {
    SVolumeInfoLib in, out;
    in.name = "nothing";
    EXPECT_FALSE(client.CreateVolume(kTenant, kRegion, in, out));
    // Neither a zone nor a saved configuration leaves nothing to build the body from, so creation
    // fails before any request.
    EXPECT_TRUE(log.Contains("[CINDER] : Zone & json config both can't be empty to create volume [nothing]"));
    in.config = "{not json";
    EXPECT_FALSE(client.CreateVolume(kTenant, kRegion, in, out));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to parse old config [{not json] for volume info"));
    EXPECT_EQ(VolumeServerRequests(), 0u);
}

TEST_F(CinderWrapper, RoadChoice) {
    struct Case {
        const char* label;
        const char* fusionCloud;
        bool osDisk;
        bool bootable;
        bool withConfig;
        bool versionOne;
    };
    // Only a boot disk with a saved configuration, with the flag set to "1", goes through the
    // version-one endpoint. A bootable data disk, or a boot disk without saved configuration, goes
    // through the current path.
    const Case cases[] = {
        {"boot disk, FusionCloud on", "1", true, true, true, true},
        {"boot disk, FusionCloud off", "0", true, true, true, false},
        {"bootable data disk", "1", false, true, true, false},
        {"no saved config", "1", true, true, false, false},
    };
    for (const Case& c : cases) {
        tqtest::ScopedConfig config{{"bEnableFusionCloud", c.fusionCloud}, {"sCinderV1EndpointUrl", V1Endpoint()}};
        SVolumeInfoLib in, out;
        in.name = c.label;
        in.availabilityZone = "nova";
        in.size = 10;
        in.osDisk = c.osDisk;
        in.bootable = c.bootable;
        if (c.withConfig)
            in.config = SavedConfig(R"({"size":10,"bootable":"true","availability_zone":"nova",
                "volume_image_metadata":{"hw_disk_bus":"scsi"}})");
        // Counts are taken before and after each case, so each row checks only the request it
        // caused.
        const std::size_t v1Before = cloud.Volume().RequestsTo("POST", cinder.V1Prefix() + "/volumes").size();
        const std::size_t v3Before = Count("POST", "/volumes");
        ASSERT_TRUE(client.CreateVolume(kTenant, kRegion, in, out)) << c.label;
        EXPECT_EQ(cloud.Volume().RequestsTo("POST", cinder.V1Prefix() + "/volumes").size() - v1Before,
                  c.versionOne ? 1u : 0u)
            << c.label;
        EXPECT_EQ(Count("POST", "/volumes") - v3Before, c.versionOne ? 0u : 1u) << c.label;
    }
    // The version-1 body carries the saved image metadata and the boot flag.
    auto v1 = cloud.Volume().RequestsTo("POST", cinder.V1Prefix() + "/volumes");
    ASSERT_EQ(v1.size(), 1u);
    EXPECT_NE(v1[0].body.find(R"("volume_image_metadata":{"hw_disk_bus":"scsi"})"), std::string::npos);
    EXPECT_NE(v1[0].body.find(R"("bootable":true)"), std::string::npos);
}

TEST_F(CinderWrapper, FailedCreationNeverDeletesTheCallersVolume) {
    cinder.AddVolume("live", "in-use-by-caller");
    SVolumeInfoLib in;
    in.name = "restored";
    in.availabilityZone = "nova";

    // Refused POST: the record still names the caller's volume.
    cinder.Fail("POST", "/volumes", 500, 2);
    SVolumeInfoLib out;
    out.id = "live";
    EXPECT_FALSE(client.CreateVolume(kTenant, kRegion, in, out));
    SVolumeInfoLib blank;
    blank.id = "live";
    EXPECT_FALSE(client.CreateVolume(kTenant, kRegion, "nova", "blank", 1, "", blank));

    // A creation answer that cannot be read leaves the record's id as it was.
    cloud.Volume().Script("POST", cinder.Prefix() + "/volumes", {tqtest::Answer::Json(202, "<html>busy</html>")});
    out.id = "live";
    EXPECT_FALSE(client.CreateVolume(kTenant, kRegion, in, out));
    cloud.Volume().ClearScripts();

    // In none of these failures was a DELETE sent for the id the caller's record held beforehand.
    EXPECT_EQ(Count("DELETE", "/volumes/live"), 0u);
    EXPECT_TRUE(cinder.HasVolume("live"));

    // A volume this creation made and that failed is deleted.
    cinder.SetCreateStatuses({"creating", "error"});
    SVolumeInfoLib failed;
    failed.id = "live";
    EXPECT_FALSE(client.CreateVolume(kTenant, kRegion, in, failed));
    EXPECT_NE(failed.id, "live");
    EXPECT_FALSE(cinder.HasVolume(failed.id));
    EXPECT_TRUE(cinder.HasVolume("live"));
}

TEST_F(CinderWrapper, BlankBootableVolume) {
    SVolumeInfoLib out;
    out.bootable = true;
    ASSERT_TRUE(client.CreateVolume(kTenant, kRegion, "nova", "boot", 10, "", out));
    // A blank volume with `bootable` set on the record gets one `os-set_bootable` action after
    // creation, and the service then reports it bootable.
    EXPECT_EQ(Bodies("POST", "/volumes/" + out.id + "/action"),
              std::vector<std::string>{R"({"os-set_bootable": {"bootable": true}})"});
    EXPECT_EQ(cinder.VolumeField(out.id, "bootable"), "true");

    // A refused flag fails the call but keeps the new volume.
    cinder.SetBootableIgnored(true);
    SVolumeInfoLib second;
    second.bootable = true;
    // When the service ignores the flag, the call fails but the new volume is left in place.
    EXPECT_FALSE(client.CreateVolume(kTenant, kRegion, "nova", "boot2", 10, "", second));
    EXPECT_TRUE(cinder.HasVolume(second.id));

    SVolumeInfoLib plain;
    ASSERT_TRUE(client.CreateVolume(kTenant, kRegion, "nova", "data", 10, "", plain));
    EXPECT_EQ(Count("POST", "/volumes/" + plain.id + "/action"), 0u);
}

TEST_F(CinderWrapper, UpdateVolumeRestoresBootFlagAndImageMetadata) {
    cinder.AddVolume("new", "restored");
    const std::string saved = SavedConfig(R"({"bootable":"true","volume_image_metadata":{"hw_disk_bus":"scsi",
        "hw_scsi_model":"virtio-scsi"}})");

    // A data volume gets no flag, only the image metadata.
    SVolumeInfoLib volume;
    volume.id = "new";
    // The saved configuration says bootable, but the record does not, so only the image metadata
    // action is sent.
    ASSERT_TRUE(client.UpdateVolume(kTenant, kRegion, saved, volume));
    EXPECT_EQ(Bodies("POST", "/volumes/new/action"),
              std::vector<std::string>{Canonical(R"({"os-set_image_metadata":{"metadata":{"hw_disk_bus":"scsi",
                  "hw_scsi_model":"virtio-scsi"}}})")});

    // A boot volume is made bootable first.
    volume.bootable = true;
    ASSERT_TRUE(client.UpdateVolume(kTenant, kRegion, saved, volume));
    auto bodies = Bodies("POST", "/volumes/new/action");
    // The earlier update sent one body and this one adds two, the bootable flag first and then the
    // image metadata, which puts the flag at index 1.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1], R"({"os-set_bootable": {"bootable": true}})");

    // On FusionCloud the creation already carried both.
    {
        tqtest::ScopedConfig config{{"bEnableFusionCloud", "1"}};
        ASSERT_TRUE(client.UpdateVolume(kTenant, kRegion, saved, volume));
        // With the flag set, no action is sent, because the creation path already carried both;
        // the count stays at three.
        EXPECT_EQ(Bodies("POST", "/volumes/new/action").size(), 3u);
        EXPECT_TRUE(log.Contains("[CINDER] : FusionCloud enabled for volume [new]"));
    }

    EXPECT_FALSE(client.UpdateVolume(kTenant, kRegion, "{oops", volume));
    EXPECT_TRUE(log.Contains("[CINDER] : Failed to parse old config [{oops] for volume info"));

    // Without a saved configuration the volume's own record is the source.
    SVolumeInfoLib own;
    own.id = "new";
    own.osDisk = true;
    own.hwDiskBus = "ide";
    // With an empty configuration the image metadata is built from the record's own fields: its
    // `hwDiskBus` plus a `hw_vif_model` added for an OS disk.
    ASSERT_TRUE(client.UpdateVolume(kTenant, kRegion, "", own));
    EXPECT_EQ(Bodies("POST", "/volumes/new/action").back(),
              Canonical(R"({"os-set_image_metadata":{"metadata":{"hw_disk_bus":"ide","hw_vif_model":"rtl8139"}}})"));
}

TEST_F(CinderWrapper, AttachDetachAndSnapshotWaits) {
    cinder.AddVolume("v-1", "data");
    // With the attachment interface the volume is reserved before it attaches.
    cinder.SetVolumeStatuses("v-1", {"available", "reserved", "attaching", "in-use"});
    SVolumeInfoLib volume;
    volume.id = "v-1";
    volume.name = "data";
    ASSERT_TRUE(client.WaitForVolumeAttach(kTenant, kRegion, volume));
    EXPECT_EQ(time.SleepCount(), 3u);
    EXPECT_TRUE(log.Contains("volume [data][v-1] to be attached"));

    cinder.SetVolumeStatuses("v-1", {"detaching", "available"});
    ASSERT_TRUE(client.WaitForVolumeDetatch(kTenant, kRegion, volume));
    EXPECT_TRUE(log.Contains("volume [data][v-1] to be detached"));

    cinder.AddSnapshot("s-1", "snap", "v-1", "creating", 5);
    cinder.SetSnapshotStatuses("s-1", {"creating", "creating", "available"});
    SSnapshotInfoLib snapshot;
    ASSERT_TRUE(client.WaitForSnapshotAvailable(kTenant, kRegion, "s-1", snapshot));
    EXPECT_EQ(snapshot.status, "available");
    EXPECT_TRUE(log.Contains("snapshot [snap][s-1] of size [5] to be avaliable"));
    // A snapshot the service does not know fails the wait instead of waiting on.
    EXPECT_FALSE(client.WaitForSnapshotAvailable(kTenant, kRegion, "missing", snapshot));
}

TEST_F(CinderWrapper, ReadsNeedIds) {
    SVolumeInfoLib volume;
    // An empty id fails before any request, and the log names the tenant the caller gave.
    EXPECT_FALSE(client.GetVolumeInfo(kTenant, kRegion, "", volume));
    EXPECT_TRUE(log.Contains("[CINDER] : volume id can't be empty for tenant [demo]"));
    SSnapshotInfoLib snapshot;
    EXPECT_FALSE(client.GetSnapshotInfo(kTenant, kRegion, "", snapshot));
    EXPECT_TRUE(log.Contains("[CINDER] : snapshot id can't be empty for tenant [demo]"));
    EXPECT_EQ(VolumeServerRequests(), 0u);

    std::vector<SMetadataInfoLib> entries(1);
    // Parsed entries are appended after the existing element, so two keys make three entries. A
    // list value keeps its items as separate values.
    EXPECT_TRUE(client.GetVolumeMetadata(R"({"owner":"ops","tags":["a"]})", entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].key, "owner");
    EXPECT_EQ(entries[2].values, std::vector<std::string>{"a"});
}

}  // namespace
