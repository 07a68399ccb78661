// The face of the block-storage client towards the facade. Log lines carry the
// prefix "[CINDER] : ". Reads forward to the queries, writes and waits to the
// operation; a restore's volume creation is decided here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/openstackServiceWrapper.h"
#include "storage/cinderOperation.h"

class TQCinderWrapper
    : public TQOpenStackServiceWrapper<TQCinderConnection, TQCinderParser, TQCinderQueries, TQCinderOperation> {
public:
    explicit TQCinderWrapper(TQOpenStackErrorState* state);
    ~TQCinderWrapper() override;

    // Reads.
    bool GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& volumeId,
                       OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& name,
                       const std::string& volumeId, OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool GetVolumeInfoList(const std::string& tenant, const std::string& region, const std::string& zone,
                           const std::string& name, std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes,
                           uint64_t flags);
    // The service's types, with a pseudo type "default" at the end when the
    // service has none of that name.
    bool GetVolumeTypeList(const std::string& tenant, const std::string& region,
                           std::vector<OpenStackSDKWrapper::SVolumeTypeInfoLib>& types, uint64_t flags);
    bool GetSnapshotInfo(const std::string& tenant, const std::string& region, const std::string& snapshotId,
                         OpenStackSDKWrapper::SSnapshotInfoLib& snapshot);
    bool GetSnapshotList(const std::string& tenant, const std::string& region,
                         std::vector<OpenStackSDKWrapper::SSnapshotInfoLib>& snapshots);
    bool GetSnapshotList(const std::string& tenant, const std::string& region, const std::string& volumeId,
                         const std::string& name, std::vector<OpenStackSDKWrapper::SSnapshotInfoLib>& snapshots);
    bool GetCinderQuotaSet(const std::string& tenant, const std::string& region, const std::string& project,
                           OpenStackSDKWrapper::SCinderQuotaSetInfoLib& quotaSet);
    bool GetCinderZoneList(const std::string& tenant, const std::string& region,
                           std::vector<OpenStackSDKWrapper::SAvailabilityZoneInfoLib>& zones);
    // Appends the entries of a volume's saved metadata text; always true.
    bool GetVolumeMetadata(const std::string& metadataJson,
                           std::vector<OpenStackSDKWrapper::SMetadataInfoLib>& entries);

    // Creation. A failed creation deletes the volume it made, never another.
    // From a record, typically the backed-up volume of a restore, with its
    // saved configuration.
    bool CreateVolume(const std::string& tenant, const std::string& region,
                      const OpenStackSDKWrapper::SVolumeInfoLib& in, OpenStackSDKWrapper::SVolumeInfoLib& out);
    // A blank volume; out.bootable set before the call asks for a bootable
    // one. After a failure `out.id` names only a volume that stays: one that
    // could not be made bootable, or whose deletion failed.
    bool CreateVolume(const std::string& tenant, const std::string& region, const std::string& zone,
                      const std::string& name, const uint64_t& size, const std::string& volumeType,
                      OpenStackSDKWrapper::SVolumeInfoLib& out);
    // A creation whose answer was lost deletes the volume it made all the
    // same, found by its name and snapshot; `out.id` names one that stays.
    bool CreateVolumeFromSnapshot(const std::string& tenant, const std::string& region, const std::string& zone,
                                  const uint64_t& size, const std::string& snapshotId, const std::string& name,
                                  OpenStackSDKWrapper::SVolumeInfoLib& out);
    // After a failed CreateVolumeFromSnapshot: its answer was lost and the
    // volumes could not be listed, so a volume made from the snapshot may be
    // left that no id names.
    bool LostVolumeUnknown() const { return operation->LostVolumeUnknown(); }
    bool CreateVolumeFromImage(const std::string& tenant, const std::string& region, const std::string& zone,
                               const uint64_t& size, const std::string& imageId, const std::string& name,
                               OpenStackSDKWrapper::SVolumeInfoLib& out);
    // Finishes a restored volume: bootable flag and image metadata of the saved one.
    bool UpdateVolume(const std::string& tenant, const std::string& region, const std::string& savedConfig,
                      OpenStackSDKWrapper::SVolumeInfoLib& volume);

    // Other writes.
    bool DeleteVolume(const std::string& tenant, const std::string& region, const std::string& volumeId);
    bool CreateSnapshot(const std::string& tenant, const std::string& region, const std::string& volumeId,
                        const std::string& snapshotName, OpenStackSDKWrapper::SSnapshotInfoLib& snapshot);
    bool DeleteSnapshot(const std::string& tenant, const std::string& region, const std::string& snapshotId);
    bool CreateImageFromVolume(const std::string& tenant, const std::string& region, const std::string& volumeId,
                               const std::string& imageName, const std::string& diskFormat,
                               const OpenStackSDKWrapper::SImageInfoLib& baseImage,
                               OpenStackSDKWrapper::SImageInfoLib& out);
    bool TransferVolume(const std::string& sourceTenant, const std::string& destinationTenant,
                        const std::string& region, OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool UpdateVolumeMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                              const std::vector<std::pair<std::string, std::string>>& items);
    bool DeleteVolumeMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                              const std::vector<std::string>& keys);
    bool ExtendVolume(const std::string& tenant, const std::string& region, const std::string& volumeId,
                      uint64_t newSize);

    // Waits.
    bool WaitForVolumeAttach(const std::string& tenant, const std::string& region,
                             OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool WaitForVolumeDetatch(const std::string& tenant, const std::string& region,
                              OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool WaitForSnapshotAvailable(const std::string& tenant, const std::string& region, const std::string& snapshotId,
                                  OpenStackSDKWrapper::SSnapshotInfoLib& snapshot);

    // Resolves the pseudo type "default": kept when the service has a type of
    // that name, else cleared so that the service picks its own default;
    // cleared too, with a warning and false, when the types cannot be read.
    bool _UpdateVolumeType(const std::string& tenant, const std::string& region,
                           OpenStackSDKWrapper::SVolumeInfoLib& volume);
    // Whether the service has a type named "default" (logged when it has).
    bool _HasDefaultType(const std::vector<OpenStackSDKWrapper::SVolumeTypeInfoLib>& types);
    static bool IsReadOnlyVolumeMetadataKey(const std::string& key);
    // Drops the saved metadata keys that must not reach a new volume; the
    // text becomes empty when none is left.
    void FilterVolumeMetadata(std::string& metadataJson);

    // Volume metadata keys that a restore never copies to the new volume,
    // matched ignoring case; the table ends with a null entry.
    static const char* const huaweiReadOnlyVolumeMetadataArr[];
};
