#include "platform/tqJson.h"

#include <charconv>
#include <limits>

#include "platform/fxString.h"

bool TqJson::Unserialize(const std::string& text, wmValue& out) {
    wmValue v;
    if (!json_spirit::read(text, v)) return false;
    out = std::move(v);
    return true;
}

bool TqJson::Unserialize(const std::string& text, wmObject& out) {
    wmValue v;
    if (!json_spirit::read(text, v) || v.type() != json_spirit::obj_type) return false;
    out = std::move(v.get_obj());
    return true;
}

bool TqJson::Unserialize(const std::string& text, wmArray& out) {
    wmValue v;
    if (!json_spirit::read(text, v) || v.type() != json_spirit::array_type) return false;
    out = std::move(v.get_array());
    return true;
}

std::string TqJson::Serialize(const wmValue& value) { return json_spirit::write(value); }
std::string TqJson::Serialize(const wmObject& obj) {
    std::string out;
    json_spirit::write(out, obj);
    return out;
}

std::string TqJson::Serialize(const wmArray& arr) {
    std::string out;
    json_spirit::write(out, arr);
    return out;
}

const wmValue* TqJson::FindMember(const wmObject& obj, const std::string& key) { return obj.find_utf8(key); }

const wmObject* TqJson::FindObject(const wmObject& obj, const std::string& key) {
    const wmValue* v = FindMember(obj, key);
    return v && v->type() == json_spirit::obj_type ? &v->get_obj() : nullptr;
}

const wmArray* TqJson::FindArray(const wmObject& obj, const std::string& key) {
    const wmValue* v = FindMember(obj, key);
    return v && v->type() == json_spirit::array_type ? &v->get_array() : nullptr;
}

bool TqJson::FindObjectValue(const wmObject& obj, const std::string& key, wmObject& out) {
    const wmObject* o = FindObject(obj, key);
    if (!o) return false;
    out = *o;
    return true;
}

bool TqJson::FindArrayValue(const wmObject& obj, const std::string& key, wmArray& out) {
    const wmArray* a = FindArray(obj, key);
    if (!a) return false;
    out = *a;
    return true;
}

bool TqJson::FindValue(const wmObject& obj, const std::string& key, wmValue& out) {
    const wmValue* v = FindMember(obj, key);
    if (!v) return false;
    out = *v;
    return true;
}

std::string TqJson::GetStringValue(const wmObject& obj, const std::string& key) {
    const wmValue* v = FindMember(obj, key);
    if (!v || v->type() != json_spirit::str_type) return std::string();
    return std::string(v->get_utf8());
}

bool TqJson::GetBoolValue(const wmObject& obj, const std::string& key) {
    const wmValue* v = FindMember(obj, key);
    return v && v->type() == json_spirit::bool_type && v->get_bool();
}

namespace {

// Decimal digits after one optional sign ('-' only where T has one), and
// nothing else, that fit T.
template <class T>
bool ParseDecimal(std::string_view text, T& out) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') {
        ++b;
        if (b != e && *b == '-') return false;
    }
    T v = 0;
    auto r = std::from_chars(b, e, v);
    if (b == e || r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    return true;
}

}  // namespace

bool TqJson::ToInt64(const wmValue& v, int64_t& out) {
    switch (v.type()) {
        case json_spirit::int_type:
            if (v.is_uint64() && v.get_uint64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return false;
            out = v.get_int64();
            return true;
        case json_spirit::str_type: return ParseDecimal(v.get_utf8(), out);
        default: return false;
    }
}

int64_t TqJson::GetInt64Value(const wmObject& obj, const std::string& key, int64_t def) {
    const wmValue* v = FindMember(obj, key);
    int64_t out = 0;
    return v && ToInt64(*v, out) ? out : def;
}

int TqJson::GetIntValue(const wmObject& obj, const std::string& key, int def) {
    int64_t v = GetInt64Value(obj, key, def);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return def;
    return static_cast<int>(v);
}

int TqJson::GetIntValue(const wmObject& obj, const std::string& key) { return GetIntValue(obj, key, 0); }

uint64_t TqJson::GetUInt64Value(const wmObject& obj, const std::string& key, uint64_t def) {
    const wmValue* v = FindMember(obj, key);
    if (!v) return def;
    if (v->type() == json_spirit::int_type) {
        if (v->is_uint64()) return v->get_uint64();
        int64_t i = v->get_int64();
        return i < 0 ? def : static_cast<uint64_t>(i);
    }
    uint64_t out = 0;
    if (v->type() == json_spirit::str_type && ParseDecimal(v->get_utf8(), out)) return out;
    return def;
}

uint64_t TqJson::GetUInt64Value(const wmObject& obj, const std::string& key) { return GetUInt64Value(obj, key, 0); }

double TqJson::GetRealValue(const wmObject& obj, const std::string& key, double def) {
    const wmValue* v = FindMember(obj, key);
    if (!v || (v->type() != json_spirit::real_type && v->type() != json_spirit::int_type)) return def;
    return v->get_real();
}
