// The facade's reads: projects, regions and zones (filled according to the
// detail mask), the tenant's resources, volume and instance metadata, and the
// block-storage quota check made before a backup.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include "facade/openstackWrapperImpl.h"
#include "platform/fxString.h"
#include "platform/tqPlatformSettings.h"

using namespace OpenStackSDKWrapper;

namespace {

// Reads the tenant-wide lists once and fills every zone of [first, last).
bool FillZones(TQOpenStackSDKWrapper::Impl& impl, const std::string& tenant, const std::string& region,
               SAvailabilityZoneInfoLib* first, SAvailabilityZoneInfoLib* last, uint64_t detailMask) {
    // The four lists are read once for the whole range and shared by every zone in it, so filling
    // N zones costs one round of list reads, not N. A list whose detail bit is off in detailMask
    // is never read and stays empty.
    std::vector<SInstanceInfoLib> instances;
    std::vector<SNetworkInfoLib> networks;
    std::vector<SSecurityGroupInfoLib> groups;
    std::vector<SKeyPairInfoLib> keyPairs;
    // A setup failure returns before any zone is touched, so no zone in the range is left partly
    // filled by this call.
    if (!impl._FillZoneInfoDetailsSetup(tenant, region, detailMask, instances, networks, groups, keyPairs))
        return false;
    // Zones are filled in order, and the first false return stops the loop: earlier zones keep
    // their new details and later ones are left as they were. An empty range (first == last) still
    // makes the setup reads and then returns true.
    for (SAvailabilityZoneInfoLib* zone = first; zone != last; ++zone)
        if (!impl._FillZoneInfoDetails(tenant, region, *zone, detailMask, instances, networks, groups, keyPairs))
            return false;
    return true;
}

// The entry of that name or id in the user's project list.
bool PickTenant(const std::vector<STenantInfoLib>& tenants, const std::string& name, const std::string& id,
                STenantInfoLib& tenant) {
    // The first entry that matches wins. Each key counts only when it is non-empty, and either key
    // alone is enough. So with both a name and an id given, an entry that matches just one of them
    // is still picked. With both keys empty nothing matches, and tenant is left unchanged.
    for (const STenantInfoLib& entry : tenants) {
        if ((!name.empty() && name == entry.name) || (!id.empty() && id == entry.id)) {
            tenant = entry;
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- Tenants, projects and regions --------------------------------------------

bool TQOpenStackSDKWrapper::GetTenantInfoForTenant(const std::string& name, const std::string& id,
                                                   STenantInfoLib& tenant) {
    // The tenant list is read fresh on every call, with a zero detail mask. A miss is logged, and
    // the name and id are passed to the keystone wrapper's missing-tenant report before false is
    // returned.
    return impl_->Run(TQ_ORIGIN, [&] {
        std::vector<STenantInfoLib> tenants;
        // If the list read itself fails, false is returned without the not-in-list error and
        // without the missing-tenant report.
        if (!GetTenantInfoList(tenants, 0)) return false;
        if (PickTenant(tenants, name, id, tenant)) return true;
        impl_->Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Project [%s][%s] is not in the tenant list", name.c_str(),
                     id.c_str());
        impl_->keystoneWrapper->ReportMissingTenant(name, id);
        return false;
    });
}

// The detail mask is ignored. The list comes straight from the keystone wrapper.
bool TQOpenStackSDKWrapper::GetTenantInfoList(std::vector<STenantInfoLib>& tenants, uint64_t) {
    return impl_->Run(TQ_ORIGIN, [&] { return impl_->keystoneWrapper->GetTenantInfoList(tenants); });
}

bool TQOpenStackSDKWrapper::GetProjectInfo(const std::string& projectName, const std::string& projectId,
                                           SProjectInfoLib& project, uint64_t detailMask) {
    impl_->Debug(TQ_ORIGIN, "[OPENSTACK WRAPPER] Getting project details of [%s][%s]", projectName.c_str(),
                 projectId.c_str());
    return impl_->Run(TQ_ORIGIN, [&] {
        // Without either key no tenant lookup is made, so nothing is read from the service.
        if (projectName.empty() && projectId.empty()) {
            impl_->Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Neither a project name nor a project id given");
            impl_->_LeaveErrorState();  // no project named is none found
            return false;
        }
        // When exactly one key is given, the other comes from the tenant list. PickTenant copies
        // the whole matching entry, so project.tenant receives the listed name and id, not only
        // the key that was given.
        if (projectName.empty() || projectId.empty()) {
            std::vector<STenantInfoLib> tenants;
            if (!GetTenantInfoList(tenants, 0)) return false;
            if (!PickTenant(tenants, projectName, projectId, project.tenant)) {
                impl_->Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Project [%s][%s] is not in the tenant list",
                             projectName.c_str(), projectId.c_str());
                // A project the user cannot see is an answer, not a failure to report.
                impl_->_LeaveErrorState();
                return false;
            }
            // The matching entry can still lack its name or its id. Unlike the not-listed case
            // above, this one sets an error message rather than leaving the error state, so
            // callers see it as a failure.
            if (project.tenant.name.empty() || project.tenant.id.empty()) {
                impl_->Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Failed to find project [%s][%s]", projectName.c_str(),
                             projectId.c_str());
                impl_->_SetErrorMessage("Project not found");
                return false;
            }
        } else {
            // With both keys given, they are taken as they are, and the tenant list is not
            // consulted to check them.
            project.tenant.name = projectName;
            project.tenant.id = projectId;
        }
        // A zero mask returns only the project's identity. Regions, zones and images are not read.
        if (detailMask == 0) return true;

        // This refers into project.tenant, which stays unchanged for the rest of the call, so the
        // reference remains valid through the loop.
        const std::string& tenant = project.tenant.name;
        std::vector<SRegionInfoLib> regions;
        // Regions are listed with a zero mask, so GetRegionInfoList does not fill them itself.
        // Zones and images are then filled below with the caller's mask. A failure for one region
        // is only logged at debug level 2 and does not fail the project.
        if (!GetRegionInfoList(tenant, regions, 0)) return false;
        for (SRegionInfoLib& region : regions) {
            if (!GetAvailabiltyZoneInfoList(tenant, region.name, region.availabilityZones, detailMask))
                impl_->DebugLvl(TQ_ORIGIN, 2, "[OPENSTACK WRAPPER] No zones under tenant [%s], region [%s]",
                                tenant.c_str(), region.name.c_str());
            if (!impl_->glanceWrapper->GetImageInfoList(tenant, region.name, std::string(), region.images, detailMask))
                impl_->DebugLvl(TQ_ORIGIN, 2, "[OPENSTACK WRAPPER] No Image under tenant [%s], region [%s]",
                                tenant.c_str(), region.name.c_str());
        }
        // The regions are assigned only after every one has been visited. If the region list read
        // fails, false is returned and project.regions is left as it was.
        project.regions = regions;
        return true;
    });
}

// Results are appended to projects. Tenants whose project read fails are skipped, and the call
// still returns true, even when nothing was added.
bool TQOpenStackSDKWrapper::GetProjectInfoList(std::vector<SProjectInfoLib>& projects, uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        std::vector<STenantInfoLib> tenants;
        // The mask passed here is ignored by GetTenantInfoList; it matters only for the
        // per-project reads below.
        if (!GetTenantInfoList(tenants, detailMask)) return false;
        for (const STenantInfoLib& tenant : tenants) {
            SProjectInfoLib project;
            // Both the name and the id are passed, so GetProjectInfo takes them as given and does
            // not read the tenant list again for each project.
            if (!GetProjectInfo(tenant.name, tenant.id, project, detailMask)) continue;
            // Given both name and id, the project read fills in only those two.
            project.tenant = tenant;
            projects.push_back(project);
        }
        return true;
    });
}

