/*
 * Carries out volume-service work: builds JSON request bodies, sends them through the volume
 * connection, parses answers with the parser, then polls the resource through the query object
 * until it reaches a target status, the wait budget runs out, or an unexpected status appears.
 * Volume creations share _CreateVolume, which deletes a volume that never became available and,
 * when the answer to a snapshot-based creation is lost, searches for the volume and deletes it.
 * _Fail logs a message, records it as the error and returns false, so callers can return it
 * directly.
 */
#include "storage/cinderOperation.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cstdarg>

#include "foundation/tqWmObject.h"
#include "platform/redact.h"
#include "platform/tqPlatformSettings.h"

using namespace OpenStackSDKWrapper;
using boost::algorithm::iequals;

namespace {

// Configuration is read afresh for every body, so a change applies at once.
// 0 unless the key holds a number up to `max`.
unsigned long ConfigNumber(const char* key, unsigned long max = ~0ul) {
    unsigned long value = 0;
    TQPlatformSettings info;
    info.getNumber("VirtualServer", key, &value, 0, max);
    return value;
}

std::string ConfigString(const char* key) {
    std::string value;
    TQPlatformSettings info;
    info.getString("VirtualServer", key, &value);
    return value;
}

// Case-insensitive; these are the only states in which delete and extend go ahead.
bool AvailableOrError(const std::string& status) { return iequals(status, "available") || iequals(status, "error"); }

// Widens to match the %llu conversions in the log formats, whatever uint64_t is on the platform.
unsigned long long Ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// Extend, image upload, bootable and image-metadata requests all POST to the volume's path plus
// /action.
std::string ActionPath(TQCinderQueries* queries, const std::string& volumeId) {
    return queries->VolumePath(volumeId) + "/action";
}

// The same poll name is used while waiting for a new volume, both after creation and when cleaning
// up a lost one.
std::string NewVolumePollName(const SVolumeInfoLib& volume) {
    return FXString::Format("Newly created volume [%s][%s] to be available", volume.name.c_str(), volume.id.c_str());
}

}  // namespace

// Keeps typed pointers to the same connection, parser and queries handed to the base class, so
// volume-specific members can be called without casts.
TQCinderOperation::TQCinderOperation(TQOpenStackErrorState* state, TQCinderConnection* connection,
                                     TQCinderParser* parser, TQCinderQueries* queries, unsigned long pollIntervalMs,
                                     unsigned long pollCount)
    : TQOpenStackOperations(state, connection, parser, queries, pollIntervalMs, pollCount),
      cinderConnection(connection),
      cinderParser(parser),
      cinderQueries(queries) {}

// Formats the message, logs it at the caller's origin and records it as the error without an HTTP
// status, passing the "[CINDER] : " prefix to MessageOfLogLine; it returns false every time so a
// caller can write return _Fail(...).
bool TQCinderOperation::_Fail(const char* origin, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FXString::FormatV(format, args);
    va_end(args);
    logger.Error(origin, "%s", text.c_str());
    SetErrorWithoutStatus(MessageOfLogLine(text, "[CINDER] : "));
    return false;
}

// ---- request bodies --------------------------------------------------------

bool TQCinderOperation::_computeBodyForCreateVolume(const std::string& name, const std::string& zone,
                                                    const std::string& snapshotId, const std::string& imageRef,
                                                    const uint64_t& size, const std::string& volumeType,
                                                    std::string& body) {
    // An empty zone fails before any body is built, leaving body untouched.
    if (zone.empty()) {
        return _Fail(TQ_ORIGIN, "[CINDER] : Zone can't be empty for creating volume [%s]", name.c_str());
    }
    TqWmObject inner;
    inner["display_name"] = name;
    inner["availability_zone"] = zone;
    // The service refuses a size of 0; a volume from a snapshot without one
    // takes the snapshot's size.
    if (size != 0 || snapshotId.empty()) inner["size"] = static_cast<unsigned long>(size);
    // Always false in this body; the key text, space included, is sent as written.
    inner["os-volume-type-access: is_public"] = false;
    // Only the image path passes imageRef; the other create callers pass an empty one and it is
    // left out.
    if (!imageRef.empty()) inner["imageRef"] = imageRef;
    // Snapshot metadata is gathered in its own object and attached only if at least one setting
    // added a member, so with every setting off no metadata key is sent.
    if (!snapshotId.empty()) {
        inner["snapshot_id"] = snapshotId;
        TqWmObject metadata;
        if (ConfigNumber("bUseSnapCopy")) {
            metadata["snapcopy"] = "True";
            metadata["readonly"] = "True";
            metadata["async_migrate"] = "False";
        }
        if (ConfigNumber("bDoNotUseFullClone")) metadata["full_clone"] = "0";
        // Read with a ceiling of 4, so a larger setting reads as 0 and, like 0, adds no copy
        // speed; e.g. a setting of 3 gives "copyspeed": "3".
        unsigned long copySpeed = ConfigNumber("nHuaweiCopySpeed", 4);
        if (copySpeed >= 1 && copySpeed <= 4) {
            logger.Debug(TQ_ORIGIN, "[CINDER] : Copy speed set as [%lu]", copySpeed);
            metadata["copyspeed"] = std::to_string(copySpeed);
        }
        if (ConfigNumber("bH3CCloudEnabled")) metadata["createdby"] = "tq";
        if (!metadata.getObj().empty()) inner["metadata"] = metadata;
    }
    // An empty type lets the service choose; CreateVolumeFromSnapshot passes the source volume's
    // type, which is empty if either of its lookups failed.
    if (!volumeType.empty()) inner["volume_type"] = volumeType;
    TqWmObject root;
    root["volume"] = inner;
    // Body shape is {"volume": {...}}; body is written only on success.
    body = TqJson::Serialize(root.getObj());
    return true;
}

