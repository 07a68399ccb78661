/*
 * Checks how TQGlanceParser turns image-service JSON into the library's structures. ParseObject
 * fills an SImageInfoLib from one image object, or an SImageListInfoLib from a list page.
 * FillImageMetadata appends the string properties of an object to a metadata list. An image needs
 * both id and name, and without either the parse fails while later fields keep their old values.
 * Compute-service flags arrive as words in strings, and the block device mapping arrives as JSON
 * text that the parser decodes into its own list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/glanceParser.h"

namespace {

using namespace OpenStackSDKWrapper;

// A freshly created image as the service answers the create: nothing
// uploaded yet, so size, checksum and hashes are null; custom properties
// sit at the top level beside the standard members.
const char* kQueued = R"({"name":"img-a","disk_format":"raw","container_format":"bare","visibility":"shared",
  "size":null,"virtual_size":null,"status":"queued","checksum":null,"protected":false,"min_ram":0,"min_disk":0,
  "owner":"3c5e4a9b0f6d4c1e8a7b2d9f0e1c3a5b","os_hidden":false,"os_hash_algo":null,"os_hash_value":null,
  "id":"0b5d6c1f-6c8e-4a52-9a55-b0a6f1c2d3e4","created_at":"2026-12-12T13:00:33Z","updated_at":"2026-12-12T13:00:33Z",
  "tags":["t1"],"self":"/v2/images/0b5d6c1f-6c8e-4a52-9a55-b0a6f1c2d3e4",
  "file":"/v2/images/0b5d6c1f-6c8e-4a52-9a55-b0a6f1c2d3e4/file","schema":"/v2/schemas/image","custom_prop":"x"})";

// The compute service's snapshot of a volume-backed server: the data lives
// in volume snapshots that the mapping text names; the flags are Python words.
const char* kVolumeBackedSnapshot = R"({"container_format":"bare","min_ram":512,"updated_at":"2026-12-12T13:05:10Z",
  "file":"/v2/images/5e0a3f4b-2c1d-4e6f-8a9b-0c1d2e3f4a5b/file","owner":"3c5e4a9b0f6d4c1e8a7b2d9f0e1c3a5b",
  "id":"5e0a3f4b-2c1d-4e6f-8a9b-0c1d2e3f4a5b","size":0,"self":"/v2/images/5e0a3f4b-2c1d-4e6f-8a9b-0c1d2e3f4a5b",
  "disk_format":"qcow2","os_hash_algo":"sha512","schema":"/v2/schemas/image","status":"active","tags":[],
  "visibility":"private","min_disk":1,"virtual_size":null,"name":"vm1-snap",
  "checksum":"d41d8cd98f00b204e9800998ecf8427e","created_at":"2026-12-12T13:05:09Z","os_hidden":false,
  "protected":true,"os_hash_value":"cf83e1357eefb8bd","stores":"fs","bdm_v2":"True",
  "block_device_mapping":"[{\"image_id\": null, \"delete_on_termination\": true, \"device_name\": \"/dev/vda\", \"disk_bus\": \"virtio\", \"volume_id\": null, \"volume_type\": null, \"destination_type\": \"volume\", \"boot_index\": 0, \"device_type\": \"disk\", \"guest_format\": null, \"snapshot_id\": \"9d8c7b6a-5f4e-3d2c-1b0a-9f8e7d6c5b4a\", \"source_type\": \"snapshot\", \"tag\": null, \"no_device\": null, \"volume_size\": 10}, {\"device_name\": \"/dev/vdb\", \"source_type\": \"snapshot\", \"destination_type\": \"volume\", \"snapshot_id\": \"1a2b\", \"volume_size\": 20}]",
  "root_device_name":"/dev/vda","hw_qemu_guest_agent":"yes","hw_require_fsfreeze":"no","os_require_quiesce":"YES",
  "hw_disk_bus":"scsi","hw_scsi_model":"virtio-scsi","image_type":"snapshot","image_state":"available",
  "instance_uuid":"c0ffee00-1111-2222-3333-444455556666","base_image_ref":"",
  "instance_type_memory_mb":"512","instance_type_vcpus":"1","instance_type_swap":"0",
  "instance_type_ephemeral_gb":"0","instance_type_flavorid":"42","instance_type_name":"m1.nano",
  "instance_type_id":"6","owner_user_name":"admin","boot_roles":"admin,reader,member"})";

// Null members read as empty text or zero, and imageId and queryTenant keep whatever the caller
// put there.
TEST(GlanceParser, QueuedImageWithNulls) {
    TQGlanceParser parser;
    SImageInfoLib image;
    image.imageId = "kept";
    image.queryTenant = "kept";
    ASSERT_TRUE(parser.ParseObject(kQueued, image));
    EXPECT_EQ(image.id, "0b5d6c1f-6c8e-4a52-9a55-b0a6f1c2d3e4");
    EXPECT_EQ(image.name, "img-a");
    EXPECT_EQ(image.status, "queued");
    EXPECT_EQ(image.containerFormat, "bare");
    EXPECT_EQ(image.diskFormat, "raw");
    EXPECT_EQ(image.visibility, "shared");
    EXPECT_EQ(image.owner, "3c5e4a9b0f6d4c1e8a7b2d9f0e1c3a5b");
    EXPECT_EQ(image.self, "/v2/images/0b5d6c1f-6c8e-4a52-9a55-b0a6f1c2d3e4");
    EXPECT_EQ(image.createdAt, "2026-12-12T13:00:33Z");
    // A null size gives 0.
    EXPECT_EQ(image.size, 0u);
    EXPECT_EQ(image.checksum, "");
    EXPECT_FALSE(image.isProtected);
    EXPECT_FALSE(image.bdmV2);
    EXPECT_TRUE(image.blockDeviceMappingList.empty());
    // Fields the queries stamp are the parser's to leave alone.
    EXPECT_EQ(image.imageId, "kept");
    EXPECT_EQ(image.queryTenant, "kept");

    // The saved configuration is the whole object, custom properties and nulls included.
    wmObject again;
    // config is compared as a parsed object, so key order and spacing in the saved text do not
    // matter. What matters is that every member survives, nulls and custom ones included.
    ASSERT_TRUE(TqJson::Unserialize(image.config, again));
    wmObject original;
    ASSERT_TRUE(TqJson::Unserialize(kQueued, original));
    EXPECT_TRUE(again == original);
}

TEST(GlanceParser, VolumeBackedSnapshotWithMappingAndFlavorProperties) {
    TQGlanceParser parser;
    SImageInfoLib image;
    // Five stale entries exist before the parse, and only the two from the mapping text may
    // remain, so the list is replaced, not appended to.
    image.blockDeviceMappingList.resize(5);  // a previous conversion's entries do not survive
    ASSERT_TRUE(parser.ParseObject(kVolumeBackedSnapshot, image));
    EXPECT_EQ(image.status, "active");
    // bdm_v2 is the string "True" here, not a JSON boolean.
    EXPECT_TRUE(image.bdmV2);
    EXPECT_TRUE(image.isProtected);
    EXPECT_EQ(image.minRam, 512u);
    EXPECT_EQ(image.minDisk, 1u);
    EXPECT_EQ(image.rootDeviceName, "/dev/vda");
    // The words yes, no and YES map to true, false and true, so these flags ignore case.
    EXPECT_TRUE(image.hwQemuGuestAgent);
    EXPECT_FALSE(image.hwRequireFsfreeze);
    EXPECT_TRUE(image.osRequireQuiesce);
    EXPECT_EQ(image.hwDiskBus, "scsi");
    EXPECT_EQ(image.hwScsiModel, "virtio-scsi");
    EXPECT_EQ(image.imageType, "snapshot");
    EXPECT_EQ(image.imageState, "available");
    EXPECT_EQ(image.instanceUuid, "c0ffee00-1111-2222-3333-444455556666");
    // The instance_type_* values stay text even when they hold numbers.
    EXPECT_EQ(image.instanceTypeMemoryMb, "512");
    EXPECT_EQ(image.instanceTypeVcpus, "1");
    EXPECT_EQ(image.instanceTypeSwap, "0");
    EXPECT_EQ(image.instanceTypeEphemeralGb, "0");
    EXPECT_EQ(image.instanceTypeFlavorid, "42");
    EXPECT_EQ(image.instanceTypeName, "m1.nano");
    EXPECT_EQ(image.instanceTypeId, "6");
    EXPECT_EQ(image.checksum, "d41d8cd98f00b204e9800998ecf8427e");

    // The mapping text is itself JSON, an array of two objects, decoded into two entries in order.
    ASSERT_EQ(image.blockDeviceMappingList.size(), 2u);
    const SBlockDeviceMappingInfoLib& root = image.blockDeviceMappingList[0];
    EXPECT_EQ(root.bootIndex, 0);
    EXPECT_TRUE(root.deleteOnTermination);
    EXPECT_EQ(root.deviceName, "/dev/vda");
    EXPECT_EQ(root.diskBus, "virtio");
    EXPECT_EQ(root.sourceType, "snapshot");
    EXPECT_EQ(root.destinationType, "volume");
    EXPECT_EQ(root.deviceType, "disk");
    EXPECT_EQ(root.snapshotId, "9d8c7b6a-5f4e-3d2c-1b0a-9f8e7d6c5b4a");
    EXPECT_EQ(root.volumeSize, 10u);
    EXPECT_EQ(root.imageId, "");  // null
    EXPECT_EQ(root.guestFormat, "");
    const SBlockDeviceMappingInfoLib& data = image.blockDeviceMappingList[1];
    EXPECT_EQ(data.bootIndex, -1);  // absent: not the boot disk
    // A missing delete_on_termination reads as false.
    EXPECT_FALSE(data.deleteOnTermination);
    EXPECT_EQ(data.volumeSize, 20u);
}

// A name that is missing, empty or null fails the parse. id is already read, but status, disk
// format and config keep their old values.
TEST(GlanceParser, ImageWithoutNameOrIdFailsAndLeavesLaterFields) {
    TQGlanceParser parser;
    for (const char* text : {R"({"id":"i1","status":"active","disk_format":"raw"})",
                             R"({"id":"i1","name":"","status":"active","disk_format":"raw"})",
                             R"({"id":"i1","name":null,"status":"active","disk_format":"raw"})"}) {
        SCOPED_TRACE(text);
        SImageInfoLib image;
        image.status = "old";
        image.config = "old";
        EXPECT_FALSE(parser.ParseObject(text, image));
        EXPECT_EQ(image.id, "i1");
        EXPECT_EQ(image.name, "");
        EXPECT_EQ(image.status, "old");
        EXPECT_EQ(image.diskFormat, "");
        EXPECT_EQ(image.config, "old");
    }
    SImageInfoLib image;
    // Without an id the parse fails too, with the name read and the status left empty.
    EXPECT_FALSE(parser.ParseObject(R"({"name":"n","status":"active"})", image));
    EXPECT_EQ(image.name, "n");
    EXPECT_EQ(image.status, "");
}

// bdm_v2 counts only the exact text "True", while the guest-agent flag takes "yes" in any case. A
// JSON true, a trailing space or a missing member gives false.
TEST(GlanceParser, FlagWordsOfTheComputeService) {
    struct Case {
        const char* json;
        bool bdmV2;
        bool guestAgent;
    } cases[] = {
        {R"("bdm_v2":"True","hw_qemu_guest_agent":"yes")", true, true},
        {R"("bdm_v2":"true","hw_qemu_guest_agent":"YES")", false, true},
        {R"("bdm_v2":"TRUE","hw_qemu_guest_agent":"yEs")", false, true},
        {R"("bdm_v2":true,"hw_qemu_guest_agent":"no")", false, false},
        {R"("bdm_v2":"True ","hw_qemu_guest_agent":"yes ")", false, false},
        {R"("other":1)", false, false},
    };
    TQGlanceParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        SImageInfoLib image;
        // Prefixing an id and a name lets every case parse, so only the flags vary.
        ASSERT_TRUE(parser.ParseObject(std::string(R"({"id":"i","name":"n",)") + c.json + "}", image));
        EXPECT_EQ(image.bdmV2, c.bdmV2);
        EXPECT_EQ(image.hwQemuGuestAgent, c.guestAgent);
    }
}

// Mapping text that is empty, not JSON, an object, null, an array of non-objects, or absent yields
// no entries. The parse still succeeds and the configuration is still saved.
TEST(GlanceParser, MappingTextThatIsNotAnArrayGivesNoEntries) {
    TQGlanceParser parser;
    for (const char* mapping : {R"("block_device_mapping":"")", R"("block_device_mapping":"not json")",
                                R"("block_device_mapping":"{\"boot_index\": 0}")", R"("block_device_mapping":null)",
                                R"("block_device_mapping":"[1, \"x\"]")", R"("other":"x")"}) {
        SCOPED_TRACE(mapping);
        SImageInfoLib image;
        ASSERT_TRUE(parser.ParseObject(std::string(R"({"id":"i","name":"n","bdm_v2":"True",)") + mapping + "}", image));
        EXPECT_TRUE(image.blockDeviceMappingList.empty());
        EXPECT_FALSE(image.config.empty());
    }
}

// Elements of images that are not objects are dropped. An object without a name is kept with what
// was read before the name check, so its id is set and its disk format stays empty.
TEST(GlanceParser, ListPageKeepsAnElementWithoutName) {
    TQGlanceParser parser;
    SImageListInfoLib page;
    ASSERT_TRUE(parser.ParseObject(
        R"({"images":[{"id":"a","name":"first","status":"active","container_format":"bare","disk_format":"raw"},
                     {"id":"b","status":"active","container_format":"bare","disk_format":"raw"},
                     "not an object"],
            "first":"/v2/images?limit=2","schema":"/v2/schemas/images","next":"/v2/images?limit=2&marker=b"})",
        page));
    // first and next are copied exactly as the service gave them.
    EXPECT_EQ(page.first, "/v2/images?limit=2");
    EXPECT_EQ(page.next, "/v2/images?limit=2&marker=b");
    ASSERT_EQ(page.images.size(), 2u);
    EXPECT_EQ(page.images[0].diskFormat, "raw");
    EXPECT_EQ(page.images[1].id, "b");
    EXPECT_EQ(page.images[1].name, "");
    EXPECT_EQ(page.images[1].diskFormat, "");

    // The last page has no "next" at all.
    SImageListInfoLib last;
    // A next left over from an earlier page must be cleared when the last page has none.
    last.next = "stale";
    ASSERT_TRUE(parser.ParseObject(R"({"images":[],"first":"/v2/images","schema":"/v2/schemas/images"})", last));
    EXPECT_EQ(last.next, "");
    EXPECT_TRUE(last.images.empty());
}

// Entries are appended after the existing ones. Only non-empty strings, and arrays that yield
// non-empty strings, are kept, in key order, so a comes before b even though b comes first in the
// text.
TEST(GlanceParser, FillImageMetadataKeepsTextsAndTextListsInKeyOrder) {
    TQGlanceParser parser;
    std::vector<SMetadataInfoLib> properties(1);
    properties[0].key = "earlier";
    // Dropped: c as a number, d as an empty string, e as null, f as an object, h as an array whose
    // only string is empty, and i as a boolean. a keeps only "y" from its array.
    parser.FillImageMetadata(R"({"b":"x","a":["","y",3],"c":5,"d":"","e":null,"f":{"g":"h"},"h":[1,""],"i":true})",
                             properties);
    ASSERT_EQ(properties.size(), 3u);
    EXPECT_EQ(properties[0].key, "earlier");
    EXPECT_EQ(properties[1].key, "a");
    // A list-valued entry has an empty value.
    EXPECT_EQ(properties[1].value, "");
    EXPECT_EQ(properties[1].values, std::vector<std::string>{"y"});
    EXPECT_EQ(properties[2].key, "b");
    EXPECT_EQ(properties[2].value, "x");
    EXPECT_TRUE(properties[2].values.empty());

    // Text that is not JSON, or JSON that is not an object, appends nothing.
    parser.FillImageMetadata("not json", properties);
    parser.FillImageMetadata(R"(["a","b"])", properties);
    EXPECT_EQ(properties.size(), 3u);
}

}  // namespace
