/*
 * Passes the compute client's reads to the queries object and its writes and waits to the
 * operation object, adding checks that those calls do not make: an instance id must not be empty,
 * a launch name must not be empty, a configuration read must hold a "server" object, and every
 * floating address must be associated. Every launch overload takes one path: refresh the record's
 * flavor href, launch, then read the new instance back by the id that the launch filled in. An
 * instance's saved configuration is JSON text inside the record, and the two Update...InConfig
 * methods each rewrite one member of it in place.
 */
#include "compute/novaWrapper.h"

using namespace OpenStackSDKWrapper;

namespace {
// Passed by address to the base class, so it must outlive every wrapper; static storage in this
// file gives it that, and every compute wrapper shares the one object.
const TQPollSettings kNovaPollSettings = {"nNOVALPOLLINTERVAL", 10000, "nNOVALRETRYCT", 360};
}

TQNovaWrapper::TQNovaWrapper(TQOpenStackErrorState* state) : TQOpenStackServiceWrapper(state, &kNovaPollSettings) {}

TQNovaWrapper::~TQNovaWrapper() = default;

bool TQNovaWrapper::GetAvailabiltyZoneList(const std::string& tenant, const std::string& region,
                                           std::vector<SAvailabilityZoneInfoLib>& zones, uint64_t) {
    return queries->GetAvailabiltyZoneList(tenant, region, zones);
}

// The empty filter makes the queries object append every flavor, so the result is the same as an
// unfiltered listing.
bool TQNovaWrapper::GetFlavorList(const std::string& tenant, const std::string& region,
                                  std::vector<SFlavorInfoLib>& flavors, uint64_t) {
    return queries->GetFlavorList(tenant, region, "", flavors);
}

bool TQNovaWrapper::GetKeyPairList(const std::string& tenant, const std::string& region,
                                   std::vector<SKeyPairInfoLib>& keyPairs, uint64_t) {
    return queries->GetKeyPairsList(tenant, region, keyPairs);
}

bool TQNovaWrapper::GetInstanceInfo(const std::string& tenant, const std::string& region, const std::string& name,
                                    const std::string& id, SInstanceInfoLib& instance) {
    return queries->GetInstanceInfo(tenant, region, name, id, instance);
}

bool TQNovaWrapper::GetInstanceInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                                        std::vector<SInstanceInfoLib>& instances) {
    return queries->GetInstanceInfoList(tenant, region, name, instances);
}

bool TQNovaWrapper::GetInstanceInfoList(const std::string& tenant, const std::string& region,
                                        std::vector<SInstanceInfoLib>& instances) {
    return queries->GetInstanceInfoList(tenant, region, instances);
}

bool TQNovaWrapper::GetVolumeAttachInfo(const std::string& tenant, const std::string& region,
                                        const std::string& instanceId, const std::string& attachmentId,
                                        SVolumeAttachmentInfoLib& attachment) {
    return queries->GetVolumeAttachInfo(tenant, region, instanceId, attachmentId, attachment);
}

bool TQNovaWrapper::GetVolumeAttachInfoList(const std::string& tenant, const std::string& region,
                                            const std::string& instanceId,
                                            std::vector<SVolumeAttachmentInfoLib>& attachments) {
    return queries->GetVolumeAttachInfoList(tenant, region, instanceId, attachments);
}

bool TQNovaWrapper::ParseInstanceSecurityGroupList(const std::string& json,
                                                   std::vector<SSecurityGroupInfoLib>& groups) {
    return parser->ParseInstanceSecurityGroupList(json, groups);
}

// The name argument is not used; the server is read by its id alone.
bool TQNovaWrapper::GetInstanceConfig(const std::string& tenant, const std::string& region, const std::string&,
                                      const std::string& instanceId, std::string& config) {
    const std::string path = connection->ServerPath(instanceId);
    std::string answer;
    // The raw answer reaches config only after it parses and holds a "server" object; on any
    // failure config keeps its old contents.
    if (!connection->GET(tenant, region, path, answer, true)) return false;
    // A proxy's page or an empty answer is no configuration to keep with a backup.
    wmObject document;
    if (!TqJson::Unserialize(answer, document) || !TqJson::FindObject(document, "server")) {
        Error(TQ_ORIGIN, "[NOVA] : The answer to [%s] holds no server: [%s]", path.c_str(),
              tq::redact::ForLog(answer).c_str());
        // The GET itself succeeded, so this message is what gives the caller's error state a
        // reason for the false.
        connection->SetErrorWithoutStatus("The answer to [" + path + "] holds no server");
        return false;
    }
    config = answer;
    return true;
}

