/*
 * Implements the block-storage facade. Reads are forwarded to `queries`, after an empty-id check
 * for single records. Writes and waits are forwarded to `operation`. Volume creation is shaped
 * here: the pseudo type "default" is resolved against the service's type list, and saved metadata
 * is filtered. When a creation fails after an id came back, that volume is deleted. Each creation
 * clears `out.id` first, so only a volume made by this call can be deleted. The FusionCloud and
 * metadata settings are read from platform settings on every call, not cached.
 */
#include "storage/cinderWrapper.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <set>

#include "foundation/tqWmObject.h"
#include "platform/tqPlatformSettings.h"

using namespace OpenStackSDKWrapper;

namespace {
// Handed to the service wrapper base by the constructor; the names are platform setting keys, each
// paired with a number.
const TQPollSettings kCinderPollSettings = {"nCINDERPOLLINTERVAL", 10000, "nCINDERRETRYCT", 720};

// Converts to unsigned long long so the argument matches `%llu` in format strings, whichever
// integer type `uint64_t` is on the platform.
unsigned long long Ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// Read on each call, so a change of the setting reaches the next creation or update. `enabled`
// starts at 0, so the answer is false unless `getNumber` writes a nonzero value.
bool FusionCloudEnabled() {
    unsigned long enabled = 0;
    TQPlatformSettings info;
    info.getNumber("VirtualServer", "bEnableFusionCloud", &enabled);
    return enabled != 0;
}
}  // namespace

// A new key must go before the trailing `nullptr`, which is what the loop in
// `IsReadOnlyVolumeMetadataKey` stops on.
const char* const TQCinderWrapper::huaweiReadOnlyVolumeMetadataArr[] = {"backupId",
                                                                        "imageID",
                                                                        "full_clone",
                                                                        "resourceType",
                                                                        "resourceSpecCode",
                                                                        "billing",
                                                                        "productID",
                                                                        "orderID",
                                                                        "oldVolumeId",
                                                                        "changeos",
                                                                        "reInstallOs",
                                                                        "os_type",
                                                                        "__openstack_region_name",
                                                                        "__sys_is_server_vol__",
                                                                        "StorageType",
                                                                        "manager_ip",
                                                                        "volInfoUrl",
                                                                        "uri",
                                                                        "urn",
                                                                        "volumeUrn",
                                                                        "quantityGB",
                                                                        "linked_clone",
                                                                        "logicalVolumeId",
                                                                        "attached_mode",
                                                                        "readonly",
                                                                        "lun_wwn",
                                                                        nullptr};

// Only the poll settings are set here; the connection, parser, queries and operation members
// belong to the base template.
TQCinderWrapper::TQCinderWrapper(TQOpenStackErrorState* state)
    : TQOpenStackServiceWrapper(state, &kCinderPollSettings) {}

TQCinderWrapper::~TQCinderWrapper() = default;

// ---- reads -----------------------------------------------------------------

bool TQCinderWrapper::GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& volumeId,
                                    SVolumeInfoLib& volume) {
    // Refused here with the tenant in the message; `volume` is not touched and the service is not
    // asked.
    if (volumeId.empty()) {
        Error(TQ_ORIGIN, "[CINDER] : volume id can't be empty for tenant [%s]", tenant.c_str());
        return false;
    }
    return queries->GetVolumeInfo(tenant, region, volumeId, volume);
}

bool TQCinderWrapper::GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& name,
                                    const std::string& volumeId, SVolumeInfoLib& volume) {
    // No empty check here: the queries choose between id and name, so an empty id is a valid
    // request by name.
    return queries->GetVolumeInfo(tenant, region, name, volumeId, volume);
}

bool TQCinderWrapper::GetVolumeInfoList(const std::string& tenant, const std::string& region, const std::string& zone,
                                        const std::string& name, std::vector<SVolumeInfoLib>& volumes, uint64_t flags) {
    return queries->GetVolumeInfoList(tenant, region, zone, name, volumes, flags);
}

