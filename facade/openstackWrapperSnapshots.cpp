// Not built yet: every operation here fails with a message.
#include "facade/openstackWrapperImpl.h"

using namespace OpenStackSDKWrapper;

bool TQOpenStackSDKWrapper::CreateInstanceSnapshot(const std::string&, const std::string&, const std::string&,
                                                   const std::string&, const std::string&, bool, bool,
                                                   std::vector<SVolumeInfoLib>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::DeleteSnapshotsByName(const std::string&, const std::string&, const std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_CreateInstanceSnapshot(const std::string&, const std::string&, const std::string&,
                                                          bool, SInstanceInfoLib&, std::vector<SVolumeInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_CreateNovaSnapshot(const std::string&, const std::string&, const std::string&,
                                                      const std::string&, SImageInfoLib&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_ConvertImageToSnapshotList(const std::string&, const std::string&, SImageInfoLib&,
                                                              std::vector<SVolumeInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_ConvertBDMListToSnapshotList(const std::string&, const std::string&,
                                                                std::vector<SBlockDeviceMappingInfoLib>&,
                                                                std::vector<SVolumeInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_CreateSnapshotListFromVolumeList(const std::string&, const std::string&,
                                                                    const std::string&, std::vector<SVolumeInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_CreateVolumeListFromSnapshotList(const std::string&, const std::string&,
                                                                    const std::string&, std::vector<SVolumeInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_CleanupSnapshots(const std::string&, const std::string&,
                                                    std::vector<SVolumeInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_CleanupSnapshotsByName(const std::string&, const std::string&, const std::string&) {
    return NotBuilt(TQ_ORIGIN);
}
