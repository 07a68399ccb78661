// Not built yet: every operation here fails with a message.
#include "facade/openstackWrapperImpl.h"

using namespace OpenStackSDKWrapper;

bool TQOpenStackSDKWrapper::AttachVolume(const std::string&, const std::string&, const std::string&, const std::string&,
                                         SVolumeAttachmentInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::DetachVolume(const std::string&, const std::string&, const std::string&, const std::string&,
                                         const std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::GetImageUrlAndHeader(const std::string&, const std::string&, const std::string&,
                                                 std::string&, std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::IsImageProtected(const std::string&, const std::string&, const std::string&, bool&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::CreateImage(const std::string&, const std::string&, const std::string&, const std::string&,
                                        SImageInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::CreateImage(const std::string&, const std::string&, const SImageInfoLib&, SImageInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::CreateImage(const std::string&, const std::string&, const SVolumeInfoLib&, SImageInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::CreateImageFromVolume(const std::string&, const std::string&, const std::string&,
                                                  const std::string&, const std::string&, const std::string&,
                                                  SImageInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::DeleteImage(const std::string&, const std::string&, const std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::CreateVolume(const std::string&, const std::string&, const SVolumeInfoLib&,
                                         SVolumeInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::CreateVolume(const std::string&, const std::string&, const std::string&, const std::string&,
                                         uint64_t, const std::string&, SVolumeInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::CreateVolumeFromSnapshot(const std::string&, const std::string&, const std::string&,
                                                     uint64_t, const std::string&, const std::string&,
                                                     SVolumeInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::CreateVolumeFromImage(const std::string&, const std::string&, const std::string&, uint64_t,
                                                  const std::string&, const std::string&, SVolumeInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::DeleteVolume(const std::string&, const std::string&, const std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::CreateSnapshot(const std::string&, const std::string&, const std::string&,
                                           const std::string&, SSnapshotInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::DeleteSnapshot(const std::string&, const std::string&, const std::string&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::UpdateVolume(const std::string&, const std::string&, const std::string&, const std::string&,
                                         SVolumeInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}

bool TQOpenStackSDKWrapper::TransferVolume(const std::string&, const std::string&, const std::string&,
                                           SVolumeInfoLib&) {
    return impl_->NotBuilt(TQ_ORIGIN);
}
