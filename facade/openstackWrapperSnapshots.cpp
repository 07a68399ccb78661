// Instance snapshots: a backup leaves one new volume per disk, each made from
// a snapshot, and a failure removes what that backup had made so far, never
// the caller's volumes, snapshots or images nor those of another backup.
// Removal by name later takes only names that a backup of that reference
// name gives its objects.
#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>

#include "facade/openstackWrapperImpl.h"
#include "platform/zrSleep.h"

using namespace OpenStackSDKWrapper;
using boost::algorithm::iequals;

namespace {

constexpr int kImageLookups = 6;
constexpr unsigned int kImageLookupPauseMs = 10000;
constexpr int kSnapshotSettleReads = 16;
constexpr unsigned int kSnapshotSettlePauseMs = 2000;
constexpr std::size_t kMaxVolumeNameLength = 255;

bool IsImageEntry(const SVolumeInfoLib& entry) { return !entry.imageRef.empty(); }

// Every volume entry is to name a snapshot of the current call; one the call
// does not reach keeps none, rather than one the caller brought along, which
// a clean-up after a failure would then delete.
void ForgetBackupSnapshots(std::vector<SVolumeInfoLib>& volumes) {
    for (SVolumeInfoLib& entry : volumes)
        if (!IsImageEntry(entry)) entry.backupSnapshotId.clear();
}

// Deletes a snapshot the current call made; a failure only leaves a log line.
void DeleteBackupSnapshot(TQOpenStackSDKWrapper::Impl& s, const std::string& tenant, const std::string& region,
                          const std::string& snapshotId) {
    std::string reason;
    if (!s._Step([&] { return s.cinderWrapper->DeleteSnapshot(tenant, region, snapshotId); }, reason))
        s.Error(TQ_ORIGIN, "Failed to delete volume snapshot [%s], Error: [%s]", snapshotId.c_str(), reason.c_str());
}

// Deletes an image the current call made; a failure only leaves a log line.
void DeleteBackupImage(TQOpenStackSDKWrapper::Impl& s, const std::string& tenant, const std::string& region,
                       const SImageInfoLib& image) {
    std::string reason;
    if (!s._Step([&] { return s.glanceWrapper->DeleteImage(tenant, region, image.id); }, reason))
        s.Error(TQ_ORIGIN, "Failed to delete image [%s][%s], Error: [%s]", image.name.c_str(), image.id.c_str(),
                reason.c_str());
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The compute service names the volume snapshots of an instance snapshot
// "snapshot for <image name>": the image name ends the snapshot's name and
// stands there as a word of its own. A name that merely contains it (the
// image name of another backup whose reference ends the same way) is not ours.
bool IsNamedAfterImage(const std::string& snapshotName, const std::string& imageName) {
    if (imageName.empty() || !EndsWith(snapshotName, imageName)) return false;
    const std::size_t at = snapshotName.size() - imageName.size();
    return at == 0 || snapshotName[at - 1] == ' ';
}

// An object id as the services make them: a UUID in its canonical text.
bool IsUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Whether `name` is exactly prefix + a UUID + suffix.
bool IsNamedWithUuid(const std::string& name, const std::string& prefix, const std::string& suffix) {
    if (name.size() != prefix.size() + 36 + suffix.size()) return false;
    return StartsWith(name, prefix) && EndsWith(name, suffix) && IsUuid(name.substr(prefix.size(), 36));
}

// The names that a backup of this reference name gives its objects. A
// reference may be the start of another's ("bk" of "bk-2" or "bk_2"), and a
// volume's name holds the volume's own free text, so only names made of the
// reference and an id are taken: "<reference>-<volume id>_SNAP", the
// compute service's "snapshot for <reference>_<instance id>" and the image
// "<reference>_<instance id>". A volume "<reference>-<volume name>_VOL" is
// the reference's only when it was made from one of those snapshots.
bool IsBackupSnapshotName(const std::string& name, const std::string& reference) {
    return IsNamedWithUuid(name, reference + "-", "_SNAP") ||
           IsNamedWithUuid(name, "snapshot for " + reference + "_", "");
}

// A disk without a name gives its backup volume the name "<reference>-_VOL".
bool IsBackupVolumeName(const std::string& name, const std::string& reference) {
    return name.size() >= reference.size() + 5 && StartsWith(name, reference + "-") && EndsWith(name, "_VOL");
}

bool IsBackupImageName(const std::string& name, const std::string& reference) {
    return IsNamedWithUuid(name, reference + "_", "");
}

// Whether `name` is the image name that a backup of some reference gives
// its compute snapshot, "<reference>_<instance id>".
bool IsSomeBackupImageName(const std::string& name) {
    return name.size() > 37 && IsBackupImageName(name, name.substr(0, name.size() - 37));
}

std::string NewVolumeName(const std::string& reference, const SVolumeInfoLib& entry) {
    std::string name = reference + "-" + entry.name + "_VOL";
    if (name.size() > kMaxVolumeNameLength) name = reference + "-" + entry.id + "_VOL";
    return name;
}

}  // namespace

bool TQOpenStackSDKWrapper::CreateInstanceSnapshot(const std::string& tenant, const std::string& region,
                                                   const std::string&, const std::string& instanceGuid,
                                                   const std::string& referenceName, bool useComputeSnapshot,
                                                   bool useChangedBlockTracking, std::vector<SVolumeInfoLib>& volumes) {
    return impl_->Run(TQ_ORIGIN, [&] {
        SInstanceInfoLib instance;
        if (!GetInstanceInfo("", "", "", instanceGuid, instance, 0)) return false;
        // The search by GUID found the instance's project and region; a
        // caller that named none works there.
        const std::string& project = tenant.empty() ? instance.queryTenant : tenant;
        const std::string& where = region.empty() ? instance.region : region;

        bool computePath = useComputeSnapshot;
        bool tracking = useChangedBlockTracking;
        if ((iequals(instance.vmState, "suspended") || iequals(instance.vmState, "paused")) &&
            instance.imageHref.empty()) {
            impl_->Debug(TQ_ORIGIN,
                         "Disabling nova snapshot for instance [%s][%s] as state of VM is in suspended/paused",
                         instance.name.c_str(), instance.id.c_str());
            computePath = false;
        }
        if (!iequals(instance.vmState, "active")) {
            impl_->Debug(TQ_ORIGIN,
                         "Disabling CBT for instance [%s][%s] as state of VM is not active, current state is [%s]",
                         instance.name.c_str(), instance.id.c_str(), instance.vmState.c_str());
            tracking = false;
        }
        // After a failure the caller's list is as it came: the ids of what
        // the clean-up deleted must not be in it, so that the same list can
        // be tried again.
        const std::vector<SVolumeInfoLib> given = volumes;
        if (tracking) impl_->_AddDirtyBitmaps(project, where, referenceName, instance, volumes);
        if (impl_->_CreateInstanceSnapshot(project, where, referenceName, computePath, instance, volumes)) return true;
        if (tracking) impl_->_CleanupDirtyBitmaps(project, where, referenceName, instance, volumes);
        volumes = given;
        return false;
    });
}

bool TQOpenStackSDKWrapper::DeleteSnapshotsByName(const std::string& tenant, const std::string& region,
                                                  const std::string& name) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& s = *impl_;
        s.Debug(TQ_ORIGIN, "Deleting snapshots and volumes with name prefix [%s]", name.c_str());
        // A blank text names no backup, and every name holds it.
        if (FXString::Trimmed(name).empty())
            return s._Fail(TQ_ORIGIN, "Name prefix can't be empty to delete snapshots and volumes for [%s][%s]",
                           tenant.c_str(), region.c_str());

