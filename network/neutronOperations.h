// Writes of the network client (port creation and deletion) and the
// planning of restored ports: which subnet an address belongs to, and how a
// saved address entry becomes part of a port that keeps the old addresses.
// The planning sends no request; it works on lists read beforehand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/openstackOperations.h"
#include "network/neutronQueries.h"

class TQNeutronOperations : public TQOpenStackOperations {
public:
    // The network client never waits: its poll parameters stay zero.
    TQNeutronOperations(TQOpenStackErrorState* state, TQNeutronConnection* connection, TQNeutronParser* parser,
                        TQNeutronQueries* queries);

    // Dotted-decimal IPv4 only: four parts of 0 to 255. False for anything
    // else (IPv6 included), with `address` untouched.
    static bool _ParseIP(const std::string& text, uint32_t& address);
    // An IPv4 CIDR with a prefix of 0 to 32. Host bits of the address are
    // kept in `network`; the containment test masks them away.
    static bool _ParseSubnet(const std::string& cidr, uint32_t& network, uint32_t& mask);
    // False whenever either text is not IPv4, so an IPv6 subnet never
    // claims an IPv4 address and an IPv6 address matches no subnet.
    static bool _IsIPWithinSubnet(const std::string& ip, const std::string& cidr);

    // A saved address entry of IPv6: its version says so, or its text does.
    static bool _IsIPv6Entry(const OpenStackSDKWrapper::SIPAddressInfoLib& entry);

    // The subnet of `ip`: the first containing subnet of the preferred
    // network, else the last containing subnet of any network.
    bool GetSubnetForIP(const std::string& tenant, const std::string& tenantId, const std::string& region,
                        const std::string& networkName, const std::vector<OpenStackSDKWrapper::SSubnetInfoLib>& subnets,
                        const std::string& ip, OpenStackSDKWrapper::SSubnetInfoLib& subnet);

    // Adds one saved address entry of an interface to the port planned for
    // it, keeping the old IP and MAC where they are free, or replaces the
    // plan by an unused existing port that already holds both (`reused`;
    // the floating address planned so far is kept). An IPv6 entry is passed
    // over: the service assigns the port's IPv6 address itself. An old IP
    // or MAC that another port holds is given up, and the plan's
    // `warningMessage` lists each one given up, one to a line, with why.
    bool CreatePortConfigForIPConfig(const std::string& networkName,
                                     const OpenStackSDKWrapper::SIPAddressInfoLib& entry,
                                     const std::vector<OpenStackSDKWrapper::SSubnetInfoLib>& subnets,
                                     const std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                                     const std::vector<OpenStackSDKWrapper::SFloatingIPInfoLib>& floatingIps,
                                     const std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups,
                                     OpenStackSDKWrapper::SPortInfoLib& port, bool& reused);

    // Creates the planned ports in order (plans without a network or fixed
    // address are skipped) and appends each created one to `created`. A plan
    // whose old MAC or IP the service refuses (403 or 409) is created once
    // more without them. A port that lost an old address, in the planning
    // or so, has a `warningMessage` naming each one lost and the MAC and IPs
    // it has instead. Stops at
    // the first port that cannot be created and returns false with a message
    // naming it; the ports created before it stay in `created` so that the
    // caller can delete them.
    bool CreatePorts(const std::string& tenant, const std::string& tenantId, const std::string& region,
                     const std::vector<OpenStackSDKWrapper::SPortInfoLib>& planned,
                     std::vector<OpenStackSDKWrapper::SPortInfoLib>& created);
    bool _CreatePort(const std::string& tenant, const std::string& tenantId, const std::string& region,
                     const OpenStackSDKWrapper::SPortInfoLib& plan, OpenStackSDKWrapper::SPortInfoLib& port);
    // "Port [<id>] on network [<id>] <lost>; it has MAC [<mac>] and IP [<ips>]".
    static std::string AddressWarning(const OpenStackSDKWrapper::SPortInfoLib& port, const std::string& lost);
    // What a plan's `warningMessage` lists, in words.
    static std::string NotKeptText(const std::string& notKept);

    // Tries every port; false when any deletion failed.
    bool DeletePorts(const std::string& tenant, const std::string& region,
                     const std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports);
    bool _DeletePort(const std::string& tenant, const std::string& region,
                     const OpenStackSDKWrapper::SPortInfoLib& port);

protected:
    // One planned port, created again without its old addresses when the
    // service refuses them; false with the message of a failure.
    bool _CreatePlannedPort(const std::string& tenant, const std::string& tenantId, const std::string& region,
                            const OpenStackSDKWrapper::SPortInfoLib& plan, OpenStackSDKWrapper::SPortInfoLib& port);
    void _PlanFloatingIP(const OpenStackSDKWrapper::SIPAddressInfoLib& entry,
                         const std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                         const std::vector<OpenStackSDKWrapper::SFloatingIPInfoLib>& floatingIps,
                         OpenStackSDKWrapper::SPortInfoLib& port);
    const OpenStackSDKWrapper::SSubnetInfoLib* _FindSubnetForFixedIP(
        const std::string& networkName, const std::string& ip,
        const std::vector<OpenStackSDKWrapper::SSubnetInfoLib>& subnets);

    TQNeutronConnection* neutronConnection;
    TQNeutronParser* neutronParser;
};
