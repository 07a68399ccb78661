// Restore of a backed-up instance: its network ports first (where the user
// chose subnets, or copied from the saved configuration so that addresses
// survive), then the launch, then its floating addresses. Also termination
// of a restored instance, start and stop, and the choice of a flavor.
#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <string>
#include <vector>

#include "facade/openstackWrapperImpl.h"
#include "platform/tqJson.h"

using namespace OpenStackSDKWrapper;
using boost::algorithm::iequals;

namespace {

// Orders flavors by their number of vCPUs, then by their memory: among
// flavors with as many vCPUs the smallest that fits is chosen, never a
// larger one that the service happened to list first.
bool SFlavorCPUCompare(const SFlavorInfoLib& first, const SFlavorInfoLib& second) {
    if (first.vcpus != second.vcpus) return first.vcpus < second.vcpus;
    return first.ram < second.ram;
}

// The user's choice counts only when every chosen network names a subnet.
bool SubnetsChosen(const std::vector<SNetworkInfoLib>& networks) {
    if (networks.empty()) return false;
    for (const SNetworkInfoLib& network : networks)
        if (network.subnets.empty() || network.subnets.front().id.empty()) return false;
    return true;
}

// The saved configuration as the ports and the launch read it: the server
// object, which a record's `config` holds. GetInstanceConfig gives the whole
// document, with the server under "server"; a host that kept that is served
// alike.
std::string SavedServer(const std::string& config) {
    wmObject root;
    if (config.empty() || !TqJson::Unserialize(config, root)) return config;
    const wmObject* server = TqJson::FindObject(root, "server");
    if (!server || TqJson::FindMember(root, "addresses")) return config;
    return TqJson::Serialize(*server);
}

}  // namespace

void TQOpenStackSDKWrapper::Impl::_DeleteCreatedPorts(const std::string& networkTenant,
                                                      const std::string& networkRegion,
                                                      const std::vector<SPortInfoLib>& created) {
    if (created.empty()) return;
    Debug(TQ_ORIGIN, "[OPENSTACK WRAPPER] Deleting the [%zu] network ports created for the launch", created.size());
    _KeepingError([&] {
        if (!neutronWrapper->DeletePorts(networkTenant, networkRegion, created))
            Error(TQ_ORIGIN,
                  "[OPENSTACK WRAPPER] Failed to delete some of the [%zu] network ports created for the launch",
                  created.size());
    });
}

bool TQOpenStackSDKWrapper::Impl::_PreLaunchInstance(const std::string& networkTenant, const std::string& networkRegion,
                                                     const std::string& project, const std::string& region,
                                                     SInstanceInfoLib& instance, const std::string& config,
                                                     std::vector<SPortInfoLib>& ports,
                                                     std::vector<SPortInfoLib>& created) {
    STenantInfoLib tenant;
    if (!self->GetTenantInfoForTenant(project, "", tenant)) {
        Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Project [%s] not found to launch instance [%s]", project.c_str(),
              instance.name.c_str());
        return false;
    }
    std::vector<SSecurityGroupInfoLib> groups;
    if (!neutronWrapper->GetSecurityGroupsList(project, tenant.id, region, groups, 0)) {
        Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Failed to get security group list for tenant [%s]", project.c_str());
        return false;
    }
    if (instance.securityGroups.empty())
        Debug(TQ_ORIGIN, "security group list is empty. Not selected from GUI for tenant [%s]", project.c_str());

    bool made = false;
    if (SubnetsChosen(instance.networks)) {
        Debug(TQ_ORIGIN, "Create [%u] network ports as set via GUI", static_cast<unsigned>(instance.networks.size()));
        made = neutronWrapper->CreateNetworkPorts(networkTenant, tenant.id, networkRegion, instance.networks, config,
                                                  instance.securityGroups, ports, created);
    } else {
        Debug(TQ_ORIGIN, "Create network ports from config file, attempting to retain IPs and MACs");
        made = neutronWrapper->CreateNetworkPortsFromConfig(networkTenant, tenant.id, networkRegion, config, ports,
                                                            created);
    }
    // Ports made before a refused one are of no use to anyone; existing
    // ports that were to be reused are never touched.
    if (!made) _DeleteCreatedPorts(networkTenant, networkRegion, created);
    if (!made || ports.empty()) {
        // A configuration without interfaces makes no port without any
        // refusal: the error state may still hold an earlier call's failure.
        _ReportFailure(_ReasonOfThisCall("No port created") +
                       ". Failed to create port from source VM config. Try selecting destination security group "
                       "and subnet from GUI");
        Error(TQ_ORIGIN, "No port created to launch instance [%s]. Error: [%s]", instance.name.c_str(),
              errorState.message.c_str());
    }
    return made;
}

