/*
 * Fronts the tqcompute agent for callers that hold instance and volume records, turning them into
 * host, domain and disk names for the queries and operation objects. Before the block-device and
 * libvirt-disk reads, it checks a per-region discovery of the nodes that run the agent. A
 * successful discovery is kept for the region, while a failed one is tried again on the next call.
 * Changed-block extents come from two agent calls in order: the block job that saves them, then
 * the fetch that returns them.
 */
#include "agent/tqcomputeWrapper.h"

#include <utility>

using namespace OpenStackSDKWrapper;

namespace {
const TQPollSettings kComputePollSettings = {"nTQCOMPUTEPOLLINTERVAL", 5000, "nTQCOMPUTERETRYCT", 360};
}

// The settings have static storage, so the pointer stays valid for the wrapper's whole life.
TQComputeWrapper::TQComputeWrapper(TQOpenStackErrorState* state)
    : TQOpenStackServiceWrapper(state, &kComputePollSettings) {}

TQComputeWrapper::~TQComputeWrapper() = default;

TQComputeWrapper::NodeDiscovery* TQComputeWrapper::_Discover(const std::string& tenant, const std::string& region) {
    // Keyed by region alone, so every tenant in a region shares one discovery result.
    NodeDiscovery& discovery = discoveries[region];
    // Once the agent has been found, the stored node list is reused without asking again.
    if (discovery.agentAvailable) return &discovery;
    // A region that was queried without finding the agent is queried afresh on each call, so a
    // failure is never kept.
    if (discovery.nodesQueried)
        DebugLvl(TQ_ORIGIN, 2, "[TQCOMPUTE] : Discovering the TQ Compute nodes of region [%s] again", region.c_str());
    discovery.nodesQueried = true;
    STQComputeNodeInfoLib nodes;
    if (!queries->GetTQComputeNodes(tenant, region, nodes)) {
        DebugLvl(TQ_ORIGIN, 2, "[TQCOMPUTE] : Failed to get the list of TQ Compute nodes");
        // The query's own error is kept so that _AgentAvailableFor can append it to its message
        // later.
        discovery.failure = connection->GetErrorMessage();
        return &discovery;
    }
    discovery.nodeList = std::move(nodes);
    // A reply listing no nodes succeeded as a request, so the error state is set here and the
    // region stays unavailable.
    if (discovery.nodeList.nodeNames.empty()) {
        const char* message = "None of the compute nodes has tqcomput-svc service running";
        Error(TQ_ORIGIN, "[TQCOMPUTE] : %s", message);
        connection->SetErrorWithoutStatus(message);
        discovery.failure = message;
        return &discovery;
    }
    // Drops the reason left by an earlier failed attempt.
    discovery.failure.clear();
    discovery.agentAvailable = true;
    return &discovery;
}

bool TQComputeWrapper::GetTQComputeNodes(const std::string& tenant, const std::string& region) {
    return _Discover(tenant, region)->agentAvailable;
}

bool TQComputeWrapper::IsCBTFeasible(const std::string& tenant, const std::string& region,
                                     const SInstanceInfoLib& instance) {
    // Also false when no agent was discovered in the region; no message is added for that case
    // here.
    const NodeDiscovery* discovery = _Discover(tenant, region);
    if (!discovery->agentAvailable) return false;
    for (const std::string& node : discovery->nodeList.nodeNames) {
        // An exact string match: hypervisorHostname must equal a node name character for
        // character, so "node1" and "Node1" differ.
        if (node != instance.hypervisorHostname) continue;
        Debug(TQ_ORIGIN, "[TQCOMPUTE] : Hypervisor [%s] for VM [%s][%s] has CBT enabled ", node.c_str(),
              instance.name.c_str(), instance.instanceName.c_str());
        return true;
    }
    return false;
}

