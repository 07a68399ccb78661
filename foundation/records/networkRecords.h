// Records of the network service: networks, subnets, addresses, ports, floating IPs and security groups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OpenStackSDKWrapper {

struct SIPAddressInfoLib {
    std::string macAddr;
    // "fixed" or "floating".
    std::string type;
    std::string addr;
    std::string bindingVnicType;
    int32_t version = 0;
};

struct SSubnetInfoLib {
    std::string name;
    std::string id;
    std::string cidr;
    std::string networkId;
    std::string networkName;
    std::string tenantId;
};

struct SNetworkInfoLib {
    std::string name;
    std::string id;
    bool shared = false;
    std::string tenantId;
    // The addresses of one NIC of a saved instance config.
    std::vector<SIPAddressInfoLib> addresses;
    std::vector<SSubnetInfoLib> subnets;
};

struct SFixedIPInfoLib {
    std::string subnetId;
    std::string ipAddress;
    std::string reserved1;
};

// Carried for the host only; the library neither fills nor reads a rule.
struct SSecurityGroupRuleInfo {
    std::string reserved1;
    std::string reserved2;
    std::string reserved3;
    std::string reserved4;
    std::string reserved5;
};

struct SSecurityGroupInfoLib {
    std::string name;
    std::string id;
    std::string tenantId;
    std::vector<SSecurityGroupRuleInfo> rules;
};

struct SPortInfoLib {
    std::string id;
    std::string macAddress;
    std::string networkId;
    // Floating address to associate again once the restored instance runs.
    std::string floatingIpAddress;
    // Empty for a port that no device holds.
    std::string deviceOwner;
    std::string bindingVnicType;
    bool adminStateUp = true;
    // Cleared when a port in use holds the address, so the restore does not take it from that device.
    bool floatingIpUsable = true;
    std::vector<SFixedIPInfoLib> fixedIps;
    std::vector<SSecurityGroupInfoLib> securityGroups;
    // Set by a restore that had to create the port without the old MAC or
    // IP; names both old values, so that the host learns the address changed.
    std::string warningMessage;
};

struct SFloatingIPInfoLib {
    std::string id;
    std::string floatingIpAddress;
    // Empty while the floating IP is free.
    std::string fixedIpAddress;
    std::string status;
    // The port the floating IP is associated with; empty while it is free.
    // The fixed address alone does not say which port holds it when
    // address spaces overlap.
    std::string portId;
};

}  // namespace OpenStackSDKWrapper
