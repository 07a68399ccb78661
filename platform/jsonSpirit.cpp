#include "platform/jsonSpirit.h"

#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/fxString.h"

namespace json_spirit {

const char* ValueTypeName(Value_type type) {
    switch (type) {
        case obj_type: return "object";
        case array_type: return "array";
        case str_type: return "string";
        case bool_type: return "boolean";
        case int_type: return "integer";
        case real_type: return "real";
        case null_type: return "null";
    }
    return "unknown";
}

Value_type wmValue::type() const {
    switch (v_.index()) {
        case 0: return null_type;
        case 1: return str_type;
        case 2: return obj_type;
        case 3: return array_type;
        case 4: return bool_type;
        case 5:
        case 6: return int_type;
        default: return real_type;
    }
}

void wmValue::WrongType(Value_type wanted) const {
    throw std::runtime_error(std::string("value type is ") + ValueTypeName(type()) + " not " + ValueTypeName(wanted));
}

const std::wstring& wmValue::get_str() const {
    if (auto p = std::get_if<std::wstring>(&v_)) return *p;
    WrongType(str_type);
}

const wmObject& wmValue::get_obj() const {
    if (auto p = std::get_if<Boxed<wmObject>>(&v_)) return p->get();
    WrongType(obj_type);
}

wmObject& wmValue::get_obj() {
    if (auto p = std::get_if<Boxed<wmObject>>(&v_)) return p->get();
    WrongType(obj_type);
}

const wmArray& wmValue::get_array() const {
    if (auto p = std::get_if<Boxed<wmArray>>(&v_)) return p->get();
    WrongType(array_type);
}

wmArray& wmValue::get_array() {
    if (auto p = std::get_if<Boxed<wmArray>>(&v_)) return p->get();
    WrongType(array_type);
}

bool wmValue::get_bool() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    WrongType(bool_type);
}

int64_t wmValue::get_int64() const {
    if (auto p = std::get_if<int64_t>(&v_)) return *p;
    if (auto p = std::get_if<uint64_t>(&v_)) {
        if (*p > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw std::runtime_error("integer value out of range for int64");
        return static_cast<int64_t>(*p);
    }
    WrongType(int_type);
}

int wmValue::get_int() const {
    int64_t v = get_int64();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw std::runtime_error("integer value out of range for int");
    return static_cast<int>(v);
}

uint64_t wmValue::get_uint64() const {
    if (auto p = std::get_if<uint64_t>(&v_)) return *p;
    if (auto p = std::get_if<int64_t>(&v_)) {
        if (*p < 0) throw std::runtime_error("negative integer value read as uint64");
        return static_cast<uint64_t>(*p);
    }
    WrongType(int_type);
}

double wmValue::get_real() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<int64_t>(&v_)) return static_cast<double>(*p);
    if (auto p = std::get_if<uint64_t>(&v_)) return static_cast<double>(*p);
    WrongType(real_type);
}

bool wmValue::operator==(const wmValue& o) const {
    if (v_.index() != o.v_.index()) {
        // Equal integers compare equal whether stored signed or unsigned.
        if (type() == int_type && o.type() == int_type) {
            bool neg = !is_uint64() && get_int64() < 0;
            bool oneg = !o.is_uint64() && o.get_int64() < 0;
            if (neg || oneg) return false;
            return get_uint64() == o.get_uint64();
        }
        return false;
    }
    switch (v_.index()) {
        case 0: return true;
        case 1: return get_str() == o.get_str();
        case 2: return get_obj() == o.get_obj();
        case 3: return get_array() == o.get_array();
        case 4: return get_bool() == o.get_bool();
        case 5: return std::get<int64_t>(v_) == std::get<int64_t>(o.v_);
        case 6: return std::get<uint64_t>(v_) == std::get<uint64_t>(o.v_);
        default: return std::get<double>(v_) == std::get<double>(o.v_);
    }
}

namespace {

namespace bj = boost::json;

// Builds wmValues straight from the parser's events. Containers under
// construction live on a stack; a finished container moves into its parent.
class Builder {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    wmValue result;

    bool on_document_begin(bj::error_code&) {
        stack_.clear();
        result = wmValue();
        return true;
    }
    bool on_document_end(bj::error_code&) { return true; }

    bool on_object_begin(bj::error_code&) {
        stack_.push_back(Frame{wmValue(wmObject()), std::wstring(), true});
        return true;
    }
    bool on_object_end(std::size_t, bj::error_code&) { return Close(); }
    bool on_array_begin(bj::error_code&) {
        stack_.push_back(Frame{wmValue(wmArray()), std::wstring(), false});
        return true;
    }
    bool on_array_end(std::size_t, bj::error_code&) { return Close(); }

