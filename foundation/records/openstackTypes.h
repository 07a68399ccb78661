// Enumerations and flags of the host's interface: the instance actions,
// the launch sources and the detail mask of the discovery operations.
#pragma once

#include <cstdint>

enum InstanceActionType_t {
    INSTANCE_ACTION_START = 0,  // { "os-start" : null }, then wait for ACTIVE
    INSTANCE_ACTION_STOP = 1,   // { "os-stop" : null }, then wait for SHUTOFF
};

enum InstanceSource_t {
    INSTANCE_SOURCE_CONFIG = 1,  // the saved configuration's base image
    INSTANCE_SOURCE_IMAGE = 2,   // a given image
    INSTANCE_SOURCE_VOLUME = 3,  // a bootable volume
};

namespace OpenStackSDKWrapper {

// Flags of the detail mask handed to the discovery operations.
constexpr uint64_t DETAIL_INSTANCE_VOLUMES = 0x10;      // attached volumes and disk controller
constexpr uint64_t DETAIL_INSTANCE_SECURITY = 0x20;     // networks in detail and security groups
constexpr uint64_t DETAIL_ZONE_RESOURCES = 0x4000000;   // networks, security groups, key pairs per zone
constexpr uint64_t DETAIL_ZONE_INSTANCES = 0x20000000;  // each zone's instances
// Image lists keep the images of type "snapshot" whose name holds
// "_KV_BACKUP_", which they drop otherwise.
constexpr uint64_t DETAIL_INCLUDE_BACKUP_IMAGES = 0x8000000000000000ULL;

}  // namespace OpenStackSDKWrapper
