// Records of the image service: images, their block-device mappings and image list pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OpenStackSDKWrapper {

struct SBlockDeviceMappingInfoLib {
    std::string guestFormat;
    // -1 so that an entry without a boot index is never taken for the boot disk (0).
    int32_t bootIndex = -1;
    bool deleteOnTermination = false;
    std::string noDevice;
    std::string snapshotId;
    std::string reserved1;
    std::string deviceName;
    std::string diskBus;
    std::string imageId;
    std::string sourceType;
    std::string deviceType;
    std::string volumeId;
    std::string destinationType;
    // In GB.
    uint64_t volumeSize = 0;
};

struct SImageInfoLib {
    std::string id;
    std::string name;
    std::string owner;
    std::string status;
    std::string containerFormat;
    std::string diskFormat;
    std::string reserved1;
    std::string checksum;
    std::string createdAt;
    std::string imageState;
    std::string imageType;
    std::string baseImageRef;
    std::string baseImageName;
    // Flavor properties that the compute service stamps on a server snapshot.
    std::string instanceTypeEphemeralGb;
    std::string instanceTypeMemoryMb;
    std::string instanceTypeFlavorid;
    std::string instanceTypeName;
    std::string instanceTypeId;
    std::string instanceTypeSwap;
    std::string instanceTypeVcpus;
    std::string instanceUuid;
    std::string visibility;
    // The whole image object as JSON text.
    std::string config;
    std::string imageId;
    std::string self;
    std::string volumeId;
    // JSON array text; blockDeviceMappingList holds it parsed.
    std::string blockDeviceMapping;
    std::string queryTenant;
    std::string region;
    std::string rootDeviceName;
    std::string hwDiskBus;
    std::string hwScsiModel;
    bool hwQemuGuestAgent = false;
    bool hwRequireFsfreeze = false;
    bool osRequireQuiesce = false;
    // Set on the snapshot of a volume-backed server, whose data lives in volume snapshots.
    bool bdmV2 = false;
    bool isProtected = false;
    // In GB.
    uint64_t minDisk = 0;
    // In MB.
    uint64_t minRam = 0;
    // The image data's size, in bytes.
    uint64_t size = 0;
    // In GB: set by an instance snapshot to the flavor's root disk.
    uint64_t provisionedSize = 0;
    std::vector<SBlockDeviceMappingInfoLib> blockDeviceMappingList;
};

struct SImageListInfoLib {
    std::string first;
    std::string next;
    std::string reserved1;
    std::vector<SImageInfoLib> images;
};

}  // namespace OpenStackSDKWrapper
