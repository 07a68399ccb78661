// The face of the network client towards the facade. Log lines carry the
// prefix "[NEUTRON] : ".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/openstackServiceWrapper.h"
#include "network/neutronOperations.h"

class TQNeutronWrapper
    : public TQOpenStackErrorHandler,
      public TQOpenStackServiceWrapper<TQNeutronConnection, TQNeutronParser, TQNeutronQueries, TQNeutronOperations> {
public:
    explicit TQNeutronWrapper(TQOpenStackErrorState* state);
    ~TQNeutronWrapper() override;

    // Listings for discovery; `flags` (the detail mask) is not used. Only
    // the records a call appends are filtered.
    bool GetNetworkInfoList(const std::string& tenant, const std::string& tenantId, const std::string& region,
                            std::vector<OpenStackSDKWrapper::SNetworkInfoLib>& networks, uint64_t flags);
    // Subnets of the networks the project may use, each with its network's name.
    bool GetSubnetInfoList(const std::string& tenant, const std::string& tenantId, const std::string& region,
                           std::vector<OpenStackSDKWrapper::SSubnetInfoLib>& subnets, uint64_t flags);
    // The project's own security groups.
    bool GetSecurityGroupsList(const std::string& tenant, const std::string& tenantId, const std::string& region,
                               std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups, uint64_t flags);

    // The network interfaces of a saved configuration. With `details`, also
    // their subnets and the project's ports, and the configuration text is
    // annotated with the vnic type of each interface's port.
    bool GetNetworkInfoListFromConfig(const std::string& tenant, const std::string& tenantId, const std::string& region,
                                      std::string& config, std::vector<OpenStackSDKWrapper::SNetworkInfoLib>& networks,
                                      std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports, bool details);
    // Writes "binding_vnic_type" into the configuration's address entries,
    // from the first record entry with the same MAC. Every other member, and
    // every address entry without a match, is kept as it was; when nothing
    // changes the text is left untouched.
    bool _UpdateJsonConfigPortProperties(const std::vector<OpenStackSDKWrapper::SNetworkInfoLib>& networks,
                                         std::string& config);

    // Restore: the ports a restored instance is launched with, appended to
    // `ports`. From the configuration they come in the order of its saved
    // interfaces, reused and created alike; from a choice, in chosen order.
    // The overloads with `created` also append there the ports this call
    // created, and only those: after a failed launch the caller deletes
    // `created`, never a reused port. On a failed creation the result is
    // false and `created` still lists what was created before it.
    bool CreateNetworkPortsFromConfig(const std::string& tenant, const std::string& tenantId, const std::string& region,
                                      const std::string& config, std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports);
    bool CreateNetworkPortsFromConfig(const std::string& tenant, const std::string& tenantId, const std::string& region,
                                      const std::string& config, std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                                      std::vector<OpenStackSDKWrapper::SPortInfoLib>& created);
    // One new port per chosen subnet; `groups` is filled from the
    // configuration when empty.
    bool CreateNetworkPorts(const std::string& tenant, const std::string& tenantId, const std::string& region,
                            std::vector<OpenStackSDKWrapper::SNetworkInfoLib> networks, const std::string& config,
                            std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups,
                            std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports);
    bool CreateNetworkPorts(const std::string& tenant, const std::string& tenantId, const std::string& region,
                            std::vector<OpenStackSDKWrapper::SNetworkInfoLib> networks, const std::string& config,
                            std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups,
                            std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                            std::vector<OpenStackSDKWrapper::SPortInfoLib>& created);

    // Tries every port; false when any deletion failed.
    bool DeletePorts(const std::string& tenant, const std::string& region,
                     const std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports);
    // Every port whose device is the instance.
    bool DeletePortsForInstance(const std::string& tenant, const std::string& region, const std::string& instanceId);

protected:
    // Puts the interface records in the order the configuration's text gives
    // their networks.
    static void _OrderAsSaved(const std::string& config, std::vector<OpenStackSDKWrapper::SNetworkInfoLib>& interfaces);
    // Creates the plans, appending them to `ports` and to `created`.
    bool _CreatePlannedPorts(const std::string& tenant, const std::string& tenantId, const std::string& region,
                             const std::vector<OpenStackSDKWrapper::SPortInfoLib>& planned,
                             std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                             std::vector<OpenStackSDKWrapper::SPortInfoLib>& created);
};
