// Turns the network service's answers, and the network part of a saved
// instance configuration (the compute service's server object), into records.
#pragma once

#include <string>
#include <vector>

#include "foundation/openstackJsonParser.h"

class TQNeutronParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;
    // The wrapper and the operations quote configurations and answers in their log lines too.

    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SNetworkInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SSubnetInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SIPAddressInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SPortInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SFixedIPInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SFloatingIPInfoLib& out) override;

    // One record per network interface of the configuration's "addresses":
    // networks in key order, within a network one record per MAC address in
    // the order of its first entry. False when there is no "addresses" object.
    bool GetNetworkInfoListFromConfig(const std::string& config,
                                      std::vector<OpenStackSDKWrapper::SNetworkInfoLib>& networks);
    // The network names of the configuration's "addresses" in the order of
    // the text, which is the order of the instance's interfaces (the records
    // above come in key order); empty when the text holds no such object.
    static std::vector<std::string> GetNetworkOrderFromConfig(const std::string& config);
    // The configuration's "security_groups"; false when it holds no such array.
    bool GetSecurityGroupInfoListFromConfig(const std::string& config,
                                            std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups);
};
