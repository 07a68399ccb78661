// Not built yet: every operation here fails with a message.
#include "facade/openstackWrapperImpl.h"

using namespace OpenStackSDKWrapper;

bool TQOpenStackSDKWrapper::PreLaunchInstance(const std::string&, const std::string&, const std::string&,
                                              const std::string&, SInstanceInfoLib&, const std::string&,
                                              std::vector<SPortInfoLib>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::LaunchInstance(const std::string&, const std::string&, const std::string&,
                                           const std::string&, const std::string&, const std::string&,
                                           const std::string&, SInstanceInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::LaunchInstance(const std::string&, const std::string&, const std::string&,
                                           const std::string&, const std::string&, const std::string&,
                                           const std::string&, const std::string&, const std::string&,
                                           SInstanceInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::LaunchInstance(const std::string&, const std::string&, const std::string&,
                                           const std::string&, const std::string&, const std::string&,
                                           const std::string&, const SVolumeInfoLib&, SInstanceInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::PostLaunchInstance(const std::string&, const std::string&, SInstanceInfoLib&,
                                               std::vector<SPortInfoLib>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::PerformInstanceAction(const std::string&, const std::string&, const std::string&,
                                                  InstanceActionType_t) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::TerminateInstance(const std::string&, const std::string&, const std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::FindFlavor(const std::string&, const std::string&, int64_t, int64_t, std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}
