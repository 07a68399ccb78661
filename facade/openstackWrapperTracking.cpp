// Changed-block tracking: the cloud's view of an instance (its volumes) tied
// to the agent's view (qemu block devices with their dirty bitmaps, libvirt
// disks). A bitmap's name is the reference point of a backup.
#include <string>
#include <utility>
#include <vector>

#include "facade/openstackWrapperImpl.h"
#include "platform/tqJson.h"

using namespace OpenStackSDKWrapper;

namespace {

// Where a Ceph disk's data lives. A match compares all three exactly: an
// image whose name holds another's ("volume-1" in "volume-12") is another
// disk, whose extents must never pass for this one's.
struct RbdImage {
    std::string pool;
    std::string space;  // the namespace; mostly none
    std::string image;
    bool operator==(const RbdImage& other) const {
        return pool == other.pool && space == other.space && image == other.image;
    }
};

// "pool/image" or "pool/namespace/image", split at its '/'.
bool FromParts(const std::vector<std::string>& parts, RbdImage& out) {
    for (const std::string& part : parts)
        if (part.empty()) return false;
    if (parts.size() == 2) {
        out = RbdImage{parts[0], "", parts[1]};
        return true;
    }
    if (parts.size() == 3) {
        out = RbdImage{parts[0], parts[1], parts[2]};
        return true;
    }
    return false;
}

// libvirt's source name of an rbd disk: "pool/image" or "pool/namespace/image".
bool ReadLibvirtRbdName(const std::string& name, RbdImage& out) {
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return FromParts(parts, out);
}

// qemu's file name of an rbd disk, in either of its forms:
// "rbd:pool[/namespace]/image[@snapshot][:option=value...]", where a '\\'
// makes the next character plain, or "json:{...}" with "pool", "namespace"
// and "image" members, at the top or in the "file" object.
bool ReadQemuRbdFilename(const std::string& filename, RbdImage& out) {
    static const std::string kRbd = "rbd:", kJson = "json:";
    if (filename.compare(0, kRbd.size(), kRbd) == 0) {
        std::vector<std::string> parts(1);
        for (std::size_t i = kRbd.size(); i < filename.size(); ++i) {
            const char c = filename[i];
            if (c == '\\' && i + 1 < filename.size()) {
                parts.back() += filename[++i];
                continue;
            }
            if (c == ':' || c == '@') break;  // options or the snapshot follow
            if (c == '/')
                parts.emplace_back();
            else
                parts.back() += c;
        }
        return FromParts(parts, out);
    }
    if (filename.compare(0, kJson.size(), kJson) == 0) {
        wmObject root;
        if (!TqJson::Unserialize(filename.substr(kJson.size()), root)) return false;
        const wmObject* file = TqJson::FindObject(root, "file");
        const wmObject& rbd = file ? *file : root;
        out = RbdImage{TqJson::GetStringValue(rbd, "pool"), TqJson::GetStringValue(rbd, "namespace"),
                       TqJson::GetStringValue(rbd, "image")};
        return !out.pool.empty() && !out.image.empty();
    }
    return false;
}

// Agent calls on a volume name its qemu device; a volume without one is
// refused before anything is sent. Only an operation that ends with the
// refusal makes it its reason.
bool HasQemuDevice(TQOpenStackSDKWrapper::Impl& impl, const char* origin, const SVolumeInfoLib& volume,
                   bool ends = true) {
    if (!volume.qemuBlockDevice.device.empty()) return true;
    if (ends)
        impl._Fail(origin, "Qemu device is empty for volume [%s]", volume.name.c_str());
    else
        impl.Error(origin, "Qemu device is empty for volume [%s]", volume.name.c_str());
    return false;
}

// The agent addresses a guest by its hypervisor host and domain name; an
// instance record without the domain name is read again by its id.
bool Refreshed(TQNovaWrapper& nova, const std::string& tenant, const std::string& region,
               const SInstanceInfoLib& instance, SInstanceInfoLib& copy) {
    if (!instance.instanceName.empty()) {
        copy = instance;
        return true;
    }
    SInstanceInfoLib fresh;
    if (!nova.GetInstanceInfo(tenant, region, "", instance.id, fresh)) return false;
    copy = std::move(fresh);
    return true;
}

const SQemuBlockDeviceInfoLib* FindDevice(const SBlockDevicesInfoLib& devices, const std::string& name) {
    for (const SQemuBlockDeviceInfoLib& device : devices.devices)
        if (device.device == name) return &device;
    return nullptr;
}

const SBitmapInfoLib* FindBitmap(const SQemuBlockDeviceInfoLib& device, const std::string& name) {
    for (const SBitmapInfoLib& bitmap : device.dirtyBitmaps)
        if (bitmap.name == name) return &bitmap;
    return nullptr;
}

}  // namespace

