/*
 * Builds the agent's request paths for a guest and hands each read to the base query helpers with
 * the matching record type. GuestPath escapes the hypervisor and instance names separately and
 * joins them with "/". Every per-guest read puts that pair after its own resource prefix. The
 * node, device and job replies are read as one object, and the libvirt disks as a list.
 */
#include "agent/tqcomputeQueries.h"

using namespace OpenStackSDKWrapper;

TQComputeQueries::TQComputeQueries(TQOpenStackErrorState* state, TQComputeConnection* connection,
                                   TQComputeParser* parser)
    : TQOpenStackQueries(state, connection, parser), tqcomputeConnection(connection) {}

std::string TQComputeQueries::GuestPath(const std::string& hypervisorName, const std::string& instanceName) {
    return tqcomputeConnection->UrlEncode(hypervisorName) + "/" + tqcomputeConnection->UrlEncode(instanceName);
}

bool TQComputeQueries::GetTQComputeNodes(const std::string& tenant, const std::string& region,
                                         STQComputeNodeInfoLib& nodes) {
    return GetObjectFromLink(tenant, region, "/tqcomputenodes", "", nodes);
}

bool TQComputeQueries::GetBlockDeviceInfoList(const std::string& tenant, const std::string& region,
                                              const std::string& hypervisorName, const std::string& instanceName,
                                              SBlockDevicesInfoLib& devices) {
    return GetObjectFromLink(tenant, region, "/tqblock/" + GuestPath(hypervisorName, instanceName), "", devices);
}

bool TQComputeQueries::GetBlockJobInfoList(const std::string& tenant, const std::string& region,
                                           const std::string& hypervisorName, const std::string& instanceName,
                                           SBlockJobsInfoLib& jobs) {
    // The agent's job path has two further segments, unused here.
    return GetObjectFromLink(tenant, region, "/tqjob/" + GuestPath(hypervisorName, instanceName) + "/_/_", "", jobs);
}

bool TQComputeQueries::GetLibvirtBlockDeviceInfoList(const std::string& tenant, const std::string& region,
                                                     const std::string& hypervisorName, const std::string& instanceName,
                                                     std::vector<SLibvirtBlockDeviceInfoLib>& disks) {
    // The reply is read as a list of disk records rather than as one wrapping object.
    return GetListFromLink(tenant, region, "/tqdisks/" + GuestPath(hypervisorName, instanceName), "", disks);
}
