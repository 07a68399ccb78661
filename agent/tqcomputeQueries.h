// Reads of the tqcompute agent client. A guest is named on the agent by its
// hypervisor host and its domain name there; each read converts the whole
// reply and appends to what the caller passed.
#pragma once

#include <string>
#include <vector>

#include "agent/tqcomputeConnection.h"
#include "agent/tqcomputeParser.h"
#include "foundation/openstackQueries.h"

class TQComputeQueries : public TQOpenStackQueries {
public:
    TQComputeQueries(TQOpenStackErrorState* state, TQComputeConnection* connection, TQComputeParser* parser);

    // The compute nodes on which the agent runs.
    bool GetTQComputeNodes(const std::string& tenant, const std::string& region,
                           OpenStackSDKWrapper::STQComputeNodeInfoLib& nodes);
    // The guest's qemu block devices with their dirty bitmaps.
    bool GetBlockDeviceInfoList(const std::string& tenant, const std::string& region, const std::string& hypervisorName,
                                const std::string& instanceName, OpenStackSDKWrapper::SBlockDevicesInfoLib& devices);
    // The guest's running block jobs.
    bool GetBlockJobInfoList(const std::string& tenant, const std::string& region, const std::string& hypervisorName,
                             const std::string& instanceName, OpenStackSDKWrapper::SBlockJobsInfoLib& jobs);
    // The guest's disks as its libvirt domain lists them.
    bool GetLibvirtBlockDeviceInfoList(const std::string& tenant, const std::string& region,
                                       const std::string& hypervisorName, const std::string& instanceName,
                                       std::vector<OpenStackSDKWrapper::SLibvirtBlockDeviceInfoLib>& disks);

    // "<hypervisor>/<instance>", each escaped as one path segment: a name
    // holding "/" or "?" must not change which resource is addressed.
    std::string GuestPath(const std::string& hypervisorName, const std::string& instanceName);

protected:
    TQComputeConnection* tqcomputeConnection;
};
