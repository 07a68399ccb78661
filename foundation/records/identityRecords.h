// Records of the identity service and its catalog, and the project, region and zone tree the discovery builds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/records/computeRecords.h"
#include "foundation/records/imageRecords.h"
#include "foundation/records/networkRecords.h"

namespace OpenStackSDKWrapper {

struct SUserInfoLib {
    std::string id;
    std::string name;
};

struct STenantInfoLib {
    std::string id;
    std::string name;
    std::string description;
    bool enabled = false;
};

// Identity API 2.0 fills the three URLs, API 3 fills url and interface.
struct SEndpointInfoLib {
    std::string adminURL;
    std::string region;
    std::string internalURL;
    std::string id;
    std::string publicURL;
    std::string url;
    std::string interface;
};

struct SServiceCatalogInfoLib {
    std::string name;
    std::string type;
    std::vector<SEndpointInfoLib> endpoints;
};

struct STokenInfoLib {
    // A secret, never to be logged.
    std::string id;
    std::string expiresAt;
    std::string issuedAt;
    // Receipt time by the local clock and the service's expiry minus issue time: renewal measures the time left on
    // the local clock alone, so an offset between the two clocks does not matter.
    int64_t obtainedAt = 0;
    int64_t lifetime = 0;
    STenantInfoLib tenant;
    SUserInfoLib user;
    // Identity API 3 carries the catalog in the token, API 2.0 beside it.
    std::vector<SServiceCatalogInfoLib> catalog;
};

struct SAccessInfoLib {
    STokenInfoLib token;
    std::vector<SServiceCatalogInfoLib> serviceCatalog;
};

struct SAvailabilityZoneInfoLib {
    std::string reserved1;
    std::string zoneName;
    std::vector<SInstanceInfoLib> instances;
    std::vector<SVolumeInfoLib> volumes;
    std::vector<SNetworkInfoLib> networks;
    std::vector<SSecurityGroupInfoLib> securityGroups;
    std::vector<SKeyPairInfoLib> keyPairs;
};

struct SRegionInfoLib {
    std::string reserved1;
    std::string name;
    std::vector<SAvailabilityZoneInfoLib> availabilityZones;
    std::vector<SImageInfoLib> images;
};

struct SProjectInfoLib {
    STenantInfoLib tenant;
    std::vector<SRegionInfoLib> regions;
};

}  // namespace OpenStackSDKWrapper
