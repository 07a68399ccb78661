// The face of the compute client towards the facade. Log lines carry the
// prefix "[NOVA] : ".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compute/novaOperation.h"
#include "foundation/openstackServiceWrapper.h"

class TQNovaWrapper : public TQOpenStackServiceWrapper<TQNovaConnection, TQNovaParser, TQNovaQueries, TQNovaOperation> {
public:
    explicit TQNovaWrapper(TQOpenStackErrorState* state);
    ~TQNovaWrapper() override;

    // Reads. The detail flags are accepted and not used.
    bool GetAvailabiltyZoneList(const std::string& tenant, const std::string& region,
                                std::vector<OpenStackSDKWrapper::SAvailabilityZoneInfoLib>& zones, uint64_t detail);
    bool GetFlavorList(const std::string& tenant, const std::string& region,
                       std::vector<OpenStackSDKWrapper::SFlavorInfoLib>& flavors, uint64_t detail);
    bool GetKeyPairList(const std::string& tenant, const std::string& region,
                        std::vector<OpenStackSDKWrapper::SKeyPairInfoLib>& keyPairs, uint64_t detail);
    bool GetInstanceInfo(const std::string& tenant, const std::string& region, const std::string& name,
                         const std::string& id, OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool GetInstanceInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                             std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances);
    bool GetInstanceInfoList(const std::string& tenant, const std::string& region,
                             std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances);
    bool GetVolumeAttachInfo(const std::string& tenant, const std::string& region, const std::string& instanceId,
                             const std::string& attachmentId,
                             OpenStackSDKWrapper::SVolumeAttachmentInfoLib& attachment);
    bool GetVolumeAttachInfoList(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                 std::vector<OpenStackSDKWrapper::SVolumeAttachmentInfoLib>& attachments);
    bool ParseInstanceSecurityGroupList(const std::string& json,
                                        std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups);
    // The whole answer of the server read, with the server under "server".
    bool GetInstanceConfig(const std::string& tenant, const std::string& region, const std::string& name,
                           const std::string& instanceId, std::string& config);
    // The instance's metadata as (key, value) pairs, appended.
    bool GetInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                             TQNovaOperation::MetadataItems& items);

    // Writes and waits.
    // The image record is not filled: the caller finds the image by its name.
    bool CreateInstanceSnapshot(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                const std::string& snapshotName, OpenStackSDKWrapper::SImageInfoLib& image);
    bool PerformInstanceAction(const std::string& tenant, const std::string& region, const std::string& instanceId,
                               InstanceActionType_t action);
    bool TerminateInstance(const std::string& tenant, const std::string& region, const std::string& instanceId);
    bool UpdateInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                const TQNovaOperation::MetadataItems& items);
    bool DeleteInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                const std::vector<std::string>& keys);
    bool IsVolumeAttachmentValid(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                 const std::string& volumeId, const std::string& attachmentId);
    bool IsVolumeAttached(const std::string& tenant, const std::string& region, const std::string& instanceId,
                          const std::string& volumeId, bool& attached);
    bool AttachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                      const std::string& volumeId, OpenStackSDKWrapper::SVolumeAttachmentInfoLib& attachment);
    bool DetachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                      const std::string& attachmentId, const std::string& volumeId);
    // Associates the floating address of every port that has one; false
    // when any of them could not be associated.
    bool AssociateFloatingIPs(const std::string& tenant, const std::string& region, const std::string& instanceId,
                              const std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports);

    // Launch, then read the new instance back into the record.
    bool LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                        const std::string& name, const std::string& config,
                        std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                        const std::string& name, const std::string& config,
                        const OpenStackSDKWrapper::SImageInfoLib& image,
                        std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                        const std::string& name, const std::string& config,
                        const OpenStackSDKWrapper::SVolumeInfoLib& volume,
                        std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);

    // Rewrites of the saved configuration before a restore.
    bool UpdateSecurityGroupInfoInConfig(OpenStackSDKWrapper::SInstanceInfoLib& instance,
                                         const std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups);
    bool UpdateVolumeAttachmentsInConfig(const std::string& tenant, const std::string& region,
                                         const std::vector<OpenStackSDKWrapper::SVolumeAttachmentInfoLib>& attachments,
                                         OpenStackSDKWrapper::SInstanceInfoLib& instance);

protected:
    // Refreshes the link of the record's flavor, which the launch sends.
    bool _SetFlavorRef(const std::string& tenant, const std::string& region,
                       OpenStackSDKWrapper::SInstanceInfoLib& instance);
    // The steps every launch shares: refuse an empty name, refresh the
    // flavor link, launch, and read the new instance back into the record.
    bool _LaunchAndReRead(const std::string& tenant, const std::string& region, const std::string& name,
                          OpenStackSDKWrapper::SInstanceInfoLib& instance, const std::function<bool()>& launch);
    // Replaces one member of the saved configuration; false, logged, when it does not read.
    bool _ReplaceInConfig(OpenStackSDKWrapper::SInstanceInfoLib& instance, const std::string& key,
                          const std::vector<wmValue>& value);
};
