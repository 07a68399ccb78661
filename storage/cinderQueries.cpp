/*
 * Runs the read-only queries of the block-storage client: volumes, snapshots, types, zones, quota
 * usage and jobs. Paths are built with URL-encoded ids, and the base-class helpers fetch and
 * convert single objects, plain lists and paged lists. Every volume handed back is stamped with
 * the tenant and region it was read under. A single read goes into a copy and replaces the
 * caller's record only when the answer carries an id. Name lookups list every volume and filter on
 * the client side. Failures that carry no service status are recorded through
 * SetErrorWithoutStatus.
 */
#include "storage/cinderQueries.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <utility>

#include "platform/tqPlatformSettings.h"

using namespace OpenStackSDKWrapper;

TQCinderQueries::TQCinderQueries(TQOpenStackErrorState* state, TQCinderConnection* connection, TQCinderParser* parser)
    : TQOpenStackQueries(state, connection, parser), cinderConnection(connection), cinderParser(parser) {}

std::string TQCinderQueries::VolumePath(const std::string& volumeId) {
    return "/volumes/" + cinderConnection->UrlEncode(volumeId);
}

std::string TQCinderQueries::SnapshotPath(const std::string& snapshotId) {
    return "/snapshots/" + cinderConnection->UrlEncode(snapshotId);
}

bool TQCinderQueries::GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& volumeId,
                                    SVolumeInfoLib& volume) {
    const std::string path = VolumePath(volumeId);
    // Read aside: an answer without an id must leave the caller's record as
    // it was. A wait re-reads into the record it later cleans up by id.
    SVolumeInfoLib read = volume;
    // The copy starts from the caller's record, so fields the answer lacks keep the caller's
    // values.
    if (!GetObjectFromLink(tenant, region, path, "volume", read) || !_HasId(read.id, "volume", path)) return false;
    read.queryTenant = tenant;
    read.region = region;
    volume = std::move(read);
    return true;
}

bool TQCinderQueries::GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& name,
                                    const std::string& volumeId, SVolumeInfoLib& volume) {
    // A non-empty id always wins, and the name is then ignored.
    if (!volumeId.empty()) return GetVolumeInfo(tenant, region, volumeId, volume);
    // An empty name filter matches every volume: a project with one volume
    // would hand that volume back for a request that named none.
    if (name.empty()) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Neither a volume id nor a volume name was given");
        SetErrorWithoutStatus("Neither a volume id nor a volume name was given");
        return false;
    }
    std::vector<SVolumeInfoLib> listed;
    // An empty zone and zero flags skip the zone and in-use rules, so the list returns both exact
    // and substring matches.
    if (!GetVolumeInfoList(tenant, region, "", name, listed, 0)) return false;
    // The list also keeps every name that holds the wanted one ("data-old"
    // beside "data"); the volume asked for has exactly that name.
    std::vector<SVolumeInfoLib> found;
    for (SVolumeInfoLib& candidate : listed)
        if (candidate.name == name) found.push_back(std::move(candidate));
    if (found.empty()) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Volume [%s] not found", name.c_str());
        SetErrorWithoutStatus("Volume [" + name + "] not found");
        return false;
    }
    // Two volumes with the same exact name are an error rather than a pick of either one.
    if (found.size() != 1) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Too many volumes returned for name [%s]: [%zu]", name.c_str(),
                     found.size());
        SetErrorWithoutStatus("Too many volumes returned");
        return false;
    }
    volume = found[0];
    volume.queryTenant = tenant;
    volume.region = region;
    return true;
}

bool TQCinderQueries::GetVolumeInfoList(const std::string& tenant, const std::string& region, const std::string& zone,
                                        const std::string& name, std::vector<SVolumeInfoLib>& volumes, uint64_t flags) {
    bool allTenants = false;
    TQPlatformSettings info;
    // allTenants stays false unless the setting reads as true. The setting widens the listing to
    // every project the credentials can see.
    info.getBoolean("VirtualServer", "bH3CCloudAllTenant", &allTenants);
    std::string path = "/volumes/detail";
    if (allTenants) cinderConnection->appendQueryStringArgument(path, "all_tenants=1");

    std::vector<SVolumeInfoLib> listed;
    // A failed page fails the whole call, and the caller's vector is then left untouched.
    if (!GetPagedListFromLink(tenant, region, path, "volumes", listed)) return false;

    for (SVolumeInfoLib& volume : listed) {
        bool keep;
        // Take the name "data" with zone "a". A volume "data" in zone "b" is dropped, but
        // "data-old" in zone "b" is kept, since substring matches skip the zone rule. The flags
        // are compared with ==, so kSkipInUseVolumes combined with any other bit turns off the
        // in-use rule. With an empty name, every unnamed volume is dropped and every named one is
        // kept.
        if (volume.name == name) {
            // Only an exact match is subject to the zone and in-use rules.
            keep = !volume.name.empty() &&
                   !(flags == kSkipInUseVolumes && boost::algorithm::iequals(volume.status, "in-use")) &&
                   (zone.empty() || volume.availabilityZone == zone);
        } else {
            keep = volume.name.find(name) != std::string::npos;
        }
        if (!keep) continue;
        // Only kept volumes are stamped and appended. The caller's earlier entries stay as they
        // were.
        volume.queryTenant = tenant;
        volume.region = region;
        volumes.push_back(std::move(volume));
    }
    return true;
}

