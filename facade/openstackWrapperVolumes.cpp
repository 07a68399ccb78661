// Single volume and image operations. Most pass straight to one client; the
// others wait on both the compute and the block-storage service, try the
// zones in turn, or move a restored volume between projects.
#include <boost/algorithm/string/predicate.hpp>

#include "facade/openstackWrapperImpl.h"
#include "images/glanceConnection.h"
#include "platform/fxString.h"
#include "platform/zrSleep.h"

using namespace OpenStackSDKWrapper;
using boost::algorithm::iequals;

namespace {

constexpr int kAttachmentPolls = 360;
constexpr unsigned int kAttachmentPollPauseMs = 10000;

// What one look at a volume during an attach or detach wait decided.
enum class VolumeWait { Reached, Failed, Pending };

// One poll of the attach and detach waits: the attachment must (or must no
// longer) be valid, then the volume's status decides.
VolumeWait LookAtVolume(TQOpenStackSDKWrapper::Impl& s, const std::string& tenant, const std::string& region,
                        const std::string& instanceId, const std::string& volumeId, const std::string& attachmentId,
                        bool attaching, SVolumeInfoLib& volume) {
    const bool valid = s.novaWrapper->IsVolumeAttachmentValid(tenant, region, instanceId, volumeId, attachmentId);
    if (valid != attaching) {
        s._Fail(TQ_ORIGIN,
                attaching ? "Attachment [%s] of volume [%s] to instance [%s] is no longer valid"
                          : "Attachment [%s] of volume [%s] to instance [%s] is still valid after detach",
                attachmentId.c_str(), volumeId.c_str(), instanceId.c_str());
        return VolumeWait::Failed;
    }
    if (!s.cinderWrapper->GetVolumeInfo(tenant, region, volumeId, volume)) return VolumeWait::Failed;
    if (attaching)
        s.DebugLvl(TQ_ORIGIN, 2, "Status of volume [%s] after attachment [%s]", volumeId.c_str(),
                   volume.status.c_str());
    else
        s.Debug(TQ_ORIGIN, "Status of volume [%s] after detach [%s]", volumeId.c_str(), volume.status.c_str());
    if (iequals(volume.status, attaching ? "in-use" : "available")) return VolumeWait::Reached;
    if (iequals(volume.status, "error")) {
        s._Fail(TQ_ORIGIN, "Unexpected state of Volume [%s] reached", volumeId.c_str());
        return VolumeWait::Failed;
    }
    return VolumeWait::Pending;
}

// Waits until the volume shows the status the attach or detach leads to;
// running out of polls is a failure.
bool WaitForVolume(TQOpenStackSDKWrapper::Impl& s, const std::string& tenant, const std::string& region,
                   const std::string& instanceId, const std::string& volumeId, const std::string& attachmentId,
                   bool attaching, SVolumeInfoLib& volume) {
    for (int poll = 0; poll < kAttachmentPolls; ++poll) {
        switch (LookAtVolume(s, tenant, region, instanceId, volumeId, attachmentId, attaching, volume)) {
            case VolumeWait::Reached: return true;
            case VolumeWait::Failed: return false;
            case VolumeWait::Pending: break;
        }
        ZRSLEEP_InTeRnAl(kAttachmentPollPauseMs, s.kSleepSource, __LINE__);
    }
    if (attaching)
        return s._Fail(TQ_ORIGIN, "Failed to attach volume [%s][%s] to instance [%s]", volumeId.c_str(),
                       volume.name.c_str(), instanceId.c_str());
    return s._Fail(TQ_ORIGIN, "Failed to detach volume [%s][%s] from instance [%s]", volumeId.c_str(),
                   volume.name.c_str(), instanceId.c_str());
}

// What the caller asked a volume update for, put back into a record that a
// read of the volume replaced.
void KeepRequestedUpdate(const SVolumeInfoLib& requested, SVolumeInfoLib& volume) {
    volume.bootable = requested.bootable;
    volume.osDisk = requested.osDisk;
    volume.hwDiskBus = requested.hwDiskBus;
    volume.hwScsiModel = requested.hwScsiModel;
    volume.volumeImageMetadata = requested.volumeImageMetadata;
}

// Whether the volume is attached to the instance; false when that cannot be told.
bool AskAttached(TQOpenStackSDKWrapper::Impl& s, const std::string& tenant, const std::string& region,
                 const std::string& instanceId, const std::string& volumeId, bool& attached) {
    attached = false;
    if (s.novaWrapper->IsVolumeAttached(tenant, region, instanceId, volumeId, attached)) return true;
    s.Error(TQ_ORIGIN, "Failed to check volume [%s] attached to instance [%s]", volumeId.c_str(), instanceId.c_str());
    return false;
}

}  // namespace