        // Each step still runs after a failure, which stays the call's
        // reason (the last read of a deleted object answers 404, and that is
        // no failure): whatever the call leaves of the backup, it says so,
        // with the cause that the failed step gave.
        bool complete = true;
        TQOpenStackErrorState failure;
        // `what` says what the failure leaves, `alone` the same when the
        // step gave no reason of its own.
        auto step = [&](const std::function<bool()>& run, const std::function<std::string()>& what,
                        const std::string& alone = "") {
            std::string reason;
            int64_t code = 0;
            if (s._Step(run, reason, &code)) return true;
            const std::string message = reason.empty() ? (alone.empty() ? what() : alone) : what() + ": " + reason;
            s.Error(TQ_ORIGIN, "%s", message.c_str());
            if (complete) {
                failure.message = MessageOfLogLine(message, "");
                failure.code = code;
            }
            complete = false;
            return false;
        };
        auto report = [&] {
            s.errorState.code = failure.code;
            s._SetErrorMessage(failure.message);
            return false;
        };

        // Every request names the project, and the images are told apart by
        // its id. A backup without a project found it through its instance;
        // a name alone names none.
        std::string projectId;
        if (!step([&] { return s.keystoneWrapper->ResolveTenantId(tenant, projectId); },
                  [&] { return "Nothing of backup [" + name + "] is removed"; },
                  "Project [" + tenant + "] not found; nothing of backup [" + name + "] is removed"))
            return report();

