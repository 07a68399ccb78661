/*
 * Runs server operations against the compute service: snapshot, start and stop, terminate,
 * metadata, volume attach and detach, floating address association and launch. Each public
 * operation reads the instance through the queries object and sends one request through the shared
 * connection. It then polls with the base class's PollStart, PollWait and PollCheck until the
 * service reports the wanted state, using the interval and count given at construction. There are
 * three kinds of wait: on a status, on the task state becoming empty, and on the instance's
 * attachment list, where a per-caller callback decides. Snapshot, attach and detach first wait out
 * any running task. Where a 404 decides the outcome, LastAttemptStatus is read straight after the
 * failing read.
 */
#include "compute/novaOperation.h"

#include <arpa/inet.h>
#include <strings.h>

#include <boost/algorithm/string/predicate.hpp>

#include "foundation/tqWmObject.h"
#include "platform/tqPlatformSettings.h"
#include "platform/zrSleep.h"

using namespace OpenStackSDKWrapper;

namespace {

// Statuses from which a snapshot may be requested, matched exactly. CreateInstanceSnapshot refuses
// any other status, e.g. BUILD or ERROR.
const char* const kSnapshotStatuses[] = {"ACTIVE", "SHUTOFF", "PAUSED", "SUSPENDED"};

// The fixed address a floating address goes to: the first IPv4 one, as a
// floating address is IPv4; else the first.
const SFixedIPInfoLib& FixedAddressFor(const SPortInfoLib& port) {
    // inet_pton returns 1 only for a well-formed dotted IPv4 string, so an IPv6 entry such as
    // "fd00::5" is passed over.
    for (const SFixedIPInfoLib& fixed : port.fixedIps) {
        in_addr parsed;
        if (inet_pton(AF_INET, fixed.ipAddress.c_str(), &parsed) == 1) return fixed;
    }
    // No IPv4 entry: the first entry is used. The caller must ensure fixedIps is not empty, as
    // AssociateFloatingIP does, since front() needs at least one element.
    return port.fixedIps.front();
}

}  // namespace

// Keeps compute-typed copies of the connection, parser and queries pointers beside the base-class
// ones, so compute-only calls such as ServerPath, GetInstanceInfo or ParseInstanceId need no
// casts.
TQNovaOperation::TQNovaOperation(TQOpenStackErrorState* state, TQNovaConnection* connection, TQNovaParser* parser,
                                 TQNovaQueries* queries, unsigned long pollIntervalMs, unsigned long pollCount)
    : TQOpenStackOperations(state, connection, parser, queries, pollIntervalMs, pollCount),
      novaConnection(connection),
      novaParser(parser),
      novaQueries(queries) {}

// Posts body to /servers/<id>/action. The response text is dropped, so callers learn only whether
// the request went through.
bool TQNovaOperation::_PostAction(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                  const std::string& body) {
    std::string response;
    return connection->POST(tenant, region, novaConnection->ServerPath(instanceId, "/action"), body, response, true);
}

bool TQNovaOperation::_ReadInstance(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                    SInstanceInfoLib& instance) {
    // The name argument is left empty and only the id is given. True means the instance was read
    // into instance.
    return novaQueries->GetInstanceInfo(tenant, region, "", instanceId, instance);
}

// ---- lifecycle

bool TQNovaOperation::_createBodyForInstanceSnapshot(const std::string& snapshotName, std::string& body) {
    // An empty name is refused before anything is built, and body is left as the caller passed it.
    if (snapshotName.empty()) {
        logger.Error(TQ_ORIGIN, "[NOVA] : snapshot name can't be empty for creating instance snapshot");
        return false;
    }
    TqWmObject inner;
    inner["name"] = snapshotName;
    // Starts at 0, so the createdby tag is added only when the VirtualServer setting yields a
    // nonzero value.
    unsigned long h3cCloud = 0;
    TQPlatformSettings info;
    info.getNumber("VirtualServer", "bH3CCloudEnabled", &h3cCloud);
    if (h3cCloud != 0) {
        TqWmObject metadata;
        metadata["createdby"] = "tq";
        inner["metadata"] = metadata;
    }
    TqWmObject outer;
    outer["createImage"] = inner;
    // E.g. a name "nightly" with the setting off gives {"createImage":{"name":"nightly"}}.
    body = TqJson::Serialize(outer.getObj());
    return true;
}

// Only stop and start have bodies. Any other action returns false and leaves body unchanged.
bool TQNovaOperation::_createBodyForAction(InstanceActionType_t action, std::string& body) {
    switch (action) {
        // These actions take no arguments, hence the null value.
        case INSTANCE_ACTION_STOP: body = "{ \"os-stop\" : null }"; return true;
        case INSTANCE_ACTION_START: body = "{ \"os-start\" : null }"; return true;
    }
    return false;
}