bool TQOpenStackSDKWrapper::Impl::_FillQemuBlockDeviceInfo(const std::string& tenant, const std::string& region,
                                                           SInstanceInfoLib& instance,
                                                           std::vector<SVolumeInfoLib>& volumes) {
    if (!computeWrapper->GetTQComputeNodes(tenant, region)) return false;
    if (instance.status == "SHUTOFF") {
        DebugLvl(TQ_ORIGIN, 2, "Cannot query block names for Instance [%s][%s] - Status [%s]", instance.name.c_str(),
                 instance.instanceName.c_str(), instance.status.c_str());
        return false;
    }
    SBlockDevicesInfoLib devices;
    if (!computeWrapper->GetBlockDeviceInfoList(tenant, region, instance, devices)) {
        Error(TQ_ORIGIN, "Failed to get qemu devices of instance [%s][%s]", instance.name.c_str(),
              instance.instanceName.c_str());
        return false;
    }
    std::vector<SLibvirtBlockDeviceInfoLib> disks;
    if (!computeWrapper->GetLibvirtBlockDeviceInfoList(tenant, region, instance, disks)) {
        Error(TQ_ORIGIN, "Failed to get libvirt block devices of instance [%s][%s]", instance.name.c_str(),
              instance.instanceName.c_str());
        return false;
    }

    for (SQemuBlockDeviceInfoLib& qemu : devices.devices) {
        const std::string& filename = qemu.image.filename;
        for (const SLibvirtBlockDeviceInfoLib& disk : disks) {
            if (filename == disk.device) {
                qemu.libvirtDevice = disk;
                break;
            }
            if (disk.protocol != "rbd") {
                Error(TQ_ORIGIN, "Failed to map backend image file name [%s] to qemu device", disk.device.c_str());
                continue;
            }
            // A Ceph disk is named "pool/image" by libvirt and by a file name
            // of its own by qemu; they match when both name the same image.
            DebugLvl(TQ_ORIGIN, 2, "RBD filename: [%s], devicePath: [%s]", filename.c_str(), disk.device.c_str());
            RbdImage wanted, found;
            if (!ReadLibvirtRbdName(disk.device, wanted)) {
                Error(TQ_ORIGIN, "Failed to extract RBD backend image file name from [%s]", disk.device.c_str());
                continue;
            }
            if (ReadQemuRbdFilename(filename, found) && found == wanted) {
                qemu.libvirtDevice = disk;
                break;
            }
        }
    }

    // A volume that no device matches has no device now, whatever an earlier
    // read found: the name may since belong to another disk, and a bitmap of
    // the same name there would give that disk's extents for this one.
    std::vector<bool> matched(volumes.size(), false);
    for (const SQemuBlockDeviceInfoLib& qemu : devices.devices) {
        // A device that matched no disk has no serial, which must not pass
        // for the id of a volume.
        if (qemu.libvirtDevice.serial.empty()) continue;
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            SVolumeInfoLib& volume = volumes[i];
            if (volume.id != qemu.libvirtDevice.serial) continue;
            volume.qemuBlockDevice = qemu;
            matched[i] = true;
            Debug(TQ_ORIGIN, "Found qemu device [%s] for volume [%s]", qemu.device.c_str(), volume.id.c_str());
            break;
        }
    }
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (matched[i] || volumes[i].qemuBlockDevice.device.empty()) continue;
        Debug(TQ_ORIGIN, "No qemu device for volume [%s] any more; [%s] forgotten", volumes[i].id.c_str(),
              volumes[i].qemuBlockDevice.device.c_str());
        volumes[i].qemuBlockDevice = SQemuBlockDeviceInfoLib();
    }
    return true;
}

bool TQOpenStackSDKWrapper::Impl::_IsBitmapValid(const std::string&, const std::string&, const std::string& bitmapName,
                                                 const SVolumeInfoLib& volume, const SBlockDevicesInfoLib& devices) {
    if (!HasQemuDevice(*this, TQ_ORIGIN, volume)) return false;
    const std::string& deviceName = volume.qemuBlockDevice.device;
    const SQemuBlockDeviceInfoLib* device = FindDevice(devices, deviceName);
    if (!device)
        return _Fail(TQ_ORIGIN, "Not found qemu device [%s] on volume [%s]", deviceName.c_str(), volume.id.c_str());
    const SBitmapInfoLib* bitmap = FindBitmap(*device, bitmapName);
    if (!bitmap) return _Fail(TQ_ORIGIN, "Bitmap [%s] not found on volume [%s]", bitmapName.c_str(), volume.id.c_str());
    if (bitmap->status != "active")
        return _Fail(TQ_ORIGIN, "Bitmap [%s] is not active [%s] on volume [%s][%s]", bitmapName.c_str(),
                     bitmap->status.c_str(), deviceName.c_str(), volume.id.c_str());
    Debug(TQ_ORIGIN, "Bitmap [%s] found is active [%s] on volume [%s][%s]", bitmapName.c_str(), bitmap->status.c_str(),
          deviceName.c_str(), volume.id.c_str());
    return true;
}