// Reads the instance by id with an empty name, so no name search is made. The parser then turns
// its metadata into entries, which are appended to items without clearing it. For example, one
// pair already in items plus an instance with two keys leaves three pairs.
bool TQNovaWrapper::GetInstanceMetadata(const std::string& tenant, const std::string& region,
                                        const std::string& instanceId, TQNovaOperation::MetadataItems& items) {
    SInstanceInfoLib instance;
    if (!queries->GetInstanceInfo(tenant, region, "", instanceId, instance)) return false;
    std::vector<SMetadataInfoLib> entries;
    parser->FillInstanceMetadata(instance.metadata, entries);
    for (const SMetadataInfoLib& entry : entries) items.emplace_back(entry.key, entry.value);
    return true;
}

bool TQNovaWrapper::CreateInstanceSnapshot(const std::string& tenant, const std::string& region,
                                           const std::string& instanceId, const std::string& snapshotName,
                                           SImageInfoLib&) {
    // Refused here before any request is sent; the log line names the tenant because there is no
    // instance to name.
    if (instanceId.empty()) {
        Error(TQ_ORIGIN, "[NOVA] : instance can't be empty for tenant [%s]", tenant.c_str());
        return false;
    }
    return operation->CreateInstanceSnapshot(tenant, region, instanceId, snapshotName);
}

bool TQNovaWrapper::PerformInstanceAction(const std::string& tenant, const std::string& region,
                                          const std::string& instanceId, InstanceActionType_t action) {
    if (instanceId.empty()) {
        Error(TQ_ORIGIN, "[NOVA] : instance can't be empty for tenant [%s]", tenant.c_str());
        return false;
    }
    return operation->PerformInstanceAction(tenant, region, instanceId, action);
}

bool TQNovaWrapper::TerminateInstance(const std::string& tenant, const std::string& region,
                                      const std::string& instanceId) {
    return operation->TerminateInstance(tenant, region, instanceId);
}

bool TQNovaWrapper::UpdateInstanceMetadata(const std::string& tenant, const std::string& region,
                                           const std::string& instanceId, const TQNovaOperation::MetadataItems& items) {
    return operation->UpdateInstanceMetadata(tenant, region, instanceId, items);
}

bool TQNovaWrapper::DeleteInstanceMetadata(const std::string& tenant, const std::string& region,
                                           const std::string& instanceId, const std::vector<std::string>& keys) {
    return operation->DeleteInstanceMetadata(tenant, region, instanceId, keys);
}

bool TQNovaWrapper::IsVolumeAttachmentValid(const std::string& tenant, const std::string& region,
                                            const std::string& instanceId, const std::string& volumeId,
                                            const std::string& attachmentId) {
    return operation->IsVolumeAttachmentValid(tenant, region, instanceId, volumeId, attachmentId);
}

bool TQNovaWrapper::IsVolumeAttached(const std::string& tenant, const std::string& region,
                                     const std::string& instanceId, const std::string& volumeId, bool& attached) {
    return operation->IsVolumeAttached(tenant, region, instanceId, volumeId, attached);
}

bool TQNovaWrapper::AttachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                 const std::string& volumeId, SVolumeAttachmentInfoLib& attachment) {
    return operation->AttachVolume(tenant, region, instanceId, volumeId, attachment);
}

bool TQNovaWrapper::DetachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                 const std::string& attachmentId, const std::string& volumeId) {
    return operation->DetachVolume(tenant, region, instanceId, attachmentId, volumeId);
}

// A port with no floating address is skipped. A port with an address but floatingIpUsable false
// counts as a failure without any request. For example, ports A (no address), B (usable,
// associates) and C (not usable) leave B associated and return false. An empty list returns true.
bool TQNovaWrapper::AssociateFloatingIPs(const std::string& tenant, const std::string& region,
                                         const std::string& instanceId, const std::vector<SPortInfoLib>& ports) {
    // Every port is tried, and one failure fails the whole: a later success
    // must not hide an address that was not associated.
    bool result = true;
    for (const SPortInfoLib& port : ports) {
        if (port.floatingIpAddress.empty()) continue;
        if (!port.floatingIpUsable || !operation->AssociateFloatingIP(tenant, region, instanceId, port)) result = false;
    }
    return result;
}

// A record with no flavor id is left alone and counts as success. Otherwise the flavor is looked
// up by id with an empty name, and only its href is copied into the record.
bool TQNovaWrapper::_SetFlavorRef(const std::string& tenant, const std::string& region, SInstanceInfoLib& instance) {
    if (instance.flavor.id.empty()) return true;
    SFlavorInfoLib flavor;
    if (!queries->GetFlavorInfo(tenant, region, "", instance.flavor.id, flavor)) {
        Error(TQ_ORIGIN, "[NOVA] : Failed to set flavor href for id [%s] for tenant [%s] region[%s]",
              instance.flavor.id.c_str(), tenant.c_str(), region.c_str());
        return false;
    }
    instance.flavor.href = flavor.href;
    return true;
}