// Parses a JSON text saved in a volume record back into an object for re-sending; a failure is
// logged with the text but, unlike _Fail, not recorded as the error state.
bool TQCinderOperation::_ReadSavedObject(const std::string& text, const char* what, const std::string& volume,
                                         wmObject& out) {
    if (TqJson::Unserialize(text, out)) return true;
    logger.Error(TQ_ORIGIN, "[CINDER] : Saved %s of volume [%s] is not a JSON object: [%s]", what, volume.c_str(),
                 text.c_str());
    return false;
}

// Copies the record's zone, size, type, image reference and saved metadata into a create body;
// size is sent in every case, 0 included, and a metadata text that isn't JSON aborts the body.
bool TQCinderOperation::_AddRecordMembers(const SVolumeInfoLib& volume, TqWmObject& inner) {
    // The service refuses an empty zone ("'' is too short"); without one it
    // picks its default.
    if (!volume.availabilityZone.empty()) inner["availability_zone"] = volume.availabilityZone;
    inner["size"] = static_cast<unsigned long>(volume.size);
    if (!volume.volumeType.empty()) inner["volume_type"] = volume.volumeType;
    if (!volume.imageRef.empty()) inner["imageRef"] = volume.imageRef;
    if (!volume.metadata.empty()) {
        wmObject metadata;
        if (!_ReadSavedObject(volume.metadata, "metadata", volume.name, metadata)) return false;
        inner["metadata"] = metadata;
    }
    return true;
}

// Builds a create body from a saved volume record, named by display_name like the other create
// bodies; the version-1 creation below uses name instead.
bool TQCinderOperation::_computeBodyToCreateVolumeFromVolumeInfo(const SVolumeInfoLib& volume, std::string& body) {
    TqWmObject inner;
    inner["display_name"] = volume.name;
    inner["os-volume-type-access: is_public"] = false;
    if (!_AddRecordMembers(volume, inner)) return false;
    TqWmObject root;
    root["volume"] = inner;
    body = TqJson::Serialize(root.getObj());
    return true;
}

bool TQCinderOperation::_computeBodyForCreateSnapshot(const std::string& name, const std::string& volumeId,
                                                      std::string& body) {
    // Only the volume id is checked; an empty name is sent as is.
    if (volumeId.empty()) {
        return _Fail(TQ_ORIGIN, "[CINDER] : Volume Id can't be empty for creating snapshot of volume [%s]",
                     name.c_str());
    }
    TqWmObject inner;
    inner["display_name"] = name;
    inner["description"] = "Varentis Backup of OpenStack";
    inner["volume_id"] = volumeId;
    // force lets the service snapshot a volume that is attached, not only one that is available.
    inner["force"] = true;
    TqWmObject metadata;
    // Unlike the volume body, the snapshot body carries no async_migrate, full-clone or copy-speed
    // members.
    if (ConfigNumber("bUseSnapCopy")) {
        metadata["snapcopy"] = "True";
        metadata["readonly"] = "True";
    }
    if (ConfigNumber("bH3CCloudEnabled")) metadata["createdby"] = "tq";
    if (!metadata.getObj().empty()) inner["metadata"] = metadata;
    TqWmObject root;
    root["snapshot"] = inner;
    body = TqJson::Serialize(root.getObj());
    return true;
}

// ---- creation --------------------------------------------------------------

