// Reads of one instance or image with the owner check and the details of
// the detail mask, the instance's volumes and disk controller, and the
// search of an instance or image by GUID alone through the GUID cache.
#include <strings.h>

#include <algorithm>
#include <set>

#include "facade/openstackWrapperImpl.h"
#include "platform/tqPlatformSettings.h"

using namespace OpenStackSDKWrapper;

namespace {

bool SkipTenantCheck() {
    bool skip = false;
    TQPlatformSettings info;
    info.getBoolean("VirtualServer", "bSkipTenantCheck", &skip);
    return skip;
}

// Whether an object read under the project `tenantId` may be taken as that
// project's: it is its owner, or the configuration waives the check, in
// which case the object is stamped with that project.
bool AcceptOwner(std::string& owner, const std::string& tenantId, bool skipTenantCheck) {
    if (!tenantId.empty() && owner == tenantId) return true;
    if (!skipTenantCheck) return false;
    owner = tenantId;
    return true;
}

// The instance or image `guid` read in the scope of the project `tenant`
// (whose id is `tenantId`), taken only when the service returns that very
// object and AcceptOwner takes it as the project's. A cache hit is verified
// the way a scan accepts.
bool ReadOwnInstance(TQOpenStackSDKWrapper::Impl& d, const std::string& tenant, const std::string& tenantId,
                     const std::string& region, const std::string& guid, bool skipTenantCheck,
                     SInstanceInfoLib& found) {
    SInstanceInfoLib candidate;
    if (!d.novaWrapper->GetInstanceInfo(tenant, region, "", guid, candidate) || candidate.id != guid) return false;
    if (!AcceptOwner(candidate.tenantId, tenantId, skipTenantCheck)) {
        d.DebugLvl(TQ_ORIGIN, 2, "Instance [%s] seen from project [%s] belongs to project id [%s]", guid.c_str(),
                   tenant.c_str(), candidate.tenantId.c_str());
        return false;
    }
    found = std::move(candidate);
    return true;
}

bool ReadOwnImage(TQOpenStackSDKWrapper::Impl& d, const std::string& tenant, const std::string& tenantId,
                  const std::string& region, const std::string& guid, bool skipTenantCheck, SImageInfoLib& found) {
    SImageInfoLib candidate;
    if (!d.glanceWrapper->GetImageInfo(tenant, region, "", guid, candidate) || candidate.id != guid ||
        !AcceptOwner(candidate.owner, tenantId, skipTenantCheck))
        return false;
    found = std::move(candidate);
    return true;
}

}  // namespace

// ---- Instance and image reads -----------------------------------------------

bool TQOpenStackSDKWrapper::GetInstanceInfo(const std::string& tenant, const std::string& region,
                                            const std::string& instanceName, const std::string& instanceId,
                                            SInstanceInfoLib& instance, uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& d = *impl_;
        std::string workTenant = tenant;
        std::string workRegion = region;
        // The caller's record changes only once the instance is known to be
        // the project's: a record of another project's instance must not
        // reach the caller, not even with a false result.
        SInstanceInfoLib found = instance;
        if (tenant.empty() || region.empty()) {
            if (instanceId.empty())
                return d._Fail(TQ_ORIGIN, "[OPENSTACK WRAPPER] An instance without project or region needs its id");
            std::string zone;
            if (!SearchInstance(instanceId, workTenant, workRegion, zone, found)) return false;
        } else {
            if (!d.novaWrapper->GetInstanceInfo(tenant, region, instanceName, instanceId, found)) return false;
            if (instanceName.empty() && instanceId.empty() && !found.config.empty()) {
                instance = std::move(found);
                return true;
            }
        }

        const bool skipTenantCheck = SkipTenantCheck();
        if (skipTenantCheck) d.Debug(TQ_ORIGIN, "bSkipTenantCheck is set as true");
        if (!skipTenantCheck && !d._CheckOwner("Instance", found.name, found.tenantId, workTenant)) return false;
        instance = std::move(found);

        if (detailMask & DETAIL_INSTANCE_VOLUMES) {
            // A volume, or the list of attachments, that cannot be read
            // would leave the list short: a backup of that list would miss
            // disks, so the read fails. The controller falls back to virtio.
            if (!d._FillVolumeInfoOfInstance(workTenant, workRegion, instance)) return false;
            d._FillControllerInfoOfInstance(workTenant, workRegion, instance);
        }

        const bool details = (detailMask & DETAIL_INSTANCE_SECURITY) != 0;
        // The record may come from an earlier read: its networks are this
        // configuration's alone.
        instance.networks.clear();
        std::vector<SPortInfoLib> ports;
        if (!d.neutronWrapper->GetNetworkInfoListFromConfig(workTenant, instance.tenantId, workRegion, instance.config,
                                                            instance.networks, ports, details))
            return false;
        if (details) {
            if (!UpdateInstanceSecurityGroup(workTenant, workRegion, instance)) return false;
            instance.networkCount = static_cast<int32_t>(instance.networks.size());
        }

        instance.floatingIp.clear();
        for (const SNetworkInfoLib& network : instance.networks) {
            auto floating =
                std::find_if(network.addresses.begin(), network.addresses.end(),
                             [](const SIPAddressInfoLib& a) { return strcasecmp(a.type.c_str(), "floating") == 0; });
            if (floating == network.addresses.end()) continue;
            instance.floatingIp = floating->addr;
            d.Debug(TQ_ORIGIN, "floating IP for instance [%s] = [%s]", instance.name.c_str(), floating->addr.c_str());
            break;
        }
        return true;
    });
}

