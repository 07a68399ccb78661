#include "compute/novaWrapper.h"

using namespace OpenStackSDKWrapper;

namespace {
const TQPollSettings kNovaPollSettings = {"nNOVALPOLLINTERVAL", 10000, "nNOVALRETRYCT", 360};
}

TQNovaWrapper::TQNovaWrapper(TQOpenStackErrorState* state) : TQOpenStackServiceWrapper(state, &kNovaPollSettings) {}

TQNovaWrapper::~TQNovaWrapper() = default;

bool TQNovaWrapper::GetAvailabiltyZoneList(const std::string& tenant, const std::string& region,
                                           std::vector<SAvailabilityZoneInfoLib>& zones, uint64_t) {
    return queries->GetAvailabiltyZoneList(tenant, region, zones);
}

bool TQNovaWrapper::GetFlavorList(const std::string& tenant, const std::string& region,
                                  std::vector<SFlavorInfoLib>& flavors, uint64_t) {
    return queries->GetFlavorList(tenant, region, "", flavors);
}

bool TQNovaWrapper::GetKeyPairList(const std::string& tenant, const std::string& region,
                                   std::vector<SKeyPairInfoLib>& keyPairs, uint64_t) {
    return queries->GetKeyPairsList(tenant, region, keyPairs);
}

bool TQNovaWrapper::GetInstanceInfo(const std::string& tenant, const std::string& region, const std::string& name,
                                    const std::string& id, SInstanceInfoLib& instance) {
    return queries->GetInstanceInfo(tenant, region, name, id, instance);
}

bool TQNovaWrapper::GetInstanceInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                                        std::vector<SInstanceInfoLib>& instances) {
    return queries->GetInstanceInfoList(tenant, region, name, instances);
}

bool TQNovaWrapper::GetInstanceInfoList(const std::string& tenant, const std::string& region,
                                        std::vector<SInstanceInfoLib>& instances) {
    return queries->GetInstanceInfoList(tenant, region, instances);
}

bool TQNovaWrapper::GetVolumeAttachInfo(const std::string& tenant, const std::string& region,
                                        const std::string& instanceId, const std::string& attachmentId,
                                        SVolumeAttachmentInfoLib& attachment) {
    return queries->GetVolumeAttachInfo(tenant, region, instanceId, attachmentId, attachment);
}

bool TQNovaWrapper::GetVolumeAttachInfoList(const std::string& tenant, const std::string& region,
                                            const std::string& instanceId,
                                            std::vector<SVolumeAttachmentInfoLib>& attachments) {
    return queries->GetVolumeAttachInfoList(tenant, region, instanceId, attachments);
}

bool TQNovaWrapper::ParseInstanceSecurityGroupList(const std::string& json,
                                                   std::vector<SSecurityGroupInfoLib>& groups) {
    return parser->ParseInstanceSecurityGroupList(json, groups);
}