bool TQNovaOperation::CreateInstanceSnapshot(const std::string& tenant, const std::string& region,
                                             const std::string& instanceId, const std::string& snapshotName) {
    SInstanceInfoLib instance;
    // A failed read is reported as not found, whatever the cause of the failure.
    if (!_ReadInstance(tenant, region, instanceId, instance)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : instance [%s] not found", instanceId.c_str());
        return false;
    }
    logger.Debug(TQ_ORIGIN, "[NOVA] : Current status of instance [%s] -> [%s], tast state -> [%s]", instanceId.c_str(),
                 instance.status.c_str(), instance.taskState.c_str());
    bool ready = false;
    // Set to true if the status equals any entry of kSnapshotStatuses. The comparison is
    // case-sensitive, unlike the iequals checks in the waits.
    for (const char* status : kSnapshotStatuses) ready = ready || instance.status == status;
    if (!ready) {
        logger.Error(TQ_ORIGIN,
                     "[NOVA] : State of the instance [%s][%s] does not meet the prerequisite of taking its snapshot",
                     instance.id.c_str(), instance.name.c_str());
        return false;
    }
    // A running task is waited out before the request. This refreshes instance in place, and the
    // refreshed copy is what the final wait starts from.
    if (!_FinishRunningTask(tenant, region, instance)) return false;
    std::string body;
    _createBodyForInstanceSnapshot(snapshotName, body);
    if (!_PostAction(tenant, region, instanceId, body)) return false;
    // Completion means the instance's task state has cleared. The new image's own state is not
    // polled here.
    return WaitForInstanceTask(tenant, region, instance);
}

bool TQNovaOperation::PerformInstanceAction(const std::string& tenant, const std::string& region,
                                            const std::string& instanceId, InstanceActionType_t action) {
    SInstanceInfoLib instance;
    if (!_ReadInstance(tenant, region, instanceId, instance)) return false;
    const bool stop = action == INSTANCE_ACTION_STOP;
    // Already in the target state: nothing is posted and the call succeeds. E.g. stop on a SHUTOFF
    // instance returns true at once.
    if ((stop && instance.status == "SHUTOFF") || (action == INSTANCE_ACTION_START && instance.status == "ACTIVE"))
        return true;
    const std::string successStatus = stop ? "SHUTOFF" : "ACTIVE";
    // The status seen before the request is the only one tolerated while waiting. E.g. stopping an
    // ACTIVE instance waits through ACTIVE until SHUTOFF and fails on any third status, such as
    // ERROR.
    const std::string waitStatus = instance.status;
    std::string body;
    _createBodyForAction(action, body);
    if (!_PostAction(tenant, region, instanceId, body)) return false;
    std::string pollName =
        FXString::Format("instance [%s] to be [%s]", instanceId.c_str(), stop ? "SHUTOFF" : "RUNNING");
    return WaitForInstanceStatus(tenant, region, instance, successStatus, waitStatus, pollName);
}

bool TQNovaOperation::TerminateInstance(const std::string& tenant, const std::string& region,
                                        const std::string& instanceId) {
    SInstanceInfoLib instance;
    // Reading first makes an unknown id fail before any DELETE is sent.
    if (!_ReadInstance(tenant, region, instanceId, instance)) return false;
    std::string response;
    // ServerPath with no rest gives /servers/<id>.
    if (!connection->DEL(tenant, region, novaConnection->ServerPath(instanceId), "", response, true)) return false;

    TQOpenStackPollState poll;
    PollStart(poll, FXString::Format("instance [%s] to be terminated", instanceId.c_str()));
    while (true) {
        // The 404 that ends this wait is the answer awaited, not an error to log.
        if (novaQueries->GetObjectFromLink(tenant, region, novaConnection->ServerPath(instanceId), "server",
                                           instance)) {
            logger.Debug(TQ_ORIGIN, "[NOVA] : Current status of instance [%s][%s]: [%s]", instance.id.c_str(),
                         instance.name.c_str(), instance.status.c_str());
            // Either DELETED or SOFT_DELETED counts as gone, in any letter case. Any other status
            // keeps the wait going.
            if (boost::algorithm::iequals(instance.status, "DELETED") ||
                boost::algorithm::iequals(instance.status, "SOFT_DELETED"))
                return true;
        } else if (novaConnection->LastAttemptStatus() == 404) {
            // The 404 is checked only after a failed read, so it belongs to that read.
            return true;
        }
        // Any other failed read says nothing about the instance: keep asking.
        PollWait(poll);
        // When PollCheck returns false the call fails, even though the DELETE itself was accepted.
        if (!PollCheck(poll)) return false;
    }
}

