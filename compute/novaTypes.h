// The instance actions and launch sources of the compute client.
#pragma once

enum InstanceActionType_t {
    INSTANCE_ACTION_START = 0,  // { "os-start" : null }, then wait for ACTIVE
    INSTANCE_ACTION_STOP = 1,   // { "os-stop" : null }, then wait for SHUTOFF
};

enum InstanceSource_t {
    INSTANCE_SOURCE_CONFIG = 1,  // the saved configuration's base image
    INSTANCE_SOURCE_IMAGE = 2,   // a given image
    INSTANCE_SOURCE_VOLUME = 3,  // a bootable volume
};
