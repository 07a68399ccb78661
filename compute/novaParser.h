// Turns the compute service's answers into records, and a few helpers over
// server objects that the operations and the wrapper share.
#pragma once

#include <string>
#include <vector>

#include "foundation/openstackJsonParser.h"
#include "foundation/tqWmObject.h"

class TQNovaParser : public TQOpenStackJsonParser {
public:
    using TQOpenStackJsonParser::Convert;

    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SInstanceInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SVolumeAttachmentInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SFlavorInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SKeyPairInfoLib& out) override;
    bool Convert(const wmObject& obj, OpenStackSDKWrapper::SFlavorExtraSpecInfoLib& out) override;

    // The id and first link of a server's "flavor" (respectively "image")
    // object. False when the member is not an object or has no "links"
    // array (the id is then already written); an empty array leaves the
    // link as it was. A first link that is not an object is a failed lookup.
    bool GetFlavorRef(const wmObject& server, std::string& flavorId, std::string& flavorHref);
    bool GetImageRef(const wmObject& server, std::string& imageId, std::string& imageHref);

    // Appends one entry per usable member of a metadata object text.
    void FillInstanceMetadata(const std::string& metadataJson,
                              std::vector<OpenStackSDKWrapper::SMetadataInfoLib>& entries);
    // The new server's id in a create-server answer; "" when there is none.
    std::string ParseInstanceId(const std::string& response);
    // The "message" and "code" of the "fault" of a server object text (the
    // service's reason for a server in ERROR). False when there is none.
    bool ParseInstanceFault(const std::string& serverJson, std::string& message, long& code);
    // Copies the saved server's "metadata" into the body, less the keys
    // named by sInstanceSkipMetadataKeys. False when there is no metadata.
    bool ParseInstanceMetadata(wmObject& config, TqWmObject& serverBody);
    // Appends the "security_groups" of a JSON text; true whatever it found.
    bool ParseInstanceSecurityGroupList(const std::string& json,
                                        std::vector<OpenStackSDKWrapper::SSecurityGroupInfoLib>& groups);

private:
    // The "href" of the first element of the object's "links"; false when
    // there is no such array, the href untouched when it is empty. An
    // element of the wrong type throws.
    static bool _ReadFirstLink(const wmObject& obj, std::string& href);
    // The reference rule itself; a link element of the wrong type throws,
    // so that inside a conversion the parse template reports it.
    static bool _GetLinkedRef(const wmObject& server, const char* member, std::string& id, std::string& href);
    static bool _GetLinkedRefNoThrow(const wmObject& server, const char* member, std::string& id, std::string& href);
};