bool TQOpenStackSDKWrapper::GetRegionInfo(const std::string& tenant, const std::string& region, SRegionInfoLib& info,
                                          uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        // The name is set first because both the zone list and the image list below are keyed by
        // info.name. A zone failure returns before images are read.
        info.name = region;
        if (!GetAvailabiltyZoneInfoList(tenant, info.name, info.availabilityZones, detailMask)) return false;
        return impl_->glanceWrapper->GetImageInfoList(tenant, info.name, std::string(), info.images, detailMask);
    });
}

bool TQOpenStackSDKWrapper::GetRegionInfoList(const std::string& tenant, std::vector<SRegionInfoLib>& regions,
                                              uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        // The earlier size marks where the keystone wrapper's new entries begin. For example, with
        // 2 entries already present and 3 appended, only indexes 2 to 4 get details.
        std::size_t from = regions.size();
        if (!impl_->keystoneWrapper->GetRegionInfoList(tenant, regions)) return false;
        if (detailMask == 0) return true;
        // Only the regions listed now: the caller's earlier entries keep their details.
        for (std::size_t i = from; i < regions.size(); ++i)
            GetRegionInfo(tenant, regions[i].name, regions[i], detailMask);
        return true;
    });
}

// ---- Availability zones ----------------------------------------------------------