        // The snapshots first: they decide which volumes are this reference's.
        std::vector<SSnapshotInfoLib> snapshots;
        std::set<std::string> ours;
        std::vector<SSnapshotInfoLib> found;
        step([&] { return s.cinderWrapper->GetSnapshotList(tenant, region, "", name, found); },
             [&] {
                 return "Failed to list the snapshots of backup [" + name + "]; its volumes and snapshots are kept";
             });
        for (SSnapshotInfoLib& snapshot : found) {
            if (!IsBackupSnapshotName(snapshot.name, name)) continue;
            ours.insert(snapshot.id);
            snapshots.push_back(std::move(snapshot));
        }

        // A snapshot goes only once no volume of this backup made from it is
        // left: it is what ties such a volume to this reference, so one
        // whose volume stays, or every one while the volumes cannot be
        // listed, is kept for a later removal. Every volume is listed: one
        // that the host made from a backup snapshot (a restored disk) stays,
        // and may keep its snapshot from being deleted.
        std::vector<SVolumeInfoLib> listed;
        if (!step([&] { return s.cinderWrapper->GetVolumeInfoList(tenant, region, "", "", listed, 0); },
                  [&] { return "Failed to list the volumes of backup [" + name + "]; its snapshots are kept"; }))
            ours.clear();
        std::vector<SVolumeInfoLib> volumes;
        std::vector<SVolumeInfoLib> others;  // made from a snapshot of this backup, and not the backup's
        for (SVolumeInfoLib& volume : listed) {
            if (!ours.count(volume.snapshotId)) continue;
            (IsBackupVolumeName(volume.name, name) ? volumes : others).push_back(std::move(volume));
        }
        if (!volumes.empty())
            s.Debug(TQ_ORIGIN, "Found %d volumes with name prefix [%s]", static_cast<int>(volumes.size()),
                    name.c_str());
        for (const SVolumeInfoLib& volume : volumes) {
            if (step([&] { return s.cinderWrapper->DeleteVolume(tenant, region, volume.id); },
                     [&] {
                         return "Failed to delete volume [" + volume.name + "][" + volume.id + "] of backup [" + name +
                                "]; its snapshot [" + volume.snapshotId + "] is kept";
                     }))
                continue;
            ours.erase(volume.snapshotId);
        }

        if (!snapshots.empty())
            s.Debug(TQ_ORIGIN, "Found %d snapshots with name prefix [%s]", static_cast<int>(snapshots.size()),
                    name.c_str());
        for (const SSnapshotInfoLib& snapshot : snapshots) {
            if (!ours.count(snapshot.id)) continue;
            // A back-end that makes clones keeps a snapshot while a volume
            // made from it is there: the message names that volume.
            auto holder = std::find_if(others.begin(), others.end(),
                                       [&](const SVolumeInfoLib& v) { return v.snapshotId == snapshot.id; });
            step([&] { return s.cinderWrapper->DeleteSnapshot(tenant, region, snapshot.id); },
                 [&] {
                     const std::string what =
                         "snapshot [" + snapshot.name + "][" + snapshot.id + "] of backup [" + name + "]";
                     if (holder == others.end()) return "Failed to delete " + what;
                     return "Failed to delete " + what + ", from which volume [" + holder->name + "][" + holder->id +
                            "] was made";
                 });
        }

