// Writes and waits of the tqcompute agent client: dirty bitmaps on a guest's
// disks, and the block job that turns two bitmaps into the changed extents
// of a disk.
#pragma once

#include <string>
#include <vector>

#include "agent/tqcomputeQueries.h"
#include "foundation/openstackOperations.h"

class TQComputeOperation : public TQOpenStackOperations {
public:
    TQComputeOperation(TQOpenStackErrorState* state, TQComputeConnection* connection, TQComputeParser* parser,
                       TQComputeQueries* queries, unsigned long pollIntervalMs, unsigned long pollCount);

    bool AddDirtyBitmap(const std::string& tenant, const std::string& region, const std::string& hostName,
                        const std::string& instanceName, const std::string& diskName, const std::string& bitmapName);
    // The disk and bitmap names go into the request path; names other than
    // ASCII letters, digits, '.', '_', ':' and '-', and the names "." and
    // "..", are refused.
    bool RemoveDirtyBitmap(const std::string& tenant, const std::string& region, const std::string& hostName,
                           const std::string& instanceName, const std::string& diskName, const std::string& bitmapName);
    // Starts the block job that writes the extents changed between the two
    // bitmaps to a target file on the node, and waits until it has finished:
    // listed idle, or not listed on two reads in a row (or gone once seen).
    bool SaveDirtyExtents(const std::string& tenant, const std::string& region, const std::string& hostName,
                          const std::string& instanceName, const OpenStackSDKWrapper::SVolumeInfoLib& volume,
                          const std::string& bitmapName, const std::string& lastBitmapName);
    // Fetches the extents the block job saved; appends them in reply order.
    bool BuildDirtyExtents(const std::string& tenant, const std::string& region, const std::string& hostName,
                           const std::string& instanceName, const OpenStackSDKWrapper::SVolumeInfoLib& volume,
                           const std::string& bitmapName, const std::string& lastBitmapName,
                           std::vector<OpenStackSDKWrapper::SExtentMapInfoLib>& extents);
    // Whether a block job on the disk is listed as busy.
    bool IsQemuBlockDeviceBusy(const std::string& tenant, const std::string& region, const std::string& hostName,
                               const std::string& instanceName, const std::string& diskName);

protected:
    // A failed agent request: logged as `line` followed by the agent's error
    // body, which also becomes the error message (both redacted and cut).
    bool _RequestFailed(const char* origin, const std::string& line, const std::string& response);

    enum class JobState { ReadFailed, NotListed, Busy, Idle };
    // The state of the first block job on the disk.
    JobState _ReadJobState(const std::string& tenant, const std::string& region, const std::string& hostName,
                           const std::string& instanceName, const std::string& diskName);
    static std::string _ExtentBody(const std::string& hostName, const std::string& instanceName,
                                   const OpenStackSDKWrapper::SVolumeInfoLib& volume, const std::string& bitmapName,
                                   const std::string& lastBitmapName);

    TQComputeConnection* tqcomputeConnection;
    TQComputeParser* tqcomputeParser;
    TQComputeQueries* tqcomputeQueries;
};
