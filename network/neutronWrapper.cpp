/*
 * Front of the network client for backup and restore: listings, the network part of a saved server
 * configuration, creating ports for a restore, and deleting ports. Reads go through `queries` and
 * parsing through `parser`; writes and port planning go through `operation`. A restore reads the
 * saved interfaces and orders them as the configuration text lists them. It then reads subnets,
 * ports and floating IPs once, plans one port per interface, and reuses or creates the ports in
 * that order. Created ports are also copied to `created` so that a caller can delete them after a
 * failure; reused ports are not.
 */
#include "network/neutronWrapper.h"

#include <algorithm>

using namespace OpenStackSDKWrapper;

TQNeutronWrapper::TQNeutronWrapper(TQOpenStackErrorState* state)
    : TQOpenStackErrorHandler(state), TQOpenStackServiceWrapper(state, nullptr) {}

TQNeutronWrapper::~TQNeutronWrapper() = default;

// ---------------------------------------------------------------------------
// Listings

bool TQNeutronWrapper::GetNetworkInfoList(const std::string& tenant, const std::string& tenantId,
                                          const std::string& region, std::vector<SNetworkInfoLib>& networks, uint64_t) {
    return queries->GetNetworkInfoList(tenant, tenantId, region, networks);
}

bool TQNeutronWrapper::GetSubnetInfoList(const std::string& tenant, const std::string& tenantId,
                                         const std::string& region, std::vector<SSubnetInfoLib>& subnets, uint64_t) {
    // The visible networks (own and shared) are read first, so that subnets on other networks can
    // be dropped and each kept subnet can carry its network's name. That read fetches subnets too,
    // but only the network ids and names are used here.
    std::vector<SNetworkInfoLib> networks;
    if (!queries->GetNetworkInfoList(tenant, tenantId, region, networks)) return false;
    const std::size_t first = subnets.size();
    if (!queries->GetSubnetInfoList(tenant, tenantId, region, subnets)) return false;
    auto kept = subnets.begin() + static_cast<std::ptrdiff_t>(first);
    // Same in-place compaction as in the queries: a subnet whose network is not visible is skipped
    // and later overwritten. Example: appended s1 on own net1 and s2 on foreign net9 leave only
    // s1, with networkName net1.
    for (auto s = kept; s != subnets.end(); ++s) {
        auto network = std::find_if(networks.begin(), networks.end(),
                                    [&](const SNetworkInfoLib& n) { return n.id == s->networkId; });
        if (network == networks.end()) continue;
        s->networkName = network->name;
        if (kept != s) *kept = std::move(*s);
        ++kept;
    }
    subnets.erase(kept, subnets.end());
    return true;
}

bool TQNeutronWrapper::GetSecurityGroupsList(const std::string& tenant, const std::string& tenantId,
                                             const std::string& region, std::vector<SSecurityGroupInfoLib>& groups,
                                             uint64_t) {
    const std::size_t first = groups.size();
    if (!queries->GetSecurityGroupsList(tenant, region, groups)) return false;
    // Only the groups this call appends are filtered: a group stays only when its tenant id equals
    // the given one.
    groups.erase(std::remove_if(groups.begin() + static_cast<std::ptrdiff_t>(first), groups.end(),
                                [&](const SSecurityGroupInfoLib& g) { return g.tenantId != tenantId; }),
                 groups.end());
    return true;
}

// ---------------------------------------------------------------------------
// Saved configuration