bool TQOpenStackSDKWrapper::Impl::_AddDirtyBitmaps(const std::string& tenant, const std::string& region,
                                                   const std::string& bitmapName, const SInstanceInfoLib& instance,
                                                   std::vector<SVolumeInfoLib>& volumes) {
    for (SVolumeInfoLib& volume : volumes) {
        if (!HasQemuDevice(*this, TQ_ORIGIN, volume, false)) continue;
        self->AddDirtyBitmap(tenant, region, bitmapName, instance, volume);
    }
    return true;
}

bool TQOpenStackSDKWrapper::Impl::_CleanupDirtyBitmaps(const std::string& tenant, const std::string& region,
                                                       const std::string& bitmapName, const SInstanceInfoLib& instance,
                                                       const std::vector<SVolumeInfoLib>& volumes) {
    _KeepingError([&] {
        for (const SVolumeInfoLib& volume : volumes)
            self->RemoveDirtyBitmap(tenant, region, bitmapName, instance, volume);
    });
    return true;
}

bool TQOpenStackSDKWrapper::Impl::_ReadTrackedInstance(const std::string& tenant, const std::string& region,
                                                       const std::string& instanceId,
                                                       std::vector<SVolumeInfoLib>* volumes, TrackedInstance& tracked) {
    SInstanceInfoLib& instance = tracked.instance;
    if (!novaWrapper->GetInstanceInfo(tenant, region, "", instanceId, instance)) return false;
    tracked.filled = _FillQemuBlockDeviceInfo(tenant, region, instance, volumes ? *volumes : instance.volumesAttached);
    return computeWrapper->GetBlockDeviceInfoList(tenant, region, instance, tracked.devices);
}

bool TQOpenStackSDKWrapper::IsCBTFeasibleForVM(const std::string& tenant, const std::string& region,
                                               const SInstanceInfoLib& instance) {
    return impl_->Run(TQ_ORIGIN, [&] {
        SInstanceInfoLib copy;
        if (!Refreshed(*impl_->novaWrapper, tenant, region, instance, copy)) return false;
        const uint64_t writes = impl_->errorState.writes;
        if (impl_->computeWrapper->IsCBTFeasible(tenant, region, copy)) return true;
        // A node discovery that failed here wrote why (no agent endpoint, the
        // agent's refusal), which the message must not lose.
        const std::string discovery = impl_->errorState.writes != writes ? ": " + impl_->errorState.message.str() : "";
        return impl_->_Fail(TQ_ORIGIN, "tqcompute-svc service is not running on compute node: [%s]%s",
                            copy.hypervisorHostname.c_str(), discovery.c_str());
    });
}

bool TQOpenStackSDKWrapper::GetBitmapListOfVolume(const std::string& tenant, const std::string& region,
                                                  const SInstanceInfoLib& instance, const SVolumeInfoLib& volume,
                                                  std::vector<std::string>& bitmaps) {
    return impl_->Run(TQ_ORIGIN, [&] {
        SInstanceInfoLib copy;
        if (!Refreshed(*impl_->novaWrapper, tenant, region, instance, copy)) return false;
        SBlockDevicesInfoLib devices;
        if (!impl_->computeWrapper->GetBlockDeviceInfoList(tenant, region, copy, devices)) return false;
        const SQemuBlockDeviceInfoLib* device = FindDevice(devices, volume.qemuBlockDevice.device);
        if (!device)
            return impl_->_Fail(TQ_ORIGIN, "Not found qemu device [%s] on volume [%s]",
                                volume.qemuBlockDevice.device.c_str(), volume.id.c_str());
        for (const SBitmapInfoLib& bitmap : device->dirtyBitmaps) bitmaps.push_back(bitmap.name);
        return true;
    });
}

bool TQOpenStackSDKWrapper::AddDirtyBitmap(const std::string& tenant, const std::string& region,
                                           const std::string& bitmapName, const SInstanceInfoLib& instance,
                                           SVolumeInfoLib& volume) {
    return impl_->Run(TQ_ORIGIN, [&] {
        if (!HasQemuDevice(*impl_, TQ_ORIGIN, volume)) return false;
        if (!impl_->computeWrapper->AddDirtyBitmap(tenant, region, bitmapName, instance, volume)) return false;
        volume.bitmapName = bitmapName;
        return true;
    });
}

