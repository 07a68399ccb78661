#include "agent/tqcomputeQueries.h"

using namespace OpenStackSDKWrapper;

TQComputeQueries::TQComputeQueries(TQOpenStackErrorState* state, TQComputeConnection* connection,
                                   TQComputeParser* parser)
    : TQOpenStackQueries(state, connection, parser), tqcomputeConnection(connection) {}

std::string TQComputeQueries::GuestPath(const std::string& hypervisorName, const std::string& instanceName) {
    return FXString::Format("%s/%s", tqcomputeConnection->UrlEncode(hypervisorName).c_str(),
                            tqcomputeConnection->UrlEncode(instanceName).c_str());
}

bool TQComputeQueries::GetTQComputeNodes(const std::string& tenant, const std::string& region,
                                         STQComputeNodeInfoLib& nodes) {
    return GetObjectFromLink(tenant, region, "/tqcomputenodes", "", nodes);
}

bool TQComputeQueries::GetBlockDeviceInfoList(const std::string& tenant, const std::string& region,
                                              const std::string& hypervisorName, const std::string& instanceName,
                                              SBlockDevicesInfoLib& devices) {
    std::string path = FXString::Format("/tqblock/%s", GuestPath(hypervisorName, instanceName).c_str());
    return GetObjectFromLink(tenant, region, path, "", devices);
}

bool TQComputeQueries::GetBlockJobInfoList(const std::string& tenant, const std::string& region,
                                           const std::string& hypervisorName, const std::string& instanceName,
                                           SBlockJobsInfoLib& jobs) {
    // The agent's job path has two further segments, unused here.
    std::string path = FXString::Format("/tqjob/%s/%s/%s", GuestPath(hypervisorName, instanceName).c_str(), "_", "_");
    return GetObjectFromLink(tenant, region, path, "", jobs);
}

bool TQComputeQueries::GetLibvirtBlockDeviceInfoList(const std::string& tenant, const std::string& region,
                                                     const std::string& hypervisorName, const std::string& instanceName,
                                                     std::vector<SLibvirtBlockDeviceInfoLib>& disks) {
    std::string path = FXString::Format("/tqdisks/%s", GuestPath(hypervisorName, instanceName).c_str());
    return GetListFromLink(tenant, region, path, "", disks);
}