bool TQNovaOperation::UpdateInstanceMetadata(const std::string& tenant, const std::string& region,
                                             const std::string& instanceId, const MetadataItems& items) {
    // An empty list is logged but counts as success, and no request is sent.
    if (items.empty()) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Metadata list is empty for instance [%s]", instanceId.c_str());
        return true;
    }
    TqWmObject metadata;
    for (const auto& item : items)
        if (!item.first.empty() && !item.second.empty()) metadata[item.first] = item.second;
    TqWmObject outer;
    outer["metadata"] = metadata;
    std::string body = TqJson::Serialize(outer.getObj()), response;
    if (!connection->POST(tenant, region, novaConnection->ServerPath(instanceId, "/metadata"), body, response, true)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to create metadata [%s] to vol [%s]", body.c_str(),
                     instanceId.c_str());
        return false;
    }
    return true;
}

bool TQNovaOperation::DeleteInstanceMetadata(const std::string& tenant, const std::string& region,
                                             const std::string& instanceId, const std::vector<std::string>& keys) {
    std::vector<std::string> paths;
    // Each key is escaped on its own, so a key such as "a/b" stays a single path segment.
    for (const std::string& key : keys)
        paths.push_back(novaConnection->ServerPath(instanceId, "/metadata/" + novaConnection->UrlEncode(key)));
    // DeleteEach passes the index of a failed path to the lambda. That index lines up with keys
    // because paths was built in the same order.
    return DeleteEach(tenant, region, paths, [&](std::size_t i) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to delete metadata [%s] from Instance [%s]", keys[i].c_str(),
                     instanceId.c_str());
    });
}

bool TQNovaOperation::WaitForInstanceStatus(const std::string& tenant, const std::string& region,
                                            SInstanceInfoLib& instance, const std::string& successStatus,
                                            const std::string& waitStatus, const std::string& pollName) {
    TQOpenStackPollState poll;
    PollStart(poll, pollName);
    logger.DebugLvl(TQ_ORIGIN, 2, "[NOVA] : successStatus [%s]: waitStatus [%s]", successStatus.c_str(),
                    waitStatus.c_str());
    while (true) {
        // Each read overwrites instance, so the caller sees the last status read even after a
        // failure. A failed read ends the wait at once.
        if (!novaQueries->GetInstanceInfo(tenant, region, instance.name, instance.id, instance)) return false;
        logger.DebugLvl(TQ_ORIGIN, 2, "[NOVA] : Current status of instance [%s][%s]: [%s]", instance.name.c_str(),
                        instance.id.c_str(), instance.status.c_str());
        if (boost::algorithm::iequals(instance.status, successStatus)) return true;
        // Any status that is neither success nor the tolerated one is fatal. E.g. a launch waits
        // for ACTIVE over BUILD, so ERROR stops it with the message below.
        if (!boost::algorithm::iequals(instance.status, waitStatus)) {
            const std::string message =
                FXString::Format("Unexpected status [%s] for instance [%s][%s]", instance.status.c_str(),
                                 instance.name.c_str(), instance.id.c_str());
            logger.Error(TQ_ORIGIN, "[NOVA] : %s", message.c_str());
            SetErrorWithoutStatus(message);
            return false;
        }
        PollWait(poll);
        if (!PollCheck(poll)) return false;
    }
}

bool TQNovaOperation::WaitForInstanceTask(const std::string& tenant, const std::string& region,
                                          SInstanceInfoLib& instance) {
    TQOpenStackPollState poll;
    PollStart(poll, FXString::Format("instance [%s] task to finish", instance.id.c_str()));
    while (true) {
        // This is the same in-place refresh as WaitForInstanceStatus. It works for a caller such
        // as AssociateFloatingIP that passes an instance holding only its id.
        if (!novaQueries->GetInstanceInfo(tenant, region, instance.name, instance.id, instance)) return false;
        logger.Debug(TQ_ORIGIN, "[NOVA] : Current task status of instance [%s][%s]: [%s]", instance.name.c_str(),
                     instance.id.c_str(), instance.taskState.c_str());
        // An idle instance has finished, whatever its status: a request the
        // service recorded is done. Only a task that runs on in ERROR never ends.
        if (instance.taskState.empty()) return true;
        // The status is compared case-insensitively. Any other status, with a task still set,
        // keeps the wait going.
        if (boost::algorithm::iequals(instance.status, "ERROR")) {
            const std::string message = FXString::Format(
                "Instance [%s][%s] went into status [%s] while its task [%s] was running", instance.name.c_str(),
                instance.id.c_str(), instance.status.c_str(), instance.taskState.c_str());
            logger.Error(TQ_ORIGIN, "[NOVA] : %s", message.c_str());
            SetErrorWithoutStatus(message);
            return false;
        }
        PollWait(poll);
        if (!PollCheck(poll)) return false;
    }
}