        // The images of the compute path: "<name>_<instance id>", and at
        // most one image named as the reference itself, which no other
        // reference's backup may have made ("<other>_<instance id>"). The
        // service's name filter is exact, so the project's images are
        // listed, every one of them: the compute service's image of a
        // volume-backed instance has no formats. An administrator's list
        // holds every project's images: only those this project owns are
        // its backups.
        auto deleteImage = [&](const SImageInfoLib& image) {
            s.Debug(TQ_ORIGIN, "Deleting image [%s][%s] of backup [%s]", image.name.c_str(), image.id.c_str(),
                    name.c_str());
            step([&] { return s.glanceWrapper->DeleteImage(tenant, region, image.id); },
                 [&] {
                     return "Failed to delete image [" + image.name + "][" + image.id + "] of backup [" + name + "]";
                 });
        };
        std::vector<SImageInfoLib> images;
        const bool imagesListed =
            step([&] { return s.glanceWrapper->GetEveryImage(tenant, region, images); },
                 [&] { return "Failed to list the images of backup [" + name + "]; they are kept"; });
        const SImageInfoLib* named = nullptr;
        for (const SImageInfoLib& image : images) {
            if (image.owner != projectId) continue;
            if (IsBackupImageName(image.name, name))
                deleteImage(image);
            else if (image.name == name && !named)
                named = &image;
        }
        // Without the list, the lookup by name finds the project's own image
        // of that name; it answers with another project's (an
        // administrator's view) when the project has none, and that is no
        // backup here.
        SImageInfoLib image;
        if (!imagesListed && s.glanceWrapper->GetImageInfo(tenant, region, name, "", image, projectId) &&
            image.owner == projectId)
            named = &image;
        if (named && !IsSomeBackupImageName(name)) deleteImage(*named);
        return complete || report();
    });
}

bool TQOpenStackSDKWrapper::Impl::_CreateInstanceSnapshot(const std::string& tenant, const std::string& region,
                                                          const std::string& referenceName, bool useComputeSnapshot,
                                                          SInstanceInfoLib& instance,
                                                          std::vector<SVolumeInfoLib>& volumes) {
    SImageInfoLib image;
    // The image of an image-backed instance stays as the backup's image
    // entry; a failure after it was made removes it again. A volume-backed
    // instance's image is gone by then (its mappings were all it was for).
    auto deleteImage = [&] { _KeepingError([&] { DeleteBackupImage(*this, tenant, region, image); }); };

    if (useComputeSnapshot) {
        if (!_CreateNovaSnapshot(tenant, region, instance.id, referenceName, image)) return false;
        image.provisionedSize = instance.flavor.disk > 0 ? static_cast<uint64_t>(instance.flavor.disk) : 0;
        Debug(TQ_ORIGIN, "Set provisionedSize [%llu] for Image [%s] snap of instance [%s][%s]",
              static_cast<unsigned long long>(image.provisionedSize), image.id.c_str(), instance.name.c_str(),
              instance.id.c_str());
        if (!_ConvertImageToSnapshotList(tenant, region, image, volumes)) return false;
        if (!image.bdmV2 && !_CreateSnapshotListFromVolumeList(tenant, region, referenceName, volumes)) {
            deleteImage();
            return false;
        }
    } else {
        if (instance.imageHref.empty() && !instance.volumesAttached.empty()) {
            SVolumeInfoLib& first = instance.volumesAttached.front();
            if (!first.bootable) {
                Error(TQ_ORIGIN, "Not found any OS Disk for instance: [%s][%s]", instance.name.c_str(),
                      instance.id.c_str());
            } else if (!first.osDisk) {
                first.osDisk = true;
                Debug(TQ_ORIGIN, "Marked [%s][%s] as OS Disk of instance: [%s][%s]", first.name.c_str(),
                      first.id.c_str(), instance.name.c_str(), instance.id.c_str());
            }
        }
        if (!_CreateSnapshotListFromVolumeList(tenant, region, referenceName, volumes)) return false;
    }

    if (_CreateVolumeListFromSnapshotList(tenant, region, referenceName, volumes)) {
        Debug(TQ_ORIGIN, "Successfully created snapshot of instance [%s][%s], snapped list size: %ld",
              instance.name.c_str(), instance.id.c_str(), static_cast<long>(volumes.size()));
        return true;
    }
    if (useComputeSnapshot && !image.bdmV2) deleteImage();
    return false;
}