bool TQOpenStackSDKWrapper::GetControllerInfo(const std::string& tenant, const std::string& region,
                                              SInstanceInfoLib& instance) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& d = *impl_;
        if (instance.config.empty() && instance.id.empty())
            return d._Fail(TQ_ORIGIN, "[OPENSTACK WRAPPER] Instance has neither a configuration nor an id");
        // The record is read into itself: the id must not change under the read.
        const std::string id = instance.config.empty() ? instance.id : std::string();
        if (!d.novaWrapper->GetInstanceInfo(tenant, region, "", id, instance)) return false;
        return d._FillControllerInfoOfInstance(tenant, region, instance);
    });
}

bool TQOpenStackSDKWrapper::GetImageInfo(const std::string& tenant, const std::string& region,
                                         const std::string& imageName, const std::string& imageId,
                                         SImageInfoLib& image) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& d = *impl_;
        std::string workTenant = tenant;
        std::string workRegion = region;
        SImageInfoLib found = image;
        if (tenant.empty() || region.empty()) {
            if (imageId.empty())
                return d._Fail(TQ_ORIGIN, "[OPENSTACK WRAPPER] An image without project or region needs its id");
            if (!SearchImage(imageId, workTenant, workRegion, found)) return false;
        } else if (!d._ReadImage(tenant, region, imageName, imageId, found)) {
            return false;
        }
        if (!d._CheckOwner("Image", found.name, found.owner, workTenant)) return false;
        image = std::move(found);
        return true;
    });
}

bool TQOpenStackSDKWrapper::GetImageInfoList(const std::string& tenant, const std::string& region,
                                             const std::string& nameFilter, std::vector<SImageInfoLib>& images,
                                             uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& d = *impl_;
        // The owner is known before the list is read, so that a failure
        // never leaves other projects' images in the caller's vector.
        STenantInfoLib info;
        if (!GetTenantInfoForTenant(tenant, "", info)) {
            d.Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Tenant [%s] is not in the tenant list", tenant.c_str());
            return false;
        }
        const std::size_t before = images.size();
        if (!d.glanceWrapper->GetImageInfoList(tenant, region, nameFilter, images, detailMask)) return false;
        // Only this read's images are filtered: the caller's earlier ones may
        // come from other projects on purpose.
        auto foreign = [&](const SImageInfoLib& image) {
            if (!info.id.empty() && image.owner == info.id) return false;
            d.Debug(TQ_ORIGIN, "Skip image [%s][%s] - owner [%s]. current tenant[%s][%s]", image.name.c_str(),
                    image.id.c_str(), image.owner.c_str(), info.name.c_str(), info.id.c_str());
            return true;
        };
        images.erase(std::remove_if(images.begin() + static_cast<std::ptrdiff_t>(before), images.end(), foreign),
                     images.end());
        return true;
    });
}

bool TQOpenStackSDKWrapper::UpdateInstanceSecurityGroup(const std::string& tenant, const std::string& region,
                                                        SInstanceInfoLib& instance) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& d = *impl_;
        std::vector<SSecurityGroupInfoLib> projectGroups;
        if (!GetSecurityGroupsList(tenant, region, projectGroups, 0)) return false;
        std::vector<SSecurityGroupInfoLib> groups;
        d.novaWrapper->ParseInstanceSecurityGroupList(instance.config, groups);
        for (SSecurityGroupInfoLib& group : groups) {
            auto match = std::find_if(projectGroups.begin(), projectGroups.end(),
                                      [&](const SSecurityGroupInfoLib& g) { return g.name == group.name; });
            if (match != projectGroups.end()) group.id = match->id;
        }
        return d.novaWrapper->UpdateSecurityGroupInfoInConfig(instance, groups);
    });
}