bool TQOpenStackSDKWrapper::AttachVolume(const std::string& tenant, const std::string& region,
                                         const std::string& instanceId, const std::string& volumeId,
                                         SVolumeAttachmentInfoLib& attachment) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& s = *impl_;
        if (instanceId.empty() && volumeId.empty())
            return s._Fail(TQ_ORIGIN, "Instance Id and volume Id can't be empty for attachment [%s][%s]",
                           tenant.c_str(), region.c_str());
        bool attached = false;
        if (!AskAttached(s, tenant, region, instanceId, volumeId, attached)) return false;
        if (attached)
            return s._Fail(TQ_ORIGIN, "Volume [%s] already attached to instance [%s]", volumeId.c_str(),
                           instanceId.c_str());
        SVolumeInfoLib volume;
        if (!s.cinderWrapper->GetVolumeInfo(tenant, region, volumeId, volume)) return false;
        s.Debug(TQ_ORIGIN, "Status of volume [%s] before attachment [%s]", volumeId.c_str(), volume.status.c_str());
        if (!iequals(volume.status, "available"))
            return s._Fail(TQ_ORIGIN, "Volume [%s] can't be attached to instance [%s] in status [%s]", volumeId.c_str(),
                           instanceId.c_str(), volume.status.c_str());
        if (!s.novaWrapper->AttachVolume(tenant, region, instanceId, volumeId, attachment)) return false;
        s.Debug(TQ_ORIGIN, "Volume [%s][%s] attached by Nova successfully with device name [%s]", volumeId.c_str(),
                volume.name.c_str(), attachment.device.c_str());
        return WaitForVolume(s, tenant, region, instanceId, volumeId, attachment.id, true, volume);
    });
}

bool TQOpenStackSDKWrapper::DetachVolume(const std::string& tenant, const std::string& region,
                                         const std::string& instanceId, const std::string& attachmentId,
                                         const std::string& volumeId) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& s = *impl_;
        if (instanceId.empty())
            return s._Fail(TQ_ORIGIN, "instance can't be empty for [%s][%s]", tenant.c_str(), region.c_str());
        // No volume is attached under an empty id: the answer "not attached"
        // would report a detach that never happened.
        if (volumeId.empty())
            return s._Fail(TQ_ORIGIN, "volume can't be empty to detach it from instance [%s] for [%s][%s]",
                           instanceId.c_str(), tenant.c_str(), region.c_str());
        bool attached = false;
        if (!AskAttached(s, tenant, region, instanceId, volumeId, attached)) return false;
        if (!attached) {
            s.Error(TQ_ORIGIN, "Volume [%s] is not attached to instance [%s]", volumeId.c_str(), instanceId.c_str());
            return true;
        }
        SVolumeInfoLib volume;
        if (!s.cinderWrapper->GetVolumeInfo(tenant, region, volumeId, volume)) return false;
        s.Debug(TQ_ORIGIN, "Status of volume [%s] before detachment [%s]", volumeId.c_str(), volume.status.c_str());
        if (iequals(volume.status, "available")) return true;
        if (!s.novaWrapper->DetachVolume(tenant, region, instanceId, attachmentId, volumeId)) return false;
        s.Debug(TQ_ORIGIN, "Volume [%s][%s] detached by Nova successfully", volumeId.c_str(), volume.name.c_str());
        return WaitForVolume(s, tenant, region, instanceId, volumeId, attachmentId, false, volume);
    });
}

bool TQOpenStackSDKWrapper::GetImageUrlAndHeader(const std::string& tenant, const std::string& region,
                                                 const std::string& imageId, std::string& url, std::string& header) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& s = *impl_;
        // An empty id would address the image list rather than an image.
        if (imageId.empty())
            return s._Fail(TQ_ORIGIN, "Image id can't be empty to get its URL for [%s][%s]", tenant.c_str(),
                           region.c_str());
        std::string endpoint, token;
        if (!s.keystoneWrapper->GetEndpointAndToken("image", tenant, region, endpoint, token)) {
            s.Error(TQ_ORIGIN, "Failed to get endpoint of image service for [%s][%s]", tenant.c_str(), region.c_str());
            return false;
        }
        url = endpoint + "/v2/images/" + TQOpenStackConnection::UrlEncode(imageId);
        // The header carries the token: it is handed over and never logged.
        header = "X-Auth-Token:" + token;
        return true;
    });
}