bool TQOpenStackSDKWrapper::GetAvailabiltyZoneInfo(const std::string& tenant, const std::string& region,
                                                   const std::string& zoneName, SAvailabilityZoneInfoLib& zone,
                                                   uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        SAccessInfoLib access;
        // The access info is read only as a check: if the tenant's access cannot be obtained,
        // false is returned before any zone is listed.
        if (!impl_->keystoneWrapper->GetAccessInfoForTenant(tenant, access)) return false;
        std::vector<SAvailabilityZoneInfoLib> zones;
        if (!impl_->novaWrapper->GetAvailabiltyZoneList(tenant, region, zones, detailMask)) return false;
        bool found = false;
        // An empty zoneName matches every candidate. The loop does not break, so the last match
        // wins: with an empty name that is the last zone listed, and with duplicate names it is
        // the last duplicate.
        for (const SAvailabilityZoneInfoLib& candidate : zones) {
            if (zoneName.empty() || candidate.zoneName == zoneName) {
                zone = candidate;
                found = true;
            }
        }
        if (!found) {
            impl_->Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Zone [%s] not found under tenant [%s], region [%s]",
                         zoneName.c_str(), tenant.c_str(), region.c_str());
            impl_->_SetErrorMessage("Zone not found");
            return false;
        }
        // Details for the chosen zone go through FillZoneInfoDetails, which reads the tenant-wide
        // lists for this single zone.
        return FillZoneInfoDetails(tenant, region, zone, detailMask);
    });
}

bool TQOpenStackSDKWrapper::GetAvailabiltyZoneInfoList(const std::string& tenant, const std::string& region,
                                                       std::vector<SAvailabilityZoneInfoLib>& zones,
                                                       uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        SAccessInfoLib access;
        if (!impl_->keystoneWrapper->GetAccessInfoForTenant(tenant, access)) return false;
        // The size before listing marks where this region's zones start. For example, 3 zones of
        // region A are held and nova appends 2 for region B, so FillZones gets entries 3 and 4.
        // The std::min keeps the start inside the vector if it ends up shorter than before, and
        // the range is then empty.
        std::size_t from = zones.size();
        if (!impl_->novaWrapper->GetAvailabiltyZoneList(tenant, region, zones, detailMask)) return false;
        // Only the zones listed now: the caller's earlier entries (say, of
        // another region) must not receive this region's instances.
        return FillZones(*impl_, tenant, region, zones.data() + std::min(from, zones.size()),
                         zones.data() + zones.size(), detailMask);
    });
}

bool TQOpenStackSDKWrapper::FillZoneInfoDetails(const std::string& tenant, const std::string& region,
                                                SAvailabilityZoneInfoLib& zone, uint64_t detailMask) {
    // The zone is treated as a one-element range, from its own address to one past it.
    return impl_->Run(TQ_ORIGIN, [&] { return FillZones(*impl_, tenant, region, &zone, &zone + 1, detailMask); });
}

bool TQOpenStackSDKWrapper::FillZoneInfoListDetails(const std::string& tenant, const std::string& region,
                                                    std::vector<SAvailabilityZoneInfoLib>& zones, uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        // Unlike GetAvailabiltyZoneInfoList, this fills the whole vector, including entries added
        // by earlier calls. For an empty vector both ends are equal, so no zone is visited.
        return FillZones(*impl_, tenant, region, zones.data(), zones.data() + zones.size(), detailMask);
    });
}

bool TQOpenStackSDKWrapper::Impl::_FillZoneInfoDetailsSetup(const std::string& tenant, const std::string& region,
                                                            uint64_t detailMask,
                                                            std::vector<SInstanceInfoLib>& instances,
                                                            std::vector<SNetworkInfoLib>& networks,
                                                            std::vector<SSecurityGroupInfoLib>& groups,
                                                            std::vector<SKeyPairInfoLib>& keyPairs) {
    // The reads go through the facade (self), so each gets the facade's Run wrapping, and networks
    // and security groups also get its tenant id lookup. The && short-circuits, so instances are
    // read only when their bit is set.
    if ((detailMask & DETAIL_ZONE_INSTANCES) && !self->GetInstanceInfoList(tenant, region, instances, detailMask))
        return false;
    if (detailMask & DETAIL_ZONE_RESOURCES) {
        // Any one of the three resource reads failing returns false at once. Lists that were
        // already read keep what they received.
        if (!self->GetNetworkInfoList(tenant, region, networks, detailMask)) return false;
        if (!self->GetSecurityGroupsList(tenant, region, groups, detailMask)) return false;
        if (!self->GetKeyPairList(tenant, region, keyPairs, detailMask)) return false;
    }
    return true;
}