bool TQOpenStackSDKWrapper::Impl::_LaunchInstance(const std::string& networkTenant, const std::string& networkRegion,
                                                  const std::string& project, const std::string& region,
                                                  const std::string& instanceName, const std::string& config,
                                                  const std::string& volumeGoingWithIt, SInstanceInfoLib& instance,
                                                  const std::function<bool(std::vector<SPortInfoLib>&)>& launch) {
    // The record may come from an earlier launch: its warnings are not this one's.
    instance.warningMessage.clear();
    std::vector<SPortInfoLib> ports, created;
    if (!_PreLaunchInstance(networkTenant, networkRegion, project, region, instance, config, ports, created))
        return false;
    const std::string idBefore = instance.id;
    if (launch(ports)) {
        // The instance runs: a floating address that could not be given back
        // is a warning in the record, not a failed restore.
        self->PostLaunchInstance(project, region, instance, ports);
        return true;
    }
    const std::string launched = instance.id != idBefore ? instance.id : std::string();
    if (launched.empty()) {
        Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Failed to launch instance [%s]", instanceName.c_str());
        // The ports that were reused still hold the old addresses: only the
        // ones made for this launch go.
        _DeleteCreatedPorts(networkTenant, networkRegion, created);
        return false;
    }

    // An instance was made: what became of it decides what may go. Its
    // ports go only with it, and a running instance keeps them.
    const std::string base =
        _WroteThisCall() ? errorState.message.str() : "Failed to launch instance [" + instanceName + "]";
    SInstanceInfoLib current = instance;
    bool read = false, gone = false;
    _KeepingError([&] {
        read = novaWrapper->GetInstanceInfo(project, region, "", launched, current);
        gone = !read && novaWrapper->LastAttemptStatus() == 404;
    });
    if (read && iequals(current.status, "ACTIVE")) {
        // Only the launch's last read failed; this one saw the instance run.
        Debug(TQ_ORIGIN, "[OPENSTACK WRAPPER] Instance [%s][%s] is active after all", instanceName.c_str(),
              launched.c_str());
        instance = std::move(current);
        self->PostLaunchInstance(project, region, instance, ports);
        return true;
    }
    std::string fate;
    if (gone) {
        fate = "instance [" + launched + "] is gone; the ports made for it were deleted";
        _DeleteCreatedPorts(networkTenant, networkRegion, created);
    } else if (!read) {
        fate = "the state of instance [" + launched + "] could not be read; it and its ports were kept";
    } else if (!iequals(current.status, "ERROR")) {
        fate = "instance [" + launched + "] is still in status [" + current.status + "]; it and its ports were kept";
    } else if (!volumeGoingWithIt.empty()) {
        // Terminating it would delete the restored volume with it.
        fate = "instance [" + launched + "] in status [ERROR] was kept: its termination would delete volume [" +
               volumeGoingWithIt + "]";
    } else {
        bool terminated = false;
        _KeepingError([&] { terminated = novaWrapper->TerminateInstance(project, region, launched); });
        if (terminated) {
            fate = "instance [" + launched + "] in status [ERROR] was terminated and the ports made for it deleted";
            _DeleteCreatedPorts(networkTenant, networkRegion, created);
        } else {
            fate = "instance [" + launched + "] in status [ERROR] could not be terminated; it and its ports were kept";
        }
    }
    const std::string message = base + ": " + fate;
    Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] %s", message.c_str());
    _ReportFailure(message);
    return false;
}