bool TQOpenStackSDKWrapper::IsImageProtected(const std::string& tenant, const std::string& region,
                                             const std::string& imageId, bool& isProtected) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->glanceWrapper->IsImageProtected(tenant, region, imageId, isProtected); });
}

bool TQOpenStackSDKWrapper::CreateImage(const std::string& tenant, const std::string& region, const std::string& first,
                                        const std::string& second, SImageInfoLib& image) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->glanceWrapper->CreateImage(tenant, region, first, second, image); });
}

bool TQOpenStackSDKWrapper::CreateImage(const std::string& tenant, const std::string& region,
                                        const SImageInfoLib& baseImage, SImageInfoLib& image) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& s = *impl_;
        if (!s.glanceWrapper->CreateImage(tenant, region, baseImage, image)) return false;
        // The record of the create answer predates the properties set after
        // it: the caller gets the image as it now is. A second read before
        // giving up; the image stays either way, named in the record.
        for (int read = 0; read < 2; ++read) {
            SImageInfoLib current;
            if (!s.glanceWrapper->GetImageInfo(tenant, region, "", image.id, current)) continue;
            image = std::move(current);
            return true;
        }
        s.Error(TQ_ORIGIN, "Image [%s][%s] was created but could not be read back; it is kept", image.name.c_str(),
                image.id.c_str());
        return false;
    });
}

bool TQOpenStackSDKWrapper::CreateImage(const std::string& tenant, const std::string& region,
                                        const SVolumeInfoLib& volume, SImageInfoLib& image) {
    return impl_->Run(TQ_ORIGIN, [&] {
        return impl_->cinderWrapper->CreateImageFromVolume(tenant, region, volume.id, volume.name, "raw",
                                                           SImageInfoLib(), image);
    });
}

bool TQOpenStackSDKWrapper::CreateImageFromVolume(const std::string& tenant, const std::string& region,
                                                  const std::string& volumeId, const std::string& imageName,
                                                  const std::string& diskFormat, const std::string& oldImageConfig,
                                                  SImageInfoLib& image) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& s = *impl_;
        SImageInfoLib base;
        if (!s.glanceWrapper->GetImageInfoFromConfig(oldImageConfig, base)) {
            s.Error(TQ_ORIGIN, "Failed to parse old image config [%s]", oldImageConfig.c_str());
            base = SImageInfoLib();
        }
        // Removes the new image after a failure, keeping the failure's error state.
        auto removeImage = [&] {
            if (!image.id.empty()) s._KeepingError([&] { s.glanceWrapper->DeleteImage(tenant, region, image.id); });
        };
        // Only an id that this upload returns names our image; the caller's
        // record may name an image of its own.
        image.id.clear();
        if (!s.cinderWrapper->CreateImageFromVolume(tenant, region, volumeId, imageName, diskFormat, base, image)) {
            removeImage();
            return false;
        }
        s.Debug(TQ_ORIGIN, "[OPENSTACK WRAPPER] Image[%s][%s] created from volume[%s]", image.name.c_str(),
                image.id.c_str(), volumeId.c_str());
        if (!s.glanceWrapper->PollingForImageAvailability(tenant, region, image)) {
            s.Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Timed out for polling of image [%s][%s] at glance, hence deleting",
                    imageName.c_str(), image.id.c_str());
            removeImage();
            return false;
        }
        s.Debug(TQ_ORIGIN, "[OPENSTACK WRAPPER] Image [%s][%s] created successfully from volume [%s]",
                imageName.c_str(), image.id.c_str(), volumeId.c_str());
        if (s.glanceWrapper->UpdateImageCustomProperties(tenant, region, base, image)) {
            s.Debug(TQ_ORIGIN, "Successfully updated custom properties of image [%s][%s]", image.name.c_str(),
                    image.id.c_str());
            return true;
        }
        s.Error(TQ_ORIGIN, "Failed to update custom properties of image [%s] from base image [%s]", image.id.c_str(),
                base.id.c_str());
        removeImage();
        return false;
    });
}

bool TQOpenStackSDKWrapper::DeleteImage(const std::string& tenant, const std::string& region,
                                        const std::string& imageId) {
    return impl_->Run(TQ_ORIGIN, [&] { return impl_->glanceWrapper->DeleteImage(tenant, region, imageId); });
}

