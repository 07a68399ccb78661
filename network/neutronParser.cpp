/*
 * Turns the network service's JSON objects into records field by field, and reads the network part
 * of a saved server configuration. The base parser's list helpers call the Convert overloads.
 * GetNetworkInfoListFromConfig uses them to turn each network's address array into entries, then
 * groups those entries into one record per MAC address. GetNetworkOrderFromConfig reads the same
 * text again with Boost.JSON, because only that parser keeps the order of the keys. The wrapper
 * uses both together to put interfaces back in their saved order.
 */
#include "network/neutronParser.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

using namespace OpenStackSDKWrapper;

bool TQNeutronParser::Convert(const wmObject& obj, SNetworkInfoLib& out) {
    out.name = GetStringValue(obj, "name");
    out.id = GetStringValue(obj, "id");
    out.shared = GetBoolValue(obj, "shared");
    out.tenantId = GetStringValue(obj, "tenant_id");
    // The service's own "subnets" holds only ids; the records are attached by the listings.
    return true;
}

bool TQNeutronParser::Convert(const wmObject& obj, SSubnetInfoLib& out) {
    out.name = GetStringValue(obj, "name");
    out.id = GetStringValue(obj, "id");
    out.cidr = GetStringValue(obj, "cidr");
    out.networkId = GetStringValue(obj, "network_id");
    out.tenantId = GetStringValue(obj, "tenant_id");
    return true;
}

bool TQNeutronParser::Convert(const wmObject& obj, SIPAddressInfoLib& out) {
    out.macAddr = GetStringValue(obj, "OS-EXT-IPS-MAC:mac_addr");
    out.type = GetStringValue(obj, "OS-EXT-IPS:type");
    out.addr = GetStringValue(obj, "addr");
    out.bindingVnicType = GetStringValue(obj, "binding_vnic_type");
    // The 64-bit value is cut to its low 32 bits before it becomes signed, so the usual versions 4
    // and 6 come through as 4 and 6.
    out.version = static_cast<int32_t>(static_cast<uint32_t>(GetUInt64Value(obj, "version")));
    return true;
}

bool TQNeutronParser::Convert(const wmObject& obj, SPortInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.macAddress = GetStringValue(obj, "mac_address");
    out.networkId = GetStringValue(obj, "network_id");
    out.deviceOwner = GetStringValue(obj, "device_owner");
    out.bindingVnicType = GetStringValue(obj, "binding:vnic_type");
    out.adminStateUp = GetBoolValue(obj, "admin_state_up");
    // A port without fixed addresses is still a port.
    ConvertNestedList(obj, "fixed_ips", out.fixedIps);
    return true;
}

bool TQNeutronParser::Convert(const wmObject& obj, SFixedIPInfoLib& out) {
    out.subnetId = GetStringValue(obj, "subnet_id");
    out.ipAddress = GetStringValue(obj, "ip_address");
    return true;
}

bool TQNeutronParser::Convert(const wmObject& obj, SFloatingIPInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.floatingIpAddress = GetStringValue(obj, "floating_ip_address");
    out.fixedIpAddress = GetStringValue(obj, "fixed_ip_address");
    out.portId = GetStringValue(obj, "port_id");
    out.status = GetStringValue(obj, "status");
    return true;
}

bool TQNeutronParser::GetNetworkInfoListFromConfig(const std::string& config, std::vector<SNetworkInfoLib>& networks) {
    wmObject root;
    Unserialize(config, root);
    const wmObject* addresses = FindObject(root, "addresses");
    // The call fails only when no "addresses" object is found; an empty one succeeds with nothing
    // appended.
    if (!addresses) {
        logger.Error(TQ_ORIGIN, "[NEUTRON] : Failed to locate 'addresses' within config [%s]",
                     tq::redact::ForLog(config).c_str());
        return false;
    }
    // The map's own order (by wide key) is the order of the records.
    for (const auto& member : *addresses) {
        if (member.second.type() != json_spirit::array_type) continue;
        std::vector<SIPAddressInfoLib> parsed;
        ConvertList(member.second.get_array(), parsed);
        // The entries of one interface share its MAC address, floating ones
        // included; interfaces come in the order of their first entry.
        const auto first = static_cast<std::ptrdiff_t>(networks.size());
        for (SIPAddressInfoLib& entry : parsed) {
            // The search starts at the records this network appended, so the same MAC under
            // another network name, or in the caller's earlier records, makes a new record.
            // front() is valid because every record gets its first address right after it is made.
            // Example: entries m1 fixed, m2 fixed, m1 floating give two records, m1 with two
            // entries and m2 with one.
            auto network = std::find_if(networks.begin() + first, networks.end(), [&](const SNetworkInfoLib& n) {
                return n.addresses.front().macAddr == entry.macAddr;
            });
            if (network == networks.end()) {
                // emplace may move the vector's storage, but from here on only the returned
                // iterator is used.
                network = networks.emplace(networks.end());
                network->name = member.first.str();
            }
            network->addresses.push_back(std::move(entry));
        }
    }
    return true;
}

std::vector<std::string> TQNeutronParser::GetNetworkOrderFromConfig(const std::string& config) {
    // The records' own JSON objects are maps and forget the text's order;
    // Boost.JSON's object keeps it.
    boost::json::parse_options options;
    // Accepts text that is not valid UTF-8 instead of failing, so a stray byte in a name does not
    // empty the order.
    options.allow_invalid_utf8 = true;
    boost::json::error_code ec;
    const boost::json::value root = boost::json::parse(config, ec, boost::json::storage_ptr(), options);
    std::vector<std::string> names;
    // Any parse error or a root that is not an object gives an empty order, which makes every name
    // rank equal in _OrderAsSaved and leaves the interfaces as parsed.
    if (ec || !root.is_object()) return names;
    const boost::json::value* addresses = root.get_object().if_contains("addresses");
    if (!addresses || !addresses->is_object()) return names;
    for (const auto& member : addresses->get_object()) names.emplace_back(member.key().data(), member.key().size());
    return names;
}

bool TQNeutronParser::GetSecurityGroupInfoListFromConfig(const std::string& config,
                                                         std::vector<SSecurityGroupInfoLib>& groups) {
    return ParseList(config, "security_groups", groups);
}