// ---- volume attachment and floating addresses

bool TQNovaOperation::_createBodyForVolumeAttachement(const std::string& volumeId, std::string& body) {
    // An empty id is refused, and body stays as passed.
    if (volumeId.empty()) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Volume Id can't be empty for attaching volume");
        return false;
    }
    TqWmObject inner;
    inner["volumeId"] = volumeId;
    TqWmObject outer;
    outer["volumeAttachment"] = inner;
    // E.g. volume "v1" gives {"volumeAttachment":{"volumeId":"v1"}}.
    body = TqJson::Serialize(outer.getObj());
    return true;
}

// The return value says whether the read worked, and the answer is in attached. The answer comes
// from the instance's volumesAttached list, matched by volume id only.
bool TQNovaOperation::IsVolumeAttached(const std::string& tenant, const std::string& region,
                                       const std::string& instanceId, const std::string& volumeId, bool& attached) {
    SInstanceInfoLib instance;
    if (!_ReadInstance(tenant, region, instanceId, instance)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to get instance [%s]", instanceId.c_str());
        return false;
    }
    // Reset only after a successful read, so on failure attached keeps the caller's value.
    attached = false;
    for (const SVolumeInfoLib& volume : instance.volumesAttached) attached = attached || volume.id == volumeId;
    return true;
}

TQNovaOperation::AttachmentRead TQNovaOperation::_ReadAttachment(const std::string& tenant, const std::string& region,
                                                                 const std::string& instanceId,
                                                                 const std::string& attachmentId,
                                                                 SVolumeAttachmentInfoLib& attachment) {
    // There are three outcomes so that callers can tell an attachment that is gone (404) from any
    // other failed read. The status is taken straight after this query.
    if (novaQueries->GetVolumeAttachInfo(tenant, region, instanceId, attachmentId, attachment))
        return AttachmentRead::Found;
    return novaConnection->LastAttemptStatus() == 404 ? AttachmentRead::NotFound : AttachmentRead::Failed;
}

bool TQNovaOperation::IsVolumeAttachmentValid(const std::string& tenant, const std::string& region,
                                              const std::string& instanceId, const std::string& volumeId,
                                              const std::string& attachmentId) {
    SVolumeAttachmentInfoLib attachment;
    // A 404 and a failed read both give false. A found attachment must also still name this
    // volume.
    return _ReadAttachment(tenant, region, instanceId, attachmentId, attachment) == AttachmentRead::Found &&
           attachment.volumeId == volumeId;
}

bool TQNovaOperation::_FinishRunningTask(const std::string& tenant, const std::string& region,
                                         SInstanceInfoLib& instance) {
    // With no task running nothing is read. Otherwise the wait refreshes instance and succeeds
    // once the task state is empty.
    if (instance.taskState.empty() || WaitForInstanceTask(tenant, region, instance)) return true;
    logger.Error(TQ_ORIGIN, "[NOVA] : Polling failed for on-going task on the instance [%s][%s]", instance.id.c_str(),
                 instance.name.c_str());
    return false;
}

bool TQNovaOperation::_WaitUntilIdle(const std::string& tenant, const std::string& region,
                                     const std::string& instanceId) {
    // Unlike CreateInstanceSnapshot, this takes a fresh read by id rather than a caller's copy,
    // then applies the same task wait.
    SInstanceInfoLib instance;
    if (!_ReadInstance(tenant, region, instanceId, instance)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : instance [%s] not found", instanceId.c_str());
        return false;
    }
    return _FinishRunningTask(tenant, region, instance);
}

bool TQNovaOperation::AttachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                   const std::string& volumeId, SVolumeAttachmentInfoLib& attachment) {
    // Attach and detach are only requested on an instance with no running task.
    if (!_WaitUntilIdle(tenant, region, instanceId)) return false;
    std::string body, response;
    _createBodyForVolumeAttachement(volumeId, body);
    if (!connection->POST(tenant, region, novaConnection->ServerPath(instanceId, "/os-volume_attachments"), body,
                          response, true)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to attach volume [%s] to an instance [%s]", volumeId.c_str(),
                     instanceId.c_str());
        return false;
    }
    // The volumeAttachment object in the response supplies attachment.id, which the wait below
    // checks on every round.
    if (!parser->ParseObject(response, "volumeAttachment", attachment)) {
        logger.Error(TQ_ORIGIN,
                     "[NOVA] : Failed to parse response [%s] for volume attachment of volume [%s] to instance [%s]",
                     response.c_str(), volumeId.c_str(), instanceId.c_str());
        return false;
    }
    return _WaitForAttachment(
        tenant, region, instanceId, volumeId,
        FXString::Format("volume [%s] to be attached to instance [%s]", volumeId.c_str(), instanceId.c_str()),
        FXString::Format("[NOVA] : Failed to attach volume [%s] to instance [%s]", volumeId.c_str(),
                         instanceId.c_str()),
        [&](bool listed) {
            // Done only when the instance lists the volume and reading the attachment by its id
            // gives back the same volume. Every other round waits, including a failed attachment
            // read.
            return listed && IsVolumeAttachmentValid(tenant, region, instanceId, volumeId, attachment.id)
                       ? PollStep::Done
                       : PollStep::Wait;
        });
}