bool TQComputeWrapper::_AgentAvailableFor(const std::string& tenant, const std::string& region, const char* what,
                                          const SInstanceInfoLib& instance) {
    const NodeDiscovery* discovery = _Discover(tenant, region);
    if (discovery->agentAvailable) return true;
    std::string message = FXString::Format("tqcompute agent not available in region [%s]: not reading %s of [%s][%s]",
                                           region.c_str(), what, instance.name.c_str(), instance.instanceName.c_str());
    // The discovery's own reason, which this message replaces in the error state.
    if (!discovery->failure.empty()) message += ": " + discovery->failure;
    Error(TQ_ORIGIN, "[TQCOMPUTE] : %s", message.c_str());
    connection->SetErrorWithoutStatus(message);
    return false;
}

bool TQComputeWrapper::GetBlockDeviceInfoList(const std::string& tenant, const std::string& region,
                                              const SInstanceInfoLib& instance, SBlockDevicesInfoLib& devices) {
    // When discovery finds no agent, nothing is sent and devices is left untouched.
    if (!_AgentAvailableFor(tenant, region, "the block devices", instance)) return false;
    return queries->GetBlockDeviceInfoList(tenant, region, instance.hypervisorHostname, instance.instanceName, devices);
}

bool TQComputeWrapper::GetLibvirtBlockDeviceInfoList(const std::string& tenant, const std::string& region,
                                                     const SInstanceInfoLib& instance,
                                                     std::vector<SLibvirtBlockDeviceInfoLib>& disks) {
    if (!_AgentAvailableFor(tenant, region, "the libvirt disks", instance)) return false;
    return queries->GetLibvirtBlockDeviceInfoList(tenant, region, instance.hypervisorHostname, instance.instanceName,
                                                  disks);
}

// Unlike the two reads above, this read goes to the agent without consulting discovery.
bool TQComputeWrapper::GetBlockJobInfoList(const std::string& tenant, const std::string& region,
                                           const SInstanceInfoLib& instance, SBlockJobsInfoLib& jobs) {
    return queries->GetBlockJobInfoList(tenant, region, instance.hypervisorHostname, instance.instanceName, jobs);
}

bool TQComputeWrapper::AddDirtyBitmap(const std::string& tenant, const std::string& region,
                                      const std::string& bitmapName, const SInstanceInfoLib& instance,
                                      const SVolumeInfoLib& volume) {
    // The bitmap calls also skip discovery; the disk is named by the volume's qemu block device.
    return operation->AddDirtyBitmap(tenant, region, instance.hypervisorHostname, instance.instanceName,
                                     volume.qemuBlockDevice.device, bitmapName);
}

bool TQComputeWrapper::RemoveDirtyBitmap(const std::string& tenant, const std::string& region,
                                         const std::string& bitmapName, const SInstanceInfoLib& instance,
                                         const SVolumeInfoLib& volume) {
    // The rules on the host, instance, disk and bitmap names are enforced inside the operation
    // before any request is sent.
    return operation->RemoveDirtyBitmap(tenant, region, instance.hypervisorHostname, instance.instanceName,
                                        volume.qemuBlockDevice.device, bitmapName);
}

bool TQComputeWrapper::BuildDirtyExtents(const std::string& tenant, const std::string& region,
                                         const std::string& bitmapName, const std::string& lastBitmapName,
                                         const SInstanceInfoLib& instance, const SVolumeInfoLib& volume,
                                         std::vector<SExtentMapInfoLib>& extents) {
    // The save returns only once the block job has finished. If it fails or times out, the fetch
    // is never made and extents is left unchanged.
    if (!operation->SaveDirtyExtents(tenant, region, instance.hypervisorHostname, instance.instanceName, volume,
                                     bitmapName, lastBitmapName))
        return false;
    // Appends the fetched extents after any the caller already passed in.
    return operation->BuildDirtyExtents(tenant, region, instance.hypervisorHostname, instance.instanceName, volume,
                                        bitmapName, lastBitmapName, extents);
}