// ---- Search by GUID ---------------------------------------------------------

bool TQOpenStackSDKWrapper::SearchInstance(const std::string& guid, std::string& tenant, std::string& region,
                                           std::string& zone, SInstanceInfoLib& instance) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& d = *impl_;
        if (guid.empty()) return d._Fail(TQ_ORIGIN, "[OPENSTACK WRAPPER] No guid to search an instance by");
        std::string cachedTenant, cachedRegion, cachedZone;
        if (d.guidCache->LookupGuidCache(guid, cachedTenant, cachedRegion, cachedZone)) {
            if (cachedZone.empty())
                return d._Fail(TQ_ORIGIN, "Guid [%s] is cached as an image, not an instance", guid.c_str());
            // A hit is only a hint: the instance may be gone, have another
            // owner or have moved to another zone. Only what the service
            // confirms now, as a scan would have accepted it, is returned.
            SInstanceInfoLib found;
            std::string tenantId;
            if (d.keystoneWrapper->GetTenantIdFromTenantName(cachedTenant, tenantId) &&
                ReadOwnInstance(d, cachedTenant, tenantId, cachedRegion, guid, SkipTenantCheck(), found) &&
                found.availabilityZone == cachedZone) {
                d.DebugLvl(TQ_ORIGIN, 2, "Guid [%s] found in cache", guid.c_str());
                tenant = cachedTenant;
                region = cachedRegion;
                zone = cachedZone;
                instance = std::move(found);
                return true;
            }
            d.Debug(TQ_ORIGIN, "Invalidating Guid [%s] from cache", guid.c_str());
            d.guidCache->InvalidateGuidFromCache(guid);
        } else {
            d.DebugLvl(TQ_ORIGIN, 2, "Guid [%s] not found in cache", guid.c_str());
        }
        if (ScanInstanceByGuid(guid, tenant, region, zone, instance)) return true;
        return d._Fail(TQ_ORIGIN, "Did not find any instance with guid [%s].", guid.c_str());
    });
}

bool TQOpenStackSDKWrapper::SearchImage(const std::string& guid, std::string& tenant, std::string& region,
                                        SImageInfoLib& image) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& d = *impl_;
        if (guid.empty()) return d._Fail(TQ_ORIGIN, "[OPENSTACK WRAPPER] No guid to search an image by");
        std::string cachedTenant, cachedRegion, third;
        if (d.guidCache->LookupGuidCache(guid, cachedTenant, cachedRegion, third)) {
            if (!third.empty())
                return d._Fail(TQ_ORIGIN, "Guid [%s] is cached as an instance, not an image", guid.c_str());
            // The cache serves every facade of the process: an entry that
            // this user cannot confirm (gone, moved, or made for another
            // user) is only a hint that failed, and the scan decides.
            SImageInfoLib found;
            std::string tenantId;
            if (d.keystoneWrapper->GetTenantIdFromTenantName(cachedTenant, tenantId) &&
                ReadOwnImage(d, cachedTenant, tenantId, cachedRegion, guid, SkipTenantCheck(), found)) {
                d.DebugLvl(TQ_ORIGIN, 2, "Guid [%s] found in cache", guid.c_str());
                tenant = cachedTenant;
                region = cachedRegion;
                image = std::move(found);
                return true;
            }
            d.Debug(TQ_ORIGIN, "Image [%s] is not where the cache places it; invalidating Guid [%s] from cache",
                    guid.c_str(), guid.c_str());
            d.guidCache->InvalidateGuidFromCache(guid);
        } else {
            d.DebugLvl(TQ_ORIGIN, 2, "Guid [%s] not found in cache", guid.c_str());
        }
        if (ScanImageByGuid(guid, tenant, region, image)) return true;
        return d._Fail(TQ_ORIGIN, "Did not find any image with guid [%s].", guid.c_str());
    });
}

