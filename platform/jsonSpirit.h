// JSON values over wide strings: an ordered-map object, an array and a tagged
// value, with the accessor names the rest of the library is written against.
// Parsing runs on Boost.JSON's streaming parser and builds these values
// directly, without an intermediate DOM.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace json_spirit {

enum Value_type { obj_type, array_type, str_type, bool_type, int_type, real_type, null_type };

const char* ValueTypeName(Value_type type);

class wmValue;
using wmObject = std::map<std::wstring, wmValue>;
using wmArray = std::vector<wmValue>;
using wmPair = wmObject::value_type;

// Deep-copying owner of a container, so that wmValue can hold the recursive
// object and array types while keeping value semantics.
template <class T>
class Boxed {
public:
    Boxed() : p_(std::make_unique<T>()) {}
    explicit Boxed(const T& v) : p_(std::make_unique<T>(v)) {}
    explicit Boxed(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
    Boxed(const Boxed& o) : p_(std::make_unique<T>(*o.p_)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& o) {
        if (this != &o) p_ = std::make_unique<T>(*o.p_);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    T& get() { return *p_; }
    const T& get() const { return *p_; }

private:
    std::unique_ptr<T> p_;
};

class wmValue {
public:
    wmValue() = default;
    wmValue(const std::wstring& s) : v_(s) {}
    wmValue(std::wstring&& s) : v_(std::move(s)) {}
    wmValue(const wchar_t* s) : v_(std::wstring(s)) {}
    // A narrow literal would otherwise convert to bool without a word.
    wmValue(const char*) = delete;
    wmValue(bool b) : v_(b) {}
    wmValue(int i) : v_(static_cast<int64_t>(i)) {}
    wmValue(long i) : v_(static_cast<int64_t>(i)) {}
    wmValue(long long i) : v_(static_cast<int64_t>(i)) {}
    wmValue(unsigned int u) : v_(static_cast<int64_t>(u)) {}
    wmValue(unsigned long u) : v_(static_cast<uint64_t>(u)) {}
    wmValue(unsigned long long u) : v_(static_cast<uint64_t>(u)) {}
    wmValue(double d) : v_(d) {}
    wmValue(const wmObject& o) : v_(Boxed<wmObject>(o)) {}
    wmValue(wmObject&& o) : v_(Boxed<wmObject>(std::move(o))) {}
    wmValue(const wmArray& a) : v_(Boxed<wmArray>(a)) {}
    wmValue(wmArray&& a) : v_(Boxed<wmArray>(std::move(a))) {}

    Value_type type() const;
    bool is_null() const { return v_.index() == 0; }
    bool is_uint64() const { return std::holds_alternative<uint64_t>(v_); }

    const std::wstring& get_str() const;
    const wmObject& get_obj() const;
    wmObject& get_obj();
    const wmArray& get_array() const;
    wmArray& get_array();
    bool get_bool() const;
    int get_int() const;
    int64_t get_int64() const;
    uint64_t get_uint64() const;
    double get_real() const;

    bool operator==(const wmValue& o) const;
    bool operator!=(const wmValue& o) const { return !(*this == o); }

private:
    [[noreturn]] void WrongType(Value_type wanted) const;

    std::variant<std::monostate, std::wstring, Boxed<wmObject>, Boxed<wmArray>, bool, int64_t, uint64_t, double> v_;
};

// Maximum nesting of objects and arrays accepted by the readers.
constexpr std::size_t kMaxDepth = 64;

// Reads one JSON text. On bad input returns false and leaves `value` null.
// Narrow text is UTF-8; bytes that are not valid UTF-8 are kept (see
// FXString::ToWstring) so that they survive a later write.
bool read(const std::string& text, wmValue& value);
bool read(const std::wstring& text, wmValue& value);

// Compact JSON text, UTF-8, members in key order. Integers stay integers and
// reals are written so that they read back as the same double.
std::string write(const wmValue& value);

}  // namespace json_spirit

using json_spirit::wmArray;
using json_spirit::wmObject;
using json_spirit::wmValue;
