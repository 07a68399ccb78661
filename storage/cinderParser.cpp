/*
 * Turns decoded JSON objects from the block-storage service into the wrapper's records, with one
 * Convert overload per record kind, and parses the quota-usage and upload-to-image answers. Every
 * Convert returns true. A missing key gives the field whatever the base helpers yield for it. The
 * volume conversion also re-serialises the whole object into the record's saved configuration, and
 * cuts the metadata texts out of that same string. ParseCinderQuotaUsage builds its key list from
 * the volume types it is handed and converts each usage entry through the quota Convert overload.
 */
#include "storage/cinderParser.h"

using namespace OpenStackSDKWrapper;

bool TQCinderParser::Convert(const wmObject& obj, SVolumeInfoLib& out) {
    // The saved configuration is the volume under "volume"; the two metadata
    // texts are cut from it.
    std::string config = "{\"volume\":";
    json_spirit::Span texts[] = {{"metadata"}, {"volume_image_metadata"}};
    // The write fills each span with where that member's text lies in config. cut reads those
    // positions, so it is only valid after this call and before config is moved into out.config at
    // the end.
    json_spirit::write(config, obj, texts, 2);
    config += '}';
    const auto cut = [&config](const json_spirit::Span& span) {
        return config.substr(span.begin, span.end - span.begin);
    };

    out.id = GetStringValue(obj, "id");
    out.name = GetStringValue(obj, "display_name");
    // The display name wins and "name" is only the fallback. Snapshots below read them the other
    // way round.
    if (out.name.empty()) out.name = GetStringValue(obj, "name");
    out.availabilityZone = GetStringValue(obj, "availability_zone");
    // The service sends the flag as text; anything but the exact word is false.
    out.bootable = GetStringValue(obj, "bootable") == "true";
    out.description = GetStringValue(obj, "description");
    out.volumeType = GetStringValue(obj, "volume_type");
    out.snapshotId = GetStringValue(obj, "snapshot_id");
    out.sourceVolid = GetStringValue(obj, "source_volid");
    out.createdAt = GetStringValue(obj, "created_at");
    out.replicationStatus = GetStringValue(obj, "replication_status");
    out.status = GetStringValue(obj, "status");
    out.size = GetUInt64Value(obj, "size");
    out.encrypted = GetBoolValue(obj, "encrypted");
    out.updatedAt = GetStringValue(obj, "updated_at");

    // The metadata fields are written only when the object carries "metadata". Otherwise they keep
    // what the record held before this call.
    if (const wmObject* metadata = FindObject(obj, "metadata")) {
        out.metadataInfo.attachedMode = GetStringValue(*metadata, "attached_mode");
        out.metadataInfo.readonly = GetStringValue(*metadata, "readonly");
        out.metadata = cut(texts[0]);
    }

    if (const wmObject* imageMetadata = FindObject(obj, "volume_image_metadata")) {
        // osDisk is only ever set to true here, and only for a bootable volume that carries image
        // metadata. It is never set back to false.
        if (out.bootable) out.osDisk = true;
        out.volumeImageMetadata = cut(texts[1]);
        out.hwDiskBus = GetStringValue(*imageMetadata, "hw_disk_bus");
        out.hwScsiModel = GetStringValue(*imageMetadata, "hw_scsi_model");
    } else {
        // Without image metadata the bus defaults to "virtio" and "virtio-blk". With image
        // metadata but no hw_ keys, the fields take the helpers' value for a missing key instead.
        out.hwDiskBus = "virtio";
        out.hwScsiModel = "virtio-blk";
    }

    // A record re-read during a wait must not pile up the attachments of every read.
    out.attachments.clear();
    ConvertNestedList(obj, "attachments", out.attachments);

    // This is moved last because the cut lambda above refers to config.
    out.config = std::move(config);
    return true;
}

bool TQCinderParser::Convert(const wmObject& obj, SVolumeAttachmentInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.device = GetStringValue(obj, "device");
    out.hostName = GetStringValue(obj, "host_name");
    out.volumeId = GetStringValue(obj, "volume_id");
    out.serverId = GetStringValue(obj, "server_id");
    out.attachmentId = GetStringValue(obj, "attachment_id");
    return true;
}

