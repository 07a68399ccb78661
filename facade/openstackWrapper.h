// The library's entry object. A host creates one, calls Init, then Connect
// with the identity service URL and credentials, then the operations; after
// a failure GetLastErrorMsg and GetLastErrorCode tell why. Every operation
// names the tenant (project) and region first, runs on the caller's thread,
// returns true on success with its results in the reference parameters, and
// never throws. Operations before a successful Connect fail with a message.
// One object must not be used from two threads at once; separate objects may.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "facade/tqopenstackExport.h"
#include "foundation/records/openstackRecords.h"

class TQOPENSTACK_EXPORT TQOpenStackSDKWrapper {
public:
    using KeyValueList = std::vector<std::pair<std::string, std::string>>;

    TQOpenStackSDKWrapper();
    ~TQOpenStackSDKWrapper();
    TQOpenStackSDKWrapper(const TQOpenStackSDKWrapper&) = delete;
    TQOpenStackSDKWrapper& operator=(const TQOpenStackSDKWrapper&) = delete;

    // ---- Lifecycle and errors ------------------------------------------------

    // Initialises the service clients and the GUID cache; false at the first
    // that fails (the log names it).
    bool Init();
    // Authenticates with the identity service (trying https and http, version
    // 3 and 2.0 as the URL allows) and hands the identity client to every
    // service client; with "sXRoleName" configured it also obtains the
    // assume-role token of the workload domain.
    bool Connect(const std::string& identityUrl, const std::string& user, const std::string& password);
    bool ConnectWithXRole();
    bool CheckConnection() const;

    // The last failure: the service's message (or the library's own text) and
    // the HTTP status or the service's error code; 0 when none, and 0 with a
    // failure that no service answered. Every false result leaves the reason
    // of that very call here (except where an operation says its reason goes
    // elsewhere); a success leaves the last failure readable.
    std::string GetLastErrorMsg() const;
    int64_t GetLastErrorCode() const;

    // ---- Discovery -------------------------------------------------------------

