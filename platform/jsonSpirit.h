// JSON values over UTF-8 text with the json_spirit accessor names the rest of
// the library is written against: an object (members sorted by key, one per
// key), an array and a tagged value. Strings and keys are held as UTF-8 and
// read as wide text on demand (get_str, or a key's conversion).
//
// A parse allocates its whole tree from one arena, released at once with the
// top-level object or array that owns it; an object's members lie in one
// flat, sorted block. Values built in code own their parts on the heap. The
// two mix freely: a value copied or moved out of a parsed tree becomes a
// value of its own, and a parsed tree can be changed like any other (new
// parts come from its arena, or from the heap through a value assignment).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json_spirit {

enum Value_type { obj_type, array_type, str_type, bool_type, int_type, real_type, null_type };

const char* ValueTypeName(Value_type type);

class Arena;
class wmObject;
class wmArray;

// A member's name: UTF-8 bytes owned by the object that holds the member.
class wmKey {
public:
    wmKey() = default;
    std::string_view view() const { return std::string_view(p_, n_); }
    const char* data() const { return p_; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    std::string str() const { return std::string(p_, n_); }
    std::wstring wstr() const;
    operator std::wstring() const { return wstr(); }

    friend bool operator==(const wmKey& a, const wmKey& b) { return a.view() == b.view(); }
    friend bool operator!=(const wmKey& a, const wmKey& b) { return !(a == b); }
    friend bool operator==(const wmKey& a, const std::wstring& b);
    friend bool operator==(const std::wstring& a, const wmKey& b) { return b == a; }
    friend bool operator!=(const wmKey& a, const std::wstring& b) { return !(a == b); }
    friend bool operator==(const wmKey& a, const wchar_t* b) { return a == std::wstring(b); }
    friend bool operator!=(const wmKey& a, const wchar_t* b) { return !(a == b); }

private:
    friend class wmObject;
    friend class Builder;
    wmKey(const char* p, uint32_t n, bool ascii) : p_(p), n_(n), ascii_(ascii) {}
    const char* p_ = "";
    uint32_t n_ = 0;
    bool ascii_ = true;  // every byte below 0x80: ordered by the bytes alone
};

class wmValue {
public:
    wmValue() : kind_(kNull), flags_(0), len_(0) { u_.i = 0; }
    wmValue(const std::wstring& s);
    wmValue(const wchar_t* s) : wmValue(std::wstring(s)) {}
    // A narrow literal would otherwise convert to bool without a word.
    wmValue(const char*) = delete;
    wmValue(bool b) : wmValue() {
        kind_ = kBool;
        u_.b = b;
    }
    wmValue(int i) : wmValue(static_cast<long long>(i)) {}
    wmValue(long i) : wmValue(static_cast<long long>(i)) {}
    wmValue(long long i) : wmValue() {
        kind_ = kInt;
        u_.i = i;
    }
    wmValue(unsigned int u) : wmValue(static_cast<long long>(u)) {}
    wmValue(unsigned long u) : wmValue(static_cast<unsigned long long>(u)) {}
    wmValue(unsigned long long u) : wmValue() {
        kind_ = kUint;
        u_.u = u;
    }
    wmValue(double d) : wmValue() {
        kind_ = kReal;
        u_.d = d;
    }
    wmValue(const wmObject& o);
    wmValue(wmObject&& o);
    wmValue(const wmArray& a);
    wmValue(wmArray&& a);
    // A string given as UTF-8 bytes.
    static wmValue FromUtf8(std::string_view s);

    wmValue(const wmValue& o);
    wmValue(wmValue&& o);
    wmValue& operator=(const wmValue& o);
    wmValue& operator=(wmValue&& o);
    ~wmValue() { Release(); }

    Value_type type() const;
    bool is_null() const { return kind_ == kNull; }
    bool is_uint64() const { return kind_ == kUint; }

    // The string as wide text (a copy); get_utf8 gives its bytes in place.
    std::wstring get_str() const;
    std::string_view get_utf8() const;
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
    friend class wmObject;
    friend class wmArray;
    friend class Builder;
    friend struct Tree;

