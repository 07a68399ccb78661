// Records of the compute service: instances, flavors, key pairs and metadata entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/records/networkRecords.h"
#include "foundation/records/storageRecords.h"

namespace OpenStackSDKWrapper {

struct SFlavorInfoLib {
    std::string id;
    std::string name;
    std::string href;
    // In MB.
    int64_t ram = 0;
    int64_t vcpus = 0;
    // Root disk, in GB.
    int32_t disk = 0;
    int32_t reserved1 = 0;
    // In GB.
    int32_t ephemeral = 0;
    bool disabled = false;
    bool isPublic = true;
};

struct SFlavorExtraSpecInfoLib {
    std::string extBootType;
    std::string rootDisk;
};

struct SKeyPairInfoLib {
    int32_t id = -1;
    std::string name;
    std::string publicKey;
    std::string userId;
};

struct SMetadataInfoLib {
    std::string key;
    // A string value lands in value, an array value in values.
    std::string value;
    std::vector<std::string> values;
};

struct SInstanceInfoLib {
    std::string id;
    std::string name;
    std::string availabilityZone;
    std::string diskConfig;
    std::string status;
    std::string vmState;
    // Empty when no task runs.
    std::string taskState;
    std::string created;
    std::string hostId;
    std::string flavorId;
    std::string flavorHref;
    std::string keyName;
    std::string imageId;
    std::string imageHref;
    std::string tenantId;
    std::string queryTenant;
    std::string region;
    std::string userId;
    // The whole server object as JSON text: the saved config a restore launches from.
    std::string config;
    // Left by a restore whose floating addresses could not be associated again.
    std::string warningMessage;
    std::string metadata;
    std::string diskBus;
    // Only in a launch answer; a secret, never to be logged.
    std::string adminPass;
    std::string instanceName;
    std::string hypervisorHostname;
    std::string floatingIp;
    int32_t powerState = 0;
    int32_t networkCount = 0;
    std::vector<SNetworkInfoLib> networks;
    // Reading a server fills only the ids; the rest comes from block storage.
    std::vector<SVolumeInfoLib> volumesAttached;
    std::vector<SSecurityGroupInfoLib> securityGroups;
    SFlavorInfoLib flavor;
};

}  // namespace OpenStackSDKWrapper
