/*
 * Turns compute-service JSON into the wrapper's records and serves a few lookups over server
 * objects. Each Convert reads members by name through the base parser's getters and fills one
 * record. The server conversion reads its flavor and image references through _GetLinkedRef, which
 * may throw when a link element has the wrong type. The public GetFlavorRef and GetImageRef wrap
 * that call and turn a std::runtime_error into false. The other helpers parse a fault, a
 * create-server answer, and a saved server's metadata, which they filter by a platform setting.
 */
#include "compute/novaParser.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <set>

#include "platform/tqPlatformSettings.h"

using namespace OpenStackSDKWrapper;

// Only the first element of "links" is read. An empty array still returns true and leaves href
// holding whatever the caller had in it.
bool TQNovaParser::_ReadFirstLink(const wmObject& obj, std::string& href) {
    const wmArray* links = FindArray(obj, "links");
    if (!links) return false;
    // get_obj on an element that is not an object throws, and nothing in this helper catches it.
    if (!links->empty()) href = GetStringValue(links->front().get_obj(), "href");
    return true;
}

// The id is written before the links are read. A false caused by a missing "links" array therefore
// still leaves the id filled.
bool TQNovaParser::_GetLinkedRef(const wmObject& server, const char* member, std::string& id, std::string& href) {
    const wmObject* ref = FindObject(server, member);
    if (!ref) return false;
    id = GetStringValue(*ref, "id");
    return _ReadFirstLink(*ref, href);
}