// Tenant and region are not used here. Each instance is matched to a zone by exact equality of its
// availabilityZone string with zone.zoneName.
bool TQOpenStackSDKWrapper::Impl::_FillZoneInfoDetails(const std::string&, const std::string&,
                                                       SAvailabilityZoneInfoLib& zone, uint64_t detailMask,
                                                       const std::vector<SInstanceInfoLib>& instances,
                                                       const std::vector<SNetworkInfoLib>& networks,
                                                       const std::vector<SSecurityGroupInfoLib>& groups,
                                                       const std::vector<SKeyPairInfoLib>& keyPairs) {
    if (detailMask & DETAIL_ZONE_INSTANCES) {
        // Matching instances are appended, so filling the same zone twice lists its instances
        // twice.
        for (const SInstanceInfoLib& instance : instances)
            if (instance.availabilityZone == zone.zoneName) zone.instances.push_back(instance);
    }
    if (detailMask & DETAIL_ZONE_RESOURCES) {
        // The resource lists replace the zone's previous ones and are the tenant-wide lists, not
        // filtered by zone. Every zone in one fill receives the same copies.
        zone.networks = networks;
        zone.securityGroups = groups;
        zone.keyPairs = keyPairs;
    }
    return true;
}

// ---- Tenant resources ------------------------------------------------------------

namespace {

// The network client lists by project id: look it up by the tenant's name.
bool TenantIdOf(TQOpenStackSDKWrapper& facade, TQOpenStackSDKWrapper::Impl& impl, const std::string& tenant,
                std::string& id) {
    STenantInfoLib info;
    // The id is passed empty, so the tenant is matched by name alone. A miss is already logged and
    // reported by that call; this adds a line naming the tenant as given.
    if (!facade.GetTenantInfoForTenant(tenant, std::string(), info)) {
        impl.Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Tenant [%s] is not in the tenant list", tenant.c_str());
        return false;
    }
    // A listed tenant without an id fails through _Fail, and its result is returned to the caller.
    if (info.id.empty())
        return impl._Fail(TQ_ORIGIN, "[OPENSTACK WRAPPER] Could not find ID for tenant [%s]", tenant.c_str());
    id = info.id;
    return true;
}

}  // namespace

bool TQOpenStackSDKWrapper::GetNetworkInfoList(const std::string& tenant, const std::string& region,
                                               std::vector<SNetworkInfoLib>& networks, uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        std::string tenantId;
        // The tenant id is resolved on every call, which reads the tenant list again. The && keeps
        // neutron from being called when the lookup fails.
        return TenantIdOf(*this, *impl_, tenant, tenantId) &&
               impl_->neutronWrapper->GetNetworkInfoList(tenant, tenantId, region, networks, detailMask);
    });
}

bool TQOpenStackSDKWrapper::GetSecurityGroupsList(const std::string& tenant, const std::string& region,
                                                  std::vector<SSecurityGroupInfoLib>& groups, uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        std::string tenantId;
        // This follows the same pattern as the network list: first the id lookup, then neutron,
        // which is called only when the id was found.
        return TenantIdOf(*this, *impl_, tenant, tenantId) &&
               impl_->neutronWrapper->GetSecurityGroupsList(tenant, tenantId, region, groups, detailMask);
    });
}

bool TQOpenStackSDKWrapper::GetInstanceInfoList(const std::string& tenant, const std::string& region,
                                                std::vector<SInstanceInfoLib>& instances, uint64_t) {
    // The detail mask is ignored, and nova's list is returned through Run.
    return impl_->Run(TQ_ORIGIN, [&] { return impl_->novaWrapper->GetInstanceInfoList(tenant, region, instances); });
}

bool TQOpenStackSDKWrapper::GetInstanceInfoList(const std::string& tenant, const std::string& region,
                                                const std::string& name, std::vector<SInstanceInfoLib>& instances) {
    // This overload passes a name through to nova together with the tenant and region.
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->novaWrapper->GetInstanceInfoList(tenant, region, name, instances); });
}

bool TQOpenStackSDKWrapper::GetInstanceConfig(const std::string& tenant, const std::string& region,
                                              const std::string& unused, const std::string& instanceId,
                                              std::string& config) {
    // The third argument, unused, is passed through to nova as it stands.
    return impl_->Run(
        TQ_ORIGIN, [&] { return impl_->novaWrapper->GetInstanceConfig(tenant, region, unused, instanceId, config); });
}

