/*
 * Holds the base parser's conversions. Each service record type is refused with false and left
 * untouched, so only a service's parser that overrides its Convert fills one. The records every
 * parser shares are filled here from fixed member names. Nested parts of tokens, catalogs and
 * access data go through ConvertNestedObject and ConvertNestedList, and so back through the
 * virtual Convert, where an override can reach them. FillMetadataEntries flattens a metadata
 * object without any record type.
 */
#include "foundation/openstackJsonParser.h"

using namespace OpenStackSDKWrapper;

// A parser of one service asked for another service's record converts nothing.
#define TQ_BASE_REJECTS(Record) \
    bool TQOpenStackJsonParser::Convert(const wmObject&, Record&) { return false; }

// Through ParseObject such a refusal reads as false. Through ConvertList it is only logged per
// element, and a default-constructed record is still appended, so a list asked of the wrong parser
// keeps one such entry per object.
TQ_BASE_REJECTS(SImageInfoLib)
TQ_BASE_REJECTS(SInstanceInfoLib)
TQ_BASE_REJECTS(SVolumeInfoLib)
TQ_BASE_REJECTS(SVolumeAttachmentInfoLib)
TQ_BASE_REJECTS(SVolumeTypeInfoLib)
TQ_BASE_REJECTS(SSnapshotInfoLib)
TQ_BASE_REJECTS(SBlockDeviceMappingInfoLib)
TQ_BASE_REJECTS(SNetworkInfoLib)
TQ_BASE_REJECTS(SSubnetInfoLib)
TQ_BASE_REJECTS(SIPAddressInfoLib)
TQ_BASE_REJECTS(SPortInfoLib)
TQ_BASE_REJECTS(SFixedIPInfoLib)
TQ_BASE_REJECTS(SFloatingIPInfoLib)
TQ_BASE_REJECTS(SFlavorInfoLib)
TQ_BASE_REJECTS(SKeyPairInfoLib)
TQ_BASE_REJECTS(SImageListInfoLib)
TQ_BASE_REJECTS(STQComputeNodeInfoLib)
TQ_BASE_REJECTS(SBlockDevicesInfoLib)
TQ_BASE_REJECTS(SBlockJobsInfoLib)
TQ_BASE_REJECTS(SExtentMapInfoLib)
TQ_BASE_REJECTS(SLibvirtBlockDeviceInfoLib)
TQ_BASE_REJECTS(SCinderQuotaUsageInfoLib)
TQ_BASE_REJECTS(SFlavorExtraSpecInfoLib)
TQ_BASE_REJECTS(SCinderJobInfoLib)
TQ_BASE_REJECTS(SVolumeTransferInfoLib)

#undef TQ_BASE_REJECTS

bool TQOpenStackJsonParser::Convert(const wmObject& obj, SSecurityGroupInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.name = GetStringValue(obj, "name");
    out.tenantId = GetStringValue(obj, "tenant_id");
    return true;
}

bool TQOpenStackJsonParser::Convert(const wmObject& obj, SAvailabilityZoneInfoLib& out) {
    out.zoneName = GetStringValue(obj, "zoneName");
    return true;
}

bool TQOpenStackJsonParser::Convert(const wmObject& obj, STenantInfoLib& out) {
    out.name = GetStringValue(obj, "name");
    out.id = GetStringValue(obj, "id");
    out.description = GetStringValue(obj, "description");
    out.enabled = GetBoolValue(obj, "enabled");
    return true;
}

bool TQOpenStackJsonParser::Convert(const wmObject& obj, SUserInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.name = GetStringValue(obj, "name");
    return true;
}

bool TQOpenStackJsonParser::Convert(const wmObject& obj, STokenInfoLib& out) {
    out.id = GetStringValue(obj, "id");
    out.issuedAt = GetStringValue(obj, "issued_at");
    out.expiresAt = GetStringValue(obj, "expires_at");
    // expires_at wins when it gives non-empty text, and expires is read only otherwise, so a token
    // carrying both keeps expires_at.
    if (out.expiresAt.empty()) out.expiresAt = GetStringValue(obj, "expires");  // identity v2.0
    // A missing tenant, user or catalog makes the nested call return false, which is ignored: the
    // token still converts to true with that part left as it was. Catalog entries are appended to
    // whatever out.catalog already held.
    ConvertNestedObject(obj, "tenant", out.tenant);
    ConvertNestedObject(obj, "user", out.user);
    ConvertNestedList(obj, "catalog", out.catalog);
    return true;
}

bool TQOpenStackJsonParser::Convert(const wmObject& obj, SEndpointInfoLib& out) {
    out.adminURL = GetStringValue(obj, "adminURL");
    out.region = GetStringValue(obj, "region");
    out.internalURL = GetStringValue(obj, "internalURL");
    out.id = GetStringValue(obj, "id");
    out.publicURL = GetStringValue(obj, "publicURL");
    // Both the adminURL/internalURL/publicURL members and the interface/url pair are read, so an
    // endpoint of either shape fills its part of the record.
    out.interface = GetStringValue(obj, "interface");
    out.url = GetStringValue(obj, "url");
    return true;
}

bool TQOpenStackJsonParser::Convert(const wmObject& obj, SServiceCatalogInfoLib& out) {
    out.name = GetStringValue(obj, "name");
    out.type = GetStringValue(obj, "type");
    ConvertNestedList(obj, "endpoints", out.endpoints);
    return true;
}

bool TQOpenStackJsonParser::Convert(const wmObject& obj, SAccessInfoLib& out) {
    ConvertNestedObject(obj, "token", out.token);
    ConvertNestedList(obj, "serviceCatalog", out.serviceCatalog);
    return true;
}

void TQOpenStackJsonParser::FillMetadataEntries(const std::string& json, std::vector<SMetadataInfoLib>& entries) {
    wmObject obj;
    if (!Unserialize(json, obj)) return;
    for (const auto& member : obj) {
        SMetadataInfoLib entry;
        entry.key = member.first.str();
        const wmValue& v = member.second;
        // {"a":"x","b":["","y",3],"c":5,"d":""} gives a with value x and b with values [y]. c is
        // neither text nor array and d is empty, so neither gets an entry.
        if (v.type() == json_spirit::str_type) {
            if (v.get_utf8().empty()) continue;
            entry.value = std::string(v.get_utf8());
        } else if (v.type() == json_spirit::array_type) {
            for (const wmValue& e : v.get_array())
                if (e.type() == json_spirit::str_type && !e.get_utf8().empty()) entry.values.emplace_back(e.get_utf8());
            // An array with no non-empty text, such as [] or [1], adds no entry.
            if (entry.values.empty()) continue;
        } else {
            continue;
        }
        entries.push_back(std::move(entry));
    }
}