bool TQCinderOperation::_CreateVolume(const std::string& tenant, const std::string& region, const std::string& body,
                                      SVolumeInfoLib& out, const std::string& snapshotId) {
    // Reset on each attempt; only _DeleteLostVolumes sets it, when the volumes cannot be listed,
    // so it reports on this attempt alone.
    lostVolumeUnknown = false;
    std::string response;
    // Copied because the parse below writes into out before the name is needed again.
    const std::string name = out.name;
    if (!cinderConnection->POST(tenant, region, "/volumes", body, response, true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to create volume [%s]", name.c_str());
        // A refusal, or a request that never reached the service, made
        // nothing. No answer at all, or a server error that a gateway may
        // give after the service did the work, leaves that open.
        const long status = cinderConnection->LastAttemptStatus();
        // Worked cases: 503 is lost; 400 or 409 is not; 0 with a transport failure that never
        // connected is not; 0 after the connection was made is lost.
        const bool lost = status >= 500 || (status == 0 && !cinderConnection->LastTransportFailure().NoConnection());
        // Runs before returning, so out.id may come back set to a lost volume that could not be
        // deleted.
        if (lost) _DeleteLostVolumes(tenant, region, name, snapshotId, out);
        return false;
    }
    // An answer without an id names nothing to wait for or to clean up.
    if (!cinderParser->ParseObject(response, "volume", out) || out.id.empty()) {
        // Cleared so a partly parsed answer leaves no id behind; _DeleteLostVolumes may then set
        // it to a found volume it failed to delete.
        out.id.clear();
        _Fail(TQ_ORIGIN, "[CINDER] : Failed to parse create volume [%s]", name.c_str());
        // A garbled answer is treated like a lost one, as the service may still have made the
        // volume.
        _DeleteLostVolumes(tenant, region, name, snapshotId, out);
        return false;
    }
    // A volume made from an image passes through "downloading" while the image is copied.
    if (!WaitForVolumeStatus(tenant, region, out, "available", "creating", "downloading", NewVolumePollName(out))) {
        // out.id stays set after this delete, so the caller still sees which volume was made.
        KeepingError([&] { DeleteVolume(tenant, region, out.id); });
        return false;
    }
    return true;
}

bool TQCinderOperation::CreateVolume(const std::string& tenant, const std::string& region, const std::string& zone,
                                     const std::string& name, uint64_t size, const std::string& volumeType,
                                     SVolumeInfoLib& out) {
    std::string body;
    // Passes no snapshot and no image, so the size is sent as the caller gave it, 0 included.
    if (!_computeBodyForCreateVolume(name, zone, "", "", size, volumeType, body)) return false;
    // Set before the request so _CreateVolume has the name for its logs and for the lost-volume
    // search.
    out.name = name;
    return _CreateVolume(tenant, region, body, out);
}

bool TQCinderOperation::CreateVolumeFromSnapshot(const std::string& tenant, const std::string& region,
                                                 const std::string& zone, const uint64_t& size,
                                                 const std::string& snapshotId, const std::string& name,
                                                 SVolumeInfoLib& out) {
    // Reset here too, because a failure while building the body returns before _CreateVolume would
    // reset it.
    lostVolumeUnknown = false;
    // The type follows the snapshot's source volume; an empty result from a failed lookup leaves
    // volume_type out of the body.
    std::string volumeType = GetVolumeTypeFromSnapshot(tenant, region, snapshotId);
    std::string body;
    if (!_computeBodyForCreateVolume(name, zone, snapshotId, "", size, volumeType, body)) return false;
    out.name = name;
    return _CreateVolume(tenant, region, body, out, snapshotId);
}

void TQCinderOperation::_DeleteLostVolumes(const std::string& tenant, const std::string& region,
                                           const std::string& name, const std::string& snapshotId,
                                           SVolumeInfoLib& out) {
    // Only a volume made from a snapshot is known for certain: no other
    // volume has both the name this creation gave it and that snapshot. One
    // of another kind may share its name with a volume of the caller's.
    if (snapshotId.empty()) return;
    KeepingError([&] {
        std::vector<SVolumeInfoLib> listed;
        // Asks the service for volumes by name; the exact name and the snapshot id are both
        // checked again below.
        if (!cinderQueries->GetVolumeInfoList(tenant, region, "", name, listed, 0)) {
            logger.Error(TQ_ORIGIN,
                         "[CINDER] : The answer to the creation of volume [%s] from snapshot [%s] was lost, and the "
                         "volumes cannot be listed to find it",
                         name.c_str(), snapshotId.c_str());
            lostVolumeUnknown = true;
            return;
        }
        // Every match is deleted, so volumes left by repeated lost attempts with the same name and
        // snapshot are all removed.
        for (SVolumeInfoLib& volume : listed) {
            if (volume.name != name || volume.snapshotId != snapshotId) continue;
            logger.Error(TQ_ORIGIN,
                         "[CINDER] : The answer to the creation of volume [%s] from snapshot [%s] was lost; volume "
                         "[%s] was made all the same and is deleted",
                         name.c_str(), snapshotId.c_str(), volume.id.c_str());
            // The service deletes a volume only once it has left "creating".
            WaitForVolumeStatus(tenant, region, volume, "available", "creating", "", NewVolumePollName(volume));
            // A volume that survives its delete is reported through out.id; with several, the last
            // one wins.
            if (!DeleteVolume(tenant, region, volume.id)) out.id = volume.id;
        }
    });
}

bool TQCinderOperation::CreateVolumeFromImage(const std::string& tenant, const std::string& region,
                                              const std::string& zone, const uint64_t& size, const std::string& imageId,
                                              const std::string& name, SVolumeInfoLib& out) {
    // A zero size becomes 1, since without a snapshot the size is always sent and the service
    // refuses 0; e.g. size 0 sends "size": 1, size 20 sends 20.
    const uint64_t requested = size == 0 ? 1 : size;
    std::string body;
    // No volume type is passed, so the service's default applies.
    if (!_computeBodyForCreateVolume(name, zone, "", imageId, requested, "", body)) return false;
    out.name = name;
    return _CreateVolume(tenant, region, body, out);
}

bool TQCinderOperation::CreateVolume(const std::string& tenant, const std::string& region, const SVolumeInfoLib& in,
                                     SVolumeInfoLib& out) {
    std::string body;
    if (!_computeBodyToCreateVolumeFromVolumeInfo(in, body)) return false;
    out.name = in.name;
    if (!_CreateVolume(tenant, region, body, out)) return false;
    // Re-reads the volume once it is available so out holds the full record, not just what the
    // create answer carried.
    return cinderQueries->GetVolumeInfo(tenant, region, out.id, out);
}

// Two lookups, the snapshot and then its source volume; either failing yields an empty string,
// which the body builder leaves out.
std::string TQCinderOperation::GetVolumeTypeFromSnapshot(const std::string& tenant, const std::string& region,
                                                         const std::string& snapshotId) {
    SSnapshotInfoLib snapshot;
    if (!cinderQueries->GetSnapshotInfo(tenant, region, snapshotId, snapshot)) return "";
    SVolumeInfoLib volume;
    if (!cinderQueries->GetVolumeInfo(tenant, region, snapshot.volumeId, volume)) return "";
    return volume.volumeType;
}

// Creates a bootable volume through the version-1 endpoint from settings, which answers with a job
// instead of a volume: the job is polled to success, failure or timeout, then the volume it names
// is waited on like any other new volume and re-read into out.
bool TQCinderOperation::CreateVolumeInFusionCloud(const std::string& tenant, const std::string& region,
                                                  const SVolumeInfoLib& in, SVolumeInfoLib& out) {
    logger.Debug(TQ_ORIGIN, "[CINDER] : FusionCloud is enabled. Creating boot volume with image metadata [%s]: [%s]",
                 in.name.c_str(), in.volumeImageMetadata.c_str());
    const std::string endpoint = ConfigString("sCinderV1EndpointUrl");
    if (endpoint.empty()) {
        logger.Error(TQ_ORIGIN,
                     "[CINDER] : Cinder v1 endpoint URL must be set to regkey VirtualServer/sCinderV1EndpointUrl to "
                     "create boot disk [%s] in FusionCloud",
                     in.name.c_str());
        return false;
    }

    TqWmObject inner;
    // This interface takes name, where the other create bodies use display_name.
    inner["name"] = in.name;
    if (!_AddRecordMembers(in, inner)) return false;
    if (!in.volumeImageMetadata.empty()) {
        wmObject imageMetadata;
        if (!_ReadSavedObject(in.volumeImageMetadata, "image metadata", in.name, imageMetadata)) return false;
        inner["volume_image_metadata"] = imageMetadata;
    }
    inner["bootable"] = true;
    inner["multiattach"] = false;
    TqWmObject root;
    root["volume"] = inner;
    const std::string body = TqJson::Serialize(root.getObj());

    std::string response;
    // The endpoint form of POST sends to the configured URL instead of the catalog one.
    if (!cinderConnection->POST(endpoint, tenant, region, "/volumes", body, response, true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to create volume [%s] using endpoint [%s], body [%s]",
                     in.name.c_str(), tq::redact::UrlWithoutCredentials(endpoint).c_str(), body.c_str());
        return false;
    }
    SCinderJobInfoLib job;
    // An answer without a job id gives nothing to poll.
    if (!cinderParser->ParseObject(response, job) || job.jobId.empty()) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to parse cinder job [%s]", response.c_str());
        return false;
    }

    // Copied because job is overwritten by every poll read.
    const std::string jobId = job.jobId;
    TQOpenStackPollState state;
    PollStart(state, FXString::Format("Polling for job [%s]", jobId.c_str()));
    bool failed = false;
    while (true) {
        // A failed read returns at once, leaving out untouched.
        if (!cinderQueries->GetCinderJobInfo(tenant, region, jobId, job)) {
            logger.Error(TQ_ORIGIN, "[CINDER] : Failed to parse cinder job [%s]", jobId.c_str());
            return false;
        }
        logger.Debug(TQ_ORIGIN, "[CINDER] : Volume [%s], job status: %s", job.volumeId.c_str(), job.status.c_str());
        if (iequals(job.status, "SUCCESS")) break;
        // A failed job never turns into a success: waiting on it only spends the budget.
        if (iequals(job.status, "FAIL")) {
            logger.Error(TQ_ORIGIN, "[CINDER] : Job [%s] to create volume [%s] failed: [%s]", jobId.c_str(),
                         in.name.c_str(), job.failReason.c_str());
            failed = true;
            break;
        }
        PollWait(state);
        // When the budget runs out the loop ends with the job unfinished; a volume id the job
        // already reported is then waited on below as on success.
        if (!PollCheck(state)) break;
    }

    // Reached on success, failure or timeout; without a volume id there is nothing to wait on or
    // delete.
    if (job.volumeId.empty()) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to create volume [%s]", in.name.c_str());
        return false;
    }
    // Set before the failure branch so the caller sees which volume the failed job left.
    out.id = job.volumeId;
    out.name = in.name;
    if (failed) {
        // The failed job may have left its volume behind in an error status.
        KeepingError([&] { DeleteVolume(tenant, region, out.id); });
        return false;
    }
    logger.Debug(TQ_ORIGIN, "[CINDER] : Volume [%s] created with job id: %s, volume id: [%s]", in.name.c_str(),
                 jobId.c_str(), job.volumeId.c_str());
    if (!WaitForVolumeStatus(tenant, region, out, "available", "creating", "downloading", NewVolumePollName(out))) {
        KeepingError([&] { DeleteVolume(tenant, region, out.id); });
        return false;
    }
    // The final read fills out with the full record.
    return cinderQueries->GetVolumeInfo(tenant, region, out.id, out);
}