bool TQOpenStackSDKWrapper::RemoveDirtyBitmap(const std::string& tenant, const std::string& region,
                                              const std::string& bitmapName, const SInstanceInfoLib& instance,
                                              const SVolumeInfoLib& volume) {
    return impl_->Run(TQ_ORIGIN, [&] {
        if (!HasQemuDevice(*impl_, TQ_ORIGIN, volume)) return false;
        SInstanceInfoLib copy;
        if (!Refreshed(*impl_->novaWrapper, tenant, region, instance, copy)) return false;
        return impl_->computeWrapper->RemoveDirtyBitmap(tenant, region, bitmapName, copy, volume);
    });
}

bool TQOpenStackSDKWrapper::QueryDiskChangedBlocks(const std::string& tenant, const std::string& region,
                                                   const std::string& first, const std::string& second,
                                                   const SInstanceInfoLib& instance, const SVolumeInfoLib& volume,
                                                   SExtentsMapInfoLib& extents) {
    return impl_->Run(TQ_ORIGIN, [&] {
        if (!HasQemuDevice(*impl_, TQ_ORIGIN, volume)) return false;
        SInstanceInfoLib copy;
        if (!Refreshed(*impl_->novaWrapper, tenant, region, instance, copy)) return false;
        // The caller gets the extents only when the agent produced all of
        // them; a partial list must never pass for the disk's changes.
        std::vector<SExtentMapInfoLib> changed;
        if (!impl_->computeWrapper->BuildDirtyExtents(tenant, region, first, second, copy, volume, changed)) {
            impl_->Error(TQ_ORIGIN, "Failed to get the changed blocks of volume [%s][%s] between [%s] and [%s]",
                         volume.id.c_str(), volume.qemuBlockDevice.device.c_str(), first.c_str(), second.c_str());
            return false;
        }
        extents.insert(extents.end(), changed.begin(), changed.end());
        return true;
    });
}

bool TQOpenStackSDKWrapper::DeleteVMReferencePoint(const std::string& tenant, const std::string& region,
                                                   const std::string&, const std::string& instanceId,
                                                   const std::string& bitmapName) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl::TrackedInstance tracked;
        if (!impl_->_ReadTrackedInstance(tenant, region, instanceId, nullptr, tracked)) return false;
        for (const SVolumeInfoLib& volume : tracked.instance.volumesAttached) {
            const std::string& deviceName = volume.qemuBlockDevice.device;
            const SQemuBlockDeviceInfoLib* device = FindDevice(tracked.devices, deviceName);
            if (deviceName.empty() || !device) continue;
            if (!FindBitmap(*device, bitmapName)) {
                impl_->Error(TQ_ORIGIN, "Biitmap [%s] not found on volume [%s][%s]", bitmapName.c_str(),
                             volume.id.c_str(), deviceName.c_str());
                continue;
            }
            if (!impl_->computeWrapper->RemoveDirtyBitmap(tenant, region, bitmapName, tracked.instance, volume))
                impl_->Error(TQ_ORIGIN, "Failed to remove bitmap [%s] on volume [%s][%s]", bitmapName.c_str(),
                             volume.id.c_str(), deviceName.c_str());
        }
        return true;
    });
}

bool TQOpenStackSDKWrapper::IsVMReferencePointValid(const std::string& tenant, const std::string& region,
                                                    const std::string& instanceId, const std::string& bitmapName,
                                                    std::vector<SVolumeInfoLib>& volumes) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl::TrackedInstance tracked;
        if (!impl_->_ReadTrackedInstance(tenant, region, instanceId, &volumes, tracked)) return false;
        // Volumes without a device are passed over; after a failed fill that
        // would be every volume (or ones whose device names are left over
        // from an earlier read), and nothing would have been checked.
        if (!tracked.filled) {
            impl_->Error(TQ_ORIGIN, "Cannot check reference point [%s] of instance [%s]: its disks could not be read",
                         bitmapName.c_str(), instanceId.c_str());
            return false;
        }
        for (const SVolumeInfoLib& volume : volumes) {
            if (volume.qemuBlockDevice.device.empty()) continue;
            if (!impl_->_IsBitmapValid(tenant, region, bitmapName, volume, tracked.devices)) return false;
        }
        return true;
    });
}

bool TQOpenStackSDKWrapper::IsChangeIdValidOnDisk(const std::string& tenant, const std::string& region,
                                                  const std::string& instanceId, const std::string& volumeId,
                                                  const std::string& changeId) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl::TrackedInstance tracked;
        if (!impl_->_ReadTrackedInstance(tenant, region, instanceId, nullptr, tracked)) return false;
        for (const SVolumeInfoLib& volume : tracked.instance.volumesAttached) {
            if (volume.id != volumeId) continue;
            return impl_->_IsBitmapValid(tenant, region, changeId, volume, tracked.devices);
        }
        return impl_->_Fail(TQ_ORIGIN, "No volume [%s] found in VM [%s]", volumeId.c_str(), instanceId.c_str());
    });
}