bool TQOpenStackSDKWrapper::CreateVolume(const std::string& tenant, const std::string& region,
                                         const SVolumeInfoLib& source, SVolumeInfoLib& volume) {
    return impl_->Run(TQ_ORIGIN, [&] { return impl_->cinderWrapper->CreateVolume(tenant, region, source, volume); });
}

bool TQOpenStackSDKWrapper::CreateVolume(const std::string& tenant, const std::string& region, const std::string& zone,
                                         const std::string& volumeName, uint64_t sizeGb, const std::string& volumeType,
                                         SVolumeInfoLib& volume) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& s = *impl_;
        std::vector<SAvailabilityZoneInfoLib> zones(1);
        zones[0].zoneName = zone;
        if (zone.empty()) {
            zones.clear();
            if (!s.cinderWrapper->GetCinderZoneList(tenant, region, zones)) return false;
            if (zones.empty())
                return s._Fail(TQ_ORIGIN, "No block-storage zone to create volume [%s] in", volumeName.c_str());
        }
        // A failed attempt leaves the service's answer in the record; every
        // zone is asked for what the caller asked for.
        const SVolumeInfoLib asked = volume;
        std::string failures;  // each zone's, with its reason
        std::string reason;
        int64_t code = 0;
        for (std::size_t i = 0; i < zones.size(); ++i) {
            volume = asked;
            const std::string& where = zones[i].zoneName;
            // Each zone's attempt is a step of its own: its reason is what it
            // wrote or logged, never an earlier zone's.
            if (s._Step(
                    [&] {
                        return s.cinderWrapper->CreateVolume(tenant, region, where, volumeName, sizeGb, volumeType,
                                                             volume);
                    },
                    reason, &code))
                return true;
            if (reason.empty()) reason = "no reason given";
            failures += (failures.empty() ? "" : "; ") + ("zone [" + where + "]: ") + reason;
            // A volume that could not be made bootable, or that the client
            // failed to delete, stays; the record names it only until the next
            // zone's attempt, so it goes first. The last zone's stays with the
            // caller, named in the record and the message.
            if (volume.id.empty() || i + 1 == zones.size()) continue;
            bool deleted = false;
            s._KeepingError([&] { deleted = s.cinderWrapper->DeleteVolume(tenant, region, volume.id); });
            if (!deleted)
                return s._Fail(TQ_ORIGIN,
                               "Failed to create volume [%s] in zone [%s]: %s; volume [%s][%s] is left there, its "
                               "deletion failed, and no other zone is tried",
                               volumeName.c_str(), where.c_str(), reason.c_str(), volumeName.c_str(),
                               volume.id.c_str());
        }
        // A zone given fails with its own reason, as the service gave it.
        if (!zone.empty() && volume.id.empty()) return false;
        std::string message = zone.empty()
                                  ? "Failed to create volume [" + volumeName + "] in any zone: " + failures
                                  : "Failed to create volume [" + volumeName + "] in zone [" + zone + "]: " + reason;
        if (!volume.id.empty()) message += "; volume [" + volumeName + "][" + volume.id + "] is left there";
        s.Error(TQ_ORIGIN, "%s", message.c_str());
        s._ReportFailure(message);
        s.errorState.code = code;
        return false;
    });
}

bool TQOpenStackSDKWrapper::CreateVolumeFromSnapshot(const std::string& tenant, const std::string& region,
                                                     const std::string& zone, uint64_t sizeGb,
                                                     const std::string& snapshotId, const std::string& volumeName,
                                                     SVolumeInfoLib& volume) {
    return impl_->Run(TQ_ORIGIN, [&] {
        return impl_->cinderWrapper->CreateVolumeFromSnapshot(tenant, region, zone, sizeGb, snapshotId, volumeName,
                                                              volume);
    });
}

bool TQOpenStackSDKWrapper::CreateVolumeFromImage(const std::string& tenant, const std::string& region,
                                                  const std::string& zone, uint64_t sizeGb, const std::string& imageId,
                                                  const std::string& volumeName, SVolumeInfoLib& volume) {
    return impl_->Run(TQ_ORIGIN, [&] {
        return impl_->cinderWrapper->CreateVolumeFromImage(tenant, region, zone, sizeGb, imageId, volumeName, volume);
    });
}

