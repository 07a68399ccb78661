// Not built yet: every operation here fails with a message.
#include "facade/openstackWrapperImpl.h"

using namespace OpenStackSDKWrapper;

bool TQOpenStackSDKWrapper::GetInstanceInfo(const std::string&, const std::string&, const std::string&,
                                            const std::string&, SInstanceInfoLib&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetControllerInfo(const std::string&, const std::string&, SInstanceInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetImageInfo(const std::string&, const std::string&, const std::string&, const std::string&,
                                         SImageInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetImageInfoList(const std::string&, const std::string&, const std::string&,
                                             std::vector<SImageInfoLib>&, uint64_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::UpdateInstanceSecurityGroup(const std::string&, const std::string&, SInstanceInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::SearchInstance(const std::string&, std::string&, std::string&, std::string&,
                                           SInstanceInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::SearchImage(const std::string&, std::string&, std::string&, SImageInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::ScanInstanceByGuid(const std::string&, std::string&, std::string&, std::string&,
                                               SInstanceInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::ScanImageByGuid(const std::string&, std::string&, std::string&, SImageInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_FillVolumeInfoOfInstance(const std::string&, const std::string&, SInstanceInfoLib&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_FillControllerInfoOfInstance(const std::string&, const std::string&,
                                                                SInstanceInfoLib&) {
    return NotBuilt(TQ_ORIGIN);
}