bool TQCinderWrapper::GetVolumeTypeList(const std::string& tenant, const std::string& region,
                                        std::vector<SVolumeTypeInfoLib>& types, uint64_t flags) {
    // On failure the result is false and no pseudo type is added.
    if (!queries->GetVolumeTypeList(tenant, region, types, flags)) return false;
    // The pseudo entry has an empty id. Example: the service lists {"ssd", "hdd"}, so the caller
    // gets three entries, the last being "default" with id "". `_UpdateVolumeType` asks the
    // queries directly rather than calling this method, since this list always contains "default".
    if (!_HasDefaultType(types)) types.push_back(SVolumeTypeInfoLib{"default", ""});
    return true;
}

bool TQCinderWrapper::GetSnapshotInfo(const std::string& tenant, const std::string& region,
                                      const std::string& snapshotId, SSnapshotInfoLib& snapshot) {
    if (snapshotId.empty()) {
        Error(TQ_ORIGIN, "[CINDER] : snapshot id can't be empty for tenant [%s]", tenant.c_str());
        return false;
    }
    return queries->GetSnapshotInfo(tenant, region, snapshotId, snapshot);
}

bool TQCinderWrapper::GetSnapshotList(const std::string& tenant, const std::string& region,
                                      std::vector<SSnapshotInfoLib>& snapshots) {
    return queries->GetSnapshotList(tenant, region, snapshots);
}

bool TQCinderWrapper::GetSnapshotList(const std::string& tenant, const std::string& region, const std::string& volumeId,
                                      const std::string& name, std::vector<SSnapshotInfoLib>& snapshots) {
    return queries->GetSnapshotList(tenant, region, volumeId, name, snapshots);
}

bool TQCinderWrapper::GetCinderQuotaSet(const std::string& tenant, const std::string& region,
                                        const std::string& project, SCinderQuotaSetInfoLib& quotaSet) {
    return queries->GetCinderQuotaSet(tenant, region, project, quotaSet);
}

bool TQCinderWrapper::GetCinderZoneList(const std::string& tenant, const std::string& region,
                                        std::vector<SAvailabilityZoneInfoLib>& zones) {
    return queries->GetCinderZoneList(tenant, region, zones);
}

// The result is true whatever `FillVolumeMetadata` produced, so callers must judge by `entries`.
bool TQCinderWrapper::GetVolumeMetadata(const std::string& metadataJson, std::vector<SMetadataInfoLib>& entries) {
    parser->FillVolumeMetadata(metadataJson, entries);
    return true;
}

// ---- creation --------------------------------------------------------------

bool TQCinderWrapper::_UpdateVolumeType(const std::string& tenant, const std::string& region, SVolumeInfoLib& volume) {
    // The caller's record is modified in place; only the value "default" is resolved.
    Debug(TQ_ORIGIN, "[CINDER] : User has selected %s volume type from GUI to create volume [%s]",
          volume.volumeType.c_str(), volume.name.c_str());
    // Any other type, including an empty one, passes through unchanged with true.
    if (volume.volumeType != "default") return true;
    std::vector<SVolumeTypeInfoLib> types;
    bool listed = false;
    std::string reason;
    // The creation goes on without the list: its failure is not the creation's.
    operation->KeepingError([&] {
        listed = queries->GetVolumeTypeList(tenant, region, types, 0);
        reason = queries->GetErrorMessage();
    });
    if (!listed) {
        // A service without a type of that name refuses the creation; without
        // a type it takes its own default.
        Warning(TQ_ORIGIN,
                "[CINDER] : Volume types could not be read (%s): volume [%s] is created without a volume type, so "
                "that the service gives it its default type",
                reason.c_str(), volume.name.c_str());
        // Both `CreateVolume` overloads ignore this false and go on with the cleared type.
        volume.volumeType.clear();
        return false;
    }
    // Example: types {"ssd", "hdd"} clear the type, and the request goes without one. Types
    // {"default", "ssd"} keep "default".
    if (!_HasDefaultType(types)) volume.volumeType.clear();
    return true;
}

// Linear scan with an exact, case-sensitive match: a type named "Default" does not count.
bool TQCinderWrapper::_HasDefaultType(const std::vector<SVolumeTypeInfoLib>& types) {
    for (const SVolumeTypeInfoLib& type : types) {
        if (type.name == "default") {
            Debug(TQ_ORIGIN, "[CINDER] : Volume type already configured with type [%s][%s]", type.name.c_str(),
                  type.id.c_str());
            return true;
        }
    }
    return false;
}