// ---- waits -----------------------------------------------------------------

template <class Record, class Read>
bool TQCinderOperation::_WaitForStatus(const char* kind, const char* kindCapital, Record& record, Read read,
                                       const std::string& successStatus, const std::vector<std::string>& waitStatuses,
                                       const std::string& pollName) {
    // Polls read(record) until its status equals successStatus, then returns true; a status in
    // waitStatuses sleeps and polls again until the budget runs out; any other status fails
    // through _Fail. An empty successStatus means waiting for the resource to disappear, which
    // counts as success only on a 404.
    TQOpenStackPollState state;
    PollStart(state, pollName);
    std::string waiting;
    // Only for the log; e.g. {"creating", "downloading"} logs as "creating, downloading".
    for (const std::string& wait : waitStatuses) waiting += (waiting.empty() ? "" : ", ") + wait;
    logger.DebugLvl(TQ_ORIGIN, 2, "[CINDER] : successStatus [%s]: waitStatuses [%s]", successStatus.c_str(),
                    waiting.c_str());
    while (read(record)) {
        logger.DebugLvl(TQ_ORIGIN, 2, "[CINDER] : Current status of %s [%s][%s]: [%s]", kind, record.name.c_str(),
                        record.id.c_str(), record.status.c_str());
        // An empty successStatus never matches, so a deletion wait ends only by timeout, an
        // unexpected status or a failed read.
        if (!successStatus.empty() && iequals(record.status, successStatus)) return true;
        if (std::any_of(waitStatuses.begin(), waitStatuses.end(),
                        [&](const std::string& wait) { return !wait.empty() && iequals(record.status, wait); })) {
            PollWait(state);
            if (!PollCheck(state)) {
                logger.Error(TQ_ORIGIN, "[CINDER] : Timed out for polling status of %s [%s][%s]", kind,
                             record.name.c_str(), record.id.c_str());
                return false;
            }
            continue;
        }
        // E.g. a volume that goes from "creating" to "error" fails here at once instead of waiting
        // out the budget.
        return _Fail(TQ_ORIGIN, "[CINDER] : Unexpected status [%s] for %s [%s][%s]", record.status.c_str(), kind,
                     record.name.c_str(), record.id.c_str());
    }
    // Gone only when the read just made says so; any other failure leaves
    // the resource's fate unknown.
    if (successStatus.empty() && cinderConnection->LastAttemptStatus() == 404) {
        logger.Debug(TQ_ORIGIN, "[CINDER] : %s [%s][%s] deleted successfully", kindCapital, record.name.c_str(),
                     record.id.c_str());
        return true;
    }
    // Also reached when waiting for a target status and a read fails, 404 included.
    return false;
}