    // Long strings come in pieces (the parser's buffer is about 4 KB) that
    // may cut a UTF-8 character in two: the bytes are joined before the
    // conversion to wide text.
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        partial_.append(s.data(), s.size());
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        Frame& top = stack_.back();
        top.key = Wide(s);
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
        partial_.append(s.data(), s.size());
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        Add(wmValue(Wide(s)));
        return true;
    }
    // A number's text may come in pieces too; the last comes with its value.
    bool on_number_part(bj::string_view s, bj::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(int64_t i, bj::string_view, bj::error_code&) {
        number_.clear();
        Add(wmValue(static_cast<long long>(i)));
        return true;
    }
    bool on_uint64(uint64_t u, bj::string_view, bj::error_code&) {
        number_.clear();
        Add(wmValue(static_cast<unsigned long long>(u)));
        return true;
    }
    // Boost.JSON's own conversion can be a unit in the last place off
    // (2.0000000009e+107); std::from_chars is exact, so a written real reads
    // back as the same double. Out of range, Boost's infinity or zero stays.
    bool on_double(double d, bj::string_view s, bj::error_code&) {
        const char* b = s.data();
        const char* e = b + s.size();
        if (!number_.empty()) {
            number_.append(b, s.size());
            b = number_.data();
            e = b + number_.size();
        }
        double exact = 0;
        auto r = std::from_chars(b, e, exact);
        if (r.ec == std::errc() && r.ptr == e) d = exact;
        number_.clear();
        Add(wmValue(d));
        return true;
    }
    bool on_bool(bool b, bj::error_code&) {
        Add(wmValue(b));
        return true;
    }
    bool on_null(bj::error_code&) {
        Add(wmValue());
        return true;
    }
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

private:
    struct Frame {
        wmValue container;
        std::wstring key;
        bool isObject;
    };

    void Add(wmValue&& v) {
        if (stack_.empty()) {
            result = std::move(v);
            return;
        }
        Frame& top = stack_.back();
        if (top.isObject)
            top.container.get_obj().insert_or_assign(std::move(top.key), std::move(v));  // last duplicate wins
        else
            top.container.get_array().push_back(std::move(v));
        top.key.clear();
    }

    bool Close() {
        wmValue done = std::move(stack_.back().container);
        stack_.pop_back();
        Add(std::move(done));
        return true;
    }

    // The wide text of a string's last piece joined to the pieces before it.
    std::wstring Wide(bj::string_view last) {
        if (partial_.empty()) return FXString::ToWstring(last.data(), last.size());
        partial_.append(last.data(), last.size());
        std::wstring text = FXString::ToWstring(partial_);
        partial_.clear();
        return text;
    }

    std::vector<Frame> stack_;
    std::string partial_;
    std::string number_;
};

bj::parse_options Options() {
    bj::parse_options opt;
    opt.max_depth = kMaxDepth;
    opt.allow_invalid_utf8 = true;
    return opt;
}

void WriteString(std::string& out, const std::wstring& s) {
    out.push_back('"');
    std::string narrow = FXString::ToString(s);
    for (char ch : narrow) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                if (c < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out.append("\\u00");
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

void WriteReal(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out.append("null");  // JSON has no spelling for these
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::string text(buf, r.ptr);
    if (text.find_first_of(".eEn") == std::string::npos) text.append(".0");  // stay a real on the way back
    out.append(text);
}

void WriteValue(std::string& out, const wmValue& v) {
    switch (v.type()) {
        case null_type: out.append("null"); break;
        case bool_type: out.append(v.get_bool() ? "true" : "false"); break;
        case int_type:
            out.append(v.is_uint64() ? std::to_string(v.get_uint64()) : std::to_string(v.get_int64()));
            break;
        case real_type: WriteReal(out, v.get_real()); break;
        case str_type: WriteString(out, v.get_str()); break;
        case array_type: {
            out.push_back('[');
            bool first = true;
            for (const wmValue& e : v.get_array()) {
                if (!first) out.push_back(',');
                first = false;
                WriteValue(out, e);
            }
            out.push_back(']');
            break;
        }
        case obj_type: {
            out.push_back('{');
            bool first = true;
            for (const auto& kv : v.get_obj()) {
                if (!first) out.push_back(',');
                first = false;
                WriteString(out, kv.first);
                out.push_back(':');
                WriteValue(out, kv.second);
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

bool read(const std::string& text, wmValue& value) {
    bj::basic_parser<Builder> parser(Options());
    bj::error_code ec;
    std::size_t n = 0;
    try {
        n = parser.write_some(false, text.data(), text.size(), ec);
    } catch (const std::exception&) {
        value = wmValue();
        return false;
    }
    if (ec || n != text.size() || !parser.done()) {
        value = wmValue();
        return false;
    }
    value = std::move(parser.handler().result);
    return true;
}

bool read(const std::wstring& text, wmValue& value) { return read(FXString::ToString(text), value); }

std::string write(const wmValue& value) {
    std::string out;
    WriteValue(out, value);
    return out;
}

}  // namespace json_spirit
