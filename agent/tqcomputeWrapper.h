// The face of the tqcompute agent client towards the facade. Log lines carry the
// prefix "[TQCOMPUTE] : ".
//
// Whether the agent runs anywhere is found out per region, by reading the
// list of compute nodes that run it; the device and disk reads need that
// discovery to have found nodes and run it themselves when it has not. A
// discovery that found nothing is tried again on the next call.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "agent/tqcomputeOperation.h"
#include "foundation/openstackServiceWrapper.h"

class TQComputeWrapper
    : public TQOpenStackServiceWrapper<TQComputeConnection, TQComputeParser, TQComputeQueries, TQComputeOperation> {
public:
    explicit TQComputeWrapper(TQOpenStackErrorState* state);
    ~TQComputeWrapper() override;

    // Whether at least one compute node of the region runs the agent.
    bool GetTQComputeNodes(const std::string& tenant, const std::string& region);
    // Whether the agent runs on the instance's hypervisor host.
    bool IsCBTFeasible(const std::string& tenant, const std::string& region,
                       const OpenStackSDKWrapper::SInstanceInfoLib& instance);

    bool GetBlockDeviceInfoList(const std::string& tenant, const std::string& region,
                                const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                                OpenStackSDKWrapper::SBlockDevicesInfoLib& devices);
    bool GetLibvirtBlockDeviceInfoList(const std::string& tenant, const std::string& region,
                                       const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                                       std::vector<OpenStackSDKWrapper::SLibvirtBlockDeviceInfoLib>& disks);
    // Not guarded by the discovery.
    bool GetBlockJobInfoList(const std::string& tenant, const std::string& region,
                             const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                             OpenStackSDKWrapper::SBlockJobsInfoLib& jobs);

    // The volume's qemu device is the disk; these do not test the discovery.
    bool AddDirtyBitmap(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                        const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                        const OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool RemoveDirtyBitmap(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                           const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                           const OpenStackSDKWrapper::SVolumeInfoLib& volume);
    // Saves the extents changed between the two bitmaps on the node, waits for
    // that job, then fetches them; appends to `extents`.
    bool BuildDirtyExtents(const std::string& tenant, const std::string& region, const std::string& bitmapName,
                           const std::string& lastBitmapName, const OpenStackSDKWrapper::SInstanceInfoLib& instance,
                           const OpenStackSDKWrapper::SVolumeInfoLib& volume,
                           std::vector<OpenStackSDKWrapper::SExtentMapInfoLib>& extents);

private:
    // The node discovery of one region.
    struct NodeDiscovery {
        bool agentAvailable = false;  // the last discovery found nodes
        bool nodesQueried = false;    // a discovery has been made
        OpenStackSDKWrapper::STQComputeNodeInfoLib nodeList;
        std::string failure;  // why the last discovery found no agent
    };

    // Runs the discovery unless the region's agent is known to be available.
    NodeDiscovery* _Discover(const std::string& tenant, const std::string& region);
    // False, with a message, unless the region's agent is available.
    bool _AgentAvailableFor(const std::string& tenant, const std::string& region, const char* what,
                            const OpenStackSDKWrapper::SInstanceInfoLib& instance);

    std::map<std::string, NodeDiscovery> discoveries;  // by region
};