bool TQNovaOperation::DetachVolume(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                   const std::string& attachmentId, const std::string& volumeId) {
    if (!_WaitUntilIdle(tenant, region, instanceId)) return false;
    std::string response;
    if (!connection->DEL(
            tenant, region,
            novaConnection->ServerPath(instanceId, "/os-volume_attachments/" + novaConnection->UrlEncode(attachmentId)),
            "", response, true)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to detach [%s][%s] from an instance [%s]", volumeId.c_str(),
                     attachmentId.c_str(), instanceId.c_str());
        return false;
    }
    return _WaitForAttachment(
        tenant, region, instanceId, volumeId,
        FXString::Format("volume [%s] to be detatched from instance [%s]", volumeId.c_str(), instanceId.c_str()),
        FXString::Format("[NOVA] : Failed to detach volume [%s] from instance [%s]", volumeId.c_str(),
                         instanceId.c_str()),
        [&](bool listed) {
            // While the instance still lists the volume, the detach is not over.
            if (listed) return PollStep::Wait;
            // Only this read of the attachment decides, never a code that an
            // earlier request left in the shared error state.
            SVolumeAttachmentInfoLib attachment;
            switch (_ReadAttachment(tenant, region, instanceId, attachmentId, attachment)) {
                // A 404 means the attachment is gone, which is success here.
                case AttachmentRead::NotFound: return PollStep::Done;
                case AttachmentRead::Failed:
                    logger.Error(TQ_ORIGIN, "[NOVA] : Failed to read attachment [%s] of volume [%s] on instance [%s]",
                                 attachmentId.c_str(), volumeId.c_str(), instanceId.c_str());
                    return PollStep::Failed;
                case AttachmentRead::Found: break;
            }
            // The id names another volume now: ours is no longer attached.
            return attachment.volumeId != volumeId ? PollStep::Done : PollStep::Wait;
        });
}

bool TQNovaOperation::_WaitForAttachment(const std::string& tenant, const std::string& region,
                                         const std::string& instanceId, const std::string& volumeId,
                                         const std::string& pollName, const std::string& timeoutMessage,
                                         const std::function<PollStep(bool listed)>& decide) {
    TQOpenStackPollState poll;
    PollStart(poll, pollName);
    while (true) {
        bool listed = false;
        // A failed read of the list ends the wait without calling decide.
        if (!IsVolumeAttached(tenant, region, instanceId, volumeId, listed)) {
            logger.Error(TQ_ORIGIN, "[NOVA] : Failed to check volume [%s] attached to instance [%s]", volumeId.c_str(),
                         instanceId.c_str());
            return false;
        }
        // Done and Failed end the loop at once. Only Wait goes on to sleep and check the poll.
        switch (decide(listed)) {
            case PollStep::Done: return true;
            case PollStep::Failed: return false;
            case PollStep::Wait: break;
        }
        PollWait(poll);
        if (!PollCheck(poll)) {
            // timeoutMessage is logged only when PollCheck stops the wait, not after a failed read
            // or a Failed step.
            logger.Error(TQ_ORIGIN, "%s", timeoutMessage.c_str());
            return false;
        }
    }
}

bool TQNovaOperation::AssociateFloatingIP(const std::string& tenant, const std::string& region,
                                          const std::string& instanceId, const SPortInfoLib& port) {
    // An empty fixed list ends the call here, which FixedAddressFor relies on.
    if (port.fixedIps.empty()) {
        logger.Error(TQ_ORIGIN,
                     "[NOVA] : No fixed IP found on the port. Cannot associate floating IP [%s] to instance [%s]",
                     port.floatingIpAddress.c_str(), instanceId.c_str());
        return false;
    }
    const SFixedIPInfoLib& fixed = FixedAddressFor(port);
    // More than one fixed address is not refused: it is logged, and the IPv4 pick goes ahead.
    if (port.fixedIps.size() > 1)
        logger.Error(
            TQ_ORIGIN,
            "[NOVA] : Multiple fixed IPs found on the port! Will associate floating IP [%s] with fixed ip [%s]",
            port.floatingIpAddress.c_str(), fixed.ipAddress.c_str());
    TqWmObject inner;
    inner["fixed_address"] = fixed.ipAddress;
    inner["address"] = port.floatingIpAddress;
    TqWmObject outer;
    outer["addFloatingIp"] = inner;
    // The body is {"addFloatingIp":{"fixed_address":<fixed>,"address":<floating>}}, posted as a
    // server action.
    if (!_PostAction(tenant, region, instanceId, TqJson::Serialize(outer.getObj()))) return false;
    SInstanceInfoLib instance;
    // Only the id is set. WaitForInstanceTask fills in the rest as it polls, starting from the
    // first read.
    instance.id = instanceId;
    return WaitForInstanceTask(tenant, region, instance);
}

