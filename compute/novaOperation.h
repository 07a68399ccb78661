// Writes and waits of the compute client: instance snapshot, start and stop,
// termination, metadata, volume attachment, floating addresses and launch.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "compute/novaQueries.h"
#include "compute/novaTypes.h"
#include "foundation/openstackOperations.h"

class TQNovaOperation : public TQOpenStackOperations {
public:
    TQNovaOperation(TQOpenStackErrorState* state, TQNovaConnection* connection, TQNovaParser* parser,
                    TQNovaQueries* queries, unsigned long pollIntervalMs, unsigned long pollCount);

    using MetadataItems = std::vector<std::pair<std::string, std::string>>;

    // "createImage"; waits until the instance's task is over. The new image
    // is found by its name.
    bool CreateInstanceSnapshot(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                const std::string& snapshotName);
    // Start or stop, then wait for ACTIVE or SHUTOFF; nothing is sent when
    // the instance already stands there.
    bool PerformInstanceAction(const std::string& tenant, const std::string& region, const std::string& instanceId,
                               InstanceActionType_t action);
    // DELETE, then wait until the service says the instance is gone.
    bool TerminateInstance(const std::string& tenant, const std::string& region, const std::string& instanceId);
    bool UpdateInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                const MetadataItems& items);
    // False when a key could not be removed (a key that is not there counts
    // as removed); every key is tried.
    bool DeleteInstanceMetadata(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                const std::vector<std::string>& keys);
    // Re-read the instance into the record until its status is the success
    // status; any status but the wait status fails.
    bool WaitForInstanceStatus(const std::string& tenant, const std::string& region,
                               OpenStackSDKWrapper::SInstanceInfoLib& instance, const std::string& successStatus,
                               const std::string& waitStatus, const std::string& pollName);
    // Re-read the instance into the record until no task runs.
    bool WaitForInstanceTask(const std::string& tenant, const std::string& region,
                             OpenStackSDKWrapper::SInstanceInfoLib& instance);

    bool AttachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                      const std::string& volumeId, OpenStackSDKWrapper::SVolumeAttachmentInfoLib& attachment);
    bool DetachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                      const std::string& attachmentId, const std::string& volumeId);
    // True when the instance could be read; `attached` says whether it lists the volume.
    bool IsVolumeAttached(const std::string& tenant, const std::string& region, const std::string& instanceId,
                          const std::string& volumeId, bool& attached);
    bool IsVolumeAttachmentValid(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                 const std::string& volumeId, const std::string& attachmentId);
    bool AssociateFloatingIP(const std::string& tenant, const std::string& region, const std::string& instanceId,
                             const OpenStackSDKWrapper::SPortInfoLib& port);

    // Launch from the saved configuration's image, from an image, or from a
    // bootable volume, and wait until the new instance is ACTIVE. The record
    // gives the flavor link, key name and admin password, and gets the new id.
    bool LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                        const std::string& name, const std::string& config,
                        std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                        const std::string& name, const std::string& config,
                        const OpenStackSDKWrapper::SImageInfoLib& image,
                        std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                        const std::string& name, const std::string& config,
                        const OpenStackSDKWrapper::SVolumeInfoLib& volume,
                        std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                        OpenStackSDKWrapper::SInstanceInfoLib& instance);

protected:
    bool _createBodyForInstanceSnapshot(const std::string& snapshotName, std::string& body);
    bool _createBodyForAction(InstanceActionType_t action, std::string& body);
    bool _createBodyForVolumeAttachement(const std::string& volumeId, std::string& body);
    bool _launchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                         const std::string& name, const std::string& config, InstanceSource_t source,
                         const std::string& path, const std::string& imageRef,
                         const OpenStackSDKWrapper::SVolumeInfoLib& volume,
                         std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                         OpenStackSDKWrapper::SInstanceInfoLib& instance);
    bool _createBodyForLaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                                      const std::string& name, const std::string& config, InstanceSource_t source,
                                      const std::string& imageRef, const OpenStackSDKWrapper::SVolumeInfoLib& volume,
                                      const std::vector<OpenStackSDKWrapper::SPortInfoLib>& ports,
                                      const OpenStackSDKWrapper::SInstanceInfoLib& instance, std::string& body);

    // The service's reason for a launch that ended in ERROR, from the read
    // that saw it or from a few re-reads; false when none shows.
    bool _ReadLaunchFault(const std::string& tenant, const std::string& region,
                          const OpenStackSDKWrapper::SInstanceInfoLib& instance, std::string& message, long& code);
    static constexpr int kFaultReadAttempts = 5;
    static constexpr unsigned int kFaultReadPauseMs = 1000;

    // What a read of one attachment found.
    enum class AttachmentRead { Found, NotFound, Failed };
    AttachmentRead _ReadAttachment(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                   const std::string& attachmentId,
                                   OpenStackSDKWrapper::SVolumeAttachmentInfoLib& attachment);
    // POSTs an action body ("createImage", "os-start", ...) to the instance.
    bool _PostAction(const std::string& tenant, const std::string& region, const std::string& instanceId,
                     const std::string& body);
    // Reads the instance by id; false when it cannot be read.
    bool _ReadInstance(const std::string& tenant, const std::string& region, const std::string& instanceId,
                       OpenStackSDKWrapper::SInstanceInfoLib& instance);
    // Polls the instance's list of attached volumes until `decide`, given
    // whether the volume is listed, ends the wait.
    enum class PollStep { Done, Failed, Wait };
    bool _WaitForAttachment(const std::string& tenant, const std::string& region, const std::string& instanceId,
                            const std::string& volumeId, const std::string& pollName, const std::string& timeoutMessage,
                            const std::function<PollStep(bool listed)>& decide);
    // Waits for the task the freshly read instance is running, if any.
    bool _FinishRunningTask(const std::string& tenant, const std::string& region,
                            OpenStackSDKWrapper::SInstanceInfoLib& instance);
    // Shared head of attach and detach: the instance must be readable and idle.
    bool _WaitUntilIdle(const std::string& tenant, const std::string& region, const std::string& instanceId);

    TQNovaConnection* novaConnection;
    TQNovaParser* novaParser;
    TQNovaQueries* novaQueries;
};