    enum Kind : uint8_t { kNull, kStr, kObj, kArr, kBool, kInt, kUint, kReal };
    enum Flag : uint8_t {
        kOwned = 1,    // the string, object or array is this value's own heap allocation
        kResident = 2  // the value itself lies in an arena (a parsed tree)
    };

    [[noreturn]] void WrongType(Value_type wanted) const;
    void Release();
    // Takes the payload of a value that owns its parts or holds none; the
    // parts of a parsed tree are copied instead.
    void Take(wmValue&& o);
    void CopyFrom(const wmValue& o, Arena* arena);

    uint8_t kind_;
    uint8_t flags_;
    uint32_t len_;  // the string's length in bytes
    union {
        const char* s;
        wmObject* o;
        wmArray* a;
        bool b;
        long long i;
        unsigned long long u;
        double d;
    } u_;
};

struct wmPair {
    wmKey first;
    wmValue second;
};

// The members of an object or the elements of an array: one block, from the
// heap or from a parsed tree's arena. Derived gives DestroyAll (releases what
// the entries own) and CopyAll (appends copies of another's entries).
template <class Derived, class Entry>
class Block {
public:
    using value_type = Entry;
    using iterator = Entry*;
    using const_iterator = const Entry*;
    using size_type = std::size_t;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    void clear() { static_cast<Derived*>(this)->DestroyAll(); }

protected:
    friend class wmValue;
    friend class Builder;
    friend struct Tree;

    Block() = default;
    ~Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    Arena* arena() const { return reinterpret_cast<Arena*>(arena_ & ~uintptr_t(1)); }
    bool ownsArena() const { return (arena_ & 1) != 0; }
    // A part of a parsed tree, which lives and dies with the tree.
    bool InTree() const { return arena() && !ownsArena(); }
    void Reserve(std::size_t n);
    // A move takes the block, or copies it out of a parsed tree (the source
    // is left empty either way).
    void MoveFrom(Derived& o);
    void MoveAssign(Derived&& o);
    // Frees what the block owns: its entries' parts, its memory, its arena.
    void Free();

    Entry* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t cap_ = 0;
    uintptr_t arena_ = 0;  // the arena of the entries, its low bit set when this block owns it
};

// Members sorted by key (in the order of the keys' wide text), one per key.
//
// The members lie in one block, as a vector's elements do, not in nodes as a
// std::map's: inserting a key (operator[] with a new one) or erasing one
// moves the others, so a member reference, pointer or iterator taken before
// is invalid afterwards, even when nothing was reallocated. The object or
// array a member holds (get_obj, get_array) stays where it is. Beware
// `o[L"new"] = o[L"old"]`: the right side is evaluated first, so the copy
// would read a moved member; copy it into a wmValue of its own first.
class wmObject : public Block<wmObject, wmPair> {
public:
    wmObject() = default;
    wmObject(const wmObject& o) : Block() { CopyAll(o); }
    wmObject(wmObject&& o) : Block() { MoveFrom(o); }
    wmObject& operator=(const wmObject& o);
    wmObject& operator=(wmObject&& o) {
        MoveAssign(std::move(o));
        return *this;
    }
    ~wmObject() { Free(); }

    // Inserts a null member when the key is new.
    wmValue& operator[](const std::wstring& key);
    wmValue& operator[](const wchar_t* key) { return (*this)[std::wstring(key)]; }
    wmValue& operator[](const wmKey& key) { return Slot(key.view()); }
    iterator find(const std::wstring& key);
    const_iterator find(const std::wstring& key) const;
    iterator find(const wchar_t* key) { return find(std::wstring(key)); }
    const_iterator find(const wchar_t* key) const { return find(std::wstring(key)); }
    // Look-up by the key's UTF-8 bytes, without a conversion.
    const wmValue* find_utf8(std::string_view key) const;
    wmValue& at(const std::wstring& key);
    const wmValue& at(const std::wstring& key) const;
    std::size_t count(const std::wstring& key) const { return find(key) != end() ? 1 : 0; }
    iterator erase(const_iterator it);
    std::size_t erase(const std::wstring& key);
    void insert_or_assign(const std::wstring& key, wmValue value) { (*this)[key] = std::move(value); }

