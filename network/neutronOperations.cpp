/*
 * Plans network ports for a restored instance and then creates or deletes them through the network
 * service. Address strings are parsed into 32-bit IPv4 values, so that subnet membership is a
 * single mask test. CreatePortConfigForIPConfig is called once for each address entry of an
 * interface with the same SPortInfoLib, and it builds up one plan: network, fixed IPs, MAC,
 * security groups, floating address, and a newline list of old addresses given up. A plan can also
 * be replaced by an existing unused port. CreatePorts then sends each plan; when the service
 * refuses the addresses, it falls back to a port with addresses of the service's choosing and
 * turns what was lost into a warning.
 */
#include "network/neutronOperations.h"

#include <algorithm>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <set>
#include <sstream>

#include "foundation/tqWmObject.h"

using namespace OpenStackSDKWrapper;

TQNeutronOperations::TQNeutronOperations(TQOpenStackErrorState* state, TQNeutronConnection* connection,
                                         TQNeutronParser* parser, TQNeutronQueries* queries)
    : TQOpenStackOperations(state, connection, parser, queries), neutronConnection(connection), neutronParser(parser) {}

// ---------------------------------------------------------------------------
// Address arithmetic

bool TQNeutronOperations::_ParseIP(const std::string& text, uint32_t& address) {
    // The parser reads a C string: an embedded NUL would hide a trailing part.
    if (text.find('\0') != std::string::npos) return false;
    // make_address_v4 reports bad text through `ec` rather than throwing; only dotted IPv4 is
    // accepted, so an IPv6 text fails here.
    boost::system::error_code ec;
    const boost::asio::ip::address_v4 parsed = boost::asio::ip::make_address_v4(text, ec);
    if (ec) return false;
    address = parsed.to_uint();
    return true;
}

bool TQNeutronOperations::_ParseSubnet(const std::string& cidr, uint32_t& network, uint32_t& mask) {
    if (cidr.find('\0') != std::string::npos) return false;
    // The library reads the prefix with atoi, which wraps a long digit run
    // into range; a valid prefix has at most two digits.
    const std::string::size_type slash = cidr.find('/');
    if (slash == std::string::npos || cidr.size() - slash - 1 > 2) return false;
    boost::system::error_code ec;
    const boost::asio::ip::network_v4 parsed = boost::asio::ip::make_network_v4(cidr, ec);
    if (ec) return false;
    // The address exactly as written, host bits included; the test in _IsIPWithinSubnet masks both
    // sides, so those bits never matter.
    network = parsed.address().to_uint();
    mask = parsed.netmask().to_uint();
    return true;
}

bool TQNeutronOperations::_IsIPWithinSubnet(const std::string& ip, const std::string& cidr) {
    uint32_t address = 0;
    uint32_t network = 0;
    uint32_t mask = 0;
    if (!_ParseIP(ip, address) || !_ParseSubnet(cidr, network, mask)) return false;
    return (mask & (address ^ network)) == 0;
}

bool TQNeutronOperations::_IsIPv6Entry(const SIPAddressInfoLib& entry) {
    // Either the recorded version or a colon in the text is enough, so an entry with a missing
    // version is still recognised by its address.
    return entry.version == 6 || entry.addr.find(':') != std::string::npos;
}

// ---------------------------------------------------------------------------
// Planning

bool TQNeutronOperations::GetSubnetForIP(const std::string&, const std::string&, const std::string&,
                                         const std::string& networkName, const std::vector<SSubnetInfoLib>& subnets,
                                         const std::string& ip, SSubnetInfoLib& subnet) {
    // A subnet on the named network that contains the IP wins at once. Otherwise `candidate` ends
    // as the last containing subnet on another network, used only if it has an id. The three
    // leading parameters are ignored.
    const SSubnetInfoLib* candidate = nullptr;
    for (const SSubnetInfoLib& s : subnets) {
        if (!_IsIPWithinSubnet(ip, s.cidr)) continue;
        if (s.networkName == networkName) {
            subnet = s;
            return true;
        }
        candidate = &s;
    }
    if (!candidate || candidate->id.empty()) return false;
    subnet = *candidate;
    return true;
}