bool TQOpenStackSDKWrapper::Impl::_CreateNovaSnapshot(const std::string& tenant, const std::string& region,
                                                      const std::string& instanceId, const std::string& referenceName,
                                                      SImageInfoLib& image) {
    const std::string imageName = referenceName + "_" + instanceId;
    const bool requested = novaWrapper->CreateInstanceSnapshot(tenant, region, instanceId, imageName, image);
    // A refused request is the failure to report: the lookups below must not
    // replace it.
    const TQOpenStackErrorState refusal = errorState;

    // The compute service answers before the image exists; only its name is known.
    bool found = false;
    for (int lookup = 0; lookup < kImageLookups; ++lookup) {
        SImageInfoLib candidate;
        if (glanceWrapper->GetImageInfo(tenant, region, imageName, "", candidate) && !candidate.id.empty()) {
            image = candidate;
            found = true;
            break;
        }
        ZRSLEEP_InTeRnAl(kImageLookupPauseMs, kSleepSource, __LINE__);
        if (!requested) break;
    }

    if (!found) {
        Error(TQ_ORIGIN, "Failed to get image id from image name [%s] after snapshot of instance [%s]",
              imageName.c_str(), instanceId.c_str());
    } else if (!requested) {
        Error(TQ_ORIGIN, "Failed to poll snapshot image [%s][%s] of instance [%s] at nova, hence deleting",
              imageName.c_str(), image.id.c_str(), instanceId.c_str());
    } else if (glanceWrapper->PollingForImageAvailability(tenant, region, image)) {
        Debug(TQ_ORIGIN, "Nova Snapshot Image [%s][%s] of instance [%s] successfully created", imageName.c_str(),
              image.id.c_str(), instanceId.c_str());
        return true;
    } else {
        Error(TQ_ORIGIN, "Failed to poll snapshot image [%s][%s] of instance [%s] at glance, hence deleting",
              imageName.c_str(), image.id.c_str(), instanceId.c_str());
    }

    // After an accepted request the failure to report is a later one, which
    // stands in the error state now.
    if (!requested) errorState = refusal;
    _KeepingError([&] {
        if (found) DeleteBackupImage(*this, tenant, region, image);
        _CleanupSnapshotsByName(tenant, region, imageName);
    });
    return false;
}

bool TQOpenStackSDKWrapper::Impl::_ConvertImageToSnapshotList(const std::string& tenant, const std::string& region,
                                                              SImageInfoLib& image,
                                                              std::vector<SVolumeInfoLib>& volumes) {
    if (image.bdmV2) {
        const bool converted = _ConvertBDMListToSnapshotList(tenant, region, image.blockDeviceMappingList, volumes);
        _KeepingError([&] {
            if (!glanceWrapper->DeleteImage(tenant, region, image.id))
                Error(TQ_ORIGIN, "Failed to delete image [%s][%s] after error found while getting snapshots",
                      image.name.c_str(), image.id.c_str());
        });
        return converted;
    }
    SVolumeInfoLib entry;
    entry.id = image.id;
    entry.imageRef = image.id;
    entry.name = image.name;
    entry.size = image.size;
    entry.provisionedSize = image.provisionedSize;
    entry.queryTenant = image.queryTenant;
    entry.osDisk = true;
    volumes.push_back(entry);
    return true;
}