bool TQNovaParser::_GetLinkedRefNoThrow(const wmObject& server, const char* member, std::string& id,
                                        std::string& href) {
    // Only std::runtime_error is turned into false; any other exception reaches the caller.
    try {
        return _GetLinkedRef(server, member, id, href);
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool TQNovaParser::GetFlavorRef(const wmObject& server, std::string& flavorId, std::string& flavorHref) {
    return _GetLinkedRefNoThrow(server, "flavor", flavorId, flavorHref);
}

bool TQNovaParser::GetImageRef(const wmObject& server, std::string& imageId, std::string& imageHref) {
    return _GetLinkedRefNoThrow(server, "image", imageId, imageHref);
}

// Fails when id or name is empty. Both are already written by then, and every later field keeps
// its previous value.
bool TQNovaParser::Convert(const wmObject& obj, SInstanceInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.name = GetStringValue(obj, "name");
    if (out.name.empty() || out.id.empty()) return false;

    out.availabilityZone = GetStringValue(obj, "OS-EXT-AZ:availability_zone");
    out.diskConfig = GetStringValue(obj, "OS-DCF:diskConfig");
    out.vmState = GetStringValue(obj, "OS-EXT-STS:vm_state");
    out.powerState = GetIntValue(obj, "OS-EXT-STS:power_state");
    out.taskState = GetStringValue(obj, "OS-EXT-STS:task_state");
    out.hypervisorHostname = GetStringValue(obj, "OS-EXT-SRV-ATTR:hypervisor_hostname");
    out.instanceName = GetStringValue(obj, "OS-EXT-SRV-ATTR:instance_name");
    out.created = GetStringValue(obj, "created");
    out.hostId = GetStringValue(obj, "hostId");
    out.adminPass = GetStringValue(obj, "adminPass");

    // Every poll re-reads into the same record: what the previous read
    // filled must not survive, or a volume-booted server would keep an old
    // image and the attachments would pile up.
    out.imageId.clear();
    out.imageHref.clear();
    out.volumesAttached.clear();

    // The result is ignored, so a server whose "image" is not an object still converts, with empty
    // image fields. A bad link element still throws.
    _GetLinkedRef(obj, "image", out.imageId, out.imageHref);
    // A missing flavor object fails the whole conversion, after the fields above have already been
    // overwritten.
    if (!_GetLinkedRef(obj, "flavor", out.flavorId, out.flavorHref)) {
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to get flavor link of instance [%s]", out.id.c_str());
        return false;
    }

    out.status = GetStringValue(obj, "status");
    out.tenantId = GetStringValue(obj, "tenant_id");
    out.userId = GetStringValue(obj, "user_id");
    out.keyName = GetStringValue(obj, "key_name");

    // The metadata's text is cut from the configuration's: one writing for both.
    std::string config;
    // The span named "metadata" receives the offsets at which that member lands in the written
    // text. One serialization thus gives both the full configuration and the metadata substring.
    json_spirit::Span metadataText{"metadata"};
    json_spirit::write(config, obj, &metadataText, 1);
    // The metadata text is taken only when the member is an object. Otherwise out.metadata is left
    // as it was.
    if (FindObject(obj, "metadata"))
        out.metadata = config.substr(metadataText.begin, metadataText.end - metadataText.begin);

    // Only each element's "id" is kept. An element that is not an object throws from get_obj.
    if (const wmArray* volumes = FindArray(obj, "os-extended-volumes:volumes_attached")) {
        for (const wmValue& element : *volumes) {
            SVolumeInfoLib volume;
            volume.id = GetStringValue(element.get_obj(), "id");
            out.volumesAttached.push_back(std::move(volume));
        }
    }

    // Counts the networks, that is the keys of "addresses": a server on two networks gives 2. A
    // missing "addresses" is only logged, and the conversion still succeeds with 0.
    out.networkCount = 0;
    if (const wmObject* addresses = FindObject(obj, "addresses"))
        out.networkCount = static_cast<int32_t>(addresses->size());
    else
        logger.Error(TQ_ORIGIN, "[NOVA] : Failed to get any addresses of instance [%s]", out.id.c_str());

    // Moved last because the metadata substring above was cut from this same text.
    out.config = std::move(config);
    return true;
}

bool TQNovaParser::Convert(const wmObject& obj, SVolumeAttachmentInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.device = GetStringValue(obj, "device");
    out.hostName = GetStringValue(obj, "host_name");
    out.volumeId = GetStringValue(obj, "volumeId");
    out.serverId = GetStringValue(obj, "serverId");
    out.attachmentId = GetStringValue(obj, "attachmentId");
    return true;
}

bool TQNovaParser::Convert(const wmObject& obj, SFlavorInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.name = GetStringValue(obj, "name");
    _ReadFirstLink(obj, out.href);
    out.ram = GetIntValue(obj, "ram");
    out.vcpus = GetIntValue(obj, "vcpus");
    out.disk = GetIntValue(obj, "disk");
    out.ephemeral = GetIntValue(obj, "OS-FLV-EXT-DATA:ephemeral");
    out.isPublic = GetBoolValue(obj, "os-flavor-access:is_public");
    out.disabled = GetBoolValue(obj, "OS-FLV-DISABLED:disabled");
    return true;
}

// Accepts both a bare key pair and one wrapped in "keypair", so single reads and list entries
// share this conversion.
bool TQNovaParser::Convert(const wmObject& obj, SKeyPairInfoLib& out) {
    // The list answer wraps every entry in a "keypair" object.
    const wmObject* wrapped = FindObject(obj, "keypair");
    const wmObject& keypair = wrapped ? *wrapped : obj;
    out.id = GetIntValue(keypair, "id");
    out.name = GetStringValue(keypair, "name");
    out.publicKey = GetStringValue(keypair, "public_key");
    out.userId = GetStringValue(keypair, "user_id");
    return true;
}

// Only these two extra specs are read; any other spec key is ignored.
bool TQNovaParser::Convert(const wmObject& obj, SFlavorExtraSpecInfoLib& out) {
    out.extBootType = GetStringValue(obj, "huawei:extBootType");
    out.rootDisk = GetStringValue(obj, "huawei:root_disk");
    return true;
}

void TQNovaParser::FillInstanceMetadata(const std::string& metadataJson, std::vector<SMetadataInfoLib>& entries) {
    FillMetadataEntries(metadataJson, entries);
}

// False when the text does not parse, has no "fault" object, or the fault's message is empty. The
// code defaults to 0.
bool TQNovaParser::ParseInstanceFault(const std::string& serverJson, std::string& message, long& code) {
    wmObject server;
    if (!Unserialize(serverJson, server)) return false;
    const wmObject* fault = FindObject(server, "fault");
    if (!fault) return false;
    message = GetStringValue(*fault, "message");
    code = static_cast<long>(GetInt64Value(*fault, "code", 0));
    return !message.empty();
}

// The Unserialize result is not checked; a text that fails to parse falls to the empty result
// through the type tests. An array is accepted through its first element, e.g.
// [{"server":{"id":"x"}}] gives "x".
std::string TQNovaParser::ParseInstanceId(const std::string& response) {
    wmValue root;
    Unserialize(response, root);
    const wmObject* top = nullptr;
    if (root.type() == json_spirit::array_type) {
        const wmArray& arr = root.get_array();
        if (arr.empty() || arr.front().type() != json_spirit::obj_type) return std::string();
        top = &arr.front().get_obj();
    } else if (root.type() == json_spirit::obj_type) {
        top = &root.get_obj();
    } else {
        return std::string();
    }
    const wmObject* server = FindObject(*top, "server");
    return server ? GetStringValue(*server, "id") : std::string();
}

// Keys are erased from the caller's config object itself, not from a copy, so the filtered
// metadata persists in config after the call.
bool TQNovaParser::ParseInstanceMetadata(wmObject& config, TqWmObject& serverBody) {
    auto found = config.find(L"metadata");
    if (found == config.end() || found->second.type() != json_spirit::obj_type) return false;
    wmObject& metadata = found->second.get_obj();

    std::string skipKeys;
    TQPlatformSettings info;
    info.getString("VirtualServer", "sInstanceSkipMetadataKeys", &skipKeys);
    if (!skipKeys.empty()) {
        logger.Debug(TQ_ORIGIN, "[NOVA] : Regkey sInstanceSkipMetadataKeys set as [%s]", skipKeys.c_str());
        // Two separators in a row name the empty key.
        std::vector<std::string> names;
        // Any of space, comma, semicolon or tab separates names. "a,,b" yields "a", "" and "b", so
        // the set then also holds the empty key.
        boost::algorithm::split(names, skipKeys, boost::algorithm::is_any_of(" ,;\t"));
        const std::set<std::string> skip(names.begin(), names.end());
        for (auto it = metadata.begin(); it != metadata.end();) {
            // erase returns the next iterator, which keeps the loop valid while members are
            // removed.
            if (skip.count(it->first.str()))
                it = metadata.erase(it);
            else
                ++it;
        }
    }
    // The body receives the metadata after filtering. An empty skip setting copies it whole.
    serverBody["metadata"] = metadata;
    return true;
}

// ParseList's result is not looked at, so the caller learns nothing of a failed parse from the
// return value.
bool TQNovaParser::ParseInstanceSecurityGroupList(const std::string& json, std::vector<SSecurityGroupInfoLib>& groups) {
    ParseList(json, "security_groups", groups);
    return true;
}