    bool GetTenantInfoForTenant(const std::string& name, const std::string& id,
                                OpenStackSDKWrapper::STenantInfoLib& tenant);
    bool GetTenantInfoList(std::vector<OpenStackSDKWrapper::STenantInfoLib>& tenants, uint64_t detailMask);
    // A project that the user's project list does not hold is an answer, not
    // a failure: false, with the error state left as it was.
    bool GetProjectInfo(const std::string& projectName, const std::string& projectId,
                        OpenStackSDKWrapper::SProjectInfoLib& project, uint64_t detailMask);
    bool GetProjectInfoList(std::vector<OpenStackSDKWrapper::SProjectInfoLib>& projects, uint64_t detailMask);
    bool GetRegionInfo(const std::string& tenant, const std::string& region, OpenStackSDKWrapper::SRegionInfoLib& info,
                       uint64_t detailMask);
    bool GetRegionInfoList(const std::string& tenant, std::vector<OpenStackSDKWrapper::SRegionInfoLib>& regions,
                           uint64_t detailMask);
    bool GetAvailabiltyZoneInfo(const std::string& tenant, const std::string& region, const std::string& zoneName,
                                OpenStackSDKWrapper::SAvailabilityZoneInfoLib& zone, uint64_t detailMask);
    bool GetAvailabiltyZoneInfoList(const std::string& tenant, const std::string& region,
                                    std::vector<OpenStackSDKWrapper::SAvailabilityZoneInfoLib>& zones,
                                    uint64_t detailMask);
    bool FillZoneInfoDetails(const std::string& tenant, const std::string& region,
                             OpenStackSDKWrapper::SAvailabilityZoneInfoLib& zone, uint64_t detailMask);
    bool FillZoneInfoListDetails(const std::string& tenant, const std::string& region,
                                 std::vector<OpenStackSDKWrapper::SAvailabilityZoneInfoLib>& zones,
                                 uint64_t detailMask);
    bool GetNetworkInfoList(const std::string& tenant, const std::string& region,
                            std::vector<OpenStackSDKWrapper::SNetworkInfoLib>& networks, uint64_t detailMask);
    bool GetSecurityGroupsList(const std::string& tenant, const std::string& region,
                               std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups, uint64_t detailMask);
    bool GetInstanceInfoList(const std::string& tenant, const std::string& region,
                             std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances, uint64_t detailMask);
    bool GetInstanceInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                             std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances);
    bool GetInstanceConfig(const std::string& tenant, const std::string& region, const std::string& unused,
                           const std::string& instanceId, std::string& config);
    bool GetImageConfig(const std::string& tenant, const std::string& region, const std::string& imageId,
                        std::string& config);
    bool GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& volumeName,
                       const std::string& volumeId, OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& volumeId,
                       OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& volumeId,
                       OpenStackSDKWrapper::SVolumeInfoLib& volume, std::string& updatedAt);
    bool GetVolumeInfoList(const std::string& tenant, const std::string& region, const std::string& zoneFilter,
                           const std::string& nameFilter, std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes,
                           uint64_t detailMask);
    bool GetVolumeTypeList(const std::string& tenant, const std::string& region,
                           std::vector<OpenStackSDKWrapper::SVolumeTypeInfoLib>& types, uint64_t detailMask);
    bool GetSnapshotInfo(const std::string& tenant, const std::string& region, const std::string& snapshotId,
                         OpenStackSDKWrapper::SSnapshotInfoLib& snapshot);
    bool GetSnapshotList(const std::string& tenant, const std::string& region,
                         std::vector<OpenStackSDKWrapper::SSnapshotInfoLib>& snapshots);
    bool GetSnapshotList(const std::string& tenant, const std::string& region, const std::string& volumeId,
                         std::vector<OpenStackSDKWrapper::SSnapshotInfoLib>& snapshots);
    bool GetFlavorList(const std::string& tenant, const std::string& region,
                       std::vector<OpenStackSDKWrapper::SFlavorInfoLib>& flavors, uint64_t detailMask);
    bool GetKeyPairList(const std::string& tenant, const std::string& region,
                        std::vector<OpenStackSDKWrapper::SKeyPairInfoLib>& keyPairs, uint64_t detailMask);
    bool GetCinderZoneInfoList(const std::string& tenant, const std::string& region,
                               std::vector<OpenStackSDKWrapper::SAvailabilityZoneInfoLib>& zones);
    bool GetVolumeMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                           KeyValueList& metadata);
    bool UpdateVolumeMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                              const KeyValueList& metadata);
    bool DeleteVolumeMetadata(const std::string& tenant, const std::string& region, const std::string& volumeId,
                              const std::vector<std::string>& keys);
    bool ExtendVolume(const std::string& tenant, const std::string& region, const std::string& volumeId,
                      uint64_t newSizeGb);
    bool GetInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                             KeyValueList& metadata);
    bool UpdateInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                const KeyValueList& metadata);
    bool DeleteInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                const std::vector<std::string>& keys);
    // The number of volumes attached to the instance; 0 when it cannot be read.
    unsigned long GetAttachedVolumeCount(const std::string& tenant, const std::string& region,
                                         const std::string& instanceId);

    // ---- Instance and image reads ----------------------------------------------

    bool GetInstanceInfo(const std::string& tenant, const std::string& region, const std::string& instanceName,
                         const std::string& instanceId, OpenStackSDKWrapper::SInstanceInfoLib& instance,
                         uint64_t detailMask);
    bool GetControllerInfo(const std::string& tenant, const std::string& region,
                           OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool GetImageInfo(const std::string& tenant, const std::string& region, const std::string& imageName,
                      const std::string& imageId, OpenStackSDKWrapper::SImageInfoLib& image);
    bool GetImageInfoList(const std::string& tenant, const std::string& region, const std::string& nameFilter,
                          std::vector<OpenStackSDKWrapper::SImageInfoLib>& images, uint64_t detailMask);
    // Gives the security groups of the instance's saved configuration the ids
    // of the project's groups of the same names.
    bool UpdateInstanceSecurityGroup(const std::string& tenant, const std::string& region,
                                     OpenStackSDKWrapper::SInstanceInfoLib& instance);

    // ---- Search by GUID --------------------------------------------------------

    bool SearchInstance(const std::string& guid, std::string& tenant, std::string& region, std::string& zone,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool SearchImage(const std::string& guid, std::string& tenant, std::string& region,
                     OpenStackSDKWrapper::SImageInfoLib& image);
    bool ScanInstanceByGuid(const std::string& guid, std::string& tenant, std::string& region, std::string& zone,
                            OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool ScanImageByGuid(const std::string& guid, std::string& tenant, std::string& region,
                         OpenStackSDKWrapper::SImageInfoLib& image);

    // ---- Instance snapshots ------------------------------------------------------

    bool CreateInstanceSnapshot(const std::string& tenant, const std::string& region, const std::string& unused,
                                const std::string& instanceGuid, const std::string& referenceName,
                                bool useComputeSnapshot, bool useChangedBlockTracking,
                                std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    bool DeleteSnapshotsByName(const std::string& tenant, const std::string& region, const std::string& name);

    // ---- Volumes and images ------------------------------------------------------

    bool AttachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                      const std::string& volumeId, OpenStackSDKWrapper::SVolumeAttachmentInfoLib& attachment);
    bool DetachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                      const std::string& attachmentId, const std::string& volumeId);
    // The image's URL, "<image endpoint>/v2/images/<id>", and the
    // "X-Auth-Token:" header line with which the host reaches the image
    // itself. The URL names the image's record; its data is at the URL +
    // "/file" (GET downloads it, PUT uploads it), sent with that header.
    bool GetImageUrlAndHeader(const std::string& tenant, const std::string& region, const std::string& imageId,
                              std::string& url, std::string& header);
    bool IsImageProtected(const std::string& tenant, const std::string& region, const std::string& imageId,
                          bool& isProtected);
    bool CreateImage(const std::string& tenant, const std::string& region, const std::string& first,
                     const std::string& second, OpenStackSDKWrapper::SImageInfoLib& image);
    // A new image, named as `baseImage`, from the saved configuration in its
    // `config`; the record returned is read after the old image's
    // properties were set on the new one. The image has no data yet.
    bool CreateImage(const std::string& tenant, const std::string& region,
                     const OpenStackSDKWrapper::SImageInfoLib& baseImage, OpenStackSDKWrapper::SImageInfoLib& image);
    bool CreateImage(const std::string& tenant, const std::string& region,
                     const OpenStackSDKWrapper::SVolumeInfoLib& volume, OpenStackSDKWrapper::SImageInfoLib& image);
    bool CreateImageFromVolume(const std::string& tenant, const std::string& region, const std::string& volumeId,
                               const std::string& imageName, const std::string& diskFormat,
                               const std::string& oldImageConfig, OpenStackSDKWrapper::SImageInfoLib& image);
    bool DeleteImage(const std::string& tenant, const std::string& region, const std::string& imageId);
    bool CreateVolume(const std::string& tenant, const std::string& region,
                      const OpenStackSDKWrapper::SVolumeInfoLib& source, OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool CreateVolume(const std::string& tenant, const std::string& region, const std::string& zone,
                      const std::string& volumeName, uint64_t sizeGb, const std::string& volumeType,
                      OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool CreateVolumeFromSnapshot(const std::string& tenant, const std::string& region, const std::string& zone,
                                  uint64_t sizeGb, const std::string& snapshotId, const std::string& volumeName,
                                  OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool CreateVolumeFromImage(const std::string& tenant, const std::string& region, const std::string& zone,
                               uint64_t sizeGb, const std::string& imageId, const std::string& volumeName,
                               OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool DeleteVolume(const std::string& tenant, const std::string& region, const std::string& volumeId);
    bool CreateSnapshot(const std::string& tenant, const std::string& region, const std::string& volumeId,
                        const std::string& snapshotName, OpenStackSDKWrapper::SSnapshotInfoLib& snapshot);
    bool DeleteSnapshot(const std::string& tenant, const std::string& region, const std::string& snapshotId);
    bool UpdateVolume(const std::string& sourceProject, const std::string& destinationProject,
                      const std::string& region, const std::string& config,
                      OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool TransferVolume(const std::string& sourceProject, const std::string& destinationProject,
                        const std::string& region, OpenStackSDKWrapper::SVolumeInfoLib& volume);

    // ---- Restore -------------------------------------------------------------------

    // The network pair names where the ports are made; project and region
    // name where the instance is launched.
    bool PreLaunchInstance(const std::string& networkTenant, const std::string& networkRegion,
                           const std::string& project, const std::string& region,
                           OpenStackSDKWrapper::SInstanceInfoLib& instance, const std::string& config,
                           std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports);
    bool LaunchInstance(const std::string& networkTenant, const std::string& networkRegion, const std::string& project,
                        const std::string& region, const std::string& zone, const std::string& instanceName,
                        const std::string& config, OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool LaunchInstance(const std::string& networkTenant, const std::string& networkRegion, const std::string& project,
                        const std::string& region, const std::string& zone, const std::string& instanceName,
                        const std::string& config, const std::string& imageName, const std::string& imageId,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool LaunchInstance(const std::string& networkTenant, const std::string& networkRegion, const std::string& project,
                        const std::string& region, const std::string& zone, const std::string& instanceName,
                        const std::string& config, const OpenStackSDKWrapper::SVolumeInfoLib& bootVolume,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool PostLaunchInstance(const std::string& project, const std::string& region,
                            OpenStackSDKWrapper::SInstanceInfoLib& instance,
                            std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports);
    bool PerformInstanceAction(const std::string& tenant, const std::string& region, const std::string& instanceId,
                               InstanceActionType_t action);
    bool TerminateInstance(const std::string& tenant, const std::string& region, const std::string& instanceId);
    bool FindFlavor(const std::string& tenant, const std::string& region, int64_t vcpus, int64_t memoryMb,
                    std::string& flavorId);

    // ---- Changed-block tracking ----------------------------------------------------

    bool IsCBTFeasibleForVM(const std::string& tenant, const std::string& region,
                            const OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool GetBitmapListOfVolume(const std::string& tenant, const std::string& region,
                               const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                               const OpenStackSDKWrapper::SVolumeInfoLib& volume, std::vector<std::string>& bitmaps);
    bool AddDirtyBitmap(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                        const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                        OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool RemoveDirtyBitmap(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                           const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                           const OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool QueryDiskChangedBlocks(const std::string& tenant, const std::string& region, const std::string& first,
                                const std::string& second, const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                                const OpenStackSDKWrapper::SVolumeInfoLib& volume,
                                OpenStackSDKWrapper::SExtentsMapInfoLib& extents);
    bool DeleteVMReferencePoint(const std::string& tenant, const std::string& region, const std::string& unused,
                                const std::string& instanceId, const std::string& bitmapName);
    bool IsVMReferencePointValid(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                 const std::string& bitmapName,
                                 std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes);
    bool IsChangeIdValidOnDisk(const std::string& tenant, const std::string& region, const std::string& instanceId,
                               const std::string& volumeId, const std::string& changeId);

    // ---- Block-storage quota ---------------------------------------------------------

    bool GetCinderQuotaSet(const std::string& tenant, const std::string& region, const std::string& projectName,
                           OpenStackSDKWrapper::SCinderQuotaSetInfoLib& quota);
    // True when the project has room for the planned volumes; otherwise
    // `message` says what is short.
    bool CheckCinderQuotaUsage(const std::string& tenant, const std::string& region, const std::string& projectName,
                               const std::string& instanceName, int32_t minFreePercent,
                               const std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes, std::string& message,
                               bool volumesOnly);

    struct Impl;

private:
    friend struct TQOpenStackSDKWrapperTestAccess;
    std::unique_ptr<Impl> impl_;
};