bool TQOpenStackSDKWrapper::GetImageConfig(const std::string& tenant, const std::string& region,
                                           const std::string& imageId, std::string& config) {
    return impl_->Run(TQ_ORIGIN, [&] { return impl_->glanceWrapper->GetImageConfig(tenant, region, imageId, config); });
}

bool TQOpenStackSDKWrapper::GetFlavorList(const std::string& tenant, const std::string& region,
                                          std::vector<SFlavorInfoLib>& flavors, uint64_t detailMask) {
    // Flavors and key pairs are single pass-through reads, with the detail mask handed to nova
    // unchanged.
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->novaWrapper->GetFlavorList(tenant, region, flavors, detailMask); });
}

bool TQOpenStackSDKWrapper::GetKeyPairList(const std::string& tenant, const std::string& region,
                                           std::vector<SKeyPairInfoLib>& keyPairs, uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->novaWrapper->GetKeyPairList(tenant, region, keyPairs, detailMask); });
}

// ---- Volumes and snapshots ---------------------------------------------------------

bool TQOpenStackSDKWrapper::GetVolumeInfo(const std::string& tenant, const std::string& region,
                                          const std::string& volumeName, const std::string& volumeId,
                                          SVolumeInfoLib& volume) {
    // This overload passes both the volume name and the volume id to cinder.
    return impl_->Run(
        TQ_ORIGIN, [&] { return impl_->cinderWrapper->GetVolumeInfo(tenant, region, volumeName, volumeId, volume); });
}

bool TQOpenStackSDKWrapper::GetVolumeInfo(const std::string& tenant, const std::string& region,
                                          const std::string& volumeId, SVolumeInfoLib& volume) {
    return impl_->Run(TQ_ORIGIN, [&] { return impl_->cinderWrapper->GetVolumeInfo(tenant, region, volumeId, volume); });
}

bool TQOpenStackSDKWrapper::GetVolumeInfo(const std::string& tenant, const std::string& region,
                                          const std::string& volumeId, SVolumeInfoLib& volume, std::string& updatedAt) {
    return impl_->Run(TQ_ORIGIN, [&] {
        // updatedAt is copied from the volume only when the read succeeds. On failure it is left
        // as the caller had it.
        if (!impl_->cinderWrapper->GetVolumeInfo(tenant, region, volumeId, volume)) return false;
        updatedAt = volume.updatedAt;
        return true;
    });
}

bool TQOpenStackSDKWrapper::GetVolumeInfoList(const std::string& tenant, const std::string& region,
                                              const std::string& zoneFilter, const std::string& nameFilter,
                                              std::vector<SVolumeInfoLib>& volumes, uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN, [&] {
        // Both filters and the mask go to cinder unchanged.
        return impl_->cinderWrapper->GetVolumeInfoList(tenant, region, zoneFilter, nameFilter, volumes, detailMask);
    });
}

bool TQOpenStackSDKWrapper::GetVolumeTypeList(const std::string& tenant, const std::string& region,
                                              std::vector<SVolumeTypeInfoLib>& types, uint64_t detailMask) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->cinderWrapper->GetVolumeTypeList(tenant, region, types, detailMask); });
}

bool TQOpenStackSDKWrapper::GetSnapshotInfo(const std::string& tenant, const std::string& region,
                                            const std::string& snapshotId, SSnapshotInfoLib& snapshot) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->cinderWrapper->GetSnapshotInfo(tenant, region, snapshotId, snapshot); });
}

bool TQOpenStackSDKWrapper::GetSnapshotList(const std::string& tenant, const std::string& region,
                                            std::vector<SSnapshotInfoLib>& snapshots) {
    return impl_->Run(TQ_ORIGIN, [&] { return impl_->cinderWrapper->GetSnapshotList(tenant, region, snapshots); });
}

bool TQOpenStackSDKWrapper::GetSnapshotList(const std::string& tenant, const std::string& region,
                                            const std::string& volumeId, std::vector<SSnapshotInfoLib>& snapshots) {
    return impl_->Run(TQ_ORIGIN, [&] {
        // The volume id is passed on, followed by an empty string for cinder's next argument.
        return impl_->cinderWrapper->GetSnapshotList(tenant, region, volumeId, std::string(), snapshots);
    });
}

bool TQOpenStackSDKWrapper::GetCinderZoneInfoList(const std::string& tenant, const std::string& region,
                                                  std::vector<SAvailabilityZoneInfoLib>& zones) {
    // These zones come from the block-storage service, and unlike the compute zones above, they
    // are not filled with instances or resources.
    return impl_->Run(TQ_ORIGIN, [&] { return impl_->cinderWrapper->GetCinderZoneList(tenant, region, zones); });
}

