// Records of the block-storage service: volumes, attachments, snapshots, types, transfers, jobs and quotas.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/records/agentRecords.h"

namespace OpenStackSDKWrapper {

struct SVolumeAttachmentInfoLib {
    std::string id;
    // Device path; the compute service's attachment list is ordered by it.
    std::string device;
    std::string hostName;
    std::string volumeId;
    std::string serverId;
    std::string attachmentId;
};

struct SVolumeMetadataInfo {
    std::string attachedMode;
    std::string readonly;
};

struct SVolumeInfoLib {
    std::string id;
    std::string name;
    std::string availabilityZone;
    std::string status;
    // The snapshot taken of this volume for a backup, and the one a restored volume is made from.
    std::string backupSnapshotId;
    // The volume object wrapped as {"volume": ...}.
    std::string config;
    bool bootable = false;
    bool osDisk = false;
    bool encrypted = false;
    bool deleteOnTermination = false;
    std::string description;
    std::string volumeType;
    std::string snapshotId;
    std::string imageRef;
    std::string reserved1;
    std::string hwDiskBus;
    std::string hwScsiModel;
    // Also the disk identity the agent is asked about.
    std::string sourceVolid;
    std::string createdAt;
    std::string replicationStatus;
    std::string queryTenant;
    std::string region;
    // JSON text of the metadata objects, kept whole for the host.
    std::string metadata;
    std::string volumeImageMetadata;
    std::string bitmapName;
    std::string updatedAt;
    // In GB, the unit the quota check compares. The root-disk entry that an
    // instance snapshot appends holds its image's size here, in bytes.
    uint64_t size = 0;
    // In GB; only that root-disk entry has one: the flavor's root disk.
    uint64_t provisionedSize = 0;
    std::vector<SVolumeAttachmentInfoLib> attachments;
    SVolumeMetadataInfo metadataInfo;
    SQemuBlockDeviceInfoLib qemuBlockDevice;
};

struct SVolumeTypeInfoLib {
    std::string name;
    std::string id;
};

struct SSnapshotInfoLib {
    std::string id;
    std::string name;
    std::string volumeId;
    std::string createdAt;
    // In GB.
    uint64_t size = 0;
    std::string status;
    std::string description;
    std::string reserved1;
};

struct SVolumeTransferInfoLib {
    std::string id;
    std::string name;
    std::string volumeId;
    // The acceptance key as the service returned it; a secret, never to be logged.
    std::string authKey;
};

struct SCinderJobInfoLib {
    std::string jobId;
    std::string jobType;
    std::string volumeId;
    std::string status;
    // Why a job in status "FAIL" failed, as the service words it.
    std::string failReason;
};

// In GB for the "gigabytes" resources, a count for the others.
struct SCinderQuotaUsageInfoLib {
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    // -1: no limit.
    int32_t limit = 0;
    int32_t inUse = 0;
};

struct SCinderQuotaSetInfoLib {
    std::string reserved1;
    // Keyed by resource name, e.g. "gigabytes" or "volumes_<type>".
    std::map<std::string, SCinderQuotaUsageInfoLib> usages;
};

}  // namespace OpenStackSDKWrapper
