// The network parser on any answer text, and on any saved configuration.
#include "fuzz/fuzzCheck.h"
#include "network/neutronParser.h"

using namespace OpenStackSDKWrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TQNeutronParser parser;

    std::vector<SNetworkInfoLib> networks;
    // These answer-list conversions are unchecked, so only crashes or sanitizer reports fail them.
    parser.ParseList(text, "networks", networks);
    std::vector<SSubnetInfoLib> subnets;
    parser.ParseList(text, "subnets", subnets);
    std::vector<SPortInfoLib> ports;
    parser.ParseList(text, "ports", ports);
    SPortInfoLib port;
    parser.ParseObject(text, "port", port);
    std::vector<SFloatingIPInfoLib> floating;
    parser.ParseList(text, "floatingips", floating);
    std::vector<SSecurityGroupInfoLib> groups;
    parser.ParseList(text, "security_groups", groups);

    std::vector<SNetworkInfoLib> fromConfig;
    // The same bytes are read as a saved configuration. Any network that comes back with an empty
    // addresses list aborts the run.
    parser.GetNetworkInfoListFromConfig(text, fromConfig);
    for (const SNetworkInfoLib& n : fromConfig) tqfuzz::Expect(!n.addresses.empty(), "a network without addresses");
    std::vector<SSecurityGroupInfoLib> configGroups;
    // The security groups read from the configuration are not checked.
    parser.GetSecurityGroupInfoListFromConfig(text, configGroups);
    return 0;
}