bool TQOpenStackSDKWrapper::GetVolumeMetadata(const std::string& tenant, const std::string& region,
                                              const std::string& volumeId, KeyValueList& metadata) {
    return impl_->Run(TQ_ORIGIN, [&] {
        SVolumeInfoLib volume;
        // The volume is read first because its metadata field is the source that the cinder
        // wrapper turns into items.
        if (!impl_->cinderWrapper->GetVolumeInfo(tenant, region, volumeId, volume)) return false;
        std::vector<SMetadataInfoLib> items;
        impl_->cinderWrapper->GetVolumeMetadata(volume.metadata, items);
        // Pairs are appended, so entries already in the caller's list stay ahead of them.
        for (const SMetadataInfoLib& item : items) metadata.emplace_back(item.key, item.value);
        return true;
    });
}

bool TQOpenStackSDKWrapper::UpdateVolumeMetadata(const std::string& tenant, const std::string& region,
                                                 const std::string& volumeId, const KeyValueList& metadata) {
    // Metadata updates, deletes and the volume extend are single cinder calls. Their results come
    // back through Run.
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->cinderWrapper->UpdateVolumeMetadata(tenant, region, volumeId, metadata); });
}

bool TQOpenStackSDKWrapper::DeleteVolumeMetadata(const std::string& tenant, const std::string& region,
                                                 const std::string& volumeId, const std::vector<std::string>& keys) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->cinderWrapper->DeleteVolumeMetadata(tenant, region, volumeId, keys); });
}

bool TQOpenStackSDKWrapper::ExtendVolume(const std::string& tenant, const std::string& region,
                                         const std::string& volumeId, uint64_t newSizeGb) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->cinderWrapper->ExtendVolume(tenant, region, volumeId, newSizeGb); });
}

// ---- Instance metadata and attachments ---------------------------------------------

bool TQOpenStackSDKWrapper::GetInstanceMetadata(const std::string& tenant, const std::string& region,
                                                const std::string& instanceId, KeyValueList& metadata) {
    // Instance metadata reads and writes pass straight through to nova.
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->novaWrapper->GetInstanceMetadata(tenant, region, instanceId, metadata); });
}

bool TQOpenStackSDKWrapper::UpdateInstanceMetadata(const std::string& tenant, const std::string& region,
                                                   const std::string& instanceId, const KeyValueList& metadata) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->novaWrapper->UpdateInstanceMetadata(tenant, region, instanceId, metadata); });
}

bool TQOpenStackSDKWrapper::DeleteInstanceMetadata(const std::string& tenant, const std::string& region,
                                                   const std::string& instanceId,
                                                   const std::vector<std::string>& keys) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->novaWrapper->DeleteInstanceMetadata(tenant, region, instanceId, keys); });
}

unsigned long TQOpenStackSDKWrapper::GetAttachedVolumeCount(const std::string& tenant, const std::string& region,
                                                            const std::string& instanceId) {
    std::vector<SVolumeAttachmentInfoLib> attachments;
    // Run's result is discarded: the count is whatever the attachment list holds afterwards. A
    // failed read and an instance with no attachments both give 0, unless the list was partly
    // filled.
    impl_->Run(TQ_ORIGIN,
               [&] { return impl_->novaWrapper->GetVolumeAttachInfoList(tenant, region, instanceId, attachments); });
    return attachments.size();
}

// ---- Block-storage quota -------------------------------------------------------------

namespace {

// Sizes are unsigned 64-bit and limits signed 32-bit: sums saturate rather
// than wrap, and a negative room is short of any need, never a huge one.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    // Example: with a = max - 5 and b = 10, max - b is below a, so the result is max instead of
    // wrapping around to 4.
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Examples: available -3 with need 0 is short. Available 10 with need 10 is not short, since 10 <
// 10 is false. Available 9 with need 10 is short.
bool Short(int64_t available, uint64_t need) { return available < 0 || static_cast<uint64_t>(available) < need; }

}  // namespace

bool TQOpenStackSDKWrapper::GetCinderQuotaSet(const std::string& tenant, const std::string& region,
                                              const std::string& projectName, SCinderQuotaSetInfoLib& quota) {
    return impl_->Run(TQ_ORIGIN, [&] {
        std::string projectId;
        // The project id comes from projectName, not from tenant; tenant and region are only
        // passed on to the quota read.
        if (!impl_->keystoneWrapper->ResolveTenantId(projectName, projectId)) {
            impl_->Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Could not find ID for tenant [%s]", projectName.c_str());
            return false;
        }
        return impl_->cinderWrapper->GetCinderQuotaSet(tenant, region, projectId, quota);
    });
}

