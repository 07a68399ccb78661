// The face of the compute client towards the facade. Log lines carry the
// prefix "[NOVA] : ".
#pragma once

#include <cstdint>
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
};