bool TQOpenStackSDKWrapper::PreLaunchInstance(const std::string& networkTenant, const std::string& networkRegion,
                                              const std::string& project, const std::string& region,
                                              SInstanceInfoLib& instance, const std::string& config,
                                              std::vector<SPortInfoLib>& ports) {
    return impl_->Run(TQ_ORIGIN, [&] {
        std::vector<SPortInfoLib> created;
        return impl_->_PreLaunchInstance(networkTenant, networkRegion, project, region, instance, SavedServer(config),
                                         ports, created);
    });
}

bool TQOpenStackSDKWrapper::LaunchInstance(const std::string& networkTenant, const std::string& networkRegion,
                                           const std::string& project, const std::string& region,
                                           const std::string& zone, const std::string& instanceName,
                                           const std::string& savedConfig, SInstanceInfoLib& instance) {
    return impl_->Run(TQ_ORIGIN, [&] {
        const std::string config = SavedServer(savedConfig);
        return impl_->_LaunchInstance(networkTenant, networkRegion, project, region, instanceName, config, "", instance,
                                      [&](std::vector<SPortInfoLib>& ports) {
                                          return impl_->novaWrapper->LaunchInstance(project, region, zone, instanceName,
                                                                                    config, ports, instance);
                                      });
    });
}

bool TQOpenStackSDKWrapper::LaunchInstance(const std::string& networkTenant, const std::string& networkRegion,
                                           const std::string& project, const std::string& region,
                                           const std::string& zone, const std::string& instanceName,
                                           const std::string& savedConfig, const std::string& imageName,
                                           const std::string& imageId, SInstanceInfoLib& instance) {
    return impl_->Run(TQ_ORIGIN, [&] {
        const std::string config = SavedServer(savedConfig);
        SImageInfoLib image;
        if (!impl_->_ReadImage(project, region, imageName, imageId, image)) return false;
        if (image.imageId.empty())
            return impl_->_Fail(TQ_ORIGIN, "image ref can't be empty to launch instance [%s]", instanceName.c_str());
        return impl_->_LaunchInstance(networkTenant, networkRegion, project, region, instanceName, config, "", instance,
                                      [&](std::vector<SPortInfoLib>& ports) {
                                          return impl_->novaWrapper->LaunchInstance(project, region, zone, instanceName,
                                                                                    config, image, ports, instance);
                                      });
    });
}

bool TQOpenStackSDKWrapper::LaunchInstance(const std::string& networkTenant, const std::string& networkRegion,
                                           const std::string& project, const std::string& region,
                                           const std::string& zone, const std::string& instanceName,
                                           const std::string& savedConfig, const SVolumeInfoLib& bootVolume,
                                           SInstanceInfoLib& instance) {
    return impl_->Run(TQ_ORIGIN, [&] {
        const std::string config = SavedServer(savedConfig);
        if (bootVolume.id.empty())
            return impl_->_Fail(TQ_ORIGIN, "volume ID can't be empty to launch instance [%s]", instanceName.c_str());
        // A boot volume deleted on termination is the caller's restored disk.
        const std::string goingWithIt = bootVolume.deleteOnTermination ? bootVolume.id : std::string();
        return impl_->_LaunchInstance(networkTenant, networkRegion, project, region, instanceName, config, goingWithIt,
                                      instance, [&](std::vector<SPortInfoLib>& ports) {
                                          return impl_->novaWrapper->LaunchInstance(
                                              project, region, zone, instanceName, config, bootVolume, ports, instance);
                                      });
    });
}

bool TQOpenStackSDKWrapper::PostLaunchInstance(const std::string& project, const std::string& region,
                                               SInstanceInfoLib& instance, std::vector<SPortInfoLib>& ports) {
    return impl_->Run(TQ_ORIGIN, [&] {
        std::string warning;
        if (!impl_->novaWrapper->AssociateFloatingIPs(project, region, instance.id, ports)) {
            warning = "Failed to associate floating IPs back to the instance [" + instance.id + "]";
            impl_->Error(TQ_ORIGIN, "%s", warning.c_str());
        }
        // A port made without the old MAC or IP changed the instance's address.
        for (const SPortInfoLib& port : ports)
            if (!port.warningMessage.empty()) warning += (warning.empty() ? "" : "; ") + port.warningMessage;
        if (!warning.empty()) instance.warningMessage = warning;
        return true;
    });
}