bool TQNovaWrapper::_LaunchAndReRead(const std::string& tenant, const std::string& region, const std::string& name,
                                     SInstanceInfoLib& instance, const std::function<bool()>& launch) {
    if (name.empty()) {
        Error(TQ_ORIGIN, "[NOVA] : instance name can't be empty to launch for [%s][%s]", tenant.c_str(),
              region.c_str());
        return false;
    }
    // The short-circuit order matters. A failed flavor lookup means nothing is launched, and the
    // re-read uses the id that launch() wrote into the record. If the re-read fails, the instance
    // already exists even though the call returns false.
    return _SetFlavorRef(tenant, region, instance) && launch() &&
           queries->GetInstanceInfo(tenant, region, "", instance.id, instance);
}

bool TQNovaWrapper::LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                                   const std::string& name, const std::string& config, std::vector<SPortInfoLib>& ports,
                                   SInstanceInfoLib& instance) {
    // The lambda captures by reference; that is sound because _LaunchAndReRead calls it before
    // returning and never stores it.
    return _LaunchAndReRead(tenant, region, name, instance, [&] {
        return operation->LaunchInstance(tenant, region, zone, name, config, ports, instance);
    });
}

bool TQNovaWrapper::LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                                   const std::string& name, const std::string& config, const SImageInfoLib& image,
                                   std::vector<SPortInfoLib>& ports, SInstanceInfoLib& instance) {
    // Same path as the port-only launch; only the operation overload that receives the image
    // differs.
    return _LaunchAndReRead(tenant, region, name, instance, [&] {
        return operation->LaunchInstance(tenant, region, zone, name, config, image, ports, instance);
    });
}

bool TQNovaWrapper::LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                                   const std::string& name, const std::string& config, const SVolumeInfoLib& volume,
                                   std::vector<SPortInfoLib>& ports, SInstanceInfoLib& instance) {
    // Same path again, with the operation overload that receives the volume.
    return _LaunchAndReRead(tenant, region, name, instance, [&] {
        return operation->LaunchInstance(tenant, region, zone, name, config, volume, ports, instance);
    });
}

// Parses the record's saved JSON, sets one top-level member, and writes the whole object back as
// text. A configuration that does not parse is left untouched and the call returns false.
bool TQNovaWrapper::_ReplaceInConfig(SInstanceInfoLib& instance, const std::string& key,
                                     const std::vector<wmValue>& value) {
    wmObject config;
    if (!TqJson::Unserialize(instance.config, config)) {
        Error(TQ_ORIGIN, "[NOVA] : Saved configuration of instance [%s] does not read: [%s] not replaced",
              instance.id.c_str(), key.c_str());
        return false;
    }
    // The key is widened because the object's keys are wide strings; operator[] replaces the
    // member when it exists and adds it when it is absent.
    config[FXString::ToWstring(key)] = wmValue(value);
    instance.config = TqJson::Serialize(config);
    return true;
}

bool TQNovaWrapper::UpdateSecurityGroupInfoInConfig(SInstanceInfoLib& instance,
                                                    const std::vector<SSecurityGroupInfoLib>& groups) {
    // The record's group list is replaced before the configuration is touched, so it holds the new
    // groups even when _ReplaceInConfig fails.
    instance.securityGroups = groups;
    std::vector<wmValue> entries;
    // Each group becomes an object with only "name" and "id"; the whole "security_groups" array is
    // rebuilt from the given groups, so groups not passed in are dropped.
    for (const SSecurityGroupInfoLib& group : groups) {
        TqWmObject entry;
        entry["name"] = group.name;
        entry["id"] = group.id;
        entries.push_back(wmValue(entry.getObj()));
    }
    return _ReplaceInConfig(instance, "security_groups", entries);
}

// Tenant and region are not used; only the record is rewritten.
bool TQNovaWrapper::UpdateVolumeAttachmentsInConfig(const std::string&, const std::string&,
                                                    const std::vector<SVolumeAttachmentInfoLib>& attachments,
                                                    SInstanceInfoLib& instance) {
    // An empty list leaves the configuration as it was and returns true, so any existing
    // "os-extended-volumes:volumes_attached" member is kept rather than emptied.
    if (attachments.empty()) return true;
    std::vector<wmValue> entries;
    for (const SVolumeAttachmentInfoLib& attachment : attachments) {
        TqWmObject entry;
        entry["device"] = attachment.device;
        // The entry's "id" is the volume's id, not the attachment's, matching the member's name.
        entry["id"] = attachment.volumeId;
        entries.push_back(wmValue(entry.getObj()));
    }
    return _ReplaceInConfig(instance, "os-extended-volumes:volumes_attached", entries);
}