// Walks the table up to its null entry, one comparison per key.
bool TQCinderWrapper::IsReadOnlyVolumeMetadataKey(const std::string& key) {
    for (const char* const* entry = huaweiReadOnlyVolumeMetadataArr; *entry; ++entry)
        if (boost::algorithm::iequals(key, *entry)) return true;
    return false;
}

void TQCinderWrapper::FilterVolumeMetadata(std::string& metadataJson) {
    // Empty text is left as it is and no settings are read.
    if (metadataJson.empty()) return;
    TQPlatformSettings info;
    std::string roleName;
    // Only whether `roleName` is empty matters below. When it is set, every key containing
    // "__system" anywhere is dropped.
    info.getString("VirtualServer", "sXRoleName", &roleName);

    std::vector<SMetadataInfoLib> entries;
    parser->FillVolumeMetadata(metadataJson, entries);
    // Nonempty text that yields no entries is kept verbatim. Only text whose entries are all
    // filtered out is cleared.
    if (entries.empty()) return;

    std::string skipKeys;
    info.getString("VirtualServer", "sVolumeSkipMetadataKeys", &skipKeys);
    std::set<std::string> skip;
    if (!skipKeys.empty()) {
        Debug(TQ_ORIGIN, "[CINDER] : Regkey sVolumeSkipMetadataKeys set as [%s]", skipKeys.c_str());
        std::vector<std::string> names;
        // Splits on space, comma, semicolon and tab. Adjacent separators give empty tokens: "a, b"
        // gives {"a", "", "b"}. Matching against these names is case-sensitive, unlike the
        // read-only table.
        boost::algorithm::split(names, skipKeys, boost::algorithm::is_any_of(" ,;\t"));
        skip.insert(names.begin(), names.end());
    }

    TqWmObject kept;
    for (const SMetadataInfoLib& entry : entries) {
        // Each check drops the entry on its own, so their order does not change the result.
        if (!roleName.empty() && entry.key.find("__system") != std::string::npos) continue;
        if (IsReadOnlyVolumeMetadataKey(entry.key)) continue;
        if (skip.count(entry.key)) continue;
        // Entries with a repeated key overwrite one another; the last one read wins.
        kept[entry.key] = entry.value;
    }
    // Example: {"billing":"1"} loses its only key, and the caller receives empty text rather than
    // "{}".
    if (kept.getObj().empty()) {
        metadataJson.clear();
        return;
    }
    // The text is rebuilt from the kept object, replacing the caller's original string.
    metadataJson = TqJson::Serialize(kept.getObj());
    Debug(TQ_ORIGIN, "[CINDER] : strVolumeMetadata: [%s]", metadataJson.c_str());
}

bool TQCinderWrapper::CreateVolume(const std::string& tenant, const std::string& region, const SVolumeInfoLib& in,
                                   SVolumeInfoLib& out) {
    // At least one source of placement is needed: a zone, or a saved configuration that may carry
    // one.
    if (in.availabilityZone.empty() && in.config.empty()) {
        Error(TQ_ORIGIN, "[CINDER] : Zone & json config both can't be empty to create volume [%s]", in.name.c_str());
        return false;
    }
    // Only an id this creation returns may be deleted after a failure; the
    // caller's record may name a live volume.
    out.id.clear();
    bool created;
    // Without a configuration, the caller's record is copied and sent as it is, apart from the
    // resolved type; its metadata is not filtered.
    if (in.config.empty()) {
        SVolumeInfoLib request = in;
        _UpdateVolumeType(tenant, region, request);
        created = operation->CreateVolume(tenant, region, request, out);
    } else {
        // A fresh record is filled from the saved configuration. The caller's bootable flag,
        // osDisk flag and name always override it; zone and type override it only when nonempty.
        SVolumeInfoLib request;
        if (!parser->ParseObject(in.config, "volume", request)) {
            Error(TQ_ORIGIN, "[CINDER] : Failed to parse old config [%s] for volume info", in.config.c_str());
            return false;
        }
        request.bootable = in.bootable;
        request.osDisk = in.osDisk;
        request.name = in.name;
        if (!in.availabilityZone.empty()) request.availabilityZone = in.availabilityZone;
        if (!in.volumeType.empty()) request.volumeType = in.volumeType;
        // Resolved after the override, so a "default" coming from either the caller or the saved
        // configuration is checked against the service.
        _UpdateVolumeType(tenant, region, request);
        FilterVolumeMetadata(request.metadata);

        // `&&` binds tighter than `?:`, so the FusionCloud path is taken only for an OS disk with
        // the setting on. The setting is not read at all when `osDisk` is false.
        created = in.osDisk && FusionCloudEnabled() ? operation->CreateVolumeInFusionCloud(tenant, region, request, out)
                                                    : operation->CreateVolume(tenant, region, request, out);
    }
    if (created) return true;
    // Deletion runs only when the operation reported an id. Unlike the blank-volume overload,
    // `out.id` is left set even when the deletion succeeds.
    if (!out.id.empty()) operation->KeepingError([&] { operation->DeleteVolume(tenant, region, out.id); });
    return false;
}

