/*
 * Fills image, block-device-mapping and image-list records from the service's JSON objects, using
 * the base parser's typed getters. An image needs an id and a name. Its standard fields and the
 * properties the compute service writes are copied into fields. Its block device mapping text is
 * parsed into a list. The whole object is kept serialized, so custom properties remain available.
 */
#include "images/glanceParser.h"

#include <strings.h>

using namespace OpenStackSDKWrapper;

namespace {

// Image properties that the compute service writes as "yes"/"no" texts.
bool IsYes(const std::string& text) { return strcasecmp(text.c_str(), "yes") == 0; }

}  // namespace

bool TQGlanceParser::Convert(const wmObject& obj, SImageInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.name = GetStringValue(obj, "name");
    // Only id and name have been written at this point; the record's other fields keep whatever
    // they held before.
    if (out.id.empty() || out.name.empty()) return false;

    out.owner = GetStringValue(obj, "owner");
    out.status = GetStringValue(obj, "status");
    out.containerFormat = GetStringValue(obj, "container_format");
    out.diskFormat = GetStringValue(obj, "disk_format");
    out.checksum = GetStringValue(obj, "checksum");
    out.self = GetStringValue(obj, "self");
    out.createdAt = GetStringValue(obj, "created_at");
    out.imageState = GetStringValue(obj, "image_state");
    out.imageType = GetStringValue(obj, "image_type");
    out.baseImageRef = GetStringValue(obj, "base_image_ref");
    out.instanceTypeEphemeralGb = GetStringValue(obj, "instance_type_ephemeral_gb");
    out.instanceTypeMemoryMb = GetStringValue(obj, "instance_type_memory_mb");
    out.instanceTypeFlavorid = GetStringValue(obj, "instance_type_flavorid");
    out.instanceTypeName = GetStringValue(obj, "instance_type_name");
    out.instanceTypeId = GetStringValue(obj, "instance_type_id");
    out.instanceTypeSwap = GetStringValue(obj, "instance_type_swap");
    out.instanceTypeVcpus = GetStringValue(obj, "instance_type_vcpus");
    out.instanceUuid = GetStringValue(obj, "instance_uuid");
    out.visibility = GetStringValue(obj, "visibility");
    out.hwDiskBus = GetStringValue(obj, "hw_disk_bus");
    out.hwScsiModel = GetStringValue(obj, "hw_scsi_model");

    // These three are true only for "yes" in any case; "true", "1" or a missing property give
    // false.
    out.hwQemuGuestAgent = IsYes(GetStringValue(obj, "hw_qemu_guest_agent"));
    out.hwRequireFsfreeze = IsYes(GetStringValue(obj, "hw_require_fsfreeze"));
    out.osRequireQuiesce = IsYes(GetStringValue(obj, "os_require_quiesce"));

    // Sizes and minimums are unsigned 64-bit, and min_ram and min_disk are narrowed only when a
    // body is built.
    out.minDisk = GetUInt64Value(obj, "min_disk");
    out.minRam = GetUInt64Value(obj, "min_ram");
    out.isProtected = GetBoolValue(obj, "protected");
    out.size = GetUInt64Value(obj, "size");

    // The compute service writes this flag as Python's "True"; nothing else counts.
    out.bdmV2 = GetStringValue(obj, "bdm_v2") == "True";
    out.rootDeviceName = GetStringValue(obj, "root_device_name");
    out.blockDeviceMapping = GetStringValue(obj, "block_device_mapping");

    // The mapping is a JSON array held in a string property; text that is
    // not one leaves the list empty without failing the image.
    out.blockDeviceMappingList.clear();
    ParseList(out.blockDeviceMapping, out.blockDeviceMappingList);

    // Keeps the full object, custom top-level properties included, as text.
    out.config = Serialize(obj);
    return true;
}

bool TQGlanceParser::Convert(const wmObject& obj, SBlockDeviceMappingInfoLib& out) {
    out.guestFormat = GetStringValue(obj, "guest_format");
    out.noDevice = GetStringValue(obj, "no_device");
    out.snapshotId = GetStringValue(obj, "snapshot_id");
    out.deviceName = GetStringValue(obj, "device_name");
    out.diskBus = GetStringValue(obj, "disk_bus");
    out.imageId = GetStringValue(obj, "image_id");
    out.sourceType = GetStringValue(obj, "source_type");
    out.deviceType = GetStringValue(obj, "device_type");
    out.volumeId = GetStringValue(obj, "volume_id");
    out.destinationType = GetStringValue(obj, "destination_type");
    out.volumeSize = GetUInt64Value(obj, "volume_size");
    // A missing boot_index reads as -1, not 0, since 0 is a real boot position.
    out.bootIndex = GetIntValue(obj, "boot_index", -1);
    out.deleteOnTermination = GetBoolValue(obj, "delete_on_termination");
    return true;
}

bool TQGlanceParser::Convert(const wmObject& obj, SImageListInfoLib& out) {
    out.first = GetStringValue(obj, "first");
    out.next = GetStringValue(obj, "next");
    // "next" is kept as the service wrote it, for reading the following page.
    ConvertNestedList(obj, "images", out.images);
    return true;
}

void TQGlanceParser::FillImageMetadata(const std::string& json, std::vector<SMetadataInfoLib>& properties) {
    // Appends to the caller's vector rather than replacing its contents.
    FillMetadataEntries(json, properties);
}