bool TQOpenStackSDKWrapper::ScanInstanceByGuid(const std::string& guid, std::string& tenant, std::string& region,
                                               std::string& zone, SInstanceInfoLib& instance) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& d = *impl_;
        if (guid.empty()) return false;
        const bool skipTenantCheck = SkipTenantCheck();
        SInstanceInfoLib found;
        std::string foundTenant, foundRegion;
        auto accept = [&](const STenantInfoLib& project, const std::string& where) {
            return ReadOwnInstance(d, project.name, project.id, where, guid, skipTenantCheck, found);
        };
        if (!d._ScanProjects(accept, foundTenant, foundRegion)) return false;

        d.DebugLvl(TQ_ORIGIN, 3, "Using tenant Id [%s] for VM [%s]", found.tenantId.c_str(), found.id.c_str());
        // The zone tells an instance's entry from an image's: an instance
        // without one would pass for an image and never be found again.
        if (found.availabilityZone.empty())
            d.DebugLvl(TQ_ORIGIN, 2, "Instance [%s] has no availability zone: guid not cached", guid.c_str());
        else
            d.guidCache->CacheGuid(guid, foundTenant, foundRegion, found.availabilityZone);
        tenant = foundTenant;
        region = foundRegion;
        zone = found.availabilityZone;
        instance = std::move(found);
        return true;
    });
}

bool TQOpenStackSDKWrapper::ScanImageByGuid(const std::string& guid, std::string& tenant, std::string& region,
                                            SImageInfoLib& image) {
    return impl_->Run(TQ_ORIGIN, [&] {
        Impl& d = *impl_;
        if (guid.empty()) return false;
        const bool skipTenantCheck = SkipTenantCheck();
        SImageInfoLib found;
        std::string foundTenant, foundRegion;
        auto accept = [&](const STenantInfoLib& project, const std::string& where) {
            return ReadOwnImage(d, project.name, project.id, where, guid, skipTenantCheck, found);
        };
        if (!d._ScanProjects(accept, foundTenant, foundRegion)) return false;
        d.guidCache->CacheGuid(guid, foundTenant, foundRegion, "");
        tenant = foundTenant;
        region = foundRegion;
        image = std::move(found);
        return true;
    });
}

bool TQOpenStackSDKWrapper::Impl::_ScanProjects(
    const std::function<bool(const STenantInfoLib&, const std::string&)>& tryRegion, std::string& tenant,
    std::string& region) {
    std::vector<STenantInfoLib> tenants;
    if (!self->GetTenantInfoList(tenants, 0)) return false;
    // Requests name their project; a second project of the same name would
    // be served in the first one's scope and only repeat its lookups.
    std::set<std::string> visited;
    for (const STenantInfoLib& project : tenants) {
        if (project.name.empty() || !visited.insert(project.name).second) continue;
        std::vector<SRegionInfoLib> regions;
        if (!keystoneWrapper->GetRegionInfoList(project.name, regions)) continue;
        for (const SRegionInfoLib& candidate : regions) {
            if (!tryRegion(project, candidate.name)) continue;
            tenant = project.name;
            region = candidate.name;
            return true;
        }
    }
    return false;
}

bool TQOpenStackSDKWrapper::Impl::_ReadImage(const std::string& tenant, const std::string& region,
                                             const std::string& name, const std::string& id, SImageInfoLib& image) {
    // By name the project's own image wins over another project's public one
    // of that name, which may come first. A project that cannot be resolved
    // here fails the owner check later, with its own reason.
    std::string projectId;
    if (id.empty()) _KeepingError([&] { keystoneWrapper->GetTenantIdFromTenantName(tenant, projectId); });
    if (glanceWrapper->GetImageInfo(tenant, region, name, id, image, projectId)) return true;
    if (id.empty() && !name.empty() && !_WroteThisCall())
        return _Fail(TQ_ORIGIN, "Image [%s] not found in project [%s] region [%s]", name.c_str(), tenant.c_str(),
                     region.c_str());
    return false;
}

bool TQOpenStackSDKWrapper::Impl::_CheckOwner(const char* kind, const std::string& objectName,
                                              const std::string& ownerId, const std::string& tenant) {
    // Steps of the call before this check may have failed and been got past
    // (a 401, a flavor that is gone): their text in the error state is not
    // why the check fails.
    std::string ownerName;
    if (!keystoneWrapper->GetTenantNameFromTenantId(ownerId, ownerName))
        return _Fail(TQ_ORIGIN, "Failed to get tenant name of tenant id [%s]", ownerId.c_str());
    // Project names are unique only within a domain: the name is checked,
    // and so is the id that the project's requests are scoped to.
    std::string tenantId;
    if (tenant != ownerName || !keystoneWrapper->GetTenantIdFromTenantName(tenant, tenantId) || tenantId != ownerId) {
        return _Fail(TQ_ORIGIN, "%s [%s] exists in project [%s], not in [%s]", kind, objectName.c_str(),
                     ownerName.c_str(), tenant.c_str());
    }
    return true;
}