bool TQOpenStackSDKWrapper::Impl::_ConvertBDMListToSnapshotList(const std::string& tenant, const std::string& region,
                                                                std::vector<SBlockDeviceMappingInfoLib>& mappings,
                                                                std::vector<SVolumeInfoLib>& volumes) {
    ForgetBackupSnapshots(volumes);
    bool failed = false;
    for (const SBlockDeviceMappingInfoLib& mapping : mappings) {
        if (mapping.snapshotId.empty() && iequals(mapping.sourceType, "blank")) continue;
        SSnapshotInfoLib snapshot;
        if (!cinderWrapper->WaitForSnapshotAvailable(tenant, region, mapping.snapshotId, snapshot)) {
            failed = true;
            break;
        }
        if (!iequals(snapshot.status, "available")) {
            _Fail(TQ_ORIGIN, "Status of Snapshot [%s]: [%s]", mapping.snapshotId.c_str(), snapshot.status.c_str());
            failed = true;
            break;
        }
        bool matched = false;
        for (SVolumeInfoLib& entry : volumes) {
            if (snapshot.volumeId.empty() || entry.id != snapshot.volumeId) continue;
            matched = true;
            entry.backupSnapshotId = mapping.snapshotId;
            entry.osDisk = mapping.bootIndex == 0;
            if (entry.osDisk)
                Debug(TQ_ORIGIN, "Got boot index 0 for volume [%s][%s], hence marked as OS Disk", entry.name.c_str(),
                      entry.id.c_str());
            entry.deleteOnTermination = mapping.deleteOnTermination;
        }
        if (!matched && cinderWrapper->DeleteSnapshot(tenant, region, mapping.snapshotId))
            Debug(TQ_ORIGIN, "Deleted volume snapshot [%s] as its volume has been filtered",
                  mapping.snapshotId.c_str());
    }
    if (!failed) return true;

    _KeepingError([&] {
        for (const SBlockDeviceMappingInfoLib& mapping : mappings)
            if (!mapping.snapshotId.empty()) DeleteBackupSnapshot(*this, tenant, region, mapping.snapshotId);
    });
    return false;
}

bool TQOpenStackSDKWrapper::Impl::_CreateSnapshotListFromVolumeList(const std::string& tenant,
                                                                    const std::string& region,
                                                                    const std::string& referenceName,
                                                                    std::vector<SVolumeInfoLib>& volumes) {
    ForgetBackupSnapshots(volumes);
    for (SVolumeInfoLib& entry : volumes) {
        if (IsImageEntry(entry)) continue;
        SSnapshotInfoLib snapshot;
        std::string reason;
        if (_Step(
                [&] {
                    return cinderWrapper->CreateSnapshot(tenant, region, entry.id,
                                                         referenceName + "-" + entry.id + "_SNAP", snapshot);
                },
                reason)) {
            Debug(TQ_ORIGIN, "Snapshot [%s] of volume [%s] created successfully", snapshot.id.c_str(),
                  entry.id.c_str());
            entry.backupSnapshotId = snapshot.id;
            continue;
        }
        Error(TQ_ORIGIN, "Failed to create snapshot of volume [%s], Error: [%s]", entry.id.c_str(), reason.c_str());
        _KeepingError([&] { _CleanupSnapshots(tenant, region, volumes); });
        return false;
    }
    return true;
}

