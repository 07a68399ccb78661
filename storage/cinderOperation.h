// Writes and waits of the block-storage client. Creations, deletions,
// snapshots and extensions finish asynchronously: each request is followed
// by a wait on the resource's status.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/openstackOperations.h"
#include "storage/cinderQueries.h"

class TqWmObject;

class TQCinderOperation : public TQOpenStackOperations {
public:
    TQCinderOperation(TQOpenStackErrorState* state, TQCinderConnection* connection, TQCinderParser* parser,
                      TQCinderQueries* queries, unsigned long pollIntervalMs, unsigned long pollCount);

    // Request bodies; `body` is written only on success.
    bool _computeBodyForCreateVolume(const std::string& name, const std::string& zone, const std::string& snapshotId,
                                     const std::string& imageRef, const uint64_t& size, const std::string& volumeType,
                                     std::string& body);
    bool _computeBodyToCreateVolumeFromVolumeInfo(const OpenStackSDKWrapper::SVolumeInfoLib& volume, std::string& body);
    bool _computeBodyForCreateSnapshot(const std::string& name, const std::string& volumeId, std::string& body);

    // POSTs the body and waits until the new volume is usable; a volume that
    // does not get there is deleted again. The caller has set out.name. With
    // `snapshotId`, the snapshot the body names, a creation whose answer was
    // lost (no answer, a server error, an answer without an id) looks for the
    // volume it may have made all the same, by that name and snapshot, and
    // deletes it; `out.id` names one that stays.
    bool _CreateVolume(const std::string& tenant, const std::string& region, const std::string& body,
                       OpenStackSDKWrapper::SVolumeInfoLib& out, const std::string& snapshotId = "");
    bool CreateVolume(const std::string& tenant, const std::string& region, const std::string& zone,
                      const std::string& name, uint64_t size, const std::string& volumeType,
                      OpenStackSDKWrapper::SVolumeInfoLib& out);
    bool CreateVolumeFromSnapshot(const std::string& tenant, const std::string& region, const std::string& zone,
                                  const uint64_t& size, const std::string& snapshotId, const std::string& name,
                                  OpenStackSDKWrapper::SVolumeInfoLib& out);
    bool CreateVolumeFromImage(const std::string& tenant, const std::string& region, const std::string& zone,
                               const uint64_t& size, const std::string& imageId, const std::string& name,
                               OpenStackSDKWrapper::SVolumeInfoLib& out);
    bool CreateVolume(const std::string& tenant, const std::string& region,
                      const OpenStackSDKWrapper::SVolumeInfoLib& in, OpenStackSDKWrapper::SVolumeInfoLib& out);
    // A boot volume through the version-1 interface, which answers with a job.
    bool CreateVolumeInFusionCloud(const std::string& tenant, const std::string& region,
                                   const OpenStackSDKWrapper::SVolumeInfoLib& in,
                                   OpenStackSDKWrapper::SVolumeInfoLib& out);
    // Whether the last creation from a snapshot failed without an answer and
    // the volumes could not be listed to find what it made: a volume made
    // from that snapshot may be left that no id names.
    bool LostVolumeUnknown() const { return lostVolumeUnknown; }
    // The type of the snapshot's source volume; "" when either cannot be read.
    std::string GetVolumeTypeFromSnapshot(const std::string& tenant, const std::string& region,
                                          const std::string& snapshotId);

    // Re-read the record until it shows successStatus, while it shows one of
    // the wait statuses. An empty successStatus waits until it is gone.
    bool WaitForVolumeStatus(const std::string& tenant, const std::string& region,
                             OpenStackSDKWrapper::SVolumeInfoLib& volume, const std::string& successStatus,
                             const std::string& firstWaitStatus, const std::string& nextWaitStatus,
                             const std::string& pollName);
    // The same with any number of wait statuses.
    bool WaitForVolumeStatus(const std::string& tenant, const std::string& region,
                             OpenStackSDKWrapper::SVolumeInfoLib& volume, const std::string& successStatus,
                             const std::vector<std::string>& waitStatuses, const std::string& pollName);
    bool WaitForSnapshotStatus(const std::string& tenant, const std::string& region,
                               OpenStackSDKWrapper::SSnapshotInfoLib& snapshot, const std::string& successStatus,
                               const std::string& firstWaitStatus, const std::string& nextWaitStatus,
                               const std::string& pollName);