bool TQNeutronWrapper::GetNetworkInfoListFromConfig(const std::string& tenant, const std::string& tenantId,
                                                    const std::string& region, std::string& config,
                                                    std::vector<SNetworkInfoLib>& networks,
                                                    std::vector<SPortInfoLib>& ports, bool details) {
    const std::size_t firstNetwork = networks.size();
    if (!parser->GetNetworkInfoListFromConfig(config, networks)) return false;
    // Without `details`, only the parsed records are appended; no request is sent and the
    // configuration is not rewritten.
    if (!details) return true;

    const std::size_t firstPort = ports.size();
    // Every port the token sees is read; the matching below is by MAC, narrowed to the subnet's
    // network where one was found.
    if (!queries->GetPortsList(tenant, tenantId, region, "", ports)) return false;
    std::vector<SSubnetInfoLib> subnets;
    // Subnets come limited to visible networks and filled with their network names.
    if (!GetSubnetInfoList(tenant, tenantId, region, subnets, 0)) return false;

    const auto described = networks.begin() + static_cast<std::ptrdiff_t>(firstNetwork);
    // Only the records this call appended are described, and floating entries get no subnet or
    // vnic type here. Each placed fixed entry appends its subnet, so two addresses in one subnet
    // add that subnet twice.
    for (auto n = described; n != networks.end(); ++n) {
        for (SIPAddressInfoLib& entry : n->addresses) {
            if (entry.type != "fixed") continue;
            SSubnetInfoLib subnet;
            bool placed = false;
            // Subnets are matched on IPv4 alone; a dual-stack interface is
            // described by its IPv4 address.
            if (TQNeutronOperations::_IsIPv6Entry(entry)) {
                Debug(TQ_ORIGIN, "[NEUTRON] : No subnet looked up for IPv6 address [%s]", entry.addr.c_str());
            } else {
                placed = operation->GetSubnetForIP(tenant, tenantId, region, n->name, subnets, entry.addr, subnet);
                if (placed)
                    n->subnets.push_back(subnet);
                else
                    Error(TQ_ORIGIN, "[NEUTRON] : Failed to find subnet info for IP [%s]", entry.addr.c_str());
            }
            // A restored copy may carry the same MAC in another network: where
            // the network is known, only its ports count.
            auto port = std::find_if(
                ports.begin() + static_cast<std::ptrdiff_t>(firstPort), ports.end(), [&](const SPortInfoLib& p) {
                    return p.macAddress == entry.macAddr && (!placed || p.networkId == subnet.networkId);
                });
            // With no matching port, the entry keeps the vnic type parsed from the configuration.
            if (port != ports.end()) entry.bindingVnicType = port->bindingVnicType;
        }
    }
    // The rewrite sees only a copy of the described records. If the rewrite fails, the whole call
    // fails, but the records stay appended.
    return _UpdateJsonConfigPortProperties(std::vector<SNetworkInfoLib>(described, networks.end()), config);
}

bool TQNeutronWrapper::_UpdateJsonConfigPortProperties(const std::vector<SNetworkInfoLib>& networks,
                                                       std::string& config) {
    wmObject root;
    if (!TqJson::Unserialize(config, root)) return false;
    auto addresses = root.find(L"addresses");
    // Returns false, with the configuration untouched, when the text does not parse or has no
    // "addresses" object.
    if (addresses == root.end() || addresses->second.type() != json_spirit::obj_type) return false;

    // The first address with that MAC in any record decides the type. Entries of one interface
    // share a MAC, so its fixed and floating entries get the same annotation.
    auto vnicTypeOf = [&](const std::string& mac) -> const std::string* {
        for (const SNetworkInfoLib& n : networks)
            for (const SIPAddressInfoLib& a : n.addresses)
                if (a.macAddr == mac) return &a.bindingVnicType;
        return nullptr;
    };

    bool changed = false;
    for (auto& member : addresses->second.get_obj()) {
        if (member.second.type() != json_spirit::array_type) continue;
        for (wmValue& element : member.second.get_array()) {
            if (element.type() != json_spirit::obj_type) continue;
            wmObject& entry = element.get_obj();
            const std::string* vnicType = vnicTypeOf(TqJson::GetStringValue(entry, "OS-EXT-IPS-MAC:mac_addr"));
            if (!vnicType) continue;
            wmValue annotation(FXString::ToWstring(*vnicType));
            // operator[] adds the key when it is missing, so an entry that lacks the annotation
            // gets it written.
            wmValue& slot = entry[L"binding_vnic_type"];
            if (slot == annotation) continue;
            slot = std::move(annotation);
            changed = true;
        }
    }
    // The configuration is the backup's record: rewrite it only for a real change.
    if (changed) config = TqJson::Serialize(root);
    return true;
}

// ---------------------------------------------------------------------------
// Restore

bool TQNeutronWrapper::CreateNetworkPortsFromConfig(const std::string& tenant, const std::string& tenantId,
                                                    const std::string& region, const std::string& config,
                                                    std::vector<SPortInfoLib>& ports) {
    std::vector<SPortInfoLib> created;
    // The created ports are not handed back; a caller that must clean up after a failure uses the
    // other overload.
    return CreateNetworkPortsFromConfig(tenant, tenantId, region, config, ports, created);
}

