/*
 * Read-side queries of the compute service: instances, flavors, key pairs, zones, volume
 * attachments and security groups. Each builds a path, URL-encoding the ids and names it puts into
 * it, and hands it to the base class's object, list or paged-list readers. Those readers fill
 * records through the parser's Convert overloads. Instance reads also pull the flavor and, under a
 * platform setting, its extra specs. Two platform settings change requests and results:
 * bH3CCloudAllTenant widens server lists to all tenants, and bEnableFusionCloud can mark a
 * volume-booted instance by clearing its image link.
 */
#include "compute/novaQueries.h"

#include <strings.h>

#include <algorithm>

#include "platform/tqPlatformSettings.h"

using namespace OpenStackSDKWrapper;

namespace {

// The service matches "name=" as a regular expression searched in the name
// (its database's REGEXP): every metacharacter is escaped so that the name
// stands for itself, and anchoring makes it the whole name.
std::string NameFilter(const std::string& name, bool whole) {
    // Every character in this set gets a backslash. For example, "web.1" with whole set becomes
    // "^web\.1$", which is then URL-encoded by NameListPath.
    static const std::string kMeta = "\\^$.|?*+()[]{}";
    std::string pattern = whole ? "^" : "";
    for (char c : name) {
        if (kMeta.find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    if (whole) pattern += '$';
    return pattern;
}

}  // namespace

// Orders attachments by device name, ignoring case, so "/dev/vdb" sorts before "/dev/VDC".
bool SVolumeAttachmentInfoLibCompare(const SVolumeAttachmentInfoLib& a, const SVolumeAttachmentInfoLib& b) {
    return strcasecmp(a.device.c_str(), b.device.c_str()) < 0;
}

TQNovaQueries::TQNovaQueries(TQOpenStackErrorState* state, TQNovaConnection* connection, TQNovaParser* parser)
    : TQOpenStackQueries(state, connection, parser), novaConnection(connection), novaParser(parser) {}

// The source is chosen in this order: the record's saved config when neither name nor id is given,
// then the id, then the name.
bool TQNovaQueries::GetInstanceInfo(const std::string& tenant, const std::string& region, const std::string& name,
                                    const std::string& id, SInstanceInfoLib& instance) {
    if (!instance.config.empty() && name.empty() && id.empty()) {
        // A copy is needed because parsing writes into instance, including its config member,
        // which is the text being parsed.
        const std::string config = instance.config;
        if (!parser->ParseObject(config, instance)) return false;
    } else if (!id.empty()) {
        std::string path = novaConnection->ServerPath(id);
        if (!GetObjectFromLink(tenant, region, path, "server", instance)) {
            logger.Error(TQ_ORIGIN, "[NOVA] : Failed to get instance from url [%s]", path.c_str());
            return false;
        }
        // Region and tenant are set here for the id path; the name path gets them from
        // _GetInstanceInfoList, and the config path keeps what the record held.
        instance.region = region;
        instance.queryTenant = tenant;
    } else {
        std::vector<SInstanceInfoLib> found;
        // Without a name the list would hold every instance, and a record
        // whose conversion failed would pass for a match of "".
        if (name.empty()) {
            logger.Error(TQ_ORIGIN, "[NOVA] : [%d] instances returned for name [%s]", 0, name.c_str());
            SetErrorWithoutStatus("Neither an instance id nor an instance name was given");
            return false;
        }
        // An anchored filter is used, yet the service's answer is still checked for exact equality
        // below.
        if (!_GetInstanceInfoList(tenant, region, NameListPath(name, true), found)) return false;
        // Whatever the service's filter let through is compared once more.
        int matches = 0;
        const SInstanceInfoLib* match = nullptr;
        for (const SInstanceInfoLib& candidate : found) {
            if (candidate.name != name) continue;
            ++matches;
            match = &candidate;
        }
        // Zero or several exact matches both fail, so two instances sharing a name cannot be read
        // by name; the error message gives the count.
        if (matches != 1) {
            logger.Error(TQ_ORIGIN, "[NOVA] : [%d] instances returned for name [%s]", matches, name.c_str());
            SetErrorWithoutStatus(
                matches == 0 ? "Instance [" + name + "] not found"
                             : FXString::Format("[%d] instances returned for name [%s]", matches, name.c_str()));
            return false;
        }
        instance = *match;
    }

    // A flavor deleted since the launch (404) must not fail the read, nor
    // pass later for the reason of this call's own failures.
    KeepingError([&] {
        if (!GetFlavorInfo(tenant, region, "", instance.flavorId, instance.flavor))
            logger.Error(TQ_ORIGIN, "[NOVA] : WARNING: Failed to get information of flavor [%s] for instance: [%s]",
                         instance.flavorId.c_str(), id.c_str());
    });

    // The extra-spec read's result is ignored. When extBootType equals "Volume" in any case,
    // clearing imageHref makes the instance look volume-sourced to later code.
    unsigned long fusionCloud = 0;
    TQPlatformSettings info;
    info.getNumber("VirtualServer", "bEnableFusionCloud", &fusionCloud);
    if (fusionCloud != 0) {
        SFlavorExtraSpecInfoLib extraSpec;
        GetFlavorExtraSpec(tenant, region, instance.flavorId, extraSpec);
        if (strcasecmp(extraSpec.extBootType.c_str(), "Volume") == 0) {
            logger.Debug(TQ_ORIGIN, "[NOVA] : Setting source of instance [%s] to volume", id.c_str());
            instance.imageHref.clear();
        }
    }
    return true;
}

bool TQNovaQueries::GetInstanceInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                                        std::vector<SInstanceInfoLib>& instances) {
    return _GetInstanceInfoList(tenant, region, NameListPath(name, false), instances);
}

// Without whole the pattern is unanchored, so "web" also matches "myweb2". An empty name adds no
// filter and lists every server.
std::string TQNovaQueries::NameListPath(const std::string& name, bool whole) {
    std::string path = "/servers/detail";
    if (!name.empty())
        connection->appendQueryStringArgument(path, "name=%s", connection->UrlEncode(NameFilter(name, whole)).c_str());
    return path;
}

bool TQNovaQueries::GetInstanceInfoList(const std::string& tenant, const std::string& region,
                                        std::vector<SInstanceInfoLib>& instances) {
    return _GetInstanceInfoList(tenant, region, "/servers/detail", instances);
}

// The path is taken by value, so all_tenants=1 is appended to this call's copy only.
bool TQNovaQueries::_GetInstanceInfoList(const std::string& tenant, const std::string& region, std::string path,
                                         std::vector<SInstanceInfoLib>& instances) {
    bool allTenants = false;
    TQPlatformSettings info;
    info.getBoolean("VirtualServer", "bH3CCloudAllTenant", &allTenants);
    if (allTenants) connection->appendQueryStringArgument(path, "all_tenants=1");

    const std::size_t before = instances.size();
    // Results are appended after any records the caller already had; before marks where this
    // read's records start.
    if (!GetPagedListFromLink(tenant, region, path, "servers", instances)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to get instance list from url [%s]", path.c_str());
        return false;
    }
    // The caller's earlier records came from their own tenant and region.
    for (std::size_t i = before; i < instances.size(); ++i) {
        instances[i].region = region;
        instances[i].queryTenant = tenant;
    }
    return true;
}

bool TQNovaQueries::GetAvailabiltyZoneList(const std::string& tenant, const std::string& region,
                                           std::vector<SAvailabilityZoneInfoLib>& zones) {
    return GetListFromLink(tenant, region, "/os-availability-zone", "availabilityZoneInfo", zones);
}

bool TQNovaQueries::GetKeyPairs(const std::string& tenant, const std::string& region, const std::string& keyPairName,
                                SKeyPairInfoLib& keyPair) {
    std::string path = "/os-keypairs/" + novaConnection->UrlEncode(keyPairName);
    if (!GetObjectFromLink(tenant, region, path, "keypair", keyPair)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to get keypair from url [%s]", path.c_str());
        return false;
    }
    return true;
}

bool TQNovaQueries::GetKeyPairsList(const std::string& tenant, const std::string& region,
                                    std::vector<SKeyPairInfoLib>& keyPairs) {
    return GetPagedListFromLink(tenant, region, "/os-keypairs", "keypairs", keyPairs);
}

// An id takes precedence over a name. A name is resolved by reading the whole detailed list and
// taking the first exact, case-sensitive match.
bool TQNovaQueries::GetFlavorInfo(const std::string& tenant, const std::string& region, const std::string& name,
                                  const std::string& id, SFlavorInfoLib& flavor) {
    if (!id.empty())
        return GetObjectFromLink(tenant, region, "/flavors/" + novaConnection->UrlEncode(id), "flavor", flavor);
    if (name.empty()) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Neither a flavor id nor a flavor name was given");
        SetErrorWithoutStatus("Neither a flavor id nor a flavor name was given");
        return false;
    }
    std::vector<SFlavorInfoLib> flavors;
    if (!GetPagedListFromLink(tenant, region, "/flavors/detail", "flavors", flavors)) return false;
    for (const SFlavorInfoLib& candidate : flavors) {
        if (candidate.name == name) {
            flavor = candidate;
            return true;
        }
    }
    logger.Error(TQ_ORIGIN, "[NOVA] : Flavor [%s] not found", name.c_str());
    SetErrorWithoutStatus("Flavor [" + name + "] not found");
    return false;
}