    bool DeleteVolume(const std::string& tenant, const std::string& region, const std::string& volumeId);
    bool DeleteSnapshot(const std::string& tenant, const std::string& region, const std::string& snapshotId);
    bool CreateSnapshot(const std::string& tenant, const std::string& region, const std::string& volumeId,
                        const std::string& snapshotName, OpenStackSDKWrapper::SSnapshotInfoLib& out);
    bool ExtendVolume(const std::string& tenant, const std::string& region, const std::string& volumeId,
                      uint64_t newSize);

    // Volume actions.
    bool _computeBodyForCreateImageFromVolume(const std::string& imageName, const std::string& diskFormat,
                                              const OpenStackSDKWrapper::SImageInfoLib& baseImage, std::string& body);
    // Uploads the volume into a new image and waits until the volume is
    // available again; the image's own progress is not watched.
    bool CreateImageFromVolume(const std::string& tenant, const std::string& region, const std::string& volumeId,
                               const std::string& imageName, const std::string& diskFormat,
                               const OpenStackSDKWrapper::SImageInfoLib& baseImage,
                               OpenStackSDKWrapper::SImageInfoLib& out);
    bool MakeVolumeBootable(const std::string& tenant, const std::string& region, const std::string& volumeId);
    // Gives the volume the image properties the source record carried.
    bool UpdateVolumeImageMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                                   const OpenStackSDKWrapper::SVolumeInfoLib& source);
    bool UpdateVolumeMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                              const std::vector<std::pair<std::string, std::string>>& items);
    // Every key is tried; a failure is logged and the next key follows. A
    // key that is already gone counts as deleted; any other failure makes
    // the result false, with the first one's reason.
    bool DeleteVolumeMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                              const std::vector<std::string>& keys);
    // Moves the volume to another project of the region; a transfer that is
    // not accepted is cancelled, so the volume stays with its owner.
    bool TransferVolume(const std::string& sourceTenant, const std::string& destinationTenant,
                        const std::string& region, OpenStackSDKWrapper::SVolumeInfoLib& volume);

protected:
    // Logs a failure that no service answered with (a status the step cannot
    // go on from, an answer it cannot use) and makes it the error state's
    // message, with code 0: a false always says why. Returns false.
    bool _Fail(const char* origin, const char* format, ...) TQ_PRINTF_FORMAT(3, 4);
    // The object that a record's saved JSON text (`what` of volume `volume`)
    // holds; a text that holds none is logged and gives false.
    bool _ReadSavedObject(const std::string& text, const char* what, const std::string& volume, wmObject& out);
    // The members that every volume body takes from a record besides its
    // name: zone, size, type, image and the saved metadata.
    bool _AddRecordMembers(const OpenStackSDKWrapper::SVolumeInfoLib& volume, TqWmObject& inner);

    // The one wait loop of volumes and snapshots; `read` re-reads the record.
    template <class Record, class Read>
    bool _WaitForStatus(const char* kind, const char* kindCapital, Record& record, Read read,
                        const std::string& successStatus, const std::vector<std::string>& waitStatuses,
                        const std::string& pollName);

    // After a creation from `snapshotId` whose answer was lost: waits for and
    // deletes each volume of that name made from that snapshot.
    void _DeleteLostVolumes(const std::string& tenant, const std::string& region, const std::string& name,
                            const std::string& snapshotId, OpenStackSDKWrapper::SVolumeInfoLib& out);

    TQCinderConnection* cinderConnection;
    TQCinderParser* cinderParser;
    TQCinderQueries* cinderQueries;
    bool lostVolumeUnknown = false;
};