bool TQNeutronWrapper::CreateNetworkPortsFromConfig(const std::string& tenant, const std::string& tenantId,
                                                    const std::string& region, const std::string& config,
                                                    std::vector<SPortInfoLib>& ports,
                                                    std::vector<SPortInfoLib>& created) {
    std::vector<SNetworkInfoLib> interfaces;
    if (!parser->GetNetworkInfoListFromConfig(config, interfaces)) return false;
    _OrderAsSaved(config, interfaces);
    std::vector<SSecurityGroupInfoLib> groups;
    // The compute service leaves "security_groups" out for a server that has none.
    if (!parser->GetSecurityGroupInfoListFromConfig(config, groups)) {
        Debug(TQ_ORIGIN, "[NEUTRON] : No security groups in config; ports are created without security groups");
        groups.clear();
    }
    std::vector<SSubnetInfoLib> subnets;
    // All lists are read before any port is planned, so a failure to read subnets or ports ends
    // the restore with nothing created.
    if (!GetSubnetInfoList(tenant, tenantId, region, subnets, 0)) return false;
    std::vector<SPortInfoLib> existing;
    if (!queries->GetPortsList(tenant, tenantId, region, "", existing)) return false;
    // Without the list every floating IP counts as not found; the restore
    // goes on, and the list's failure must not pass for that of a later step.
    std::vector<SFloatingIPInfoLib> floatingIps;
    operation->KeepingError([&] { queries->GetFloatingIPList(tenant, tenantId, region, floatingIps); });

    // One plan per saved interface; `reused` means the plan is an existing port that is attached
    // as it is instead of being created.
    struct Interface {
        SPortInfoLib plan;
        bool reused = false;
    };
    std::vector<Interface> planned;
    for (const SNetworkInfoLib& nic : interfaces) {
        Interface one;
        // Entries are handed over in their saved order, so whether an entry is skipped depends on
        // whether an earlier one already switched the plan to a reused port.
        for (const SIPAddressInfoLib& entry : nic.addresses) {
            // A reused port already holds the interface's fixed addresses;
            // its floating ones are still to be planned.
            if (one.reused && entry.type.find("floating") == std::string::npos) continue;
            // A failed entry is logged and left out; the interface goes on,
            // and its reason must not pass for that of a later failure.
            operation->KeepingError([&] {
                operation->CreatePortConfigForIPConfig(nic.name, entry, subnets, existing, floatingIps, groups,
                                                       one.plan, one.reused);
            });
        }
        // Example: an interface with one IPv4 and one IPv6 entry yields a plan with one fixed IP;
        // with only IPv6 entries the plan stays empty and falls through to the warning.
        if (one.reused || !one.plan.fixedIps.empty()) {
            planned.push_back(std::move(one));
            continue;
        }
        // An interface with IPv6 addresses alone, or whose every address
        // failed, gets no port: the restored instance comes back without it.
        Warning(TQ_ORIGIN,
                "[NEUTRON] : Interface [%s] on network [%s] has no IPv4 address to restore; the instance is "
                "restored without it",
                nic.addresses.empty() ? "" : nic.addresses.front().macAddr.c_str(), nic.name.c_str());
    }

    // The launch attaches the ports in the order given, and the guest names
    // its interfaces in that order: reused and created ports keep the order
    // of the saved interfaces.
    for (const Interface& one : planned) {
        // Reused ports go to `ports` only, never to `created`, so a cleanup after a later failure
        // leaves them in place.
        if (one.reused) {
            ports.push_back(one.plan);
            SPortInfoLib& port = ports.back();
            if (!port.warningMessage.empty()) {
                // The planning left only the list of addresses given up; this turns it into a full
                // sentence naming the port, its MAC and its IPs.
                port.warningMessage = TQNeutronOperations::AddressWarning(
                    port, "was reused without " + TQNeutronOperations::NotKeptText(port.warningMessage));
                Warning(TQ_ORIGIN, "[NEUTRON] : %s", port.warningMessage.c_str());
            }
            continue;
        }
        // Ports are created one at a time so that reused and created ports interleave in the saved
        // order. The first failure stops the restore, and the ports made so far are already in
        // `created`.
        if (!_CreatePlannedPorts(tenant, tenantId, region, {one.plan}, ports, created)) return false;
    }
    return true;
}

void TQNeutronWrapper::_OrderAsSaved(const std::string& config, std::vector<SNetworkInfoLib>& interfaces) {
    const std::vector<std::string> order = TQNeutronParser::GetNetworkOrderFromConfig(config);
    auto rank = [&](const SNetworkInfoLib& nic) {
        // A name missing from the order ranks after all known names, because its index equals the
        // order's size. An empty order gives every record rank 0, so the sort changes nothing.
        // Example: order b, a with records a(m1), a(m2), b(m3) becomes b(m3), a(m1), a(m2).
        return std::find(order.begin(), order.end(), nic.name) - order.begin();
    };
    // Stable: the interfaces of one network keep the order of their entries.
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [&](const SNetworkInfoLib& a, const SNetworkInfoLib& b) { return rank(a) < rank(b); });
}