bool TQCinderOperation::WaitForVolumeStatus(const std::string& tenant, const std::string& region,
                                            SVolumeInfoLib& volume, const std::string& successStatus,
                                            const std::string& firstWaitStatus, const std::string& nextWaitStatus,
                                            const std::string& pollName) {
    return WaitForVolumeStatus(tenant, region, volume, successStatus, {firstWaitStatus, nextWaitStatus}, pollName);
}

bool TQCinderOperation::WaitForVolumeStatus(const std::string& tenant, const std::string& region,
                                            SVolumeInfoLib& volume, const std::string& successStatus,
                                            const std::vector<std::string>& waitStatuses, const std::string& pollName) {
    // Each read refreshes the caller's record in place, so on return volume holds the last status
    // seen.
    auto read = [&](SVolumeInfoLib& v) { return cinderQueries->GetVolumeInfo(tenant, region, v.id, v); };
    return _WaitForStatus("volume", "Volume", volume, read, successStatus, waitStatuses, pollName);
}

bool TQCinderOperation::WaitForSnapshotStatus(const std::string& tenant, const std::string& region,
                                              SSnapshotInfoLib& snapshot, const std::string& successStatus,
                                              const std::string& firstWaitStatus, const std::string& nextWaitStatus,
                                              const std::string& pollName) {
    // The same in-place refresh for snapshots; DeleteSnapshot relies on it to see the status left
    // after a failed deletion wait.
    auto read = [&](SSnapshotInfoLib& s) { return cinderQueries->GetSnapshotInfo(tenant, region, s.id, s); };
    return _WaitForStatus("snapshot", "Snapshot", snapshot, read, successStatus, {firstWaitStatus, nextWaitStatus},
                          pollName);
}

// ---- deletion, snapshots, extension ----------------------------------------

