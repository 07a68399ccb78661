// Records of the block-tracking agent on the compute nodes: block devices, dirty bitmaps, jobs and changed extents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OpenStackSDKWrapper {

struct STQComputeNodeInfoLib {
    // Hypervisor hosts on which the agent answers.
    std::vector<std::string> nodeNames;
};

struct SBlockDeviceImageInfoLib {
    std::string filename;
    std::string format;
    // In bytes.
    uint64_t virtualSize = 0;
};

struct SLibvirtBlockDeviceInfoLib {
    std::string diskType;
    std::string protocol;
    std::string driverType;
    std::string targetBus;
    std::string driverName;
    std::string device;
    std::string targetDev;
    std::string serial;
};

struct SBitmapInfoLib {
    std::string name;
    std::string status;
    // In bytes; 64 KiB is the hypervisor's usual bitmap granularity.
    uint64_t granularity = 65536;
    // As the agent reports it (qemu counts dirty bytes).
    uint64_t count = 0;
};

struct SQemuBlockDeviceInfoLib {
    // Device name on the hypervisor; agent calls name the disk by it.
    std::string device;
    std::string ioStatus;
    bool locked = false;
    SBlockDeviceImageInfoLib image;
    SLibvirtBlockDeviceInfoLib libvirtDevice;
    std::vector<SBitmapInfoLib> dirtyBitmaps;
};

struct SBlockDevicesInfoLib {
    std::vector<SQemuBlockDeviceInfoLib> devices;
};

struct SBlockJobInfoLib {
    std::string ioStatus;
    std::string device;
    std::string reserved1;
    std::string type;
    bool busy = false;
    bool pause = false;
};

struct SBlockJobsInfoLib {
    std::vector<SBlockJobInfoLib> jobs;
};

// Offset and length as the agent reports them, in its unit.
struct SExtentMapInfoLib {
    uint64_t start = 0;
    uint64_t length = 0;
};

// A named type for the host's signatures; it must stay a plain vector so the agent client can fill it through a
// std::vector<SExtentMapInfoLib>& without copying.
struct SExtentsMapInfoLib : public std::vector<SExtentMapInfoLib> {};

}  // namespace OpenStackSDKWrapper
