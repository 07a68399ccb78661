/*
 * Converts the agent's JSON replies into the SDK's records, with each Convert filling one record
 * from one object. Device and job replies go through ConvertEach, which walks the reply array; a
 * device record also nests its image and its dirty bitmaps. Extent lists take a stricter path.
 * ParseExtentList checks each element's type and numbers itself and stages the results, so a bad
 * element gives a message naming its index rather than a thrown exception or a silently dropped
 * record.
 */
#include "agent/tqcomputeParser.h"

#include <cstdint>

#include "platform/fxString.h"

using namespace OpenStackSDKWrapper;

namespace {

// Whether the member holds a JSON integer of at least zero.
bool IsCount(const wmObject& obj, const char* key) {
    // An integer too large for int64 is held as uint64 and passes on is_uint64 alone. A smaller
    // one passes when it is not negative, so -1 fails, and 1.5 fails the type test.
    const wmValue* v = TqJson::FindMember(obj, key);
    return v && v->type() == json_spirit::int_type && (v->is_uint64() || v->get_int64() >= 0);
}

}  // namespace

template <class T>
void TQComputeParser::ConvertEach(const wmArray& elements, std::vector<T>& out) {
    // Elements are read as objects: anything else throws and fails the whole
    // parse, so that a reply of an unexpected shape is never half taken.
    for (const wmValue& element : elements) {
        T record;
        // A record whose Convert returns false is skipped, not stored.
        if (Convert(element.get_obj(), record)) out.push_back(std::move(record));
    }
}

bool TQComputeParser::Convert(const wmObject& obj, STQComputeNodeInfoLib& out) {
    const wmArray* nodes = FindArray(obj, "tqcomputenodes");
    // Unlike the device and job replies, a missing array fails the conversion. Names are appended
    // after any already in out.nodeNames.
    if (!nodes) return false;
    // Elements are read as objects; anything else throws and fails the parse.
    for (const wmValue& node : *nodes) out.nodeNames.push_back(GetStringValue(node.get_obj(), "name"));
    return true;
}

bool TQComputeParser::Convert(const wmObject& obj, SBlockDevicesInfoLib& out) {
    if (const wmArray* devices = FindArray(obj, "return")) ConvertEach(*devices, out.devices);
    return true;
}

bool TQComputeParser::Convert(const wmObject& obj, SBlockJobsInfoLib& out) {
    if (const wmArray* jobs = FindArray(obj, "return")) ConvertEach(*jobs, out.jobs);
    return true;
}

bool TQComputeParser::Convert(const wmObject& obj, SQemuBlockDeviceInfoLib& out) {
    out.ioStatus = GetStringValue(obj, "io-status");
    out.device = GetStringValue(obj, "device");
    out.locked = GetBoolValue(obj, "locked");
    // The image is read only when both "inserted" and its nested "image" exist; otherwise
    // out.image keeps what it held.
    if (const wmObject* inserted = FindObject(obj, "inserted"))
        if (const wmObject* image = FindObject(*inserted, "image")) Convert(*image, out.image);
    if (const wmArray* bitmaps = FindArray(obj, "dirty-bitmaps")) ConvertEach(*bitmaps, out.dirtyBitmaps);
    return true;
}

bool TQComputeParser::Convert(const wmObject& obj, SBlockDeviceImageInfoLib& out) {
    out.filename = GetStringValue(obj, "filename");
    out.format = GetStringValue(obj, "format");
    out.virtualSize = GetUInt64Value(obj, "virtual-size");
    return true;
}

bool TQComputeParser::Convert(const wmObject& obj, SBitmapInfoLib& out) {
    out.name = GetStringValue(obj, "name");
    out.status = GetStringValue(obj, "status");
    out.granularity = GetUInt64Value(obj, "granularity");
    out.count = GetUInt64Value(obj, "count");
    return true;
}

bool TQComputeParser::Convert(const wmObject& obj, SBlockJobInfoLib& out) {
    out.ioStatus = GetStringValue(obj, "io-status");
    out.device = GetStringValue(obj, "device");
    out.type = GetStringValue(obj, "type");
    // _ReadJobState matches on device and then reads busy to tell a running job from an idle one.
    out.busy = GetBoolValue(obj, "busy");
    out.pause = GetBoolValue(obj, "pause");
    return true;
}

bool TQComputeParser::Convert(const wmObject& obj, SLibvirtBlockDeviceInfoLib& out) {
    out.diskType = GetStringValue(obj, "disk_type");
    out.protocol = GetStringValue(obj, "protocol");
    out.driverType = GetStringValue(obj, "driver_type");
    out.targetBus = GetStringValue(obj, "target_bus");
    out.driverName = GetStringValue(obj, "driver_name");
    out.device = GetStringValue(obj, "device");
    out.targetDev = GetStringValue(obj, "target_dev");
    out.serial = GetStringValue(obj, "serial");
    return true;
}

// Example of the overflow test: start = UINT64_MAX - 9 with length 10 fails, since the limit is 9.
// Length 9 passes, with its end exactly at UINT64_MAX.
bool TQComputeParser::Convert(const wmObject& obj, SExtentMapInfoLib& out) {
    out.start = GetUInt64Value(obj, "start");
    // Both fields are written before the checks, so on false out holds values that the caller must
    // discard.
    out.length = GetUInt64Value(obj, "length");
    // An extent whose end does not fit in 64 bits names no real range of a
    // disk; read with wrapped arithmetic it would mark the wrong blocks.
    return IsCount(obj, "start") && IsCount(obj, "length") && out.length <= UINT64_MAX - out.start;
}

bool TQComputeParser::ParseExtentList(const std::string& text, std::vector<SExtentMapInfoLib>& out,
                                      std::string& problem) {
    wmArray elements;
    if (!Unserialize(text, elements)) {
        problem = "the answer is not a JSON array";
        return false;
    }
    // Results are staged here and appended to out only after every element has passed.
    std::vector<SExtentMapInfoLib> extents;
    extents.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        SExtentMapInfoLib extent;
        // Tested before get_obj, which would throw on a non-object, so the failure can name its
        // index, e.g. "extent [2] is not an object".
        if (elements[i].type() != json_spirit::obj_type) {
            problem = FXString::Format("extent [%zu] is not an object", i);
            return false;
        }
        if (!Convert(elements[i].get_obj(), extent)) {
            // Convert fails for only two reasons, so when both fields pass IsCount the end must
            // overflow, e.g. start UINT64_MAX with length 1.
            problem = IsCount(elements[i].get_obj(), "start") && IsCount(elements[i].get_obj(), "length")
                          ? FXString::Format("extent [%zu]: start plus length overflows 64 bits", i)
                          : FXString::Format("extent [%zu] lacks a numeric start or length", i);
            return false;
        }
        extents.push_back(extent);
    }
    out.insert(out.end(), extents.begin(), extents.end());
    return true;
}