bool TQCinderOperation::DeleteVolume(const std::string& tenant, const std::string& region,
                                     const std::string& volumeId) {
    SVolumeInfoLib volume;
    // Read first so the status can be checked and the log can name the volume and its size.
    if (!cinderQueries->GetVolumeInfo(tenant, region, volumeId, volume)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to get volume [%s] info", volumeId.c_str());
        // Only the service's own "not found" means there is nothing left to delete.
        return cinderConnection->LastAttemptStatus() == 404;
    }
    // E.g. an "in-use" or "creating" volume is refused here without any delete request.
    if (!AvailableOrError(volume.status)) {
        return _Fail(TQ_ORIGIN, "[CINDER] : Current status of volume [%s][%s] is [%s], hence can't delete it",
                     volume.name.c_str(), volume.id.c_str(), volume.status.c_str());
    }
    std::string response;
    if (!cinderConnection->DEL(tenant, region, cinderQueries->VolumePath(volumeId), "", response, true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to delete volume [%s][%s]", volume.name.c_str(), volumeId.c_str());
        return false;
    }
    std::string pollName = FXString::Format("volume [%s][%s] of size [%llu] GB to be deleted", volume.name.c_str(),
                                            volume.id.c_str(), Ull(volume.size));
    // Waits on "deleting" only, with no target status, so success means a read got 404; a volume
    // that turns "error_deleting" fails as unexpected.
    return WaitForVolumeStatus(tenant, region, volume, "", "deleting", "", pollName);
}

bool TQCinderOperation::DeleteSnapshot(const std::string& tenant, const std::string& region,
                                       const std::string& snapshotId) {
    // Mirrors DeleteVolume: a 404 on the first read counts as already deleted, and only available
    // or error snapshots are deleted.
    SSnapshotInfoLib snapshot;
    if (!cinderQueries->GetSnapshotInfo(tenant, region, snapshotId, snapshot)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to get snapshot [%s] info", snapshotId.c_str());
        return cinderConnection->LastAttemptStatus() == 404;
    }
    if (!AvailableOrError(snapshot.status)) {
        return _Fail(TQ_ORIGIN, "[CINDER] : Current status of snapshot [%s][%s] is [%s], hence can't delete it",
                     snapshot.name.c_str(), snapshotId.c_str(), snapshot.status.c_str());
    }
    std::string response;
    if (!cinderConnection->DEL(tenant, region, cinderQueries->SnapshotPath(snapshotId), "", response, true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to delete volume snapshot [%s]", snapshotId.c_str());
        return false;
    }
    std::string pollName =
        FXString::Format("snapshot [%s][%s] of volume id [%s] of size [%llu] GB to be deleted", snapshot.name.c_str(),
                         snapshot.id.c_str(), snapshot.volumeId.c_str(), Ull(snapshot.size));
    // On failure snapshot holds the last status read, which the check below uses.
    if (WaitForSnapshotStatus(tenant, region, snapshot, "", "deleting", "", pollName)) return true;
    // The volume service puts back a snapshot that its back-end refuses to
    // delete because a volume made from it depends on it (a clone).
    if (iequals(snapshot.status, "available"))
        return _Fail(TQ_ORIGIN,
                     "[CINDER] : Snapshot [%s][%s] is available again after its deletion: the service keeps it, as "
                     "it keeps a snapshot that a volume made from it depends on",
                     snapshot.name.c_str(), snapshot.id.c_str());
    return false;
}

bool TQCinderOperation::CreateSnapshot(const std::string& tenant, const std::string& region,
                                       const std::string& volumeId, const std::string& snapshotName,
                                       SSnapshotInfoLib& out) {
    // The volume is read first to check it exists and to name it and its size in logs and the poll
    // name.
    SVolumeInfoLib volume;
    if (!cinderQueries->GetVolumeInfo(tenant, region, volumeId, volume)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to get volume [%s] info", volumeId.c_str());
        return false;
    }
    std::string body;
    if (!_computeBodyForCreateSnapshot(snapshotName, volumeId, body)) return false;
    std::string response;
    if (!cinderConnection->POST(tenant, region, "/snapshots", body, response, true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to create volume snapshot [%s] of volume [%s][%s]",
                     snapshotName.c_str(), volume.name.c_str(), volumeId.c_str());
        return false;
    }
    if (!cinderParser->ParseObject(response, "snapshot", out)) {
        return _Fail(TQ_ORIGIN, "[CINDER] : Failed to parse volume snapshot [%s] of volume [%s][%s]",
                     snapshotName.c_str(), volume.name.c_str(), volumeId.c_str());
    }
    // A parse that succeeds without an id still fails: there would be nothing to wait on.
    if (out.id.empty()) {
        return _Fail(TQ_ORIGIN, "[CINDER] : Snapshot Id of volume [%s][%s] is empty in response of POST request",
                     volume.name.c_str(), volumeId.c_str());
    }
    std::string pollName =
        FXString::Format("snapshot [%s] of volume [%s][%s] of size [%llu] to be created", snapshotName.c_str(),
                         volume.name.c_str(), volumeId.c_str(), Ull(volume.size));
    // On a timeout or unexpected status the new snapshot is deleted before returning.
    if (!WaitForSnapshotStatus(tenant, region, out, "available", "creating", "", pollName)) {
        KeepingError([&] { DeleteSnapshot(tenant, region, out.id); });
        return false;
    }
    return true;
}

bool TQCinderOperation::ExtendVolume(const std::string& tenant, const std::string& region, const std::string& volumeId,
                                     uint64_t newSize) {
    SVolumeInfoLib volume;
    if (!cinderQueries->GetVolumeInfo(tenant, region, volumeId, volume)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to get volume [%s] info", volumeId.c_str());
        return false;
    }
    if (!AvailableOrError(volume.status)) {
        return _Fail(TQ_ORIGIN, "[CINDER] : Current status of volume [%s][%s] is [%s], hence can't extended it",
                     volume.name.c_str(), volumeId.c_str(), volume.status.c_str());
    }
    // Kept for the logs because the wait below refreshes volume.
    const uint64_t oldSize = volume.size;
    TqWmObject extend;
    extend["new_size"] = static_cast<unsigned long>(newSize);
    TqWmObject root;
    root["os-extend"] = extend;
    std::string response;
    // Sends {"os-extend": {"new_size": N}} to the action path; e.g. growing to 50 GB sends
    // new_size 50.
    if (!cinderConnection->POST(tenant, region, ActionPath(cinderQueries, volumeId), TqJson::Serialize(root.getObj()),
                                response, true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to extend volume [%s]. Error response: [%s]", volumeId.c_str(),
                     response.c_str());
        return false;
    }
    std::string pollName = FXString::Format("Extending size of volume [%s][%s] from %llu to %llu", volume.name.c_str(),
                                            volume.id.c_str(), Ull(oldSize), Ull(newSize));
    if (!WaitForVolumeStatus(tenant, region, volume, "available", "extending", "", pollName)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to extend size of volume [%s] from %llu GB to %llu GB",
                     volumeId.c_str(), Ull(oldSize), Ull(newSize));
        return false;
    }
    logger.Debug(TQ_ORIGIN, "[CINDER] : Volume [%s] is successfully extended to %llu GB from %llu GB", volumeId.c_str(),
                 Ull(newSize), Ull(oldSize));
    return true;
}

// ---- volume actions --------------------------------------------------------

bool TQCinderOperation::_computeBodyForCreateImageFromVolume(const std::string& imageName,
                                                             const std::string& diskFormat,
                                                             const SImageInfoLib& baseImage, std::string& body) {
    // Returns true in every case; CreateImageFromVolume ignores the result.
    TqWmObject inner;
    inner["image_name"] = imageName;
    // The service refuses an empty format; left out, it uploads "raw".
    const std::string format = diskFormat.empty() ? baseImage.diskFormat : diskFormat;
    if (!format.empty()) inner["disk_format"] = format;
    // The container format comes only from the base image.
    if (!baseImage.containerFormat.empty()) inner["container_format"] = baseImage.containerFormat;
    TqWmObject root;
    root["os-volume_upload_image"] = inner;
    body = TqJson::Serialize(root.getObj());
    return true;
}

bool TQCinderOperation::CreateImageFromVolume(const std::string& tenant, const std::string& region,
                                              const std::string& volumeId, const std::string& imageName,
                                              const std::string& diskFormat, const SImageInfoLib& baseImage,
                                              SImageInfoLib& out) {
    SVolumeInfoLib volume;
    if (!cinderQueries->GetVolumeInfo(tenant, region, volumeId, volume)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to get volume [%s] info", volumeId.c_str());
        return false;
    }
    std::string body;
    _computeBodyForCreateImageFromVolume(imageName, diskFormat, baseImage, body);
    logger.Debug(TQ_ORIGIN, "[CINDER] : Body for creating image from volume [%s]: [%s]", volumeId.c_str(),
                 body.c_str());
    std::string response;
    if (!cinderConnection->POST(tenant, region, ActionPath(cinderQueries, volumeId), body, response, true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to create image [%s] from volume [%s]", imageName.c_str(),
                     volumeId.c_str());
        return false;
    }
    // The id parsed into out is used only in the poll name.
    if (!cinderParser->ParseImageFromVolume(response, out)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to parse response [%s] for image [%s] created from volume [%s]",
                     response.c_str(), imageName.c_str(), volumeId.c_str());
        return false;
    }
    std::string pollName = FXString::Format("image [%s][%s] to be created from volume [%s]", imageName.c_str(),
                                            out.id.c_str(), volumeId.c_str());
    // Waits on the volume, not the image: the upload counts as done once the volume leaves
    // "uploading" for "available".
    return WaitForVolumeStatus(tenant, region, volume, "available", "uploading", "", pollName);
}

