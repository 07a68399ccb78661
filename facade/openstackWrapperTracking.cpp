// Not built yet: every operation here fails with a message.
#include "facade/openstackWrapperImpl.h"

using namespace OpenStackSDKWrapper;

bool TQOpenStackSDKWrapper::IsCBTFeasibleForVM(const std::string&, const std::string&, const SInstanceInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetBitmapListOfVolume(const std::string&, const std::string&, const SInstanceInfoLib&,
                                                  const SVolumeInfoLib&, std::vector<std::string>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::AddDirtyBitmap(const std::string&, const std::string&, const std::string&,
                                           const SInstanceInfoLib&, SVolumeInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::RemoveDirtyBitmap(const std::string&, const std::string&, const std::string&,
                                              const SInstanceInfoLib&, const SVolumeInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::QueryDiskChangedBlocks(const std::string&, const std::string&, const std::string&,
                                                   const std::string&, const SInstanceInfoLib&, const SVolumeInfoLib&,
                                                   SExtentsMapInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::DeleteVMReferencePoint(const std::string&, const std::string&, const std::string&,
                                                   const std::string&, const std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::IsVMReferencePointValid(const std::string&, const std::string&, const std::string&,
                                                    const std::string&, std::vector<SVolumeInfoLib>&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::IsChangeIdValidOnDisk(const std::string&, const std::string&, const std::string&,
                                                  const std::string&, const std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_FillQemuBlockDeviceInfo(const std::string&, const std::string&, SInstanceInfoLib&,
                                                           std::vector<SVolumeInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_IsBitmapValid(const std::string&, const std::string&, const std::string&,
                                                 const SVolumeInfoLib&, const SBlockDevicesInfoLib&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_AddDirtyBitmaps(const std::string&, const std::string&, const std::string&,
                                                   const SInstanceInfoLib&, std::vector<SVolumeInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::Impl::_CleanupDirtyBitmaps(const std::string&, const std::string&, const std::string&,
                                                       const SInstanceInfoLib&, const std::vector<SVolumeInfoLib>&) {
    return NotBuilt(TQ_ORIGIN);
}
