// Turns the image client's answers into records. An image is the object the
// service returns for it, never a wrapper around it; custom properties sit at
// its top level beside the standard fields.
#pragma once

#include <string>
#include <vector>

#include "foundation/openstackJsonParser.h"

class TQGlanceParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;

    // False when "id" or "name" is empty; the two are then all that is read.
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SImageInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SBlockDeviceMappingInfoLib& out) override;
    // One page of the image list; "next" is empty on the last page.
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SImageListInfoLib& out) override;

    // One entry per usable top-level property of an image's JSON text, appended.
    void FillImageMetadata(const std::string& json, std::vector<OpenStackSDKWrapper::SMetadataInfoLib>& properties);
};