// ---- launch

bool TQNovaOperation::_createBodyForLaunchInstance(const std::string& tenant, const std::string& region,
                                                   const std::string& zone, const std::string& name,
                                                   const std::string& config, InstanceSource_t source,
                                                   const std::string& imageRef, const SVolumeInfoLib& volume,
                                                   const std::vector<SPortInfoLib>& ports,
                                                   const SInstanceInfoLib& instance, std::string& body) {
    // At least one source must be given: a saved config, an image ref or a volume id.
    if (config.empty() && imageRef.empty() && volume.id.empty()) {
        logger.Error(TQ_ORIGIN, "[NOVA] : All source parameters can't be empty to launch instance [%s]", name.c_str());
        return false;
    }
    // An empty name fails with no log of its own. _launchInstance logs the failure.
    if (name.empty()) return false;
    wmObject saved;
    if (!config.empty()) {
        // config is saved server JSON. The fields below are copied from it only when it is present
        // and parses.
        if (!TqJson::Unserialize(config, saved)) return false;
        logger.Debug(TQ_ORIGIN, "[NOVA] : Creating body for launching instance from config [%s]", config.c_str());
    }
    const bool haveConfig = !config.empty();

    TqWmObject server;
    server["name"] = name;

    // The service refuses an empty zone; without one it picks its default.
    std::string launchZone = zone.empty() ? TqJson::GetStringValue(saved, "OS-EXT-AZ:availability_zone") : zone;
    if (!launchZone.empty()) server["availability_zone"] = launchZone;

    // An explicit flavor href on instance takes priority, and only without one is the config's
    // flavor link parsed. With neither, flavorRef is sent empty.
    std::string flavorRef = instance.flavor.href;
    if (flavorRef.empty() && haveConfig) {
        std::string flavorId;
        if (!novaParser->GetFlavorRef(saved, flavorId, flavorRef)) {
            logger.Error(TQ_ORIGIN, "[NOVA] : Failed to get flavor link of instance [%s]", name.c_str());
            return false;
        }
    }
    server["flavorRef"] = flavorRef;

    logger.Debug(TQ_ORIGIN, "[NOVA] : Key-pair name to be added: [%s]", instance.keyName.c_str());
    // The launch goes on whatever a key pair read gives: a failed read is
    // never the launch's reason, should the launch fail later.
    auto readKeyPair = [&](const std::string& keyName, SKeyPairInfoLib& keyPair) {
        bool read = false;
        KeepingError([&] { read = novaQueries->GetKeyPairs(tenant, region, keyName, keyPair); });
        return read;
    };
    if (!instance.keyName.empty()) {
        // The service refuses the whole launch for a key pair the user no
        // longer has (another project, another user): such a key is left out.
        SKeyPairInfoLib keyPair;
        // Only a 404 drops the key. Any other failed read still sends key_name, leaving the
        // service to judge it.
        if (!readKeyPair(instance.keyName, keyPair) && novaConnection->LastAttemptStatus() == 404)
            logger.Error(TQ_ORIGIN,
                         "[NOVA] : WARNING: Key pair [%s] does not exist; instance [%s] is launched without it",
                         instance.keyName.c_str(), name.c_str());
        else
            server["key_name"] = instance.keyName;
    } else if (haveConfig) {
        // With no key given, the config's key_name is reused only if that key pair can be read. A
        // user id mismatch is logged, but the key is still sent.
        std::string oldKey = TqJson::GetStringValue(saved, "key_name");
        if (!oldKey.empty()) {
            SKeyPairInfoLib keyPair;
            if (!readKeyPair(oldKey, keyPair)) {
                logger.Error(TQ_ORIGIN, "[NOVA] : Failed to get keypairs [%s]", oldKey.c_str());
            } else {
                std::string oldUser = TqJson::GetStringValue(saved, "user_id");
                if (oldUser != keyPair.userId)
                    logger.Error(TQ_ORIGIN,
                                 "[NOVA] : User id [%s] of old instance does not match with keypair [%s][%s]",
                                 oldUser.c_str(), oldKey.c_str(), keyPair.userId.c_str());
                server["key_name"] = oldKey;
            }
        }
    }

    // adminPass is sent only when non-empty. Without it, the field is left out.
    if (!instance.adminPass.empty()) server["adminPass"] = instance.adminPass;

    // At least one port is required. Each port becomes {"port":<id>}, so the server joins existing
    // ports rather than networks.
    if (ports.empty()) {
        logger.Error(TQ_ORIGIN, "[NOVA] : No network interface found to add to launch new instance [%s]", name.c_str());
        return false;
    }
    std::vector<wmValue> networks;
    for (const SPortInfoLib& port : ports) {
        TqWmObject network;
        network["port"] = port.id;
        networks.push_back(network.getObj());
    }
    server["networks"] = networks;

    // Metadata, disk config and config drive come from the config whatever the source.
    // config_drive is set only for the string "True", in any letter case.
    if (haveConfig) {
        novaParser->ParseInstanceMetadata(saved, server);
        std::string diskConfig = TqJson::GetStringValue(saved, "OS-DCF:diskConfig");
        if (!diskConfig.empty()) server["OS-DCF:diskConfig"] = diskConfig;
        if (boost::algorithm::iequals(TqJson::GetStringValue(saved, "config_drive"), "True"))
            server["config_drive"] = true;
    }

    // CONFIG boots from the config's image id (not its href), IMAGE uses imageRef as given, and
    // VOLUME adds a single block device mapping.
    switch (source) {
        case INSTANCE_SOURCE_CONFIG: {
            if (!haveConfig) {
                logger.Error(TQ_ORIGIN, "[NOVA] : Config is required to launch instance [%s] from base image",
                             name.c_str());
                return false;
            }
            std::string imageId, imageHref;
            if (!novaParser->GetImageRef(saved, imageId, imageHref)) {
                logger.Error(TQ_ORIGIN, "[NOVA] : Failed to get image link of instance [%s]", name.c_str());
                return false;
            }
            server["imageRef"] = imageId;
            break;
        }
        case INSTANCE_SOURCE_IMAGE: server["imageRef"] = imageRef; break;
        case INSTANCE_SOURCE_VOLUME: {
            TqWmObject mapping;
            mapping["uuid"] = volume.id;
            mapping["delete_on_termination"] = volume.deleteOnTermination;
            mapping["source_type"] = "volume";
            mapping["destination_type"] = "volume";
            // Index 0 marks this volume as the boot disk. It is sent as a string.
            mapping["boot_index"] = "0";
            std::vector<wmValue> mappings;
            mappings.push_back(wmValue(mapping.getObj()));
            server["block_device_mapping_v2"] = mappings;
            break;
        }
        // Any other source value fails the body.
        default: logger.Error(TQ_ORIGIN, "[NOVA] : Invalid Source to launch instance [%s]", name.c_str()); return false;
    }

    TqWmObject outer;
    outer["server"] = server;
    // E.g. {"server":{"name":...,"flavorRef":...,"networks":[{"port":...}],"imageRef":...}}.
    body = TqJson::Serialize(outer.getObj());
    return true;
}