    bool operator==(const wmObject& o) const;
    bool operator!=(const wmObject& o) const { return !(*this == o); }

private:
    friend class wmValue;
    friend class Builder;
    friend struct Tree;
    friend class Block<wmObject, wmPair>;

    std::size_t Lower(std::string_view key, bool ascii) const;
    wmValue& Slot(std::string_view key);
    void DestroyAll();
    void CopyAll(const wmObject& o);
};

class wmArray : public Block<wmArray, wmValue> {
public:
    wmArray() = default;
    wmArray(std::initializer_list<wmValue> values);
    wmArray(const std::vector<wmValue>& values);
    template <class It, class = decltype(wmValue(*std::declval<It>()))>
    wmArray(It first, It last) {
        for (; first != last; ++first) push_back(wmValue(*first));
    }
    wmArray(const wmArray& o) : Block() { CopyAll(o); }
    wmArray(wmArray&& o) : Block() { MoveFrom(o); }
    wmArray& operator=(const wmArray& o);
    wmArray& operator=(wmArray&& o) {
        MoveAssign(std::move(o));
        return *this;
    }
    ~wmArray() { Free(); }

    wmValue& operator[](std::size_t i) { return data_[i]; }
    const wmValue& operator[](std::size_t i) const { return data_[i]; }
    wmValue& at(std::size_t i);
    const wmValue& at(std::size_t i) const;
    wmValue& front() { return data_[0]; }
    const wmValue& front() const { return data_[0]; }
    wmValue& back() { return data_[size_ - 1]; }
    const wmValue& back() const { return data_[size_ - 1]; }
    void reserve(std::size_t n) { Reserve(n); }
    void push_back(const wmValue& v);
    void push_back(wmValue&& v);
    template <class... Args>
    wmValue& emplace_back(Args&&... args) {
        push_back(wmValue(std::forward<Args>(args)...));
        return back();
    }
    template <class It>
    void assign(It first, It last) {
        wmArray in(first, last);  // first, for the range may lie in this array
        *this = std::move(in);
    }
    void pop_back();
    iterator erase(const_iterator it);
    iterator erase(const_iterator first, const_iterator last);

    bool operator==(const wmArray& o) const;
    bool operator!=(const wmArray& o) const { return !(*this == o); }

private:
    friend class wmValue;
    friend class Builder;
    friend struct Tree;
    friend class Block<wmArray, wmValue>;

    void DestroyAll();
    void CopyAll(const wmArray& o);
};

// Maximum nesting of objects and arrays accepted by the readers.
constexpr std::size_t kMaxDepth = 64;

// Reads one JSON text. On bad input returns false and leaves `value` null.
// Narrow text is UTF-8; bytes that are not valid UTF-8 are kept as they are
// (and read as wide text as FXString::ToWstring keeps them) so that they
// survive a later write.
bool read(const std::string& text, wmValue& value);
bool read(const std::wstring& text, wmValue& value);

// Compact JSON text, UTF-8, members in key order. Integers stay integers and
// reals are written so that they read back as the same double.
std::string write(const wmValue& value);
void write(std::string& out, const wmValue& value);
void write(std::string& out, const wmObject& value);
void write(std::string& out, const wmArray& value);

// Where the value of one top-level member lies in a written text, so that a
// member's own text can be cut from its object's instead of written twice.
struct Span {
    std::string_view key;
    std::size_t begin = 0, end = 0;  // both 0 when there is no such member
};
void write(std::string& out, const wmObject& value, Span* spans, std::size_t count);

// Bytes taken by a parsed tree (its arena), for measurements.
std::size_t TreeBytes(const wmObject& parsed);
std::size_t TreeBytes(const wmArray& parsed);

}  // namespace json_spirit

using json_spirit::wmArray;
using json_spirit::wmKey;
using json_spirit::wmObject;
using json_spirit::wmPair;
using json_spirit::wmValue;