bool TQOpenStackSDKWrapper::DeleteVolume(const std::string& tenant, const std::string& region,
                                         const std::string& volumeId) {
    return impl_->Run(TQ_ORIGIN, [&] { return impl_->cinderWrapper->DeleteVolume(tenant, region, volumeId); });
}

bool TQOpenStackSDKWrapper::CreateSnapshot(const std::string& tenant, const std::string& region,
                                           const std::string& volumeId, const std::string& snapshotName,
                                           SSnapshotInfoLib& snapshot) {
    return impl_->Run(TQ_ORIGIN, [&] {
        return impl_->cinderWrapper->CreateSnapshot(tenant, region, volumeId, snapshotName, snapshot);
    });
}

bool TQOpenStackSDKWrapper::DeleteSnapshot(const std::string& tenant, const std::string& region,
                                           const std::string& snapshotId) {
    return impl_->Run(TQ_ORIGIN, [&] { return impl_->cinderWrapper->DeleteSnapshot(tenant, region, snapshotId); });
}

bool TQOpenStackSDKWrapper::UpdateVolume(const std::string& sourceProject, const std::string& destinationProject,
                                         const std::string& region, const std::string& config, SVolumeInfoLib& volume) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& s = *impl_;
        auto transfer = [&](const std::string& from, const std::string& to) {
            if (!s.cinderWrapper->TransferVolume(from, to, region, volume)) {
                s.Error(TQ_ORIGIN, "Failed to transfer volume [%s] from project [%s] to [%s]", volume.name.c_str(),
                        from.c_str(), to.c_str());
                return false;
            }
            s.Debug(TQ_ORIGIN, "Volume [%s] has transfered from project [%s] to [%s]", volume.name.c_str(),
                    from.c_str(), to.c_str());
            return true;
        };
        // With an assumed role the volume is finished in the workload
        // domain's project, where the role has the rights to do so.
        const std::string domainName = s.keystoneWrapper->GetXDomainName();
        std::string working = destinationProject;
        if (!domainName.empty()) {
            // A transfer reads the volume back as the service has it, which
            // would drop the flag and the image metadata asked for here.
            const SVolumeInfoLib requested = volume;
            if (!transfer(sourceProject, domainName)) return false;
            working = domainName;
            KeepRequestedUpdate(requested, volume);
        }
        // Past the first transfer a failure would leave the volume in the
        // workload project, out of the caller's reach: it goes to the first
        // of `places` that takes it, and the message says where it is. The
        // failure `what` has been logged.
        auto strand = [&](const std::string& what, std::vector<std::string> places) {
            std::string reason = s._ReasonOfThisCall("");
            if (reason == what) reason.clear();
            std::string ended;
            s._KeepingError([&] {
                for (const std::string& place : places) {
                    if (place.empty() || place == working || !transfer(working, place)) continue;
                    ended = place;
                    break;
                }
            });
            const std::string where =
                ended.empty() ? "remains in project [" + working + "]"
                              : (ended == sourceProject ? "was moved back to project [" : "was moved on to project [") +
                                    ended + "]";
            const std::string message = what + (reason.empty() ? "" : ": " + reason) + ". Volume [" + volume.name +
                                        "][" + volume.id + "] " + where;
            s.Error(TQ_ORIGIN, "%s", message.c_str());
            s._ReportFailure(message);
            return false;
        };
        if (!s.cinderWrapper->UpdateVolume(working, region, config, volume)) {
            const std::string what = "Failed to update volume [" + volume.name + "]";
            if (working == destinationProject) {
                s.Error(TQ_ORIGIN, "%s", what.c_str());
                return false;
            }
            return strand(what, {sourceProject, destinationProject});
        }
        if (!working.empty() && working != destinationProject && !transfer(working, destinationProject))
            return strand("Failed to transfer volume [" + volume.name + "] from project [" + working + "] to [" +
                              destinationProject + "]",
                          {sourceProject});
        s.Debug(TQ_ORIGIN, "Volume [%s][%s] successfully updated", volume.name.c_str(), volume.id.c_str());
        return true;
    });
}

bool TQOpenStackSDKWrapper::TransferVolume(const std::string& sourceProject, const std::string& destinationProject,
                                           const std::string& region, SVolumeInfoLib& volume) {
    return impl_->Run(TQ_ORIGIN, [&] {
        if (impl_->keystoneWrapper->GetXDomainName().empty() || sourceProject == destinationProject) return true;
        return impl_->cinderWrapper->TransferVolume(sourceProject, destinationProject, region, volume);
    });
}