bool TQCinderQueries::GetVolumeTypeList(const std::string& tenant, const std::string& region,
                                        std::vector<SVolumeTypeInfoLib>& types, uint64_t) {
    // The flags argument is ignored.
    return GetListFromLink(tenant, region, "/types", "volume_types", types);
}

bool TQCinderQueries::GetSnapshotInfo(const std::string& tenant, const std::string& region,
                                      const std::string& snapshotId, SSnapshotInfoLib& snapshot) {
    const std::string path = SnapshotPath(snapshotId);
    // The same read-aside as for volumes: an answer without an id leaves the caller's snapshot as
    // it was.
    SSnapshotInfoLib read = snapshot;
    if (!GetObjectFromLink(tenant, region, path, "snapshot", read) || !_HasId(read.id, "snapshot", path)) return false;
    snapshot = std::move(read);
    return true;
}

bool TQCinderQueries::_HasId(const std::string& id, const char* what, const std::string& path) {
    if (!id.empty()) return true;
    // A record without an id is no record: every later step goes by the id.
    logger.Error(TQ_ORIGIN, "[CINDER] : The answer to [%s] holds no %s id", path.c_str(), what);
    SetErrorWithoutStatus(FXString::Format("The answer to [%s] holds no %s id", path.c_str(), what));
    return false;
}

bool TQCinderQueries::GetSnapshotList(const std::string& tenant, const std::string& region,
                                      std::vector<SSnapshotInfoLib>& snapshots) {
    return GetPagedListFromLink(tenant, region, "/snapshots", "snapshots", snapshots);
}

bool TQCinderQueries::GetSnapshotList(const std::string& tenant, const std::string& region, const std::string& volumeId,
                                      const std::string& name, std::vector<SSnapshotInfoLib>& snapshots) {
    // Only the records this call appends are filtered, as the volume list
    // does: what the caller's list held before stays as it was.
    const std::size_t before = snapshots.size();
    if (!GetSnapshotList(tenant, region, snapshots)) return false;
    // This is the first appended record. remove_if works only from here, so earlier entries
    // survive the filter.
    const auto read = snapshots.begin() + static_cast<std::ptrdiff_t>(before);
    // The volume id takes precedence. The name filter applies only when no id is given, and it
    // keeps any name that contains the wanted one.
    if (!volumeId.empty()) {
        snapshots.erase(
            std::remove_if(read, snapshots.end(), [&](const SSnapshotInfoLib& s) { return s.volumeId != volumeId; }),
            snapshots.end());
    } else if (!name.empty()) {
        snapshots.erase(
            std::remove_if(read, snapshots.end(),
                           [&](const SSnapshotInfoLib& s) { return s.name.find(name) == std::string::npos; }),
            snapshots.end());
    }
    return true;
}

bool TQCinderQueries::GetCinderQuotaSet(const std::string& tenant, const std::string& region,
                                        const std::string& projectId, SCinderQuotaSetInfoLib& quotaSet) {
    // Without the types only the fixed resources are reported: the list's
    // failure is not the quota read's, should that fail later.
    std::vector<SVolumeTypeInfoLib> types;
    // On failure types stays empty, and the parser then reads only the four fixed keys.
    KeepingError([&] { GetVolumeTypeList(tenant, region, types, 0); });

    std::string response;
    std::string path = "/os-quota-sets/" + cinderConnection->UrlEncode(projectId) + "?usage=True";
    if (!cinderConnection->GET(tenant, region, path, response, true)) return false;
    if (!cinderParser->ParseCinderQuotaUsage(response, types, quotaSet))
        return _Unreadable(path, "quota_set", response);
    return true;
}

bool TQCinderQueries::GetCinderJobInfo(const std::string& tenant, const std::string& region, const std::string& jobId,
                                       SCinderJobInfoLib& job) {
    std::string endpoint;
    TQPlatformSettings info;
    info.getString("VirtualServer", "sCinderV1EndpointUrl", &endpoint);
    // Without this setting there is no version-1 address, so the job cannot be read at all.
    if (endpoint.empty()) {
        logger.Error(TQ_ORIGIN,
                     "[CINDER] : Cinder v1 endpoint URL must be set to regkey VirtualServer/sCinderV1EndpointUrl to "
                     "get details job [%s] in FusionCloud",
                     jobId.c_str());
        return false;
    }
    std::string response;
    // This overload sends the request to the explicit version-1 endpoint rather than the client's
    // usual one.
    if (!cinderConnection->GET(endpoint, tenant, region, "/jobs/" + cinderConnection->UrlEncode(jobId), response, true))
        return false;
    if (!cinderParser->ParseObject(response, job)) {
        logger.Error(TQ_ORIGIN, "[CINDER] : Failed to parse cinder job [%s]", response.c_str());
        return false;
    }
    return true;
}

bool TQCinderQueries::GetCinderZoneList(const std::string& tenant, const std::string& region,
                                        std::vector<SAvailabilityZoneInfoLib>& zones) {
    // The zone list arrives under "availabilityZoneInfo" and is read as one unpaged list.
    return GetListFromLink(tenant, region, "/os-availability-zone", "availabilityZoneInfo", zones);
}