bool TQCinderWrapper::CreateVolume(const std::string& tenant, const std::string& region, const std::string& zone,
                                   const std::string& name, const uint64_t& size, const std::string& volumeType,
                                   SVolumeInfoLib& out) {
    // The answer overwrites the record; the caller's wish is read first.
    const bool bootable = out.bootable;
    // Cleared after the flag is saved, so a failure before any answer leaves no id to delete.
    out.id.clear();
    // The offered type "default" is the library's own unless the service has one.
    SVolumeInfoLib request;
    request.name = name;
    request.volumeType = volumeType;
    _UpdateVolumeType(tenant, region, request);
    // Only the resolved type is taken from `request`; zone, name and size go to the operation
    // directly.
    if (!operation->CreateVolume(tenant, region, zone, name, size, request.volumeType, out)) {
        // A volume that is gone must not be named as left (404 counts as gone).
        if (!out.id.empty())
            operation->KeepingError([&] {
                // Clearing only on a successful deletion is what makes `out.id` name a remaining
                // volume after a failure.
                if (operation->DeleteVolume(tenant, region, out.id)) out.id.clear();
            });
        return false;
    }
    // A volume that could not be made bootable is not deleted and keeps its id in `out.id`.
    return bootable ? operation->MakeVolumeBootable(tenant, region, out.id) : true;
}

bool TQCinderWrapper::CreateVolumeFromSnapshot(const std::string& tenant, const std::string& region,
                                               const std::string& zone, const uint64_t& size,
                                               const std::string& snapshotId, const std::string& name,
                                               SVolumeInfoLib& out) {
    return operation->CreateVolumeFromSnapshot(tenant, region, zone, size, snapshotId, name, out);
}

bool TQCinderWrapper::CreateVolumeFromImage(const std::string& tenant, const std::string& region,
                                            const std::string& zone, const uint64_t& size, const std::string& imageId,
                                            const std::string& name, SVolumeInfoLib& out) {
    return operation->CreateVolumeFromImage(tenant, region, zone, size, imageId, name, out);
}

bool TQCinderWrapper::UpdateVolume(const std::string& tenant, const std::string& region, const std::string& savedConfig,
                                   SVolumeInfoLib& volume) {
    // Only bootable volumes take this branch; non-bootable ones always go on to the image metadata
    // update.
    if (volume.bootable) {
        if (FusionCloudEnabled()) {
            // That road sent the flag and the image metadata with the creation.
            Debug(TQ_ORIGIN, "[CINDER] : FusionCloud enabled for volume [%s]", volume.id.c_str());
            return true;
        }
        // A failed bootable flag stops here, so the image metadata is not written.
        if (!operation->MakeVolumeBootable(tenant, region, volume.id)) return false;
    }
    SVolumeInfoLib source;
    // Without a saved configuration, the volume's own record is used as the source of the image
    // metadata.
    if (savedConfig.empty()) {
        source = volume;
    } else if (!parser->ParseObject(savedConfig, "volume", source)) {
        Error(TQ_ORIGIN, "[CINDER] : Failed to parse old config [%s] for volume info", savedConfig.c_str());
        return false;
    }
    return operation->UpdateVolumeImageMetadata(tenant, region, volume.id, source);
}

