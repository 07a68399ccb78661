#include "foundation/openstackEndpoints.h"

const std::map<std::string, std::vector<std::string>> supportedEndpointsMap = {
    {"compute", {"compute"}}, {"image", {"image"}},         {"volume", {"volumev3", "volumev2", "volume"}},
    {"network", {"network"}}, {"tqcompute", {"tqcompute"}},
};

// The image service's type is "image", which this table does not hold, so
// its endpoint is never suffixed; the "glance" row never matches.
const std::map<std::string, bool> endpointRequiresTenantIdSuffix = {
    {"compute", true}, {"glance", false}, {"volume", true}, {"network", false}, {"tqcompute", true},
};
