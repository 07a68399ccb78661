// The JSON reader and writer against Boost.JSON on the same bytes.
//
// The reader must accept exactly what Boost.JSON's own parse accepts with the
// same options (nesting 64, invalid UTF-8 allowed), and hold the same values:
// objects compare as maps with the last duplicate winning (Boost keeps the
// insertion order), strings byte for byte and as wide text, integers exactly,
// reals as std::from_chars reads the number's text. What the writer makes of
// a value must read back as the same value, and write again as the same text.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fxString.h"
#include "platform/jsonSpirit.h"

namespace {

namespace bj = boost::json;

[[noreturn]] void Fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "json fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

bj::parse_options Options() {
    bj::parse_options opt;
    opt.max_depth = json_spirit::kMaxDepth;
    opt.allow_invalid_utf8 = true;
    return opt;
}

// The reference reading: Boost's events into Boost's values, strings joined
// before anything looks at them, reals from the whole text of the number.
class Reference {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    bj::value result;

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }
    bool on_object_begin(bj::error_code&) {
        stack_.push_back(Frame{bj::value(bj::object_kind), std::string()});
        return true;
    }
    bool on_object_end(std::size_t, bj::error_code&) { return Close(); }
    bool on_array_begin(bj::error_code&) {
        stack_.push_back(Frame{bj::value(bj::array_kind), std::string()});
        return true;
    }
    bool on_array_end(std::size_t, bj::error_code&) { return Close(); }
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        stack_.back().key.swap(text_);
        text_.clear();
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        text_.append(s.data(), s.size());
        Add(bj::value(bj::string_view(text_)));
        text_.clear();
        return true;
    }
    bool on_number_part(bj::string_view s, bj::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(int64_t i, bj::string_view, bj::error_code&) {
        number_.clear();
        Add(bj::value(i));
        return true;
    }
    bool on_uint64(uint64_t u, bj::string_view, bj::error_code&) {
        number_.clear();
        Add(bj::value(u));
        return true;
    }
    bool on_double(double d, bj::string_view s, bj::error_code&) {
        number_.append(s.data(), s.size());
        double exact = 0;
        auto r = std::from_chars(number_.data(), number_.data() + number_.size(), exact);
        if (r.ec == std::errc() && r.ptr == number_.data() + number_.size()) d = exact;
        number_.clear();
        Add(bj::value(d));
        return true;
    }
    bool on_bool(bool b, bj::error_code&) {
        Add(bj::value(b));
        return true;
    }
    bool on_null(bj::error_code&) {
        Add(bj::value(nullptr));
        return true;
    }
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

private:
    struct Frame {
        bj::value container;
        std::string key;
    };
    void Add(bj::value&& v) {
        if (stack_.empty()) {
            result = std::move(v);
            return;
        }
        Frame& top = stack_.back();
        if (top.container.is_object())
            top.container.get_object()[top.key] = std::move(v);  // the last duplicate wins
        else
            top.container.get_array().push_back(std::move(v));
    }
    bool Close() {
        bj::value done = std::move(stack_.back().container);
        stack_.pop_back();
        Add(std::move(done));
        return true;
    }
    std::vector<Frame> stack_;
    std::string text_;
    std::string number_;
};

// Whether two doubles are at most `ulps` representable values apart.
bool Near(double a, double b, int ulps) {
    if (a == b || (std::isnan(a) && std::isnan(b))) return true;
    if (std::signbit(a) != std::signbit(b)) return false;
    int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return std::llabs(ia - ib) <= ulps;
}

std::string Narrow(const wmValue& v) { return FXString::ToString(v.get_str()); }