bool TQOpenStackSDKWrapper::PerformInstanceAction(const std::string& tenant, const std::string& region,
                                                  const std::string& instanceId, InstanceActionType_t action) {
    return impl_->Run(TQ_ORIGIN,
                      [&] { return impl_->novaWrapper->PerformInstanceAction(tenant, region, instanceId, action); });
}

bool TQOpenStackSDKWrapper::TerminateInstance(const std::string& tenant, const std::string& region,
                                              const std::string& instanceId) {
    return impl_->Run(TQ_ORIGIN, [&] {
        // An empty id names no instance; it must not reach the port clean-up,
        // where it would select every port that no device holds.
        if (instanceId.empty()) {
            impl_->Debug(TQ_ORIGIN, "[OPENSTACK WRAPPER] No instance id given: nothing to terminate");
            return true;
        }
        SInstanceInfoLib instance;
        if (!impl_->novaWrapper->GetInstanceInfo(tenant, region, "", instanceId, instance)) {
            // Only the service's "not found" means the instance is gone; any
            // other failed read leaves it, its ports and volumes in place.
            if (impl_->novaWrapper->LastAttemptStatus() == 404) {
                impl_->Debug(TQ_ORIGIN, "[OPENSTACK WRAPPER] Instance [%s] not found: nothing to terminate",
                             instanceId.c_str());
                return true;
            }
            impl_->Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Failed to read instance [%s] to terminate it",
                         instanceId.c_str());
            return false;
        }
        if (!impl_->neutronWrapper->DeletePortsForInstance(tenant, region, instanceId))
            impl_->Error(TQ_ORIGIN, "Failed to delete ports for instance [%s]. Ignoring this error!",
                         instanceId.c_str());
        if (!impl_->novaWrapper->TerminateInstance(tenant, region, instanceId)) {
            impl_->Error(TQ_ORIGIN, "[OPENSTACK WRAPPER] Failed to terminate instance [%s]", instanceId.c_str());
            return false;
        }
        for (const SVolumeInfoLib& volume : instance.volumesAttached)
            impl_->cinderWrapper->DeleteVolume(tenant, region, volume.id);
        return true;
    });
}

bool TQOpenStackSDKWrapper::FindFlavor(const std::string& tenant, const std::string& region, int64_t vcpus,
                                       int64_t memoryMb, std::string& flavorId) {
    return impl_->Run(TQ_ORIGIN, [&] {
        if (vcpus <= 0 && memoryMb <= 0)
            return impl_->_Fail(TQ_ORIGIN, "[OPENSTACK WRAPPER] No vCPUs or memory given to choose a flavor");
        std::vector<SFlavorInfoLib> flavors;
        if (!impl_->novaWrapper->GetFlavorList(tenant, region, flavors, 0)) return false;
        if (flavors.empty())
            return impl_->_Fail(TQ_ORIGIN, "[OPENSTACK WRAPPER] No flavors in [%s][%s]", tenant.c_str(),
                                region.c_str());

        std::vector<SFlavorInfoLib> candidates;
        for (const SFlavorInfoLib& flavor : flavors) {
            // A record that could not be read has no id to launch with.
            if (flavor.id.empty()) continue;
            if (flavor.vcpus == vcpus && flavor.ram == memoryMb) {
                flavorId = flavor.id;
                return true;
            }
            if (flavor.ram >= memoryMb) candidates.push_back(flavor);
        }
        if (candidates.empty())
            return impl_->_Fail(TQ_ORIGIN, "No flavor found with minimum %lld MB RAM",
                                static_cast<long long>(memoryMb));
        // Every candidate has the memory: the first with enough vCPUs has the
        // fewest, and the least memory of those. Equal ones keep the service's order.
        std::stable_sort(candidates.begin(), candidates.end(), SFlavorCPUCompare);
        auto fit = std::find_if(candidates.begin(), candidates.end(),
                                [&](const SFlavorInfoLib& flavor) { return flavor.vcpus >= vcpus; });
        if (fit != candidates.end()) {
            flavorId = fit->id;
            return true;
        }
        return impl_->_Fail(TQ_ORIGIN, "No flavor found with %ld vCPU or %lld MB RAM", static_cast<long>(vcpus),
                            static_cast<long long>(memoryMb));
    });
}