bool TQCinderOperation::MakeVolumeBootable(const std::string& tenant, const std::string& region,
                                           const std::string& volumeId) {
    std::string response;
    if (!cinderConnection->POST(tenant, region, ActionPath(cinderQueries, volumeId),
                                R"({"os-set_bootable": {"bootable": true}})", response, true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to make volume [%s] bootable", volumeId.c_str());
        return false;
    }
    SVolumeInfoLib volume;
    // The read confirms the flag took effect; a read failure returns false without a log line
    // here.
    if (!cinderQueries->GetVolumeInfo(tenant, region, volumeId, volume)) return false;
    if (!volume.bootable) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Volume [%s] is not bootable after request", volumeId.c_str());
        return false;
    }
    return true;
}

bool TQCinderOperation::UpdateVolumeImageMetadata(const std::string& tenant, const std::string& region,
                                                  const std::string& volumeId, const SVolumeInfoLib& source) {
    logger.DebugLvl(TQ_ORIGIN, 2, "[CINDER] : disk bus: [%s]", source.hwDiskBus.c_str());
    logger.DebugLvl(TQ_ORIGIN, 2, "[CINDER] : scsi model: [%s]", source.hwScsiModel.c_str());
    logger.DebugLvl(TQ_ORIGIN, 2, "[CINDER] : volume image metadata: [%s]", source.volumeImageMetadata.c_str());

    // Three cases: saved image metadata is sent as it stands; a non-OS disk, or one with no bus or
    // on virtio, sends nothing; otherwise the bus is set, with virtio-scsi for scsi, plus an
    // rtl8139 network model.
    TqWmObject metadata;
    if (!source.volumeImageMetadata.empty()) {
        wmObject saved;
        if (!_ReadSavedObject(source.volumeImageMetadata, "image metadata", volumeId, saved)) return false;
        metadata.setObj(saved);
    } else if (source.hwDiskBus.empty() || !source.osDisk || source.hwDiskBus == "virtio") {
        return true;  // the service's defaults fit such a disk
    } else {
        metadata["hw_disk_bus"] = source.hwDiskBus;
        // E.g. bus "ide" sends hw_disk_bus ide and hw_vif_model rtl8139, with no scsi model.
        if (source.hwDiskBus == "scsi") metadata["hw_scsi_model"] = "virtio-scsi";
        metadata["hw_vif_model"] = "rtl8139";
    }
    TqWmObject action;
    action["metadata"] = metadata;
    TqWmObject root;
    root["os-set_image_metadata"] = action;
    std::string response;
    if (cinderConnection->POST(tenant, region, ActionPath(cinderQueries, volumeId), TqJson::Serialize(root.getObj()),
                               response, true))
        return true;
    // A 400 is taken to mean the service lacks this action, so it is logged but not treated as a
    // failure.
    if (cinderConnection->LastAttemptStatus() == 400) {
        logger.Error(TQ_ORIGIN, "Update image metadata on volume is not supported");
        return true;
    }
    logger.Error(TQ_ORIGIN, "[CINDER] : Failed to update image metadata of volume [%s]", volumeId.c_str());
    return false;
}