bool TQNovaQueries::GetFlavorList(const std::string& tenant, const std::string& region, const std::string& filter,
                                  std::vector<SFlavorInfoLib>& flavors) {
    const std::size_t before = flavors.size();
    if (!GetPagedListFromLink(tenant, region, "/flavors/detail", "flavors", flavors)) return false;
    // The filter is a case-sensitive substring of the name: "large" keeps "m1.large" and drops
    // "m1.Large".
    if (!filter.empty()) {
        // Only this read's flavors are filtered; the caller's own stay.
        flavors.erase(
            std::remove_if(flavors.begin() + static_cast<std::ptrdiff_t>(before), flavors.end(),
                           [&filter](const SFlavorInfoLib& f) { return f.name.find(filter) == std::string::npos; }),
            flavors.end());
    }
    return true;
}

// Both ids go into the path; the attachment id is URL-encoded here, while the instance id is
// handled by ServerPath.
bool TQNovaQueries::GetVolumeAttachInfo(const std::string& tenant, const std::string& region,
                                        const std::string& instanceId, const std::string& attachmentId,
                                        SVolumeAttachmentInfoLib& attachment) {
    std::string path =
        novaConnection->ServerPath(instanceId, "/os-volume_attachments/" + novaConnection->UrlEncode(attachmentId));
    return GetObjectFromLink(tenant, region, path, "volumeAttachment", attachment);
}