bool TQNeutronWrapper::CreateNetworkPorts(const std::string& tenant, const std::string& tenantId,
                                          const std::string& region, std::vector<SNetworkInfoLib> networks,
                                          const std::string& config, std::vector<SSecurityGroupInfoLib>& groups,
                                          std::vector<SPortInfoLib>& ports) {
    std::vector<SPortInfoLib> created;
    return CreateNetworkPorts(tenant, tenantId, region, std::move(networks), config, groups, ports, created);
}

bool TQNeutronWrapper::CreateNetworkPorts(const std::string& tenant, const std::string& tenantId,
                                          const std::string& region, std::vector<SNetworkInfoLib> networks,
                                          const std::string& config, std::vector<SSecurityGroupInfoLib>& groups,
                                          std::vector<SPortInfoLib>& ports, std::vector<SPortInfoLib>& created) {
    std::vector<SSubnetInfoLib> subnets;
    if (!GetSubnetInfoList(tenant, tenantId, region, subnets, 0)) return false;
    // Groups the caller chose win; only an empty list is filled from the configuration. When that
    // fails too, the error is logged and planning goes on with whatever the list then holds.
    if (groups.empty() && !parser->GetSecurityGroupInfoListFromConfig(config, groups))
        Error(TQ_ORIGIN,
              "[NEUTRON] : No security groups configured from GUI, and none could be parsed from config file [%s]",
              tq::redact::ForLog(config).c_str());

    std::vector<SPortInfoLib> planned;
    for (const SNetworkInfoLib& network : networks) {
        // One port per chosen subnet, so a network with two chosen subnets gets two ports. Only
        // the subnet id is taken from the caller's record; the network id comes from the service's
        // list.
        for (const SSubnetInfoLib& chosen : network.subnets) {
            auto subnet = std::find_if(subnets.begin(), subnets.end(),
                                       [&](const SSubnetInfoLib& s) { return s.id == chosen.id; });
            if (subnet == subnets.end()) {
                Error(TQ_ORIGIN, "[NEUTRON] : Failed to find subnet with id [%s]", chosen.id.c_str());
                SetErrorWithoutStatus(FXString::Format("Failed to find subnet with id [%s]", chosen.id.c_str()));
                // An unknown subnet ends the call before any port is created.
                return false;
            }
            SPortInfoLib plan;
            plan.networkId = subnet->networkId;
            SFixedIPInfoLib fixed;
            fixed.subnetId = subnet->id;
            plan.fixedIps.push_back(fixed);
            plan.securityGroups = groups;
            planned.push_back(std::move(plan));
        }
    }
    return _CreatePlannedPorts(tenant, tenantId, region, planned, ports, created);
}

bool TQNeutronWrapper::_CreatePlannedPorts(const std::string& tenant, const std::string& tenantId,
                                           const std::string& region, const std::vector<SPortInfoLib>& planned,
                                           std::vector<SPortInfoLib>& ports, std::vector<SPortInfoLib>& created) {
    const std::size_t first = ports.size();
    const bool result = operation->CreatePorts(tenant, tenantId, region, planned, ports);
    // Everything CreatePorts appended, including ports made before a failure, is copied to
    // `created`; ports the caller held before stay out of it.
    created.insert(created.end(), ports.begin() + static_cast<std::ptrdiff_t>(first), ports.end());
    return result;
}

// ---------------------------------------------------------------------------
// Deletion

bool TQNeutronWrapper::DeletePorts(const std::string& tenant, const std::string& region,
                                   const std::vector<SPortInfoLib>& ports) {
    return operation->DeletePorts(tenant, region, ports);
}

bool TQNeutronWrapper::DeletePortsForInstance(const std::string& tenant, const std::string& region,
                                              const std::string& instanceId) {
    // An empty id would list, and so delete, every port the token sees, because GetPortsList drops
    // the device filter for an empty id.
    if (instanceId.empty()) return false;
    std::vector<SPortInfoLib> ports;
    // The tenant id is passed empty; the ports query does not use it.
    if (!queries->GetPortsList(tenant, "", region, instanceId, ports)) return false;
    return operation->DeletePorts(tenant, region, ports);
}