bool TQCinderOperation::UpdateVolumeMetadata(const std::string& tenant, const std::string& region,
                                             const std::string& volumeId,
                                             const std::vector<std::pair<std::string, std::string>>& items) {
    // An empty list logs an error yet returns true, and no request is sent.
    if (items.empty()) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Metadata list is empty for volume [%s]", volumeId.c_str());
        return true;
    }
    TqWmObject metadata;
    // Items with an empty key or value are dropped; if all are dropped an empty metadata object is
    // still sent.
    for (const auto& item : items)
        if (!item.first.empty() && !item.second.empty()) metadata[item.first] = item.second;
    TqWmObject root;
    root["metadata"] = metadata;
    const std::string body = TqJson::Serialize(root.getObj());
    std::string response;
    if (!cinderConnection->POST(tenant, region, cinderQueries->VolumePath(volumeId) + "/metadata", body, response,
                                true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to create metadata [%s] to vol [%s]", body.c_str(),
                     volumeId.c_str());
        return false;
    }
    return true;
}

bool TQCinderOperation::DeleteVolumeMetadata(const std::string& tenant, const std::string& region,
                                             const std::string& volumeId, const std::vector<std::string>& keys) {
    const std::string base = cinderQueries->VolumePath(volumeId) + "/metadata/";
    std::vector<std::string> paths;
    // Each key is URL-encoded so a key with slashes or spaces stays one path segment.
    for (const std::string& key : keys) paths.push_back(base + cinderConnection->UrlEncode(key));
    // The callback gets an index into paths, which lines up with keys, so the log names the
    // unencoded key.
    return DeleteEach(tenant, region, paths, [&](std::size_t i) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to delete metadata [%s] from volume [%s]", keys[i].c_str(),
                     volumeId.c_str());
    });
}

// Moves a volume between tenants in two steps: the source tenant creates a transfer, and the
// destination tenant accepts it with the returned auth key; on return volume holds the record as
// the destination tenant sees it.
bool TQCinderOperation::TransferVolume(const std::string& sourceTenant, const std::string& destinationTenant,
                                       const std::string& region, SVolumeInfoLib& volume) {
    TqWmObject inner;
    inner["name"] = "_KV_BACKUP_TRANSFER_" + volume.id;
    inner["volume_id"] = volume.id;
    TqWmObject root;
    root["transfer"] = inner;
    std::string response;
    if (!cinderConnection->POST(sourceTenant, region, "/os-volume-transfer", TqJson::Serialize(root.getObj()), response,
                                true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to create volume transfer of [%s]", volume.name.c_str());
        return false;
    }
    SVolumeTransferInfoLib transfer;
    if (!cinderParser->ParseObject(response, "transfer", transfer)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to parse create volume transfer [%s]", response.c_str());
        return false;
    }

    const std::string transferPath = "/os-volume-transfer/" + cinderConnection->UrlEncode(transfer.id);
    // Cancels the pending transfer as the source tenant so a failed accept leaves it closed; its
    // outcome is ignored.
    auto cancel = [&] {
        std::string ignored;
        cinderConnection->DEL(sourceTenant, region, transferPath, "", ignored, true);
    };
    TqWmObject accept;
    accept["auth_key"] = transfer.authKey;
    TqWmObject acceptRoot;
    acceptRoot["accept"] = accept;
    if (!cinderConnection->POST(destinationTenant, region, transferPath + "/accept",
                                TqJson::Serialize(acceptRoot.getObj()), response, true)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to create volume transfer of [%s]", volume.name.c_str());
        cancel();
        return false;
    }
    // The accept answer is parsed into the same record to get the volume id used for the final
    // read.
    if (!cinderParser->ParseObject(response, "transfer", transfer)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to parse accept volume transfer [%s]", response.c_str());
        cancel();
        return false;
    }
    return cinderQueries->GetVolumeInfo(destinationTenant, region, transfer.volumeId, volume);
}