bool TQNovaQueries::GetVolumeAttachInfoList(const std::string& tenant, const std::string& region,
                                            const std::string& instanceId,
                                            std::vector<SVolumeAttachmentInfoLib>& attachments) {
    std::string path = novaConnection->ServerPath(instanceId, "/os-volume_attachments");
    if (!GetListFromLink(tenant, region, path, "volumeAttachments", attachments)) return false;
    // The whole vector is sorted, including any entries the caller passed in. Attachments with
    // equal device names keep the service's order.
    std::stable_sort(attachments.begin(), attachments.end(), SVolumeAttachmentInfoLibCompare);
    return true;
}

bool TQNovaQueries::GetInstanceSecurityGroupList(const std::string& tenant, const std::string& region,
                                                 const std::string& instanceId,
                                                 std::vector<SSecurityGroupInfoLib>& groups) {
    std::string path = novaConnection->ServerPath(instanceId, "/os-security-groups");
    return GetListFromLink(tenant, region, path, "security_groups", groups);
}

// Reads the flavor's "extra_specs" object; Convert keeps only the boot type and root disk entries.
bool TQNovaQueries::GetFlavorExtraSpec(const std::string& tenant, const std::string& region,
                                       const std::string& flavorId, SFlavorExtraSpecInfoLib& extraSpec) {
    std::string path = "/flavors/" + novaConnection->UrlEncode(flavorId) + "/os-extra_specs";
    return GetObjectFromLink(tenant, region, path, "extra_specs", extraSpec);
}
