/*
 * Reads the network service's lists through the base class's paged reader, which appends the
 * parsed records of every page. Only the network listing does more. It drops the networks the
 * project may not use, then attaches to each kept one its subnets from a second paged read. The
 * tenant id passed to the other reads is not used.
 */
#include "network/neutronQueries.h"

#include <algorithm>

using namespace OpenStackSDKWrapper;

TQNeutronQueries::TQNeutronQueries(TQOpenStackErrorState* state, TQNeutronConnection* connection,
                                   TQNeutronParser* parser)
    : TQOpenStackQueries(state, connection, parser), neutronConnection(connection) {}

bool TQNeutronQueries::GetNetworkInfoList(const std::string& tenant, const std::string& tenantId,
                                          const std::string& region, std::vector<SNetworkInfoLib>& networks) {
    // Index of the first record this call appends; everything before it belongs to the caller and
    // is left untouched.
    const std::size_t first = networks.size();
    if (!GetPagedListFromLink(tenant, region, "/v2.0/networks", "networks", networks)) return false;

    // The project sees its own networks and the shared ones.
    auto kept = networks.begin() + static_cast<std::ptrdiff_t>(first);
    // Compacts in place and keeps the order: each kept record moves down to `kept`. Example:
    // appended A (own), B (foreign, not shared) and C (shared) leave A and C, and B is only
    // logged.
    for (auto n = kept; n != networks.end(); ++n) {
        if (n->tenantId == tenantId || n->shared) {
            if (kept != n) *kept = std::move(*n);
            ++kept;
            continue;
        }
        logger.Debug(TQ_ORIGIN,
                     "[NEUTRON] : Remove network [%s] from list as it belongs to tenant [%s] and is not shared with "
                     "tenant [%s]",
                     n->name.c_str(), n->tenantId.c_str(), tenantId.c_str());
    }
    networks.erase(kept, networks.end());

    std::vector<SSubnetInfoLib> subnets;
    if (!GetSubnetInfoList(tenant, tenantId, region, subnets)) {
        // Networks without their subnets would pass for networks that have none.
        networks.erase(networks.begin() + static_cast<std::ptrdiff_t>(first), networks.end());
        return false;
    }
    // Each subnet goes to the first listed network of its id; the others' are dropped.
    const auto listed = networks.begin() + static_cast<std::ptrdiff_t>(first);
    for (SSubnetInfoLib& s : subnets) {
        auto owner =
            std::find_if(listed, networks.end(), [&](const SNetworkInfoLib& n) { return n.id == s.networkId; });
        // Subnets are moved out of the local list, which is discarded when the call returns.
        if (owner != networks.end()) owner->subnets.push_back(std::move(s));
    }
    return true;
}

// Every subnet the token sees; the tenant id is not used here, so limiting subnets to visible
// networks is left to callers.
bool TQNeutronQueries::GetSubnetInfoList(const std::string& tenant, const std::string&, const std::string& region,
                                         std::vector<SSubnetInfoLib>& subnets) {
    return GetPagedListFromLink(tenant, region, "/v2.0/subnets", "subnets", subnets);
}

bool TQNeutronQueries::GetPortsList(const std::string& tenant, const std::string&, const std::string& region,
                                    const std::string& deviceId, std::vector<SPortInfoLib>& ports) {
    std::string path = "/v2.0/ports";
    // An empty `deviceId` adds no filter, so the read returns every port the token sees; a given
    // id is URL-encoded into the query.
    if (!deviceId.empty())
        neutronConnection->appendQueryStringArgument(path, "device_id=%s",
                                                     neutronConnection->UrlEncode(deviceId).c_str());
    return GetPagedListFromLink(tenant, region, path, "ports", ports);
}

bool TQNeutronQueries::GetFloatingIPList(const std::string& tenant, const std::string&, const std::string& region,
                                         std::vector<SFloatingIPInfoLib>& floatingIps) {
    return GetPagedListFromLink(tenant, region, "/v2.0/floatingips", "floatingips", floatingIps);
}

bool TQNeutronQueries::GetSecurityGroupsList(const std::string& tenant, const std::string& region,
                                             std::vector<SSecurityGroupInfoLib>& groups) {
    return GetPagedListFromLink(tenant, region, "/v2.0/security-groups", "security_groups", groups);
}