// ---- other writes ----------------------------------------------------------

bool TQCinderWrapper::DeleteVolume(const std::string& tenant, const std::string& region, const std::string& volumeId) {
    return operation->DeleteVolume(tenant, region, volumeId);
}

bool TQCinderWrapper::CreateSnapshot(const std::string& tenant, const std::string& region, const std::string& volumeId,
                                     const std::string& snapshotName, SSnapshotInfoLib& snapshot) {
    return operation->CreateSnapshot(tenant, region, volumeId, snapshotName, snapshot);
}

bool TQCinderWrapper::DeleteSnapshot(const std::string& tenant, const std::string& region,
                                     const std::string& snapshotId) {
    return operation->DeleteSnapshot(tenant, region, snapshotId);
}

bool TQCinderWrapper::CreateImageFromVolume(const std::string& tenant, const std::string& region,
                                            const std::string& volumeId, const std::string& imageName,
                                            const std::string& diskFormat, const SImageInfoLib& baseImage,
                                            SImageInfoLib& out) {
    return operation->CreateImageFromVolume(tenant, region, volumeId, imageName, diskFormat, baseImage, out);
}

bool TQCinderWrapper::TransferVolume(const std::string& sourceTenant, const std::string& destinationTenant,
                                     const std::string& region, SVolumeInfoLib& volume) {
    return operation->TransferVolume(sourceTenant, destinationTenant, region, volume);
}

bool TQCinderWrapper::UpdateVolumeMetadata(const std::string& tenant, const std::string& region,
                                           const std::string& volumeId,
                                           const std::vector<std::pair<std::string, std::string>>& items) {
    return operation->UpdateVolumeMetadata(tenant, region, volumeId, items);
}

bool TQCinderWrapper::DeleteVolumeMetadata(const std::string& tenant, const std::string& region,
                                           const std::string& volumeId, const std::vector<std::string>& keys) {
    return operation->DeleteVolumeMetadata(tenant, region, volumeId, keys);
}

bool TQCinderWrapper::ExtendVolume(const std::string& tenant, const std::string& region, const std::string& volumeId,
                                   uint64_t newSize) {
    return operation->ExtendVolume(tenant, region, volumeId, newSize);
}

// ---- waits -----------------------------------------------------------------

bool TQCinderWrapper::WaitForVolumeAttach(const std::string& tenant, const std::string& region,
                                          SVolumeInfoLib& volume) {
    // The text names the wait in the operation's messages, with the volume's name and id.
    std::string pollName = FXString::Format("volume [%s][%s] to be attached", volume.name.c_str(), volume.id.c_str());
    // With the attachment interface a volume is "reserved" before it is "attaching".
    return operation->WaitForVolumeStatus(tenant, region, volume, "in-use", {"available", "reserved", "attaching"},
                                          pollName);
}

bool TQCinderWrapper::WaitForVolumeDetatch(const std::string& tenant, const std::string& region,
                                           SVolumeInfoLib& volume) {
    std::string pollName = FXString::Format("volume [%s][%s] to be detached", volume.name.c_str(), volume.id.c_str());
    // The target is "available", with "in-use" and "detaching" accepted while waiting.
    return operation->WaitForVolumeStatus(tenant, region, volume, "available", "in-use", "detaching", pollName);
}

bool TQCinderWrapper::WaitForSnapshotAvailable(const std::string& tenant, const std::string& region,
                                               const std::string& snapshotId, SSnapshotInfoLib& snapshot) {
    // The snapshot is read first so that the poll text can carry its name and size. If the read
    // fails, there is no wait.
    if (!queries->GetSnapshotInfo(tenant, region, snapshotId, snapshot)) return false;
    std::string pollName = FXString::Format("snapshot [%s][%s] of size [%llu] to be avaliable", snapshot.name.c_str(),
                                            snapshot.id.c_str(), Ull(snapshot.size));
    // Only "creating" is accepted on the way to "available"; the empty string fills the third
    // state slot.
    return operation->WaitForSnapshotStatus(tenant, region, snapshot, "available", "creating", "", pollName);
}