bool TQOpenStackSDKWrapper::Impl::_CreateVolumeListFromSnapshotList(const std::string& tenant,
                                                                    const std::string& region,
                                                                    const std::string& referenceName,
                                                                    std::vector<SVolumeInfoLib>& volumes) {
    // Positions of the entries whose volumes this call made: the only
    // volumes its clean-up may delete; and those volumes' names.
    std::vector<std::size_t> made;
    std::vector<std::string> madeNames;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        SVolumeInfoLib& entry = volumes[i];
        if (IsImageEntry(entry)) continue;
        const std::string name = NewVolumeName(referenceName, entry);
        // Without a snapshot the service would make a blank volume: a backup
        // without the disk's data.
        SVolumeInfoLib volume;
        std::string reason;
        if (entry.backupSnapshotId.empty()) {
            _Fail(TQ_ORIGIN, "No snapshot of volume [%s][%s] to create volume [%s] from", entry.name.c_str(),
                  entry.id.c_str(), name.c_str());
        } else if (_Step(
                       [&] {
                           return cinderWrapper->CreateVolumeFromSnapshot(tenant, region, entry.availabilityZone,
                                                                          entry.size, entry.backupSnapshotId, name,
                                                                          volume);
                       },
                       reason)) {
            Debug(TQ_ORIGIN, "Volume [%s] created successfully from snapshot [%s]", volume.id.c_str(),
                  entry.backupSnapshotId.c_str());
            entry.sourceVolid = entry.id;
            entry.id = volume.id;
            made.push_back(i);
            madeNames.push_back(name);
            continue;
        } else {
            Error(TQ_ORIGIN, "Failed to create volume from snapshot [%s][%s], Error: [%s]", entry.name.c_str(),
                  entry.backupSnapshotId.c_str(), reason.c_str());
        }

        // What the clean-up cannot remove, for the message.
        std::string left;
        _KeepingError([&] {
            // The volumes before their snapshots: a backup volume is known
            // as such by the snapshot it was made from, so a volume that
            // stays keeps its snapshot, and a later removal by name finds
            // and takes both.
            std::set<std::string> held;
            auto deleteVolume = [&](const std::string& id, const std::string& volumeName,
                                    const std::string& snapshotId) {
                if (cinderWrapper->DeleteVolume(tenant, region, id)) return;
                Error(TQ_ORIGIN, "Failed to delete volume [%s][%s]", volumeName.c_str(), id.c_str());
                Error(TQ_ORIGIN, "Snapshot [%s] is kept with volume [%s][%s] made from it", snapshotId.c_str(),
                      volumeName.c_str(), id.c_str());
                left += "; volume [" + volumeName + "][" + id + "] is left with its snapshot [" + snapshotId + "]";
                held.insert(snapshotId);
            };
            for (std::size_t k = 0; k < made.size(); ++k)
                deleteVolume(volumes[made[k]].id, madeNames[k], volumes[made[k]].backupSnapshotId);
            // A creation the service accepted and that failed later: the
            // client deleted its volume, unless that failed too. A volume
            // that is gone reads 404, which counts as done.
            if (!volume.id.empty()) {
                deleteVolume(volume.id, name, entry.backupSnapshotId);
            } else if (!entry.backupSnapshotId.empty() && cinderWrapper->LostVolumeUnknown()) {
                // Whether the creation made a volume is unknown: its
                // snapshot stays, by which a removal by name finds both.
                Error(TQ_ORIGIN, "Snapshot [%s] is kept: volume [%s] may have been made from it",
                      entry.backupSnapshotId.c_str(), name.c_str());
                left += "; snapshot [" + entry.backupSnapshotId + "] is left, as volume [" + name +
                        "] may have been made from it";
                held.insert(entry.backupSnapshotId);
            }
            _CleanupSnapshots(tenant, region, volumes, held);
        });
        // Whatever stays is this backup's, and a removal by its reference
        // name takes it.
        if (!left.empty()) _SetErrorMessage(errorState.message.str() + left);
        return false;
    }
    return true;
}

bool TQOpenStackSDKWrapper::Impl::_CleanupSnapshots(const std::string& tenant, const std::string& region,
                                                    std::vector<SVolumeInfoLib>& volumes,
                                                    const std::set<std::string>& held) {
    for (const SVolumeInfoLib& entry : volumes)
        if (!IsImageEntry(entry) && !entry.backupSnapshotId.empty() && !held.count(entry.backupSnapshotId))
            DeleteBackupSnapshot(*this, tenant, region, entry.backupSnapshotId);
    return true;
}

bool TQOpenStackSDKWrapper::Impl::_CleanupSnapshotsByName(const std::string& tenant, const std::string& region,
                                                          const std::string& name) {
    std::vector<SSnapshotInfoLib> snapshots;
    cinderWrapper->GetSnapshotList(tenant, region, snapshots);
    for (SSnapshotInfoLib& snapshot : snapshots) {
        if (!IsNamedAfterImage(snapshot.name, name)) continue;
        // The service deletes a snapshot only once it has settled.
        for (int read = 0; read < kSnapshotSettleReads; ++read) {
            if (iequals(snapshot.status, "available") || iequals(snapshot.status, "error")) break;
            ZRSLEEP_InTeRnAl(kSnapshotSettlePauseMs, kSleepSource, __LINE__);
            SSnapshotInfoLib current;
            if (!cinderWrapper->GetSnapshotInfo(tenant, region, snapshot.id, current)) break;
            snapshot = current;
        }
        Error(TQ_ORIGIN, "Trying to delete cinder snapshot [%s][%s] after searching by name. Current status: [%s]",
              snapshot.name.c_str(), snapshot.id.c_str(), snapshot.status.c_str());
        cinderWrapper->DeleteSnapshot(tenant, region, snapshot.id);
    }
    return true;
}