bool TQOpenStackSDKWrapper::CheckCinderQuotaUsage(const std::string& tenant, const std::string& region,
                                                  const std::string& projectName, const std::string& instanceName,
                                                  int32_t minFreePercent, const std::vector<SVolumeInfoLib>& volumes,
                                                  std::string& message, bool volumesOnly) {
    return impl_->Run(TQ_ORIGIN, [&] {
        // A refusal's reason goes to the caller's string alone.
        auto refused = [&] {
            impl_->_LeaveErrorState();
            return false;
        };
        // skip starts out false, so the quota check runs unless the setting turns it on.
        TQPlatformSettings info;
        bool skip = false;
        info.getBoolean("VirtualServer", "bSkipOpenStackQuotaCheck", &skip);
        if (skip) {
            impl_->Debug(TQ_ORIGIN, "Regkey bSkipOpenStackQuotaCheck set to true, hence skipping cinder quota check");
            return true;
        }
        // With no volumes there is nothing to check, and no quota request is made.
        if (volumes.empty()) return true;

        SCinderQuotaSetInfoLib quota;
        if (!GetCinderQuotaSet(tenant, region, projectName, quota)) {
            // Only this quota read's own 404 means a cloud without the quota
            // API, not a code an earlier request left in the error state: a
            // project that cannot be resolved sends nothing and must fail.
            std::string projectId;
            // The project id is looked up again by name. Only when it resolves and cinder's last
            // attempt returned 404 is the check passed: the error is logged, true is returned, and
            // the caller goes ahead with no quota checks.
            if (impl_->keystoneWrapper->GetTenantIdFromTenantName(projectName, projectId) &&
                impl_->cinderWrapper->LastAttemptStatus() == 404) {
                impl_->Error(TQ_ORIGIN, "Cinder quota API is not found");
                return true;
            }
            impl_->Error(TQ_ORIGIN, "Failed to get quota usage for tenant [%s]", projectName.c_str());
            return false;
        }

        // The map's operator[] inserts a default-constructed usage for a missing key. A resource
        // the quota set lacks therefore reads with default values, and the checks below test those
        // values.
        std::map<std::string, SCinderQuotaUsageInfoLib>& usages = quota.usages;
        const SCinderQuotaUsageInfoLib gigabytes = usages["gigabytes"];
        const SCinderQuotaUsageInfoLib snapshots = usages["snapshots"];
        const SCinderQuotaUsageInfoLib volumeQuota = usages["volumes"];
        impl_->Debug(TQ_ORIGIN, "Gigabytes Limit [%d GB], Snapshots Limit: %d, Volumes Limit: %d for tenant [%s]",
                     gigabytes.limit, snapshots.limit, volumeQuota.limit, projectName.c_str());

        // The count is kept signed so it can be compared directly with the signed room values
        // below.
        const long long count = static_cast<long long>(volumes.size());
        uint64_t total = 0;
        // total is the sum of all volume sizes, saturating at the largest uint64_t rather than
        // wrapping.
        for (const SVolumeInfoLib& volume : volumes) total = SaturatingAdd(total, volume.size);

        // A negative gigabytes limit skips both gigabyte checks.
        if (gigabytes.limit >= 0) {
            // The arithmetic is 64-bit, so the int32 inputs cannot overflow. Example: 10 percent
            // of a 1000 GB limit gives a minimum of 100. Integer division truncates, so 15 percent
            // of 10 gives 1.
            const int64_t minimum = static_cast<int64_t>(minFreePercent) * gigabytes.limit / 100;
            const int64_t available = static_cast<int64_t>(gigabytes.limit) - gigabytes.inUse;
            impl_->Debug(TQ_ORIGIN, "Available gigabytes quota [%lld GB] for tenant [%s]",
                         static_cast<long long>(available), projectName.c_str());
            // The minimum-free check runs before the size check. Room is negative when in-use
            // exceeds the limit, and that always falls below a non-negative minimum.
            if (available < minimum) {
                message = FXString::Format(
                    "Failed to meet minimum %d percent avaliable quota limit. Available: %lld GB, Required: %lld GB, "
                    "In-Use: %d GB (out of %d)",
                    minFreePercent, static_cast<long long>(available), static_cast<long long>(minimum), gigabytes.inUse,
                    gigabytes.limit);
                return refused();
            }
            // Unless volumesOnly is set, twice the total is required. Example: volumes of 40 and
            // 60 GB give a total of 100 and a requirement of 200, so 150 GB of room is refused.
            const uint64_t required = volumesOnly ? total : SaturatingAdd(total, total);
            if (Short(available, required)) {
                message = FXString::Format(
                    "Failed to meet gigabytes quota limit. Required: %llu GB, Available: %lld GB, In-Use: %d GB "
                    "(out of %d)",
                    static_cast<unsigned long long>(required), static_cast<long long>(available), gigabytes.inUse,
                    gigabytes.limit);
                return refused();
            }
        }

        // This check is skipped when volumesOnly is set or the limit is negative. One snapshot is
        // counted for each volume.
        if (snapshots.limit >= 0 && !volumesOnly) {
            impl_->Debug(TQ_ORIGIN, "Total space required [%llu GB] for snapshot of VM [%s]",
                         static_cast<unsigned long long>(SaturatingAdd(total, total)), instanceName.c_str());
            const int64_t available = static_cast<int64_t>(snapshots.limit) - snapshots.inUse;
            impl_->Debug(TQ_ORIGIN, "Available snapshots quota [%lld] for tenant [%s]",
                         static_cast<long long>(available), projectName.c_str());
            // Example: a limit of 10 with 8 in use leaves room for 2, so three volumes are
            // refused.
            if (available < count) {
                message = FXString::Format(
                    "Failed to meet snapshots quota limit. Required: %lld, Available: %lld, In-Use: %d (out of %d)",
                    count, static_cast<long long>(available), snapshots.inUse, snapshots.limit);
                return refused();
            }
        }

        // The volume-count check runs whether or not volumesOnly is set, and is skipped only for a
        // negative limit.
        if (volumeQuota.limit >= 0) {
            const int64_t available = static_cast<int64_t>(volumeQuota.limit) - volumeQuota.inUse;
            impl_->Debug(TQ_ORIGIN, "Available volumes quota [%lld] for tenant [%s]", static_cast<long long>(available),
                         projectName.c_str());
            if (count > available) {
                message = FXString::Format(
                    "Failed to meet volumes quota limit. Required: %lld, Available: %lld, in-Use: %d (out of %d)",
                    count, static_cast<long long>(available), volumeQuota.inUse, volumeQuota.limit);
                return refused();
            }
        }

        std::map<std::string, uint64_t> needs;
        // Needs are summed per volume type under the keys gigabytes_<type>, snapshots_<type> and
        // volumes_<type>. Volumes with no type or with type default are left out. The snapshot
        // need is counted even when volumesOnly is set. Example: ssd volumes of 20 and 30 GB give
        // gigabytes_ssd 50, snapshots_ssd 2 and volumes_ssd 2.
        for (const SVolumeInfoLib& volume : volumes) {
            if (volume.volumeType.empty() || volume.volumeType == "default") continue;
            uint64_t& gigabytesNeed = needs["gigabytes_" + volume.volumeType];
            gigabytesNeed = SaturatingAdd(gigabytesNeed, volume.size);
            ++needs["snapshots_" + volume.volumeType];
            ++needs["volumes_" + volume.volumeType];
        }
        // The keys run in sorted order, so the first failing key in that order is the one
        // reported. A key missing from the quota set reads as a default usage.
        for (const auto& [key, need] : needs) {
            const SCinderQuotaUsageInfoLib usage = usages[key];
            // Only a limit of exactly -1 is skipped. Any other negative limit goes on to the
            // checks below.
            if (usage.limit == -1) continue;
            // A limit below the in-use count is refused with its own message before any room is
            // computed.
            if (usage.limit < usage.inUse) {
                message = FXString::Format(
                    "Failed to meet volume type level quota [%s]. Quota limit has been decreased. In-Use: %d (out of "
                    "%d)",
                    key.c_str(), usage.inUse, usage.limit);
                return refused();
            }
            // Past the check above, the limit is at least the in-use count, so available is never
            // negative here and prints correctly as unsigned.
            const int64_t available = static_cast<int64_t>(usage.limit) - usage.inUse;
            if (Short(available, need)) {
                message = FXString::Format(
                    "Failed to meet volume type level quota [%s]. Required: %llu, Available: %llu, In-Use: %d (out "
                    "of %d)",
                    key.c_str(), static_cast<unsigned long long>(need), static_cast<unsigned long long>(available),
                    usage.inUse, usage.limit);
                return refused();
            }
        }
        // Every check either passed or was skipped, and message is left as the caller had it.
        return true;
    });
}
