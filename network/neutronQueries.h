// Reads of the network client: networks, subnets, ports, floating IPs and
// security groups, each read whole across the pages the service cuts it
// into. Tenant name and region select the token and endpoint; the tenant id
// only filters. Records are appended.
#pragma once

#include <string>
#include <vector>

#include "foundation/openstackQueries.h"
#include "network/neutronConnection.h"
#include "network/neutronParser.h"

class TQNeutronQueries : public TQOpenStackQueries {
public:
    TQNeutronQueries(TQOpenStackErrorState* state, TQNeutronConnection* connection, TQNeutronParser* parser);

    // The networks the project may use (its own and shared ones), each with
    // its subnets. Only the records this call appends are filtered and
    // completed; what the caller's list held before stays as it was. When
    // either list fails, none is appended.
    bool GetNetworkInfoList(const std::string& tenant, const std::string& tenantId, const std::string& region,
                            std::vector<OpenStackSDKWrapper::SNetworkInfoLib>& networks);
    bool GetSubnetInfoList(const std::string& tenant, const std::string& tenantId, const std::string& region,
                           std::vector<OpenStackSDKWrapper::SSubnetInfoLib>& subnets);
    // Every port, or only those of one device when `deviceId` is not empty.
    bool GetPortsList(const std::string& tenant, const std::string& tenantId, const std::string& region,
                      const std::string& deviceId, std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports);
    bool GetFloatingIPList(const std::string& tenant, const std::string& tenantId, const std::string& region,
                           std::vector<OpenStackSDKWrapper::SFloatingIPInfoLib>& floatingIps);
    bool GetSecurityGroupsList(const std::string& tenant, const std::string& region,
                               std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups);

protected:
    TQNeutronConnection* neutronConnection;
};