bool TQNovaOperation::_launchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                                      const std::string& name, const std::string& config, InstanceSource_t source,
                                      const std::string& path, const std::string& imageRef,
                                      const SVolumeInfoLib& volume, std::vector<SPortInfoLib>& ports,
                                      SInstanceInfoLib& instance) {
    std::string body;
    if (!_createBodyForLaunchInstance(tenant, region, zone, name, config, source, imageRef, volume, ports, instance,
                                      body)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to create body from config [%s] to launch instance [%s]",
                     config.c_str(), name.c_str());
        return false;
    }
    std::string response;
    // path is /servers or /os-volumes_boot, chosen by the public overload.
    if (!connection->POST(tenant, region, path, body, response, true)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to create instance [%s] from body [%s]. Error: [%s]", name.c_str(),
                     body.c_str(), response.c_str());
        return false;
    }
    logger.Debug(TQ_ORIGIN, "[NOVA] : Create VM [%s] from body [%s]. Response: [%s]", name.c_str(), body.c_str(),
                 response.c_str());
    // The id is parsed from the response. An empty id counts as failure even though the POST
    // succeeded.
    instance.id = novaParser->ParseInstanceId(response);
    logger.Debug(TQ_ORIGIN, "[NOVA] : New instance launched with id [%s]", instance.id.c_str());
    if (instance.id.empty()) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to create instance [%s]. Error: [%s]", name.c_str(), response.c_str());
        return false;
    }
    // BUILD is the only status tolerated. On failure, instance holds the last status read, which
    // the fault check below relies on.
    if (WaitForInstanceStatus(
            tenant, region, instance, "ACTIVE", "BUILD",
            FXString::Format("instance [%s][%s] to be active after launch", name.c_str(), instance.id.c_str())))
        return true;
    // The service records why a launch failed in the server's "fault"; it
    // is a better reason than the status the wait stopped at.
    std::string faultMessage;
    long faultCode = 0;
    // Only an ERROR status leads to a fault read. A timeout in BUILD keeps whatever error the wait
    // recorded.
    if (boost::algorithm::iequals(instance.status, "ERROR") &&
        _ReadLaunchFault(tenant, region, instance, faultMessage, faultCode)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Instance [%s][%s] failed to launch: [%s] (code %ld)", name.c_str(),
                     instance.id.c_str(), faultMessage.c_str(), faultCode);
        // The fault's text and code replace the shared error that the wait set.
        SetErrorMessage(faultMessage);
        SetErrorCode(faultCode);
    }
    return false;
}

