#include "agent/tqcomputeOperation.h"

#include <cctype>

#include "foundation/tqWmObject.h"
#include "platform/redact.h"

using namespace OpenStackSDKWrapper;

namespace {

// Names the agent takes as path segments of a removal. Anything wider could
// address another disk or bitmap once the agent has decoded the path.
bool IsPlainName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != ':' && c != '-') return false;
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
    for (const std::string* name : {&diskName, &bitmapName}) {
        if (IsPlainName(*name)) continue;
        std::string message = FXString::Format(
            "Refused to remove bitmap [%s] from [%s][%s]: name [%s] may hold only letters, digits, '.', '_', ':' "
            "and '-'",
            bitmapName.c_str(), instanceName.c_str(), diskName.c_str(), name->c_str());
        logger.Error(TQ_ORIGIN, "[TQCOMPUTE] : %s", message.c_str());
        SetErrorMessage(message);
        return false;
    }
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
    // Only a job seen on the disk and then found idle or gone has finished. A
    // job not listed yet may not have started, and a failed read tells
    // nothing: extents fetched before the job ends would be incomplete.
    bool seen = false;
    for (;;) {
        JobState job = _ReadJobState(tenant, region, hostName, instanceName, diskName);
        if (job == JobState::Idle || (job == JobState::NotListed && seen)) {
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
        } else if (job == JobState::NotListed) {
            logger.Debug(TQ_ORIGIN, "[TQCOMPUTE] : No block job listed yet on [%s][%s]", instanceName.c_str(),
                         diskName.c_str());
        } else {
            logger.Debug(TQ_ORIGIN, "[TQCOMPUTE] : Failed to read the block jobs of [%s][%s]; reading again",
                         instanceName.c_str(), diskName.c_str());
        }
        PollWait(poll);
        if (!PollCheck(poll)) {
            std::string message =
                FXString::Format("Polling timedout for block job on [%s][%s]", instanceName.c_str(), diskName.c_str());
            logger.Error(TQ_ORIGIN, "[TQCOMPUTE] : %s", message.c_str());
            SetErrorMessage(message);
            return false;
        }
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
