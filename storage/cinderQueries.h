// Reads of the block-storage client. Lists are read whole, across every
// page the service cuts them into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/openstackQueries.h"
#include "storage/cinderConnection.h"
#include "storage/cinderParser.h"

class TQCinderQueries : public TQOpenStackQueries {
public:
    TQCinderQueries(TQOpenStackErrorState* state, TQCinderConnection* connection, TQCinderParser* parser);

    // One volume by id. A failed read, an answer that does not convert or
    // one without an id leaves the record as it was.
    bool GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& volumeId,
                       OpenStackSDKWrapper::SVolumeInfoLib& volume);
    // By id when one is given, else the one volume of exactly that name.
    bool GetVolumeInfo(const std::string& tenant, const std::string& region, const std::string& name,
                       const std::string& volumeId, OpenStackSDKWrapper::SVolumeInfoLib& volume);
    bool GetVolumeInfoList(const std::string& tenant, const std::string& region, const std::string& zone,
                           const std::string& name, std::vector<OpenStackSDKWrapper::SVolumeInfoLib>& volumes,
                           uint64_t flags);
    bool GetVolumeTypeList(const std::string& tenant, const std::string& region,
                           std::vector<OpenStackSDKWrapper::SVolumeTypeInfoLib>& types, uint64_t flags);
    // One snapshot by id, the same way.
    bool GetSnapshotInfo(const std::string& tenant, const std::string& region, const std::string& snapshotId,
                         OpenStackSDKWrapper::SSnapshotInfoLib& snapshot);
    bool GetSnapshotList(const std::string& tenant, const std::string& region,
                         std::vector<OpenStackSDKWrapper::SSnapshotInfoLib>& snapshots);
    // Those of one volume when volumeId is given, else those whose name contains `name`.
    bool GetSnapshotList(const std::string& tenant, const std::string& region, const std::string& volumeId,
                         const std::string& name, std::vector<OpenStackSDKWrapper::SSnapshotInfoLib>& snapshots);
    bool GetCinderQuotaSet(const std::string& tenant, const std::string& region, const std::string& projectId,
                           OpenStackSDKWrapper::SCinderQuotaSetInfoLib& quotaSet);
    // A job of the version-1 interface, on the endpoint sCinderV1EndpointUrl.
    bool GetCinderJobInfo(const std::string& tenant, const std::string& region, const std::string& jobId,
                          OpenStackSDKWrapper::SCinderJobInfoLib& job);
    bool GetCinderZoneList(const std::string& tenant, const std::string& region,
                           std::vector<OpenStackSDKWrapper::SAvailabilityZoneInfoLib>& zones);

    // The whole-value mask with which a list leaves out in-use volumes of the exact name.
    static constexpr uint64_t kSkipInUseVolumes = 0x100;

    // "/volumes/<id>" and "/snapshots/<id>", the id escaped.
    std::string VolumePath(const std::string& volumeId);
    std::string SnapshotPath(const std::string& snapshotId);

protected:
    // False, with a message, when a record read by `path` came back without an id.
    bool _HasId(const std::string& id, const char* what, const std::string& path);

    TQCinderConnection* cinderConnection;
    TQCinderParser* cinderParser;
};