// `ours` against a Boost value; reals may differ by `ulps` (any, for kKindOnly).
void Compare(const wmValue& ours, const bj::value& ref, int ulps, const char* against) {
    switch (ref.kind()) {
        case bj::kind::null:
            if (!ours.is_null()) Fail(against, "null differs");
            return;
        case bj::kind::bool_:
            if (ours.type() != json_spirit::bool_type || ours.get_bool() != ref.get_bool())
                Fail(against, "boolean differs");
            return;
        case bj::kind::int64:
            if (ours.type() != json_spirit::int_type || ours.is_uint64() || ours.get_int64() != ref.get_int64())
                Fail(against, "int64 differs");
            return;
        case bj::kind::uint64:
            if (ours.type() != json_spirit::int_type || ours.get_uint64() != ref.get_uint64())
                Fail(against, "uint64 differs");
            return;
        case bj::kind::double_:
            if (ours.type() != json_spirit::real_type || (ulps >= 0 && !Near(ours.get_real(), ref.get_double(), ulps)))
                Fail(against, "real differs");
            return;
        case bj::kind::string: {
            const bj::string& s = ref.get_string();
            const std::string bytes(s.data(), s.size());
            if (ours.type() != json_spirit::str_type || Narrow(ours) != bytes) Fail(against, "string bytes differ");
            if (ours.get_str() != FXString::ToWstring(bytes)) Fail(against, "wide string differs");
            return;
        }
        case bj::kind::array: {
            const bj::array& a = ref.get_array();
            if (ours.type() != json_spirit::array_type || ours.get_array().size() != a.size())
                Fail(against, "array differs");
            for (std::size_t i = 0; i < a.size(); ++i) Compare(ours.get_array()[i], a[i], ulps, against);
            return;
        }
        case bj::kind::object: {
            if (ours.type() != json_spirit::obj_type) Fail(against, "object differs");
            // Boost keeps one member per key too; compare as maps.
            const bj::object& o = ref.get_object();
            const wmObject& mine = ours.get_obj();
            if (mine.size() != o.size()) Fail(against, "object sizes differ");
            for (const auto& member : o) {
                auto found = mine.find(FXString::ToWstring(member.key().data(), member.key().size()));
                if (found == mine.end()) Fail(against, "member missing");
                Compare(found->second, member.value(), ulps, against);
            }
            return;
        }
    }
}

// Two of our values; reals may differ by `ulps`.
// A real too large for a double is written as null, JSON having no spelling
// for infinity.
bool Same(const wmValue& a, const wmValue& b, int ulps) {
    if (a.type() == json_spirit::real_type && !std::isfinite(a.get_real())) return b.is_null();
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case json_spirit::real_type: return Near(a.get_real(), b.get_real(), ulps);
        case json_spirit::array_type: {
            const wmArray& x = a.get_array();
            const wmArray& y = b.get_array();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!Same(x[i], y[i], ulps)) return false;
            return true;
        }
        case json_spirit::obj_type: {
            const wmObject& x = a.get_obj();
            const wmObject& y = b.get_obj();
            if (x.size() != y.size()) return false;
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
                if (!(i->first == j->first) || !Same(i->second, j->second, ulps)) return false;
            return true;
        }
        default: return a == b;
    }
}

// How far our reals may stand from std::from_chars of their text.
constexpr int kRealUlps = 0;
// Reals compared by kind alone.
constexpr int kKindOnly = -1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    wmValue ours;
    const bool read = json_spirit::read(text, ours);

    bj::error_code ec;
    bj::value boost = bj::parse(bj::string_view(text), ec, bj::storage_ptr(), Options());
    if (read != !ec) Fail("acceptance differs from Boost.JSON's parse", ec.message());

    bj::basic_parser<Reference> reference(Options());
    bj::error_code rec;
    const std::size_t used = reference.write_some(false, text.data(), text.size(), rec);
    if (read != (!rec && used == text.size() && reference.done())) Fail("acceptance differs from the reference");
    if (!read) {
        if (!ours.is_null()) Fail("a refused text left a value");
        return 0;
    }

    // Boost's own reals can be a unit in the last place off, and more
    // ("0e733" reads as no number at all): they are checked against the
    // reference's std::from_chars instead.
    Compare(ours, boost, kKindOnly, "against Boost.JSON's parse:");
    Compare(ours, reference.handler().result, kRealUlps, "against the reference:");

    // The writer: its text reads back as the same value and is a fixed point.
    const std::string written = json_spirit::write(ours);
    wmValue again;
    if (!json_spirit::read(written, again)) Fail("written text does not read back", written);
    if (!Same(ours, again, kRealUlps)) Fail("written text reads back as another value", written);
    if (json_spirit::write(again) != written) Fail("writing twice gives another text", written);
    return 0;
}
