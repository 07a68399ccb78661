// Reads of the compute client: instances, zones, key pairs, flavors and
// their extra specs, volume attachments and security groups.
#pragma once

#include <string>
#include <vector>

#include "compute/novaConnection.h"
#include "compute/novaParser.h"
#include "foundation/openstackQueries.h"

// Orders attachments by device name, ignoring case.
bool SVolumeAttachmentInfoLibCompare(const OpenStackSDKWrapper::SVolumeAttachmentInfoLib& a,
                                     const OpenStackSDKWrapper::SVolumeAttachmentInfoLib& b);

class TQNovaQueries : public TQOpenStackQueries {
public:
    TQNovaQueries(TQOpenStackErrorState* state, TQNovaConnection* connection, TQNovaParser* parser);

    // By id when one is given, else by exact name, else from the record's
    // saved configuration; then the instance's flavor.
    bool GetInstanceInfo(const std::string& tenant, const std::string& region, const std::string& name,
                         const std::string& id, OpenStackSDKWrapper::SInstanceInfoLib& instance);
    // Lists append; an empty name lists every instance, a name those whose
    // name contains it (literally: the service's regular expression is
    // escaped).
    bool GetInstanceInfoList(const std::string& tenant, const std::string& region, const std::string& name,
                             std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances);
    bool GetInstanceInfoList(const std::string& tenant, const std::string& region,
                             std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances);
    bool GetAvailabiltyZoneList(const std::string& tenant, const std::string& region,
                                std::vector<OpenStackSDKWrapper::SAvailabilityZoneInfoLib>& zones);
    bool GetKeyPairs(const std::string& tenant, const std::string& region, const std::string& keyPairName,
                     OpenStackSDKWrapper::SKeyPairInfoLib& keyPair);
    bool GetKeyPairsList(const std::string& tenant, const std::string& region,
                         std::vector<OpenStackSDKWrapper::SKeyPairInfoLib>& keyPairs);
    // By id when one is given, else the first flavor with exactly that name.
    bool GetFlavorInfo(const std::string& tenant, const std::string& region, const std::string& name,
                       const std::string& id, OpenStackSDKWrapper::SFlavorInfoLib& flavor);
    // Appends the flavors whose name contains the filter (all for "").
    bool GetFlavorList(const std::string& tenant, const std::string& region, const std::string& filter,
                       std::vector<OpenStackSDKWrapper::SFlavorInfoLib>& flavors);
    bool GetVolumeAttachInfo(const std::string& tenant, const std::string& region, const std::string& instanceId,
                             const std::string& attachmentId,
                             OpenStackSDKWrapper::SVolumeAttachmentInfoLib& attachment);
    // Sorted by device name.
    bool GetVolumeAttachInfoList(const std::string& tenant, const std::string& region, const std::string& instanceId,
                                 std::vector<OpenStackSDKWrapper::SVolumeAttachmentInfoLib>& attachments);
    bool GetInstanceSecurityGroupList(const std::string& tenant, const std::string& region,
                                      const std::string& instanceId,
                                      std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups);
    bool GetFlavorExtraSpec(const std::string& tenant, const std::string& region, const std::string& flavorId,
                            OpenStackSDKWrapper::SFlavorExtraSpecInfoLib& extraSpec);

    // "/servers/detail" with the name filter that finds `name` literally, as
    // the whole name or anywhere in it.
    std::string NameListPath(const std::string& name, bool whole);

protected:
    bool _GetInstanceInfoList(const std::string& tenant, const std::string& region, std::string path,
                              std::vector<OpenStackSDKWrapper::SInstanceInfoLib>& instances);

    TQNovaConnection* novaConnection;
    TQNovaParser* novaParser;
};
