#include "agent/tqcomputeOperation.h"

#include "foundation/tqWmObject.h"
#include "platform/redact.h"

using namespace OpenStackSDKWrapper;

namespace {

// A name that can stand as one segment of a path: "." or ".." would name a
// step of the path itself, and an empty segment none.
bool IsPathSegment(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

// Names the agent takes as path segments of a removal. Anything wider could
// address another disk or bitmap once the agent has decoded the path. The
// test is on ASCII alone: a host locale must not widen the set with its own
// letters.
bool IsPlainName(const std::string& name) {
    if (!IsPathSegment(name)) return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == ':' || c == '-';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

bool TQComputeOperation::_RequestFailed(const char* origin, const std::string& line, const std::string& response) {
    const std::string body = tq::redact::ForLog(response, kMaxErrorMessageBytes);
    logger.Error(origin, "[TQCOMPUTE] : %s[%s]", line.c_str(), body.c_str());
    SetErrorMessage(body);
    return false;
}

TQComputeOperation::TQComputeOperation(TQOpenStackErrorState* state, TQComputeConnection* connection,
                                       TQComputeParser* parser, TQComputeQueries* queries, unsigned long pollIntervalMs,
                                       unsigned long pollCount)
    : TQOpenStackOperations(state, connection, parser, queries, pollIntervalMs, pollCount),
      tqcomputeConnection(connection),
      tqcomputeParser(parser),
      tqcomputeQueries(queries) {}

bool TQComputeOperation::AddDirtyBitmap(const std::string& tenant, const std::string& region,
                                        const std::string& hostName, const std::string& instanceName,
                                        const std::string& diskName, const std::string& bitmapName) {
    TqWmObject body;
    body["hypervisor_name"] = hostName;
    body["instance_name"] = instanceName;
    body["disk_name"] = diskName;
    body["bitmap_name"] = bitmapName;
    std::string response;
    if (!tqcomputeConnection->POST(tenant, region, "/tqbitmap", TqJson::Serialize(body.getObj()), response))
        return _RequestFailed(TQ_ORIGIN,
                              FXString::Format("Failed to add bitmap [%s] to [%s][%s]. Error response : ",
                                               bitmapName.c_str(), instanceName.c_str(), diskName.c_str()),
                              response);
    logger.Debug(TQ_ORIGIN, "[TQCOMPUTE] : Bitmap [%s] added successfully on [%s][%s]", bitmapName.c_str(),
                 instanceName.c_str(), diskName.c_str());
    return true;
}

bool TQComputeOperation::RemoveDirtyBitmap(const std::string& tenant, const std::string& region,
                                           const std::string& hostName, const std::string& instanceName,
                                           const std::string& diskName, const std::string& bitmapName) {
    auto refuse = [&](const char* what, const std::string& name, const char* rule) {
        std::string message =
            FXString::Format("Refused to remove bitmap [%s] from [%s][%s]: %s [%s] %s", bitmapName.c_str(),
                             instanceName.c_str(), diskName.c_str(), what, name.c_str(), rule);
        logger.Error(TQ_ORIGIN, "[TQCOMPUTE] : %s", message.c_str());
        SetErrorWithoutStatus(message);
        return false;
    };
    // The host and instance come from the cloud and are escaped into the
    // path, but escaping leaves "." and ".." as they are: the agent (or the
    // client library before it) would take them for path steps.
    const char* const kSegmentRule = "may not be empty, \".\" or \"..\"";
    if (!IsPathSegment(hostName)) return refuse("host", hostName, kSegmentRule);
    if (!IsPathSegment(instanceName)) return refuse("instance", instanceName, kSegmentRule);
    for (const std::string* name : {&diskName, &bitmapName})
        if (!IsPlainName(*name))
            return refuse("name", *name,
                          "may hold only ASCII letters, digits, '.', '_', ':' and '-', and may not be \".\" or "
                          "\"..\"");
    std::string path =
        FXString::Format("/tqbitmap/%s/%s/%s", tqcomputeQueries->GuestPath(hostName, instanceName).c_str(),
                         diskName.c_str(), bitmapName.c_str());
    std::string response;
    if (!tqcomputeConnection->DEL(tenant, region, path, "", response))
        return _RequestFailed(TQ_ORIGIN,
                              FXString::Format("Failed to remove bitmap [%s] from [%s][%s]. Error response : ",
                                               bitmapName.c_str(), instanceName.c_str(), diskName.c_str()),
                              response);
    logger.Debug(TQ_ORIGIN, "[TQCOMPUTE] : Bitmap [%s] removed successfully from [%s][%s]", bitmapName.c_str(),
                 instanceName.c_str(), diskName.c_str());
    return true;
}

std::string TQComputeOperation::_ExtentBody(const std::string& hostName, const std::string& instanceName,
                                            const SVolumeInfoLib& volume, const std::string& bitmapName,
                                            const std::string& lastBitmapName) {
    TqWmObject body;
    body["hypervisor_name"] = hostName;
    body["instance_name"] = instanceName;
    body["disk_name"] = volume.qemuBlockDevice.device;
    body["bitmap_name"] = bitmapName;
    body["last_bitmap_name"] = lastBitmapName;
    body["disk_guid"] = volume.sourceVolid;
    return TqJson::Serialize(body.getObj());
}

TQComputeOperation::JobState TQComputeOperation::_ReadJobState(const std::string& tenant, const std::string& region,
                                                               const std::string& hostName,
                                                               const std::string& instanceName,
                                                               const std::string& diskName) {
    SBlockJobsInfoLib jobs;
    if (!tqcomputeQueries->GetBlockJobInfoList(tenant, region, hostName, instanceName, jobs))
        return JobState::ReadFailed;
    for (const SBlockJobInfoLib& job : jobs.jobs)
        if (job.device == diskName) return job.busy ? JobState::Busy : JobState::Idle;
    return JobState::NotListed;
}

bool TQComputeOperation::IsQemuBlockDeviceBusy(const std::string& tenant, const std::string& region,
                                               const std::string& hostName, const std::string& instanceName,
                                               const std::string& diskName) {
    return _ReadJobState(tenant, region, hostName, instanceName, diskName) == JobState::Busy;
}

bool TQComputeOperation::SaveDirtyExtents(const std::string& tenant, const std::string& region,
                                          const std::string& hostName, const std::string& instanceName,
                                          const SVolumeInfoLib& volume, const std::string& bitmapName,
                                          const std::string& lastBitmapName) {
    const std::string& diskName = volume.qemuBlockDevice.device;
    std::string response;
    if (!tqcomputeConnection->POST(tenant, region, "/tqjob",
                                   _ExtentBody(hostName, instanceName, volume, bitmapName, lastBitmapName), response))
        return _RequestFailed(
            TQ_ORIGIN,
            FXString::Format("Failed to save dirty extents of [%s][%s][%s][%s], Error: ", instanceName.c_str(),
                             diskName.c_str(), bitmapName.c_str(), lastBitmapName.c_str()),
            response);

    TQOpenStackPollState poll;
    PollStart(poll, FXString::Format("No block job on [%s][%s]", instanceName.c_str(), diskName.c_str()));
    // The agent starts the job before it answers the POST, so a job that is
    // not listed has finished; one that finished before the first read is
    // never listed at all. Against an agent that lists a job a moment late,
    // a job not listed is read once more after one interval: absent twice in
    // a row (or gone after it was seen) it has finished. A failed read tells
    // nothing and keeps the wait going until the time-out: extents fetched
    // before the job ends would be incomplete.
    auto timedOut = [&] {
        std::string message =
            FXString::Format("Polling timedout for block job on [%s][%s]", instanceName.c_str(), diskName.c_str());
        logger.Error(TQ_ORIGIN, "[TQCOMPUTE] : %s", message.c_str());
        SetErrorMessage(message);
        return false;
    };
    bool seen = false;
    bool absentBefore = false;  // the read before did not list the job either
    for (;;) {
        const JobState job = _ReadJobState(tenant, region, hostName, instanceName, diskName);
        const bool absent = job == JobState::NotListed;
        if (job == JobState::Idle || (absent && (seen || absentBefore))) {
            logger.Debug(TQ_ORIGIN,
                         "[TQCOMPUTE] : Extent maps for bitmap [%s] saved to target file for device for [%s] "
                         "successfully",
                         bitmapName.c_str(), diskName.c_str());
            return true;
        }
        if (job == JobState::Busy) {
            seen = true;
            logger.Debug(TQ_ORIGIN, "[TQCOMPUTE] : Device [%s][%s] is still busy", instanceName.c_str(),
                         diskName.c_str());
        } else if (absent) {
            logger.Debug(TQ_ORIGIN, "[TQCOMPUTE] : No block job listed on [%s][%s]; reading once more",
                         instanceName.c_str(), diskName.c_str());
        } else {
            logger.Debug(TQ_ORIGIN, "[TQCOMPUTE] : Failed to read the block jobs of [%s][%s]; reading again",
                         instanceName.c_str(), diskName.c_str());
        }
        // The second read of a job not listed is owed even when the budget is
        // spent (it alone tells a finished job from one still running), so
        // the budget of its wait is checked only after it.
        if (absentBefore && !PollCheck(poll)) return timedOut();
        absentBefore = absent;
        PollWait(poll);
        if (!absent && !PollCheck(poll)) return timedOut();
    }
}

bool TQComputeOperation::BuildDirtyExtents(const std::string& tenant, const std::string& region,
                                           const std::string& hostName, const std::string& instanceName,
                                           const SVolumeInfoLib& volume, const std::string& bitmapName,
                                           const std::string& lastBitmapName, std::vector<SExtentMapInfoLib>& extents) {
    const std::string& diskName = volume.qemuBlockDevice.device;
    std::string response;
    if (!tqcomputeConnection->POST(tenant, region, "/tqcbt",
                                   _ExtentBody(hostName, instanceName, volume, bitmapName, lastBitmapName), response))
        return _RequestFailed(
            TQ_ORIGIN,
            FXString::Format("Failed to get dirty extents of [%s][%s][%s][%s]. Error; ", instanceName.c_str(),
                             diskName.c_str(), bitmapName.c_str(), lastBitmapName.c_str()),
            response);
    std::string problem;
    if (!tqcomputeParser->ParseExtentList(response, extents, problem)) {
        std::string message = FXString::Format("Failed to parse response of build dirty extent of [%s][%s][%s]",
                                               instanceName.c_str(), diskName.c_str(), bitmapName.c_str());
        logger.Error(TQ_ORIGIN, "[TQCOMPUTE] : %s: %s", message.c_str(), problem.c_str());
        SetErrorMessage(message + ": " + problem);
        return false;
    }
    logger.Debug(TQ_ORIGIN,
                 "[TQCOMPUTE] : Computed dirty extents for bitmap [%s] from target file for device for [%s] "
                 "successfully",
                 bitmapName.c_str(), diskName.c_str());
    return true;
}