bool TQCinderParser::Convert(const wmObject& obj, SVolumeTypeInfoLib& out) {
    out.name = GetStringValue(obj, "name");
    out.id = GetStringValue(obj, "id");
    return true;
}

bool TQCinderParser::Convert(const wmObject& obj, SSnapshotInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.name = GetStringValue(obj, "name");
    if (out.name.empty()) out.name = GetStringValue(obj, "display_name");
    out.volumeId = GetStringValue(obj, "volume_id");
    out.createdAt = GetStringValue(obj, "created_at");
    out.status = GetStringValue(obj, "status");
    out.description = GetStringValue(obj, "description");
    out.size = GetUInt64Value(obj, "size");
    return true;
}

bool TQCinderParser::Convert(const wmObject& obj, SCinderQuotaUsageInfoLib& out) {
    out.limit = GetIntValue(obj, "limit");
    out.inUse = GetIntValue(obj, "in_use");
    return true;
}

bool TQCinderParser::Convert(const wmObject& obj, SCinderJobInfoLib& out) {
    out.jobId = GetStringValue(obj, "job_id");
    out.jobType = GetStringValue(obj, "job_type");
    out.status = GetStringValue(obj, "status");
    out.failReason = GetStringValue(obj, "fail_reason");
    // The volume id is read only from the nested "entities" object. A job without that object
    // leaves volumeId untouched.
    if (const wmObject* entities = FindObject(obj, "entities")) out.volumeId = GetStringValue(*entities, "volume_id");
    return true;
}

bool TQCinderParser::Convert(const wmObject& obj, SVolumeTransferInfoLib& out) {
    out.name = GetStringValue(obj, "name");
    out.id = GetStringValue(obj, "id");
    out.volumeId = GetStringValue(obj, "volume_id");
    out.authKey = GetStringValue(obj, "auth_key");
    return true;
}

bool TQCinderParser::ParseCinderQuotaUsage(const std::string& json, std::vector<SVolumeTypeInfoLib>& types,
                                           SCinderQuotaSetInfoLib& quotaSet) {
    wmObject root;
    if (!Unserialize(json, root)) return false;
    const wmObject* quota = FindObject(root, "quota_set");
    if (!quota) return false;

    // For a type named "ssd" the list gains "volumes_ssd", "snapshots_ssd" and "gigabytes_ssd"
    // after the four fixed keys.
    std::vector<std::string> keys = {"volumes", "snapshots", "gigabytes", "per_volume_gigabytes"};
    for (const SVolumeTypeInfoLib& type : types) {
        keys.push_back("volumes_" + type.name);
        keys.push_back("snapshots_" + type.name);
        keys.push_back("gigabytes_" + type.name);
    }
    for (const std::string& key : keys) {
        const wmObject* usage = FindObject(*quota, key);
        // An absent key is skipped, so usages holds only the keys the answer had. An entry already
        // stored under a key is overwritten.
        if (!usage) {
            logger.Debug(TQ_ORIGIN, "[CINDER] : [%s] type not found in quota set", key.c_str());
            continue;
        }
        SCinderQuotaUsageInfoLib record;
        Convert(*usage, record);
        quotaSet.usages[key] = record;
    }
    // The result is true even when no key was found. It is false only for text that does not parse
    // or that has no "quota_set" object.
    return true;
}

void TQCinderParser::FillVolumeMetadata(const std::string& json, std::vector<SMetadataInfoLib>& properties) {
    FillMetadataEntries(json, properties);
}

bool TQCinderParser::ParseImageFromVolume(const std::string& json, SImageInfoLib& image) {
    wmObject root;
    if (!Unserialize(json, root)) return false;
    const wmObject* upload = FindObject(root, "os-volume_upload_image");
    if (!upload) return false;
    // In this answer "id" is the source volume and "image_id" is the new image.
    image.volumeId = GetStringValue(*upload, "id");
    image.id = GetStringValue(*upload, "image_id");
    image.status = GetStringValue(*upload, "status");
    return true;
}
