/*
 * Tests for TQCinderParser that feed JSON answers from the volume service into ParseObject,
 * ParseList, ParseCinderQuotaUsage, FillVolumeMetadata and ParseImageFromVolume, then check the
 * structs they fill. Parsing merges into the target rather than resetting it. Keys missing from an
 * answer leave earlier values alone, lists are appended to, and osDisk is only ever set. The
 * attachment list is the exception: it is rebuilt on each read. The quota tests read the captured
 * log to see which keys were missing and the order in which they were looked up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/cinderParser.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;

// A boot volume attached to a server, as the version-3 service shows it.
const char* kBootVolume = R"({"volume":{
  "attachments":[{"server_id":"6c8cf6e0-4c8f-442f-9196-9679737feec6",
                  "attachment_id":"3dafcac4-1cb9-4b60-a227-d729baa10cf6",
                  "attached_at":"2019-09-30T19:30:34.000000","host_name":null,
                  "volume_id":"5d95d5ee-4bdd-4452-b9d7-d44ca10d3d53","device":"/dev/vda",
                  "id":"5d95d5ee-4bdd-4452-b9d7-d44ca10d3d53"}],
  "availability_zone":"nova","bootable":"true","consistencygroup_id":null,
  "created_at":"2019-09-30T19:29:52.000000","description":"root disk","encrypted":false,
  "id":"5d95d5ee-4bdd-4452-b9d7-d44ca10d3d53",
  "links":[{"href":"http://localhost/v3/p/volumes/5d95","rel":"self"}],
  "metadata":{"attached_mode":"rw","readonly":"False"},
  "migration_status":null,"multiattach":false,"name":"boot-disk",
  "os-vol-host-attr:host":"node1@lvmdriver-1#lvmdriver-1","os-vol-tenant-attr:tenant_id":"p1",
  "replication_status":"disabled","size":10,"snapshot_id":null,"source_volid":"src-1",
  "status":"in-use","updated_at":"2019-09-30T19:30:35.000000","user_id":"u1",
  "volume_image_metadata":{"checksum":"443b7623e27ecf03dc9e01ee93f67afe","container_format":"bare",
                           "disk_format":"qcow2","hw_disk_bus":"scsi","hw_scsi_model":"virtio-scsi",
                           "image_id":"4a2b8a6f-c1d6-4b1a-9a3c-0a6b3c7f2d10","image_name":"cirros",
                           "min_disk":"0","min_ram":"0","size":"13267968"},
  "volume_type":"lvmdriver-1","group_id":null,"provider_id":null,"service_uuid":"s1",
  "shared_targets":true,"cluster_name":null,"volume_type_id":"vt-1","consumes_quota":true}})";

// queryTenant and imageRef are preset before parsing so the test can show that keys absent from
// the answer leave these fields untouched.
TEST(CinderParser, VolumeWithAttachmentsAndImageMetadata) {
    TQCinderParser parser;
    SVolumeInfoLib v;
    v.queryTenant = "kept";
    v.imageRef = "kept too";
    // Passing "volume" as the root key makes the parser read the object under that key instead of
    // the top-level object.
    ASSERT_TRUE(parser.ParseObject(kBootVolume, "volume", v));
    EXPECT_EQ(v.id, "5d95d5ee-4bdd-4452-b9d7-d44ca10d3d53");
    EXPECT_EQ(v.name, "boot-disk");
    EXPECT_EQ(v.availabilityZone, "nova");
    EXPECT_TRUE(v.bootable);
    // osDisk is true here because bootable is the string "true" and volume_image_metadata is an
    // object. The next tests show that either condition alone leaves it false.
    EXPECT_TRUE(v.osDisk);
    EXPECT_EQ(v.description, "root disk");
    EXPECT_EQ(v.volumeType, "lvmdriver-1");
    // A null snapshot_id comes out as an empty string rather than failing the parse.
    EXPECT_EQ(v.snapshotId, "");
    EXPECT_EQ(v.sourceVolid, "src-1");
    EXPECT_EQ(v.createdAt, "2019-09-30T19:29:52.000000");
    EXPECT_EQ(v.replicationStatus, "disabled");
    EXPECT_EQ(v.status, "in-use");
    EXPECT_EQ(v.size, 10u);
    EXPECT_FALSE(v.encrypted);
    EXPECT_EQ(v.updatedAt, "2019-09-30T19:30:35.000000");
    // metadataInfo takes the attached_mode and readonly strings out of the metadata object.
    EXPECT_EQ(v.metadataInfo.attachedMode, "rw");
    EXPECT_EQ(v.metadataInfo.readonly, "False");
    // The disk bus and SCSI model come from hw_disk_bus and hw_scsi_model inside
    // volume_image_metadata.
    EXPECT_EQ(v.hwDiskBus, "scsi");
    EXPECT_EQ(v.hwScsiModel, "virtio-scsi");
    // Fields no answer key fills stay as they were.
    EXPECT_EQ(v.queryTenant, "kept");
    EXPECT_EQ(v.imageRef, "kept too");

    // metadata is stored as serialized JSON text, so the test unserializes it to check that both
    // keys survived.
    wmObject metadata;
    ASSERT_TRUE(TqJson::Unserialize(v.metadata, metadata));
    EXPECT_EQ(metadata.size(), 2u);
    EXPECT_EQ(TqJson::GetStringValue(metadata, "attached_mode"), "rw");
    wmObject imageMetadata;
    ASSERT_TRUE(TqJson::Unserialize(v.volumeImageMetadata, imageMetadata));
    EXPECT_EQ(TqJson::GetStringValue(imageMetadata, "image_name"), "cirros");
    // All ten keys of the image metadata are kept, not just the ones copied into dedicated fields.
    EXPECT_EQ(imageMetadata.size(), 10u);

    ASSERT_EQ(v.attachments.size(), 1u);
    const SVolumeAttachmentInfoLib& a = v.attachments[0];
    // The attachment's id is taken from the entry's "id" key, which here equals the volume id.
    // attachment_id is stored separately.
    EXPECT_EQ(a.id, "5d95d5ee-4bdd-4452-b9d7-d44ca10d3d53");
    EXPECT_EQ(a.device, "/dev/vda");
    // host_name is null in the answer, so hostName is empty.
    EXPECT_EQ(a.hostName, "");
    EXPECT_EQ(a.volumeId, "5d95d5ee-4bdd-4452-b9d7-d44ca10d3d53");
    EXPECT_EQ(a.serverId, "6c8cf6e0-4c8f-442f-9196-9679737feec6");
    EXPECT_EQ(a.attachmentId, "3dafcac4-1cb9-4b60-a227-d729baa10cf6");

    // The saved configuration is the volume object as received, under "volume".
    wmObject config, answer;
    // Both sides are unserialized and serialized again, so the line breaks and spacing in the raw
    // literal do not affect the comparison.
    ASSERT_TRUE(TqJson::Unserialize(v.config, config));
    ASSERT_TRUE(TqJson::Unserialize(kBootVolume, answer));
    // The config holds one key: the "volume" wrapper around the full object.
    EXPECT_EQ(config.size(), 1u);
    EXPECT_EQ(TqJson::Serialize(config), TqJson::Serialize(answer));
}

TEST(CinderParser, RereadingAVolumeReplacesItsAttachments) {
    TQCinderParser parser;
    SVolumeInfoLib v;
    // Parsing the same answer twice still leaves one attachment, so attachments are replaced on
    // each read, not appended.
    ASSERT_TRUE(parser.ParseObject(kBootVolume, "volume", v));
    ASSERT_TRUE(parser.ParseObject(kBootVolume, "volume", v));
    EXPECT_EQ(v.attachments.size(), 1u);

    // Detached since the last read: the old attachment must not linger.
    ASSERT_TRUE(parser.ParseObject(R"({"volume":{"id":"v","status":"available","attachments":[]}})", "volume", v));
    EXPECT_TRUE(v.attachments.empty());
}

// The name comes from display_name when that is a non-empty string, and from name otherwise.
// bootable is true only for the exact string "true". "True", "TRUE" and the JSON boolean true all
// give false.
TEST(CinderParser, VolumeNameAndBootableFlag) {
    struct Case {
        const char* json;
        const char* name;
        bool bootable;
    };
    // Third case traced: display_name is null, so name falls back to "n". bootable is "True",
    // which is not exactly "true", so it stays false.
    const Case cases[] = {
        {R"({"display_name":"","name":"v3-name","bootable":"true"})", "v3-name", true},
        {R"({"display_name":"v1-name","name":"v3-name","bootable":"false"})", "v1-name", false},
        {R"({"display_name":null,"name":"n","bootable":"True"})", "n", false},
        {R"({"name":"n","bootable":"TRUE"})", "n", false},
        {R"({"name":"n","bootable":true})", "n", false},
        {R"({})", "", false},
    };
    TQCinderParser parser;
    for (const Case& c : cases) {
        SVolumeInfoLib v;
        // With no root key, ParseObject reads the top-level object. An empty object still succeeds
        // and leaves the defaults in place.
        ASSERT_TRUE(parser.ParseObject(c.json, v)) << c.json;
        EXPECT_EQ(v.name, c.name) << c.json;
        EXPECT_EQ(v.bootable, c.bootable) << c.json;
    }
}

TEST(CinderParser, ImageMetadataDecidesBootDiskAndDiskBus) {
    TQCinderParser parser;

    // The data disk carries image metadata, but bootable is "false", so osDisk stays false. Its
    // missing hw_disk_bus key gives an empty string.
    SVolumeInfoLib dataDisk;  // image metadata but not bootable
    ASSERT_TRUE(parser.ParseObject(
        R"({"bootable":"false","volume_image_metadata":{"image_name":"cirros","hw_scsi_model":"virtio-scsi"}})",
        dataDisk));
    EXPECT_FALSE(dataDisk.osDisk);
    EXPECT_FALSE(dataDisk.volumeImageMetadata.empty());
    EXPECT_EQ(dataDisk.hwDiskBus, "");  // missing key: empty, not the default
    EXPECT_EQ(dataDisk.hwScsiModel, "virtio-scsi");

    SVolumeInfoLib blank;  // no image metadata at all
    // Here metadata is an array and volume_image_metadata is a string; neither is an object. Both
    // text fields stay empty, the disk bus falls back to "virtio" and "virtio-blk", and osDisk
    // stays false even though bootable is "true".
    ASSERT_TRUE(parser.ParseObject(R"({"bootable":"true","metadata":[],"volume_image_metadata":"x"})", blank));
    EXPECT_FALSE(blank.osDisk);
    EXPECT_EQ(blank.hwDiskBus, "virtio");
    EXPECT_EQ(blank.hwScsiModel, "virtio-blk");
    EXPECT_EQ(blank.volumeImageMetadata, "");
    EXPECT_EQ(blank.metadata, "");

    // The flag is only ever set here, never cleared.
    SVolumeInfoLib marked;
    // osDisk is preset to show that a non-bootable answer does not reset it.
    marked.osDisk = true;
    ASSERT_TRUE(parser.ParseObject(R"({"bootable":"false"})", marked));
    EXPECT_TRUE(marked.osDisk);
}

TEST(CinderParser, SnapshotsPreferName) {
    TQCinderParser parser;
    std::vector<SSnapshotInfoLib> snapshots;
    // ParseList reads the array under the given root key and adds one struct per element, in
    // answer order.
    ASSERT_TRUE(parser.ParseList(R"({"snapshots":[
        {"status":"available","os-extended-snapshot-attributes:progress":"100%","description":"Daily backup",
         "created_at":"2019-03-11T16:24:34.469003","metadata":{},"user_id":"u1",
         "volume_id":"5aa119a8-d25b-45a7-8d1b-88e127885635",
         "os-extended-snapshot-attributes:project_id":"p1","size":10,
         "id":"b1323cda-8e4b-41c1-afc5-2fc791809c8c","name":"snap-001","updated_at":"2019-03-11T16:24:36.000000",
         "display_name":"legacy"},
        {"id":"s2","name":"","display_name":"legacy-only","size":1}]})",
                                 "snapshots", snapshots));
    ASSERT_EQ(snapshots.size(), 2u);
    const SSnapshotInfoLib& s = snapshots[0];
    EXPECT_EQ(s.id, "b1323cda-8e4b-41c1-afc5-2fc791809c8c");
    // When both are given, the non-empty "name" wins over display_name.
    EXPECT_EQ(s.name, "snap-001");
    EXPECT_EQ(s.volumeId, "5aa119a8-d25b-45a7-8d1b-88e127885635");
    EXPECT_EQ(s.createdAt, "2019-03-11T16:24:34.469003");
    EXPECT_EQ(s.status, "available");
    EXPECT_EQ(s.description, "Daily backup");
    EXPECT_EQ(s.size, 10u);
    // The second snapshot's name is empty, so display_name is used instead.
    EXPECT_EQ(snapshots[1].name, "legacy-only");
}

TEST(CinderParser, VolumeTypes) {
    TQCinderParser parser;
    std::vector<SVolumeTypeInfoLib> types;
    // The initializer is {name, id}, matching how types[1].name and types[1].id are checked below.
    types.push_back({"existing", "e"});
    ASSERT_TRUE(parser.ParseList(R"({"volume_types":[
        {"name":"SSD","qos_specs_id":null,"extra_specs":{"volume_backend_name":"lvmdriver-1"},
         "os-volume-type-access:is_public":true,"is_public":true,"id":"6685584b-1eac-4da6-b5c3-555430cf68ff",
         "description":null},
        {"name":"__DEFAULT__","id":"b7a2d8b4-0c29-4b5c-9a8b-5f0a5d1e2c3f","is_public":true,"extra_specs":{}}]})",
                                 "volume_types", types));
    ASSERT_EQ(types.size(), 3u);  // appended, never cleared
    EXPECT_EQ(types[1].name, "SSD");
    EXPECT_EQ(types[1].id, "6685584b-1eac-4da6-b5c3-555430cf68ff");
    EXPECT_EQ(types[2].name, "__DEFAULT__");
}

// The quota set of a project with usage, with two volume types ssd and hdd.
const char* kQuotaUsage = R"({"quota_set":{
  "id":"p1",
  "volumes":{"reserved":0,"allocated":0,"limit":10,"in_use":3},
  "snapshots":{"reserved":0,"allocated":0,"limit":10,"in_use":1},
  "gigabytes":{"reserved":0,"allocated":0,"limit":1000,"in_use":42},
  "backups":{"reserved":0,"allocated":0,"limit":10,"in_use":0},
  "backup_gigabytes":{"reserved":0,"allocated":0,"limit":1000,"in_use":0},
  "groups":{"reserved":0,"allocated":0,"limit":10,"in_use":0},
  "volumes_ssd":{"reserved":0,"allocated":0,"limit":-1,"in_use":2},
  "snapshots_ssd":{"reserved":0,"allocated":0,"limit":-1,"in_use":0},
  "gigabytes_ssd":{"reserved":0,"allocated":0,"limit":500,"in_use":20},
  "volumes_hdd":{"reserved":0,"allocated":0,"limit":-1,"in_use":1},
  "snapshots_hdd":{"reserved":0,"allocated":0,"limit":-1,"in_use":1},
  "gigabytes_hdd":{"reserved":0,"allocated":0,"limit":-1,"in_use":22}}})";

TEST(CinderParser, QuotaSetWithUsage) {
    tqtest::LogCapture log;
    TQCinderParser parser;
    // The type names become key suffixes. ssd and hdd add volumes_ssd, snapshots_ssd and
    // gigabytes_ssd, plus the same three for hdd.
    std::vector<SVolumeTypeInfoLib> types = {{"ssd", "1"}, {"hdd", "2"}};
    SCinderQuotaSetInfoLib quota;
    quota.usages["volumes"].inUse = 99;  // replaced by the answer
    // The keys asked for are volumes, snapshots, gigabytes, per_volume_gigabytes and three per
    // type, ten in all. One is absent, which leaves nine entries. backups, backup_gigabytes and
    // groups are never read.
    ASSERT_TRUE(parser.ParseCinderQuotaUsage(kQuotaUsage, types, quota));

    // per_volume_gigabytes is missing: skipped with one debug line.
    EXPECT_EQ(quota.usages.size(), 9u);
    EXPECT_EQ(quota.usages.count("per_volume_gigabytes"), 0u);
    EXPECT_TRUE(log.Contains("[CINDER] : [per_volume_gigabytes] type not found in quota set"));
    EXPECT_EQ(quota.usages.count("backups"), 0u);  // not asked for
    EXPECT_EQ(quota.usages["volumes"].limit, 10);
    // The preset inUse of 99 is overwritten by the answer's 3.
    EXPECT_EQ(quota.usages["volumes"].inUse, 3);
    EXPECT_EQ(quota.usages["gigabytes"].limit, 1000);
    EXPECT_EQ(quota.usages["gigabytes"].inUse, 42);
    // A limit of -1 is stored as-is in a signed field, not clamped or treated as missing.
    EXPECT_EQ(quota.usages["volumes_ssd"].limit, -1);
    EXPECT_EQ(quota.usages["gigabytes_ssd"].limit, 500);
    EXPECT_EQ(quota.usages["gigabytes_hdd"].inUse, 22);
    EXPECT_EQ(quota.usages["gigabytes_hdd"].reserved1, 0);
}

TEST(CinderParser, QuotaKeysAreLookedUpInTypeOrder) {
    tqtest::LogCapture log;
    TQCinderParser parser;
    std::vector<SVolumeTypeInfoLib> types = {{"ssd", "1"}, {"hdd", "2"}};
    SCinderQuotaSetInfoLib quota;
    // A quota set with none of the keys still parses successfully; it just leaves usages empty.
    ASSERT_TRUE(parser.ParseCinderQuotaUsage(R"({"quota_set":{"id":"p1"}})", types, quota));
    EXPECT_TRUE(quota.usages.empty());

    const char* order[] = {"volumes",       "snapshots",     "gigabytes",   "per_volume_gigabytes", "volumes_ssd",
                           "snapshots_ssd", "gigabytes_ssd", "volumes_hdd", "snapshots_hdd",        "gigabytes_hdd"};
    std::string text = log.Text();
    std::size_t at = 0;
    // Each search starts where the previous key was found, so the loop fails unless the ten debug
    // lines appear in this order: general keys first, then each type's three keys in the order of
    // the types vector.
    for (const char* key : order) {
        std::size_t found = text.find(std::string("[") + key + "] type not found", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
}

TEST(CinderParser, QuotaSetRejectsOtherAnswers) {
    TQCinderParser parser;
    std::vector<SVolumeTypeInfoLib> types;
    SCinderQuotaSetInfoLib quota;
    // The three answers fail for different reasons: the text is not JSON, the quota_set key is
    // missing, and quota_set is an array instead of an object.
    EXPECT_FALSE(parser.ParseCinderQuotaUsage("not json", types, quota));
    EXPECT_FALSE(parser.ParseCinderQuotaUsage(R"({"itemNotFound":{"code":404}})", types, quota));
    EXPECT_FALSE(parser.ParseCinderQuotaUsage(R"({"quota_set":[]})", types, quota));
}

TEST(CinderParser, Jobs) {
    TQCinderParser parser;
    SCinderJobInfoLib job;
    // The volume id is read from entities.volume_id, and a null fail_reason gives an empty string.
    ASSERT_TRUE(parser.ParseObject(R"({"status":"SUCCESS",
        "entities":{"name":"boot","size":10,"volume_id":"7e5fdc5a-5e36-4b22-8bcc-7f17037290cc","volume_type":"SAS"},
        "job_id":"ff808081692a62c70169b4dcf9514264","job_type":"createVolume",
        "begin_time":"2019-03-21T02:30:09.104Z","end_time":"2019-03-21T02:31:01.052Z",
        "error_code":null,"fail_reason":null})",
                                   job));
    EXPECT_EQ(job.jobId, "ff808081692a62c70169b4dcf9514264");
    EXPECT_EQ(job.jobType, "createVolume");
    EXPECT_EQ(job.status, "SUCCESS");
    EXPECT_EQ(job.volumeId, "7e5fdc5a-5e36-4b22-8bcc-7f17037290cc");
    EXPECT_EQ(job.failReason, "");

    // An answer without "entities" keeps the volume id known so far.
    ASSERT_TRUE(parser.ParseObject(R"({"status":"FAIL","job_id":"j2","job_type":"createVolume",
        "error_code":"EVS.2024","fail_reason":"insufficient capacity"})",
                                   job));
    // Reading a second answer into the same job overwrites every field the answer carries, so
    // jobId, status and failReason change.
    EXPECT_EQ(job.jobId, "j2");
    EXPECT_EQ(job.status, "FAIL");
    EXPECT_EQ(job.failReason, "insufficient capacity");
    EXPECT_EQ(job.volumeId, "7e5fdc5a-5e36-4b22-8bcc-7f17037290cc");

    // The creation answer holds only the job id.
    SCinderJobInfoLib created;
    // An answer with only job_id still parses successfully into a fresh struct.
    ASSERT_TRUE(parser.ParseObject(R"({"job_id":"70a599e0-31e7-49b7-b260-868f441e862b"})", created));
    EXPECT_EQ(created.jobId, "70a599e0-31e7-49b7-b260-868f441e862b");
}

TEST(CinderParser, Transfers) {
    TQCinderParser parser;
    SVolumeTransferInfoLib t;
    // Transfers are read from under the "transfer" root key, including the auth_key string.
    ASSERT_TRUE(parser.ParseObject(R"({"transfer":{"id":"3d26db0b-6a46-4d06-a0a6-05b6fdf7b1d6",
        "created_at":"2015-02-25T03:56:53.081642","name":"first volume",
        "volume_id":"894623a6-e901-4312-aa06-4275e6321cce","auth_key":"92b6eea970a8cc58",
        "links":[{"href":"http://localhost/v3/p/os-volume-transfer/3d26","rel":"self"}]}})",
                                   "transfer", t));
    EXPECT_EQ(t.id, "3d26db0b-6a46-4d06-a0a6-05b6fdf7b1d6");
    EXPECT_EQ(t.name, "first volume");
    EXPECT_EQ(t.volumeId, "894623a6-e901-4312-aa06-4275e6321cce");
    EXPECT_EQ(t.authKey, "92b6eea970a8cc58");
}

TEST(CinderParser, VolumeMetadataEntries) {
    TQCinderParser parser;
    std::vector<SMetadataInfoLib> entries;
    entries.push_back({"earlier", "kept", {}});
    // New entries are appended after the existing one and come out in key order (alpha, list,
    // zeta), although zeta comes first in the text. Empty strings, numbers and objects are
    // skipped. Arrays keep only their non-empty strings, so "list" becomes {"a","b"}. An array
    // left with nothing, like "nothing", adds no entry.
    parser.FillVolumeMetadata(
        R"({"zeta":"last","alpha":"first","empty":"","list":["a","",7,"b"],"nothing":[""],"num":5,"obj":{}})", entries);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].key, "earlier");
    EXPECT_EQ(entries[1].key, "alpha");
    EXPECT_EQ(entries[1].value, "first");
    EXPECT_EQ(entries[2].key, "list");
    EXPECT_EQ(entries[2].values, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(entries[3].key, "zeta");

    // A top-level array and empty text both add nothing and leave the existing entries as they
    // were.
    parser.FillVolumeMetadata("[1,2]", entries);
    parser.FillVolumeMetadata("", entries);
    EXPECT_EQ(entries.size(), 4u);
}

TEST(CinderParser, UploadToImageAnswer) {
    TQCinderParser parser;
    SImageInfoLib image;
    image.name = "kept";
    // The answer's "id" goes to volumeId and "image_id" to id. image_name and disk_format are not
    // copied, so name keeps "kept" and diskFormat stays empty.
    ASSERT_TRUE(parser.ParseImageFromVolume(R"({"os-volume_upload_image":{
        "container_format":"bare","disk_format":"raw","display_description":null,
        "id":"3a81fdac-e8ae-4e61-b6a2-2e14ff316f19","image_id":"de75b74e-7f0d-4b59-a263-bd87bfc313bd",
        "image_name":"test","protected":false,"size":1,"status":"uploading",
        "updated_at":"2017-06-05T08:44:28.000000","visibility":"private","volume_type":null}})",
                                            image));
    EXPECT_EQ(image.volumeId, "3a81fdac-e8ae-4e61-b6a2-2e14ff316f19");
    EXPECT_EQ(image.id, "de75b74e-7f0d-4b59-a263-bd87bfc313bd");
    EXPECT_EQ(image.status, "uploading");
    EXPECT_EQ(image.name, "kept");
    EXPECT_EQ(image.diskFormat, "");

    // The call returns false for non-JSON text, for an answer without the os-volume_upload_image
    // key, and when that key holds something other than an object.
    EXPECT_FALSE(parser.ParseImageFromVolume("<html/>", image));
    EXPECT_FALSE(parser.ParseImageFromVolume(R"({"badRequest":{"code":400}})", image));
    EXPECT_FALSE(parser.ParseImageFromVolume(R"({"os-volume_upload_image":"x"})", image));
}

}  // namespace
