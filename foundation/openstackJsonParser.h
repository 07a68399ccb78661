// Turns service answers into records: one virtual Convert per record type,
// overridden by each service's parser, and templates that find the object
// or array to convert. A json type error inside a conversion becomes a
// logged false result; nothing of the JSON layer reaches the caller.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/records/openstackRecords.h"
#include "platform/evEvent.h"
#include "platform/fxString.h"
#include "platform/redact.h"
#include "platform/tqJson.h"

class TQOpenStackJsonParser : public TqJson {
public:
    TQOpenStackJsonParser() = default;
    virtual ~TQOpenStackJsonParser() = default;

    // Service records: the base knows none of them.
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SImageInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SInstanceInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SVolumeInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SVolumeAttachmentInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SVolumeTypeInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SSnapshotInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SBlockDeviceMappingInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SNetworkInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SSubnetInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SIPAddressInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SPortInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SFixedIPInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SFloatingIPInfoLib& out);
    // Records every parser shares.
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SSecurityGroupInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SAvailabilityZoneInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::STenantInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SUserInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::STokenInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SEndpointInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SServiceCatalogInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SAccessInfoLib& out);
    // Service records again.
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SFlavorInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SKeyPairInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SImageListInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::STQComputeNodeInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SBlockDevicesInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SBlockJobsInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SExtentMapInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SLibvirtBlockDeviceInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SCinderQuotaUsageInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SFlavorExtraSpecInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SCinderJobInfoLib& out);
    virtual bool Convert(const wmObject& obj, OpenStackSDKWrapper::SVolumeTransferInfoLib& out);

    // The object under `key` of the top-level object.
    template <class T>
    bool ParseObject(const std::string& text, const std::string& key, T& out);
    // The top-level object itself.
    template <class T>
    bool ParseObject(const std::string& text, T& out);
    // The array under `key` of the top-level object, appended to `out`.
    template <class T>
    bool ParseList(const std::string& text, const std::string& key, std::vector<T>& out);
    // A top-level array, appended to `out`.
    template <class T>
    bool ParseList(const std::string& text, std::vector<T>& out);

    // Appends one record per object element (other elements are skipped),
    // whatever its conversion returns; never clears `out`.
    template <class T>
    bool ConvertList(const wmArray& arr, std::vector<T>& out);
    template <class T>
    bool ConvertNestedObject(const wmObject& obj, const std::string& key, T& out);
    template <class T>
    bool ConvertNestedList(const wmObject& obj, const std::string& key, std::vector<T>& out);

    // Flattens a JSON object text of properties (instance, volume or image
    // metadata) into entries, in key order: a non-empty text gives `value`;
    // an array gives `values` from its non-empty texts, when there is one;
    // anything else is skipped. Appends; text that is not an object adds nothing.
    static void FillMetadataEntries(const std::string& json,
                                    std::vector<OpenStackSDKWrapper::SMetadataInfoLib>& entries);

protected:
    EvEvent logger;
};

template <class T>
bool TQOpenStackJsonParser::ParseObject(const std::string& text, const std::string& key, T& out) {
    try {
        wmObject root;
        if (!Unserialize(text, root)) return false;
        const wmObject* sub = FindObject(root, key);
        if (!sub) return false;
        return Convert(*sub, out);
    } catch (const std::runtime_error& e) {
        logger.Error(TQ_ORIGIN, "Exception parsing json object - %s\n%s", e.what(), tq::redact::ForLog(text).c_str());
        return false;
    }
}

template <class T>
bool TQOpenStackJsonParser::ParseObject(const std::string& text, T& out) {
    try {
        wmObject root;
        if (!Unserialize(text, root)) return false;
        return Convert(root, out);
    } catch (const std::runtime_error& e) {
        logger.Error(TQ_ORIGIN, "Exception parsing json object - %s\n%s", e.what(), tq::redact::ForLog(text).c_str());
        return false;
    }
}

template <class T>
bool TQOpenStackJsonParser::ParseList(const std::string& text, const std::string& key, std::vector<T>& out) {
    try {
        wmObject root;
        if (!Unserialize(text, root)) return false;
        const wmArray* arr = FindArray(root, key);
        if (!arr) return false;
        return ConvertList(*arr, out);
    } catch (const std::runtime_error& e) {
        logger.Error(TQ_ORIGIN, "Exception parsing json list [%s] - %s\n%s", key.c_str(), e.what(),
                     tq::redact::ForLog(text).c_str());
        return false;
    }
}

template <class T>
bool TQOpenStackJsonParser::ParseList(const std::string& text, std::vector<T>& out) {
    try {
        wmArray arr;
        if (!Unserialize(text, arr)) return false;
        return ConvertList(arr, out);
    } catch (const std::runtime_error& e) {
        logger.Error(TQ_ORIGIN, "Exception parsing json list - %s\n%s", e.what(), tq::redact::ForLog(text).c_str());
        return false;
    }
}

template <class T>
bool TQOpenStackJsonParser::ConvertList(const wmArray& arr, std::vector<T>& out) {
    // Records are large: growing once spares moving them at every doubling
    // (still doubling, for the pages of one list append to one vector).
    if (out.capacity() < out.size() + arr.size()) out.reserve(std::max(out.size() + arr.size(), out.capacity() * 2));
    for (std::size_t index = 0; index < arr.size(); ++index) {
        if (arr[index].type() != json_spirit::obj_type) continue;
        T record;
        // The record is kept either way: a list keeps one entry per object.
        if (!Convert(arr[index].get_obj(), record))
            logger.Error(TQ_ORIGIN, "Conversion of list element [%zu] failed", index);
        out.push_back(std::move(record));
    }
    return true;
}

template <class T>
bool TQOpenStackJsonParser::ConvertNestedObject(const wmObject& obj, const std::string& key, T& out) {
    const wmObject* sub = FindObject(obj, key);
    if (!sub) return false;
    Convert(*sub, out);
    return true;
}

template <class T>
bool TQOpenStackJsonParser::ConvertNestedList(const wmObject& obj, const std::string& key, std::vector<T>& out) {
    const wmArray* arr = FindArray(obj, key);
    if (!arr) return false;
    return ConvertList(*arr, out);
}