bool TQNovaOperation::_ReadLaunchFault(const std::string& tenant, const std::string& region,
                                       const SInstanceInfoLib& instance, std::string& message, long& code) {
    // First tries the config already held from the wait's last read, which costs no request.
    if (novaParser->ParseInstanceFault(instance.config, message, code)) return true;
    // The scheduler saves the server's ERROR state before the fault that
    // says why, so the read that saw ERROR can come too early for it. The
    // re-reads are best effort: their failures leave the launch's reason.
    bool found = false;
    KeepingError([&] {
        // Makes at most kFaultReadAttempts re-reads, each after a pause of kFaultReadPauseMs. It
        // stops early on the first fault found.
        for (int attempt = 0; attempt < kFaultReadAttempts && !found; ++attempt) {
            ZRSLEEP_InTeRnAl(kFaultReadPauseMs, "novaOperation", __LINE__);
            SInstanceInfoLib reread;
            // A failed re-read returns from the lambda, ending the attempts with found still
            // false.
            if (!_ReadInstance(tenant, region, instance.id, reread)) return;
            found = novaParser->ParseInstanceFault(reread.config, message, code);
        }
    });
    return found;
}

bool TQNovaOperation::LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                                     const std::string& name, const std::string& config,
                                     std::vector<SPortInfoLib>& ports, SInstanceInfoLib& instance) {
    // Config source: the image id, and the zone when none is given, come from config. No volume is
    // used.
    if (!_launchInstance(tenant, region, zone, name, config, INSTANCE_SOURCE_CONFIG, "/servers", "", SVolumeInfoLib(),
                         ports, instance)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to launch instance [%s] from config [%s]", name.c_str(),
                     config.c_str());
        return false;
    }
    logger.Debug(TQ_ORIGIN, "[NOVA] : Successfully launched instance [%s][%s] from config", name.c_str(),
                 instance.id.c_str());
    return true;
}

bool TQNovaOperation::LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                                     const std::string& name, const std::string& config, const SImageInfoLib& image,
                                     std::vector<SPortInfoLib>& ports, SInstanceInfoLib& instance) {
    logger.Debug(TQ_ORIGIN, "[NOVA] : Launching  instance [%s] from image ref: [%s]", name.c_str(),
                 image.imageId.c_str());
    // image.imageId is the ref that is sent. image.id appears only in the logs.
    if (!_launchInstance(tenant, region, zone, name, config, INSTANCE_SOURCE_IMAGE, "/servers", image.imageId,
                         SVolumeInfoLib(), ports, instance)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to launch instance [%s] from image [%s]", name.c_str(),
                     image.id.c_str());
        return false;
    }
    logger.Debug(TQ_ORIGIN, "[NOVA] : Successfully launched instance [%s][%s] from image [%s][%s]", name.c_str(),
                 instance.id.c_str(), image.name.c_str(), image.id.c_str());
    return true;
}

bool TQNovaOperation::LaunchInstance(const std::string& tenant, const std::string& region, const std::string& zone,
                                     const std::string& name, const std::string& config, const SVolumeInfoLib& volume,
                                     std::vector<SPortInfoLib>& ports, SInstanceInfoLib& instance) {
    logger.Debug(TQ_ORIGIN, "[NOVA] : Launching  instance [%s] from volume: [%s]", name.c_str(), volume.id.c_str());
    // Volume boots post to /os-volumes_boot, with the volume as the only block device.
    if (!_launchInstance(tenant, region, zone, name, config, INSTANCE_SOURCE_VOLUME, "/os-volumes_boot", "", volume,
                         ports, instance)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to launch instance [%s] from volume [%s]", name.c_str(),
                     volume.id.c_str());
        return false;
    }
    logger.Debug(TQ_ORIGIN, "[NOVA] : Successfully launched instance [%s][%s] from volume [%s][%s]", name.c_str(),
                 instance.id.c_str(), volume.name.c_str(), volume.id.c_str());
    return true;
}