// ---- Instance volumes and controller ----------------------------------------

bool TQOpenStackSDKWrapper::Impl::_FillVolumeInfoOfInstance(const std::string& tenant, const std::string& region,
                                                            SInstanceInfoLib& instance) {
    const bool volumeBooted = instance.imageHref.empty();
    std::vector<SVolumeAttachmentInfoLib> attachments;
    if (!novaWrapper->GetVolumeAttachInfoList(tenant, region, instance.id, attachments)) {
        // Read as no attachments, the compute service's bare list of ids
        // would stand for the instance's disks, unchecked and without sizes.
        Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Failed to read the volume attachments of instance [%s]",
              instance.id.c_str());
        return false;
    }
    if (attachments.empty()) return true;

    instance.volumesAttached.clear();
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        SVolumeInfoLib volume;
        if (!cinderWrapper->GetVolumeInfo(tenant, region, attachments[i].volumeId, volume)) {
            Error(TQ_ORIGIN,
                  "[OPENSTACK WRAPPER] volume id [%s] is showing attached to instance [%s], but does not exist",
                  attachments[i].volumeId.c_str(), instance.id.c_str());
            return false;
        }
        if (i == 0 && volumeBooted && volume.osDisk) {
            Debug(TQ_ORIGIN, "1st Volume [%s][%s] is an OS disk for instance [%s]", volume.name.c_str(),
                  volume.id.c_str(), instance.id.c_str());
        } else {
            DebugLvl(TQ_ORIGIN, 2, "Removing OS-Disk flag from Volume [%s][%s] for instance [%s]", volume.name.c_str(),
                     volume.id.c_str(), instance.id.c_str());
            volume.osDisk = false;
        }
        instance.volumesAttached.push_back(std::move(volume));
    }

    DebugLvl(TQ_ORIGIN, 2, "Instance [%s] has [%ld] disks attached ", instance.id.c_str(),
             static_cast<long>(instance.volumesAttached.size()));
    novaWrapper->UpdateVolumeAttachmentsInConfig(tenant, region, attachments, instance);
    _FillQemuBlockDeviceInfo(tenant, region, instance, instance.volumesAttached);
    return true;
}

bool TQOpenStackSDKWrapper::Impl::_FillControllerInfoOfInstance(const std::string& tenant, const std::string& region,
                                                                SInstanceInfoLib& instance) {
    instance.diskBus = "virtio";
    if (!instance.imageHref.empty()) {
        SImageInfoLib image;
        if (!glanceWrapper->GetImageInfo(tenant, region, "", instance.imageId, image)) {
            Error(TQ_ORIGIN, "Failed to get base image [%s] of instance [%s], Error: %s", instance.imageId.c_str(),
                  instance.name.c_str(), errorState.message.c_str());
            return false;
        }
        DebugLvl(TQ_ORIGIN, 2, "Instance [%s][%s] created from base image [%s][%s]", instance.id.c_str(),
                 instance.name.c_str(), image.name.c_str(), image.id.c_str());
        if (!image.hwDiskBus.empty()) instance.diskBus = image.hwDiskBus;
    } else {
        if (instance.volumesAttached.empty())
            return _Fail(TQ_ORIGIN, "Instance [%s][%s] boots from a volume but has no volume attached",
                         instance.id.c_str(), instance.name.c_str());
        SVolumeInfoLib& boot = instance.volumesAttached.front();
        if (boot.hwDiskBus.empty() && !cinderWrapper->GetVolumeInfo(tenant, region, boot.id, boot)) {
            Error(TQ_ORIGIN, "Failed to get boot volume [%s] of instance [%s]", boot.id.c_str(), instance.name.c_str());
            return false;
        }
        DebugLvl(TQ_ORIGIN, 2, "Instance [%s][%s] created from volume [%s][%s]", instance.id.c_str(),
                 instance.name.c_str(), boot.name.c_str(), boot.id.c_str());
        // The bus comes from the image the boot volume was made from, as for
        // an image-booted instance. Only the operating-system disk (bootable,
        // with image metadata) carries that image's bus; any other volume's
        // bus says nothing about the boot disk, and an empty one none at all.
        if (boot.osDisk && !boot.hwDiskBus.empty()) instance.diskBus = boot.hwDiskBus;
    }
    DebugLvl(TQ_ORIGIN, 2, "Instance [%s][%s] has [%s] controller", instance.id.c_str(), instance.name.c_str(),
             instance.diskBus.c_str());
    return true;
}
