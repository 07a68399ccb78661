// Which catalog entry types serve each service type, in order of
// preference, and which services carry the tenant id at the end of their
// endpoint URL. Immutable after static initialisation.
#pragma once

#include <map>
#include <string>
#include <vector>

extern const std::map<std::string, std::vector<std::string>> supportedEndpointsMap;
extern const std::map<std::string, bool> endpointRequiresTenantIdSuffix;
