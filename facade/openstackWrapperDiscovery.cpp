// Not built yet: every operation here fails with a message.
#include "facade/openstackWrapperImpl.h"

using namespace OpenStackSDKWrapper;

bool TQOpenStackSDKWrapper::GetTenantInfoForTenant(const std::string&, const std::string&, STenantInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetTenantInfoList(std::vector<STenantInfoLib>&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetProjectInfo(const std::string&, const std::string&, SProjectInfoLib&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetProjectInfoList(std::vector<SProjectInfoLib>&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetRegionInfo(const std::string&, const std::string&, SRegionInfoLib&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetRegionInfoList(const std::string&, std::vector<SRegionInfoLib>&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetAvailabiltyZoneInfo(const std::string&, const std::string&, const std::string&,
                                                   SAvailabilityZoneInfoLib&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetAvailabiltyZoneInfoList(const std::string&, const std::string&,
                                                       std::vector<SAvailabilityZoneInfoLib>&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::FillZoneInfoDetails(const std::string&, const std::string&, SAvailabilityZoneInfoLib&,
                                                uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::FillZoneInfoListDetails(const std::string&, const std::string&,
                                                    std::vector<SAvailabilityZoneInfoLib>&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetNetworkInfoList(const std::string&, const std::string&, std::vector<SNetworkInfoLib>&,
                                               uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetSecurityGroupsList(const std::string&, const std::string&,
                                                  std::vector<SSecurityGroupInfoLib>&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetInstanceInfoList(const std::string&, const std::string&, std::vector<SInstanceInfoLib>&,
                                                uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetInstanceInfoList(const std::string&, const std::string&, const std::string&,
                                                std::vector<SInstanceInfoLib>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetInstanceConfig(const std::string&, const std::string&, const std::string&,
                                              const std::string&, std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetImageConfig(const std::string&, const std::string&, const std::string&, std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetVolumeInfo(const std::string&, const std::string&, const std::string&,
                                          const std::string&, SVolumeInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetVolumeInfo(const std::string&, const std::string&, const std::string&, SVolumeInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetVolumeInfo(const std::string&, const std::string&, const std::string&, SVolumeInfoLib&,
                                          std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetVolumeInfoList(const std::string&, const std::string&, const std::string&,
                                              const std::string&, std::vector<SVolumeInfoLib>&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetVolumeTypeList(const std::string&, const std::string&, std::vector<SVolumeTypeInfoLib>&,
                                              uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetSnapshotInfo(const std::string&, const std::string&, const std::string&,
                                            SSnapshotInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetSnapshotList(const std::string&, const std::string&, std::vector<SSnapshotInfoLib>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetSnapshotList(const std::string&, const std::string&, const std::string&,
                                            std::vector<SSnapshotInfoLib>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetFlavorList(const std::string& tenant, const std::string& region,
                                          std::vector<SFlavorInfoLib>& flavors, uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->novaWrapper->GetFlavorList(tenant, region, flavors, detailMask); });
}

bool TQOpenStackSDKWrapper::GetKeyPairList(const std::string& tenant, const std::string& region,
                                           std::vector<SKeyPairInfoLib>& keyPairs, uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->novaWrapper->GetKeyPairList(tenant, region, keyPairs, detailMask); });
}

bool TQOpenStackSDKWrapper::GetCinderZoneInfoList(const std::string&, const std::string&,
                                                  std::vector<SAvailabilityZoneInfoLib>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetVolumeMetadata(const std::string&, const std::string&, const std::string&,
                                              KeyValueList&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::UpdateVolumeMetadata(const std::string&, const std::string&, const std::string&,
                                                 const KeyValueList&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::DeleteVolumeMetadata(const std::string&, const std::string&, const std::string&,
                                                 const std::vector<std::string>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::ExtendVolume(const std::string&, const std::string&, const std::string&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetInstanceMetadata(const std::string&, const std::string&, const std::string&,
                                                KeyValueList&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::UpdateInstanceMetadata(const std::string&, const std::string&, const std::string&,
                                                   const KeyValueList&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::DeleteInstanceMetadata(const std::string&, const std::string&, const std::string&,
                                                   const std::vector<std::string>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

unsigned long TQOpenStackSDKWrapper::GetAttachedVolumeCount(const std::string& tenant, const std::string& region,
                                                            const std::string& instanceId) {
    std::vector<SVolumeAttachmentInfoLib> attachments;
    impl_->Run(TQ_ORIGIN,
               [&] { return impl_->novaWrapper->GetVolumeAttachInfoList(tenant, region, instanceId, attachments); });
    return attachments.size();
}

bool TQOpenStackSDKWrapper::GetCinderQuotaSet(const std::string&, const std::string&, const std::string&,
                                              SCinderQuotaSetInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::CheckCinderQuotaUsage(const std::string&, const std::string&, const std::string&,
                                                  const std::string&, int32_t, const std::vector<SVolumeInfoLib>&,
                                                  std::string&, bool) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_FillZoneInfoDetailsSetup(const std::string&, const std::string&, uint64_t,
                                                            std::vector<SInstanceInfoLib>&,
                                                            std::vector<SNetworkInfoLib>&,
                                                            std::vector<SSecurityGroupInfoLib>&,
                                                            std::vector<SKeyPairInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_FillZoneInfoDetails(const std::string&, const std::string&,
                                                       SAvailabilityZoneInfoLib&, uint64_t,
                                                       const std::vector<SInstanceInfoLib>&,
                                                       const std::vector<SNetworkInfoLib>&,
                                                       const std::vector<SSecurityGroupInfoLib>&,
                                                       const std::vector<SKeyPairInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}