const SSubnetInfoLib* TQNeutronOperations::_FindSubnetForFixedIP(const std::string& networkName, const std::string& ip,
                                                                 const std::vector<SSubnetInfoLib>& subnets) {
    // The first pass takes only a CIDR match on the instance's own network and logs each foreign
    // match it skips.
    for (const SSubnetInfoLib& s : subnets) {
        if (!_IsIPWithinSubnet(ip, s.cidr)) continue;
        if (s.networkName == networkName) return &s;
        logger.Debug(TQ_ORIGIN,
                     "[NEUTRON] : subnet [%s] of network [%s] matched CIDR, but this wasn't the network associated "
                     "with the backed up instance [%s]. Looking for exact match",
                     s.name.c_str(), s.networkName.c_str(), networkName.c_str());
    }
    logger.Debug(TQ_ORIGIN,
                 "[NEUTRON] : Attempt to look for a subnet in other networks, that matches the CIDR of the backed up "
                 "instance IP [%s]",
                 ip.c_str());
    // Any match here is on another network, since a match on the own network has already returned;
    // the first in list order wins.
    for (const SSubnetInfoLib& s : subnets)
        if (_IsIPWithinSubnet(ip, s.cidr)) return &s;
    return nullptr;
}

namespace {

bool HoldsAddress(const SPortInfoLib& port, const std::string& ip) {
    return std::any_of(port.fixedIps.begin(), port.fixedIps.end(),
                       [&](const SFixedIPInfoLib& f) { return f.ipAddress == ip; });
}

// A port with no device owner and admin state up is treated as free to take over.
bool IsUnused(const SPortInfoLib& port) { return port.deviceOwner.empty() && port.adminStateUp; }

// A plan's `warningMessage` lists the old addresses its planning gave up,
// one to a line, each with why; the creation turns the list into the port's
// warning (NotKeptText).
std::vector<std::string> NotKeptLines(const std::string& notKept) {
    // Blank lines are dropped, so an empty list yields no lines and a stray newline adds nothing.
    std::vector<std::string> lines;
    std::istringstream in(notKept);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

void AddNotKept(std::string& notKept, const std::string& what) {
    const std::vector<std::string> lines = NotKeptLines(notKept);
    if (std::find(lines.begin(), lines.end(), what) != lines.end()) return;
    // Duplicates are ignored, and a newline goes only between entries: "" plus A gives "A", then B
    // gives "A\nB", and A again leaves it unchanged.
    notKept += (notKept.empty() ? "" : "\n") + what;
}

std::string HeldElsewhere(const char* what, const std::string& value) {
    // The reuse branch of CreatePortConfigForIPConfig rebuilds this exact text to find lines it
    // can drop, so both uses must keep the same wording.
    return std::string("the old ") + what + " [" + value + "], which another port holds";
}

}  // namespace

void TQNeutronOperations::_PlanFloatingIP(const SIPAddressInfoLib& entry, const std::vector<SPortInfoLib>& ports,
                                          const std::vector<SFloatingIPInfoLib>& floatingIps, SPortInfoLib& port) {
    // The floating address is always recorded; when the service does not list it,
    // `floatingIpUsable` keeps whatever value it had.
    port.floatingIpAddress = entry.addr;
    auto found = std::find_if(floatingIps.begin(), floatingIps.end(),
                              [&](const SFloatingIPInfoLib& f) { return f.floatingIpAddress == entry.addr; });
    if (found == floatingIps.end()) {
        logger.Debug(TQ_ORIGIN, "[NEUTRON] : Floating IP [%s] was not found", entry.addr.c_str());
        return;
    }
    if (found->portId.empty()) {
        port.floatingIpUsable = true;
        return;
    }
    // Only the very port it is bound to counts: another unused port with the
    // same fixed address may sit in an overlapping address space.
    auto holder =
        std::find_if(ports.begin(), ports.end(), [&](const SPortInfoLib& p) { return p.id == found->portId; });
    // The port must be listed, unused, and still hold the very fixed address the floating IP
    // points at; otherwise the floating IP counts as in use.
    if (holder != ports.end() && IsUnused(*holder) && HoldsAddress(*holder, found->fixedIpAddress)) {
        logger.Debug(TQ_ORIGIN, "[NEUTRON] : Floating IP [%s] present on an inactive port. Attempting to reuse",
                     entry.addr.c_str());
        port.floatingIpUsable = true;
    } else {
        logger.Error(TQ_ORIGIN, "[NEUTRON] : Floating IP [%s] is in use!", entry.addr.c_str());
        port.floatingIpUsable = false;
    }
}

bool TQNeutronOperations::CreatePortConfigForIPConfig(const std::string& networkName, const SIPAddressInfoLib& entry,
                                                      const std::vector<SSubnetInfoLib>& subnets,
                                                      const std::vector<SPortInfoLib>& ports,
                                                      const std::vector<SFloatingIPInfoLib>& floatingIps,
                                                      const std::vector<SSecurityGroupInfoLib>& groups,
                                                      SPortInfoLib& port, bool& reused) {
    // Any type containing "floating" only marks the plan's floating address; it adds no fixed IP,
    // MAC or network.
    if (entry.type.find("floating") != std::string::npos) {
        _PlanFloatingIP(entry, ports, floatingIps, port);
        return true;
    }
    // Only IPv4 addresses are kept; the service gives an IPv6 address of its
    // own (SLAAC derives it from the MAC), so the entry is no failure.
    if (_IsIPv6Entry(entry)) {
        logger.Debug(TQ_ORIGIN, "[NEUTRON] : IPv6 address [%s] is not retained; the network service assigns one",
                     entry.addr.c_str());
        return true;
    }

    // Fails the whole entry, with an error state set, when no subnet on any network contains the
    // address.
    const SSubnetInfoLib* subnet = _FindSubnetForFixedIP(networkName, entry.addr, subnets);
    if (!subnet) {
        logger.Error(TQ_ORIGIN, "[NEUTRON] : Could not find suitable subnet for IP [%s]", entry.addr.c_str());
        SetErrorWithoutStatus(FXString::Format("Could not find suitable subnet for IP [%s]", entry.addr.c_str()));
        return false;
    }
    // Checked before anything is taken over, so that a refused entry leaves
    // the plan as it was.
    if (!port.networkId.empty() && port.networkId != subnet->networkId) {
        const std::string message = FXString::Format(
            "Cannot assign port to multiple networks! previous networkID [%s], attempted networkID [%s]",
            port.networkId.c_str(), subnet->networkId.c_str());
        logger.Error(TQ_ORIGIN, "[NEUTRON] : %s", message.c_str());
        SetErrorWithoutStatus(message);
        return false;
    }

    // The old address is looked for in its own subnet only, and the MAC in
    // its own network only: the same texts elsewhere belong to someone else.
    bool ipInUse = false;
    // The first port holding the address in this subnet decides: it is reused when its MAC matches
    // and it is unused, and otherwise the address counts as taken.
    for (const SPortInfoLib& p : ports) {
        const bool holds = std::any_of(p.fixedIps.begin(), p.fixedIps.end(), [&](const SFixedIPInfoLib& f) {
            return f.subnetId == subnet->id && f.ipAddress == entry.addr;
        });
        if (!holds) continue;
        if (p.macAddress == entry.macAddr && IsUnused(p)) {
            logger.Debug(
                TQ_ORIGIN,
                "[NEUTRON] : Found an unused port [%s] with same MAC/Fixed IP requested by instance - reuse it",
                p.id.c_str());
            reused = true;
            // The floating address of the interface belongs to the plan,
            // whichever port ends up holding its fixed address; so does what
            // the interface lost so far, and an address planned before that
            // the reused port does not hold is lost too.
            std::string notKept;
            for (const std::string& line : NotKeptLines(port.warningMessage)) {
                const bool keptByReuse =
                    line == HeldElsewhere("MAC", p.macAddress) ||
                    std::any_of(p.fixedIps.begin(), p.fixedIps.end(),
                                [&](const SFixedIPInfoLib& f) { return line == HeldElsewhere("IP", f.ipAddress); });
                if (!keptByReuse) AddNotKept(notKept, line);
            }
            for (const SFixedIPInfoLib& f : port.fixedIps)
                if (!f.ipAddress.empty() && !HoldsAddress(p, f.ipAddress))
                    AddNotKept(notKept, "the old IP [" + f.ipAddress + "], which the reused port does not hold");
            const std::string floatingIpAddress = port.floatingIpAddress;
            const bool floatingIpUsable = port.floatingIpUsable;
            // The plan becomes the existing port wholesale; fixed IPs, MAC and groups planned so
            // far are replaced, and only the floating data and the rebuilt warnings are carried
            // over.
            port = p;
            port.floatingIpAddress = floatingIpAddress;
            port.floatingIpUsable = floatingIpUsable;
            port.warningMessage = notKept;
            return true;
        }
        ipInUse = true;
        break;
    }
    // The MAC is compared across the whole network of the subnet, not only this subnet.
    const bool macInUse = std::any_of(ports.begin(), ports.end(), [&](const SPortInfoLib& p) {
        return p.networkId == subnet->networkId && p.macAddress == entry.macAddr;
    });

    SFixedIPInfoLib fixed;
    fixed.subnetId = subnet->id;
    // When the address is taken, the fixed entry keeps only the subnet id, and _CreatePort then
    // sends no ip_address, so the service picks one in that subnet.
    if (!ipInUse) {
        fixed.ipAddress = entry.addr;
        logger.Debug(TQ_ORIGIN, "[NEUTRON] : IP [%s] not found on the network - will attempt to retain it",
                     entry.addr.c_str());
    } else {
        logger.Error(TQ_ORIGIN, "[NEUTRON] : Unable to retain IP [%s] - already exists on the network",
                     entry.addr.c_str());
        AddNotKept(port.warningMessage, HeldElsewhere("IP", entry.addr));
    }

    // The first entry's MAC is kept for the port. A later entry with a different MAC, for example
    // a second IP whose MAC differs, only adds the "since the port has one MAC" line.
    if (!macInUse && port.macAddress.empty()) {
        port.macAddress = entry.macAddr;
        logger.Debug(TQ_ORIGIN, "[NEUTRON] : MAC [%s] not found on the network - will attempt to retain it",
                     entry.macAddr.c_str());
    } else if (macInUse) {
        logger.Error(TQ_ORIGIN, "[NEUTRON] : Unable to retain MAC [%s] - already exists on the network",
                     entry.macAddr.c_str());
        AddNotKept(port.warningMessage, HeldElsewhere("MAC", entry.macAddr));
    } else if (port.macAddress != entry.macAddr) {
        logger.Error(TQ_ORIGIN,
                     "[NEUTRON] : Multiple fixed IPS with different MACs are being restored to the same port. Cannot "
                     "set MAC [%s] on port as it has been assigned [%s] previously",
                     entry.macAddr.c_str(), port.macAddress.c_str());
        AddNotKept(port.warningMessage,
                   "the old MAC [" + entry.macAddr + "] of IP [" + entry.addr + "], since the port has one MAC");
    }

    // Set by the first fixed entry; the check above keeps every later entry on the same network.
    if (port.networkId.empty()) port.networkId = subnet->networkId;
    port.fixedIps.push_back(fixed);
    // Groups are appended again for each entry; _CreatePort sends each id once.
    port.securityGroups.insert(port.securityGroups.end(), groups.begin(), groups.end());
    // Once a port has been reused, the vnic type of the existing port is kept and later entries do
    // not overwrite it.
    if (!reused) port.bindingVnicType = entry.bindingVnicType;
    return true;
}

// ---------------------------------------------------------------------------
// Port creation and deletion

namespace {

// The fixed IP addresses a port holds or a plan asks for, in order.
std::string JoinAddresses(const SPortInfoLib& port) {
    std::string joined;
    for (const SFixedIPInfoLib& f : port.fixedIps) {
        if (f.ipAddress.empty()) continue;
        if (!joined.empty()) joined += ", ";
        joined += f.ipAddress;
    }
    return joined;
}

}  // namespace

std::string TQNeutronOperations::NotKeptText(const std::string& notKept) {
    std::string text;
    // Lines "A\nB" become "A, and B"; an empty list gives an empty text.
    for (const std::string& line : NotKeptLines(notKept)) text += (text.empty() ? "" : ", and ") + line;
    return text;
}

std::string TQNeutronOperations::AddressWarning(const SPortInfoLib& port, const std::string& lost) {
    return FXString::Format("Port [%s] on network [%s] %s; it has MAC [%s] and IP [%s]", port.id.c_str(),
                            port.networkId.c_str(), lost.c_str(), port.macAddress.c_str(), JoinAddresses(port).c_str());
}

namespace {

// How a failed plan is named to the caller: its network and its addresses.
std::string DescribePlan(const SPortInfoLib& plan) {
    std::string fixedIps;
    for (const SFixedIPInfoLib& f : plan.fixedIps) {
        if (!fixedIps.empty()) fixedIps += ", ";
        // An entry without an address shows as "subnet <id>", so a fallback request is described
        // by the subnets it asked for.
        fixedIps += f.ipAddress.empty() ? "subnet " + f.subnetId : f.ipAddress + " in subnet " + f.subnetId;
    }
    return FXString::Format("network [%s], fixed IPs [%s], MAC [%s]", plan.networkId.c_str(), fixedIps.c_str(),
                            plan.macAddress.c_str());
}

}  // namespace

bool TQNeutronOperations::CreatePorts(const std::string& tenant, const std::string& tenantId, const std::string& region,
                                      const std::vector<SPortInfoLib>& planned, std::vector<SPortInfoLib>& created) {
    for (const SPortInfoLib& plan : planned) {
        // Plans with no network or no fixed IP, such as ones made only of floating or IPv6
        // entries, create nothing.
        if (plan.networkId.empty() || plan.fixedIps.empty()) continue;
        SPortInfoLib port;
        // Stops at the first failure; ports already created stay in `created` and are not deleted
        // here.
        if (!_CreatePlannedPort(tenant, tenantId, region, plan, port)) return false;
        port.floatingIpAddress = plan.floatingIpAddress;
        port.floatingIpUsable = plan.floatingIpUsable;
        created.push_back(std::move(port));
    }
    return true;
}

bool TQNeutronOperations::_CreatePlannedPort(const std::string& tenant, const std::string& tenantId,
                                             const std::string& region, const SPortInfoLib& plan, SPortInfoLib& port) {
    const std::string oldIps = JoinAddresses(plan);
    const bool keepsAddresses = !plan.macAddress.empty() || !oldIps.empty();
    // A copy of the error state before any request, so a successful fallback can erase the refusal
    // it caused.
    const TQOpenStackErrorState before = errorState ? *errorState : TQOpenStackErrorState();
    if (_CreatePort(tenant, tenantId, region, plan, port)) {
        if (!plan.warningMessage.empty()) {
            port.warningMessage = AddressWarning(port, "was created without " + NotKeptText(plan.warningMessage));
            logger.Warning(TQ_ORIGIN, "[NEUTRON] : %s", port.warningMessage.c_str());
        }
        return true;
    }

    // Only an admin or the network's owner may choose the MAC or the IP (403,
    // which does not say which of the two), and another port may hold one of
    // them (409): a port with addresses of the service's choosing still lets
    // the instance come back. Anything else is a real failure.
    const long status = neutronConnection->LastAttemptStatus();
    // Tracks the request the final error message should describe: the plan itself, or the bare
    // fallback once that has been tried.
    const SPortInfoLib* sent = &plan;
    SPortInfoLib bare;
    // A bare retry makes sense only when the plan asked for a MAC or an IP, and only after 403 or
    // 409; any other status fails at once.
    if (keepsAddresses && (status == 403 || status == 409)) {
        const std::string refusal = GetErrorMessage();
        bare = plan;
        bare.macAddress.clear();
        // Subnet ids stay, so the fallback port lands in the same subnets with addresses of the
        // service's choosing.
        for (SFixedIPInfoLib& f : bare.fixedIps) f.ipAddress.clear();
        sent = &bare;
        if (_CreatePort(tenant, tenantId, region, bare, port)) {
            port.warningMessage = AddressWarning(
                port,
                FXString::Format("was created without the old MAC [%s] and IP [%s], which the network service refused "
                                 "(HTTP %ld: %s)%s%s",
                                 plan.macAddress.c_str(), oldIps.c_str(), status, refusal.c_str(),
                                 plan.warningMessage.empty() ? "" : ", and without ",
                                 NotKeptText(plan.warningMessage).c_str()));
            logger.Warning(TQ_ORIGIN, "[NEUTRON] : %s", port.warningMessage.c_str());
            // The refusal is answered by the warning: a restore that goes on
            // must not report it as its error, nor count it as one written.
            if (errorState) *errorState = before;
            return true;
        }
    }
    // The service's reason (already in the error state) stays at the end.
    const std::string message =
        FXString::Format("Failed to create port on %s: %s", DescribePlan(*sent).c_str(), GetErrorMessage().c_str());
    logger.Error(TQ_ORIGIN, "[NEUTRON] : %s", message.c_str());
    // Replaces the error message with the plan description, keeping the service's reason at the
    // end.
    SetErrorMessage(message);
    return false;
}

bool TQNeutronOperations::_CreatePort(const std::string& tenant, const std::string& tenantId, const std::string& region,
                                      const SPortInfoLib& plan, SPortInfoLib& port) {
    TqWmObject body;
    body["admin_state_up"] = true;
    // The vnic type is sent only when the plan has one; otherwise the service's default applies.
    if (!plan.bindingVnicType.empty()) body["binding:vnic_type"] = plan.bindingVnicType;
    std::vector<wmValue> fixedIps;
    for (const SFixedIPInfoLib& f : plan.fixedIps) {
        wmObject fixed;
        fixed[L"subnet_id"] = FXString::ToWstring(f.subnetId);
        // A fixed entry without an address asks only for the subnet.
        if (!f.ipAddress.empty()) fixed[L"ip_address"] = FXString::ToWstring(f.ipAddress);
        fixedIps.emplace_back(std::move(fixed));
    }
    body["fixed_ips"] = fixedIps;
    if (!plan.macAddress.empty()) body["mac_address"] = plan.macAddress;
    body["network_id"] = plan.networkId;
    // Each fixed entry of a plan adds the groups again: send every id once.
    std::vector<wmValue> groupIds;
    std::set<std::string> seen;
    for (const SSecurityGroupInfoLib& g : plan.securityGroups)
        if (!g.id.empty() && seen.insert(g.id).second) groupIds.emplace_back(FXString::ToWstring(g.id));
    if (!groupIds.empty()) body["security_groups"] = groupIds;
    body["tenant_id"] = tenantId;

    TqWmObject request;
    request["port"] = body;
    const std::string text = TqJson::Serialize(request.getObj());
    std::string response;
    // A failed POST leaves its status for LastAttemptStatus, which _CreatePlannedPort reads to
    // choose the fallback.
    if (!neutronConnection->POST(tenant, region, "/v2.0/ports", text, response, true)) {
        logger.Error(TQ_ORIGIN, "[NEUTRON] : Failed to create port with request [%s]", text.c_str());
        return false;
    }
    // The created port is read from the "port" key of the response; the raw response is logged
    // only in redacted form.
    if (!neutronParser->ParseObject(response, "port", port)) {
        logger.Error(TQ_ORIGIN, "[NEUTRON] : Failed to parse port object from create port response [%s]",
                     tq::redact::ForLog(response).c_str());
        return false;
    }
    return true;
}

bool TQNeutronOperations::DeletePorts(const std::string& tenant, const std::string& region,
                                      const std::vector<SPortInfoLib>& ports) {
    bool result = true;
    // Every port is tried even after a failure; the result is false if any delete failed.
    for (const SPortInfoLib& port : ports)
        if (!_DeletePort(tenant, region, port)) result = false;
    return result;
}

bool TQNeutronOperations::_DeletePort(const std::string& tenant, const std::string& region, const SPortInfoLib& port) {
    // An empty id would address the port collection itself.
    std::string response;
    // The id is URL-encoded into the path, and an empty id fails without any request being sent.
    const bool ok = !port.id.empty() &&
                    neutronConnection->DEL(tenant, region, "/v2.0/ports/" + neutronConnection->UrlEncode(port.id), "",
                                           response, true);
    if (ok)
        logger.Debug(TQ_ORIGIN, "[NEUTRON] : Deleted port [%s]", port.id.c_str());
    else
        logger.Error(TQ_ORIGIN, "[NEUTRON] : Failed to delete port [%s]", port.id.c_str());
    return ok;
}
