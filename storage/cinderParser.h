// Turns the block-storage client's answers into records.
#pragma once

#include <string>
#include <vector>

#include "foundation/openstackJsonParser.h"

class TQCinderParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;

    // Conversions never fail: a missing key leaves the field at its neutral value.
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SVolumeInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SVolumeAttachmentInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SVolumeTypeInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SSnapshotInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SCinderQuotaUsageInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SCinderJobInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SVolumeTransferInfoLib& out) override;

    // The answer of a quota read with usage: the four fixed resources, then
    // volumes_, snapshots_ and gigabytes_ of every type, in that order.
    bool ParseCinderQuotaUsage(const std::string& json, std::vector<OpenStackSDKWrapper::SVolumeTypeInfoLib>& types,
                               OpenStackSDKWrapper::SCinderQuotaSetInfoLib& quotaSet);
    // A volume's saved "metadata" text as property entries, appended.
    void FillVolumeMetadata(const std::string& json, std::vector<OpenStackSDKWrapper::SMetadataInfoLib>& properties);
    // The answer of an upload-to-image action: only the image's id, status
    // and source volume are known at that point.
    bool ParseImageFromVolume(const std::string& json, OpenStackSDKWrapper::SImageInfoLib& image);
};
