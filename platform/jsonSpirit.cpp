/*
 * Implements a JSON tree whose parsed form lives in a single arena. read runs a Boost.JSON
 * basic_parser with Builder as its handler. Builder keeps pending members and elements on raw
 * stacks and, when a container ends, copies that container's share into the arena, sorting members
 * by key and keeping the last of any duplicates. Finish gives an object or array root to a heap
 * container that owns the arena. Values inside a parsed tree are resident and not owned. Assigning
 * a heap value into one counts as a global adoption, so releasing the tree can skip a full walk
 * when no adoption happened. The writers turn a tree back into compact JSON.
 */
#include "platform/jsonSpirit.h"

#include <algorithm>
#include <atomic>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/fxString.h"

namespace json_spirit {

// ---------------------------------------------------------------------------
// Storage

// A parse's memory: blocks handed out front to back and freed all at once.
class Arena {
public:
    // The first block is at least 4 KB. Builder asks for twice the text size plus 1024 bytes.
    explicit Arena(std::size_t firstBlock) : next_(std::max<std::size_t>(firstBlock, 4096)) {}
    ~Arena() {
        while (head_) {
            Block* b = head_;
            head_ = b->next;
            std::free(b);
        }
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* Allocate(std::size_t n) {
        // Sizes are rounded up to a multiple of 8, so 13 becomes 16 and each pointer handed out
        // stays 8-byte aligned within its block.
        n = (n + 7) & ~std::size_t(7);
        // When the current block is too small, its remaining space is abandoned. used_ counts only
        // the bytes handed out, not block headers or abandoned space.
        if (static_cast<std::size_t>(end_ - cur_) < n) Grow(n);
        void* p = cur_;
        cur_ += n;
        used_ += n;
        return p;
    }
    std::size_t Used() const { return used_; }

    // The count of adoptions (below) when the arena was made.
    uint64_t stamp = 0;

private:
    struct Block {
        Block* next;
    };
    void Grow(std::size_t n) {
        // A request larger than the planned size gets a block big enough for it, its header and 8
        // bytes of padding.
        std::size_t size = std::max(next_, n + sizeof(Block) + 8);
        Block* b = static_cast<Block*>(std::malloc(size));
        if (!b) throw std::bad_alloc();
        b->next = head_;
        head_ = b;
        // Data starts after the header, rounded up to 8 bytes.
        cur_ = reinterpret_cast<char*>(b) + ((sizeof(Block) + 7) & ~std::size_t(7));
        end_ = reinterpret_cast<char*>(b) + size;
        // Block sizes halve but never go below 1 MiB. A first block of 4 KB makes the next one 1
        // MiB; a 10 MiB first block is followed by 5 MiB, then 2.5 MiB, then 1 MiB for every block
        // after that.
        next_ = std::max<std::size_t>(next_ / 2, std::size_t(1) << 20);
    }

    Block* head_ = nullptr;
    char* cur_ = nullptr;
    char* end_ = nullptr;
    std::size_t next_;
    std::size_t used_ = 0;
};

namespace {

// How many times a value inside a parsed tree was given a heap part of its
// own (an assignment to a member of a parsed object). A tree released while
// this count still equals its arena's stamp holds no such part and is freed
// without a walk; otherwise the walk finds and frees them.
std::atomic<uint64_t> g_adoptions{0};

// Relaxed ordering is enough because the counter orders no other memory; only its changes in value
// are read.
void NoteAdoption() { g_adoptions.fetch_add(1, std::memory_order_relaxed); }
// An adoption in any tree changes the count, so the answer can be a needless yes but is not a no
// after an adoption in this arena's own tree.
bool AdoptedSince(const Arena* arena) { return g_adoptions.load(std::memory_order_relaxed) != arena->stamp; }

// A null arena means the plain heap. A size of 0 asks for 1 byte, so malloc never gets 0.
void* Allocate(Arena* arena, std::size_t n) {
    if (arena) return arena->Allocate(n);
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

// Arena memory is freed only when the whole arena goes, so only heap pointers are freed here.
void FreeIn(Arena* arena, const void* p) {
    if (!arena) std::free(const_cast<void*>(p));
}

const char* CopyBytes(Arena* arena, const char* p, std::size_t n) {
    // Empty copies share one static "", and FreeBytes skips n == 0, so that literal is never
    // passed to free.
    if (n == 0) return "";
    char* out = static_cast<char*>(Allocate(arena, n));
    std::memcpy(out, p, n);
    return out;
}

void FreeBytes(Arena* arena, const char* p, std::size_t n) {
    if (n) FreeIn(arena, p);
}

// Values and members hold no pointer into themselves, so they move as bytes.
template <class T>
void Relocate(T* to, const T* from, std::size_t n) {
    // memmove allows overlap, which Slot and erase need when they shift entries inside one buffer.
    if (n) std::memmove(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(T));
}

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Key order: the order of the keys' wide text (FXString::ToWstring), which for
// valid UTF-8 is the order of the bytes. Bytes that are not valid UTF-8 are
// carried as U+DC80..U+DCFF and sort there; keys that are not plain ASCII
// take the slow road.
int CompareKeys(std::string_view a, bool aAscii, std::string_view b, bool bAscii) {
    // When both keys are ASCII, a plain byte comparison gives the order.
    if (aAscii && bAscii) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    // A position past the end reads as 0, which counts as ASCII, so a strict prefix sorts first.
    // For example, "é1" and "é2" differ at index 2, where '1' < '2', and give -1 without decoding.
    const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    if (ca < 0x80 && cb < 0x80) {
        // An ASCII byte ends any sequence before it, so the common part reads
        // the same in both keys.
        if (i == n) return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
        return ca < cb ? -1 : 1;
    }
    // Otherwise both keys are decoded and compared by code point. An escaped byte 0xFF becomes
    // U+DCFF, which sorts before U+E000 (the bytes EE 80 80), even though the raw byte 0xFF is
    // above 0xEE.
    const std::wstring wa = FXString::ToWstring(a.data(), a.size());
    const std::wstring wb = FXString::ToWstring(b.data(), b.size());
    return wa.compare(wb) < 0 ? -1 : (wa == wb ? 0 : 1);
}

}  // namespace

// Whole-tree helpers with access to every type's insides.
struct Tree {
    // The resident bit marks a slot that lives inside a tree; move assignment and Take keep it on
    // the target.
    static void SetResident(wmValue& v) { v.flags_ |= wmValue::kResident; }
    // An empty container in an arena, its entries to come from there too.
    template <class Container>
    static Container* Place(Arena* arena) {
        // Recording the arena in the new container makes its later Reserve calls take memory from
        // the same arena.
        Container* c = new (arena->Allocate(sizeof(Container))) Container();
        c->arena_ = reinterpret_cast<uintptr_t>(arena);
        return c;
    }
    // A copy of `from` in `arena`, or on the heap without one.
    template <class Container>
    static Container* Copy(const Container& from, Arena* arena) {
        // Without an arena, the copy constructor builds a standalone heap container.
        if (!arena) return new Container(from);
        Container* c = Place<Container>(arena);
        c->CopyAll(from);
        return c;
    }
    template <class Container>
    static std::size_t Bytes(const Container& c) {
        // Adds the container header to every byte its arena has handed out; a container with no
        // arena reports only its header size.
        return sizeof(Container) + (c.arena() ? c.arena()->Used() : 0);
    }
};

// ---------------------------------------------------------------------------
// wmKey

std::wstring wmKey::wstr() const { return FXString::ToWstring(p_, n_); }

// The comparison is done on UTF-8 bytes, so escaped invalid bytes in `b` match the original bytes
// of the key.
bool operator==(const wmKey& a, const std::wstring& b) { return a.view() == FXString::ToString(b); }

// ---------------------------------------------------------------------------
// wmValue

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

// A string built from wide text is a heap copy and owns it.
wmValue::wmValue(const std::wstring& s) : wmValue() {
    const std::string bytes = FXString::ToString(s);
    kind_ = kStr;
    flags_ = kOwned;
    len_ = static_cast<uint32_t>(bytes.size());
    u_.s = CopyBytes(nullptr, bytes.data(), bytes.size());
}

wmValue wmValue::FromUtf8(std::string_view s) {
    wmValue v;
    v.kind_ = kStr;
    v.flags_ = kOwned;
    v.len_ = static_cast<uint32_t>(s.size());
    v.u_.s = CopyBytes(nullptr, s.data(), s.size());
    return v;
}

wmValue::wmValue(const wmObject& o) : wmValue() {
    kind_ = kObj;
    flags_ = kOwned;
    u_.o = new wmObject(o);
}

wmValue::wmValue(wmObject&& o) : wmValue() {
    kind_ = kObj;
    flags_ = kOwned;
    u_.o = new wmObject(std::move(o));
}

wmValue::wmValue(const wmArray& a) : wmValue() {
    kind_ = kArr;
    flags_ = kOwned;
    u_.a = new wmArray(a);
}

wmValue::wmValue(wmArray&& a) : wmValue() {
    kind_ = kArr;
    flags_ = kOwned;
    u_.a = new wmArray(std::move(a));
}

wmValue::wmValue(const wmValue& o) : wmValue() { CopyFrom(o, nullptr); }

wmValue::wmValue(wmValue&& o) : wmValue() { Take(std::move(o)); }

wmValue& wmValue::operator=(const wmValue& o) {
    // Copying into a temporary first keeps every part of `o` intact until the old contents are
    // released.
    if (this != &o) *this = wmValue(o);
    return *this;
}

wmValue& wmValue::operator=(wmValue&& o) {
    if (this == &o) return *this;
    wmValue in(std::move(o));  // first, for `o` may lie inside this value
    Release();
    kind_ = in.kind_;
    len_ = in.len_;
    u_ = in.u_;
    // The target keeps its own resident bit and takes the owned bit from the source.
    flags_ = static_cast<uint8_t>((flags_ & kResident) | (in.flags_ & kOwned));
    in.kind_ = kNull;
    in.flags_ = 0;
    // Putting an owned heap part into a resident slot is an adoption. The tree must then walk its
    // entries on release, or this part would never be freed.
    if ((flags_ & (kResident | kOwned)) == (kResident | kOwned)) NoteAdoption();
    return *this;
}

void wmValue::Take(wmValue&& o) {
    const bool hasParts = o.kind_ == kStr || o.kind_ == kObj || o.kind_ == kArr;
    if (hasParts && !(o.flags_ & kOwned)) {
        CopyFrom(o, nullptr);  // parts of a parsed tree stay where they are
        o.Release();           // but the moved-from value is null, as any other
        return;
    }
    // Otherwise the pointer moves as it is: it is either an owned heap part or a scalar.
    kind_ = o.kind_;
    len_ = o.len_;
    u_ = o.u_;
    flags_ = static_cast<uint8_t>((flags_ & kResident) | (o.flags_ & kOwned));
    o.kind_ = kNull;
    // The source keeps its resident bit, so it still knows whether it lies inside a tree.
    o.flags_ &= kResident;
}

void wmValue::CopyFrom(const wmValue& o, Arena* arena) {
    switch (o.kind_) {
        // Copies into an arena point at arena memory and stay unowned; kOwned is set below only
        // for heap copies.
        case kStr: u_.s = CopyBytes(arena, o.u_.s, o.len_); break;
        case kObj: u_.o = Tree::Copy(*o.u_.o, arena); break;
        case kArr: u_.a = Tree::Copy(*o.u_.a, arena); break;
        default: u_ = o.u_;
    }
    // The kind last: a copy that fails on the way (no memory) leaves a null
    // value, which its destructor passes over.
    kind_ = o.kind_;
    len_ = o.len_;
    if (!arena && (kind_ == kStr || kind_ == kObj || kind_ == kArr)) flags_ |= kOwned;
}

void wmValue::Release() {
    switch (kind_) {
        case kStr:
            if (flags_ & kOwned) FreeBytes(nullptr, u_.s, len_);
            break;
        case kObj:
            // An owned container is deleted. An unowned one lives in an arena, and its entries are
            // walked only when an adoption may have put a heap part among them. Unowned strings
            // are left for their arena.
            if (flags_ & kOwned)
                delete u_.o;
            else if (AdoptedSince(u_.o->arena()))
                u_.o->DestroyAll();
            break;
        case kArr:
            if (flags_ & kOwned)
                delete u_.a;
            else if (AdoptedSince(u_.a->arena()))
                u_.a->DestroyAll();
            break;
        default: break;
    }
    // The resident bit survives, so a released slot in a tree still counts any later adoption.
    kind_ = kNull;
    flags_ &= kResident;
}

Value_type wmValue::type() const {
    switch (kind_) {
        case kNull: return null_type;
        case kStr: return str_type;
        case kObj: return obj_type;
        case kArr: return array_type;
        case kBool: return bool_type;
        case kInt:
        // Signed and unsigned storage both report int_type.
        case kUint: return int_type;
        // Every remaining kind is a real.
        default: return real_type;
    }
}

void wmValue::WrongType(Value_type wanted) const {
    // For example: "value type is string not integer".
    throw std::runtime_error(std::string("value type is ") + ValueTypeName(type()) + " not " + ValueTypeName(wanted));
}

std::wstring wmValue::get_str() const {
    if (kind_ != kStr) WrongType(str_type);
    return FXString::ToWstring(u_.s, len_);
}

std::string_view wmValue::get_utf8() const {
    if (kind_ != kStr) WrongType(str_type);
    return std::string_view(u_.s, len_);
}

const wmObject& wmValue::get_obj() const {
    if (kind_ != kObj) WrongType(obj_type);
    return *u_.o;
}

wmObject& wmValue::get_obj() {
    if (kind_ != kObj) WrongType(obj_type);
    return *u_.o;
}

const wmArray& wmValue::get_array() const {
    if (kind_ != kArr) WrongType(array_type);
    return *u_.a;
}

wmArray& wmValue::get_array() {
    if (kind_ != kArr) WrongType(array_type);
    return *u_.a;
}

bool wmValue::get_bool() const {
    if (kind_ != kBool) WrongType(bool_type);
    return u_.b;
}

int64_t wmValue::get_int64() const {
    if (kind_ == kInt) return u_.i;
    if (kind_ == kUint) {
        // Unsigned values above INT64_MAX, such as 2^63, cannot be returned as signed and throw
        // instead.
        if (u_.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw std::runtime_error("integer value out of range for int64");
        return static_cast<int64_t>(u_.u);
    }
    // WrongType always throws, so control never runs off the end of the function.
    WrongType(int_type);
}

int wmValue::get_int() const {
    int64_t v = get_int64();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw std::runtime_error("integer value out of range for int");
    return static_cast<int>(v);
}

uint64_t wmValue::get_uint64() const {
    if (kind_ == kUint) return u_.u;
    if (kind_ == kInt) {
        if (u_.i < 0) throw std::runtime_error("negative integer value read as uint64");
        return static_cast<uint64_t>(u_.i);
    }
    WrongType(int_type);
}

double wmValue::get_real() const {
    if (kind_ == kReal) return u_.d;
    // Integers convert to double, which loses precision above 2^53.
    if (kind_ == kInt) return static_cast<double>(u_.i);
    if (kind_ == kUint) return static_cast<double>(u_.u);
    WrongType(real_type);
}

bool wmValue::operator==(const wmValue& o) const {
    if (kind_ != o.kind_) {
        // Equal integers compare equal whether stored signed or unsigned.
        if (type() == int_type && o.type() == int_type) {
            // With one signed and one unsigned kind, a negative value matches nothing; otherwise
            // both are read as uint64, so kInt 5 equals kUint 5. An integer never equals a real.
            bool neg = kind_ == kInt && u_.i < 0;
            bool oneg = o.kind_ == kInt && o.u_.i < 0;
            if (neg || oneg) return false;
            return get_uint64() == o.get_uint64();
        }
        return false;
    }
    switch (kind_) {
        case kNull: return true;
        case kStr: return get_utf8() == o.get_utf8();
        case kObj: return *u_.o == *o.u_.o;
        case kArr: return *u_.a == *o.u_.a;
        case kBool: return u_.b == o.u_.b;
        case kInt: return u_.i == o.u_.i;
        case kUint: return u_.u == o.u_.u;
        // Reals compare as doubles, so a NaN is never equal to itself.
        default: return u_.d == o.u_.d;
    }
}

// ---------------------------------------------------------------------------
// Block

template <class Derived, class Entry>
void Block<Derived, Entry>::Reserve(std::size_t n) {
    // The new capacity is the largest of n, twice the old capacity and 4, capped at UINT32_MAX.
    // For example, asking for 7 with a capacity of 6 gives 12.
    if (n <= cap_) return;
    if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("JSON container too large");
    std::size_t cap = std::max<std::size_t>({n, std::size_t(cap_) * 2, 4});
    cap = std::min<std::size_t>(cap, std::numeric_limits<uint32_t>::max());
    Arena* a = arena();
    Entry* data = static_cast<Entry*>(Allocate(a, cap * sizeof(Entry)));
    // Entries move as bytes. FreeIn frees the old buffer only on the heap; an old arena buffer
    // stays until its arena goes.
    Relocate(data, data_, size_);
    FreeIn(a, data_);
    data_ = data;
    cap_ = static_cast<uint32_t>(cap);
}

template <class Derived, class Entry>
void Block<Derived, Entry>::MoveFrom(Derived& o) {
    if (o.InTree()) {
        static_cast<Derived*>(this)->CopyAll(o);  // a part of a parsed tree stays in its tree
        o.clear();
        return;
    }
    data_ = o.data_;
    size_ = o.size_;
    cap_ = o.cap_;
    arena_ = o.arena_;
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
    o.arena_ = 0;
}

template <class Derived, class Entry>
void Block<Derived, Entry>::MoveAssign(Derived&& o) {
    if (this == &o) return;
    Derived in(std::move(o));  // first, for `o` may lie inside this block
    if (InTree()) {
        // A part of a parsed tree keeps its entries in the tree's arena.
        clear();
        static_cast<Derived*>(this)->CopyAll(in);
        return;
    }
    // Outside a tree, this block drops its own storage and takes `in`'s buffer, size, capacity and
    // arena.
    Free();
    MoveFrom(in);
}

template <class Derived, class Entry>
void Block<Derived, Entry>::Free() {
    // A heap block destroys its entries and frees its buffer. A block that owns its arena walks
    // its entries only after an adoption and then deletes the arena with everything in it. A block
    // that only lives in an arena frees nothing.
    Arena* a = arena();
    if (!a) {
        clear();
        std::free(data_);
    } else if (ownsArena()) {
        if (AdoptedSince(a)) clear();
        delete a;
    }
    data_ = nullptr;
    size_ = cap_ = 0;
    arena_ = 0;
}

// Explicit instantiation, so the member definitions in this file serve both container types.
template class Block<wmObject, wmPair>;
template class Block<wmArray, wmValue>;

// ---------------------------------------------------------------------------
// wmObject

wmObject& wmObject::operator=(const wmObject& o) {
    // A copy and then a move assignment, which follows MoveAssign's rules for blocks inside a
    // tree.
    if (this != &o) *this = wmObject(o);
    return *this;
}

void wmObject::DestroyAll() {
    Arena* a = arena();
    for (uint32_t i = 0; i < size_; ++i) {
        data_[i].second.Release();
        // Keys are freed only on the heap; keys in an arena stay with it.
        FreeBytes(a, data_[i].first.p_, data_[i].first.n_);
    }
    size_ = 0;
}

void wmObject::CopyAll(const wmObject& o) {
    // Space is reserved once for all incoming entries, so the placement loop below never
    // reallocates.
    Reserve(size_ + o.size_);
    Arena* a = arena();
    for (const wmPair& m : o) {
        wmPair* p = new (static_cast<void*>(data_ + size_)) wmPair();
        p->first = wmKey(CopyBytes(a, m.first.p_, m.first.n_), m.first.n_, m.first.ascii_);
        // In an arena, each value is marked resident before CopyFrom, so it stays unowned and
        // later assignments to it count as adoptions.
        if (a) Tree::SetResident(p->second);
        p->second.CopyFrom(m.second, a);
        ++size_;
    }
}

// Binary search in CompareKeys order for the first index whose key is not less than `key`.
std::size_t wmObject::Lower(std::string_view key, bool ascii) const {
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (CompareKeys(data_[mid].first.view(), data_[mid].first.ascii_, key, ascii) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

wmValue& wmObject::Slot(std::string_view key) {
    const bool ascii = IsAscii(key);
    std::size_t i = Lower(key, ascii);
    // An exact byte match returns the existing slot for overwriting.
    if (i < size_ && data_[i].first.view() == key) return data_[i].second;
    Reserve(size_ + 1);
    // Insertion keeps the keys sorted. For example, with keys a and c and a new key b, i is 1 and
    // c moves to index 2.
    Relocate(data_ + i + 1, data_ + i, size_ - i);
    Arena* a = arena();
    wmPair* p = new (static_cast<void*>(data_ + i)) wmPair();
    p->first = wmKey(CopyBytes(a, key.data(), key.size()), static_cast<uint32_t>(key.size()), ascii);
    // In an arena, the new null slot is resident, so assigning a heap value to it later counts as
    // an adoption.
    if (a) Tree::SetResident(p->second);
    ++size_;
    return p->second;
}

wmValue& wmObject::operator[](const std::wstring& key) { return Slot(FXString::ToString(key)); }

const wmValue* wmObject::find_utf8(std::string_view key) const {
    std::size_t i = Lower(key, IsAscii(key));
    return i < size_ && data_[i].first.view() == key ? &data_[i].second : nullptr;
}

wmObject::iterator wmObject::find(const std::wstring& key) {
    const std::string bytes = FXString::ToString(key);
    std::size_t i = Lower(bytes, IsAscii(bytes));
    // A miss returns end().
    return i < size_ && data_[i].first.view() == bytes ? data_ + i : end();
}

wmObject::const_iterator wmObject::find(const std::wstring& key) const {
    return const_cast<wmObject*>(this)->find(key);
}

wmValue& wmObject::at(const std::wstring& key) {
    iterator it = find(key);
    // The message shows the key as UTF-8.
    if (it == end()) throw std::out_of_range("no member " + FXString::ToString(key));
    return it->second;
}

const wmValue& wmObject::at(const std::wstring& key) const { return const_cast<wmObject*>(this)->at(key); }

wmObject::iterator wmObject::erase(const_iterator it) {
    std::size_t i = static_cast<std::size_t>(it - data_);
    // The value is released, the key bytes are freed when on the heap, and the later entries shift
    // down one place; the returned iterator points at the entry that followed.
    data_[i].second.Release();
    FreeBytes(arena(), data_[i].first.p_, data_[i].first.n_);
    Relocate(data_ + i, data_ + i + 1, size_ - i - 1);
    --size_;
    return data_ + i;
}

std::size_t wmObject::erase(const std::wstring& key) {
    iterator it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
}

bool wmObject::operator==(const wmObject& o) const {
    if (size_ != o.size_) return false;
    for (uint32_t i = 0; i < size_; ++i)
        if (data_[i].first != o.data_[i].first || data_[i].second != o.data_[i].second) return false;
    return true;
}

// ---------------------------------------------------------------------------
// wmArray

wmArray& wmArray::operator=(const wmArray& o) {
    if (this != &o) *this = wmArray(o);
    return *this;
}

wmArray::wmArray(std::initializer_list<wmValue> values) {
    reserve(values.size());
    for (const wmValue& v : values) push_back(v);
}

wmArray::wmArray(const std::vector<wmValue>& values) {
    reserve(values.size());
    for (const wmValue& v : values) push_back(v);
}

void wmArray::DestroyAll() {
    // Releases every value but keeps the buffer for reuse.
    for (uint32_t i = 0; i < size_; ++i) data_[i].Release();
    size_ = 0;
}

void wmArray::CopyAll(const wmArray& o) {
    reserve(size_ + o.size_);
    Arena* a = arena();
    for (const wmValue& v : o) {
        wmValue* p = new (static_cast<void*>(data_ + size_)) wmValue();
        // Resident first, so CopyFrom places the copy in the arena without taking ownership of it.
        if (a) Tree::SetResident(*p);
        p->CopyFrom(v, a);
        ++size_;
    }
}

void wmArray::push_back(const wmValue& v) { push_back(wmValue(v)); }

void wmArray::push_back(wmValue&& v) {
    wmValue in(std::move(v));  // first, for `v` may lie in this array
    reserve(size_ + 1);
    wmValue* p = new (static_cast<void*>(data_ + size_)) wmValue();
    // In an arena the value is copied into arena memory and stays unowned; on the heap it is moved
    // in with its ownership.
    if (Arena* a = arena()) {
        Tree::SetResident(*p);
        p->CopyFrom(in, a);
    } else {
        *p = std::move(in);
    }
    ++size_;
}

void wmArray::pop_back() {
    // Releases the last value; the buffer keeps its capacity.
    data_[size_ - 1].Release();
    --size_;
}

wmArray::iterator wmArray::erase(const_iterator it) {
    std::size_t i = static_cast<std::size_t>(it - data_);
    data_[i].Release();
    Relocate(data_ + i, data_ + i + 1, size_ - i - 1);
    --size_;
    return data_ + i;
}

wmArray::iterator wmArray::erase(const_iterator first, const_iterator last) {
    const std::size_t i = static_cast<std::size_t>(first - data_);
    const std::size_t n = static_cast<std::size_t>(last - first);
    // Releases the range and then shifts the tail down. Erasing [1,3) of five values moves values
    // 3 and 4 to indexes 1 and 2.
    for (std::size_t k = i; k < i + n; ++k) data_[k].Release();
    Relocate(data_ + i, data_ + i + n, size_ - i - n);
    size_ -= static_cast<uint32_t>(n);
    return data_ + i;
}

wmValue& wmArray::at(std::size_t i) {
    // Bounds are checked: an index equal to the size or above it throws.
    if (i >= size_) throw std::out_of_range("array index out of range");
    return data_[i];
}

const wmValue& wmArray::at(std::size_t i) const { return const_cast<wmArray*>(this)->at(i); }

bool wmArray::operator==(const wmArray& o) const {
    if (size_ != o.size_) return false;
    for (uint32_t i = 0; i < size_; ++i)
        if (data_[i] != o.data_[i]) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Reading

namespace bj = boost::json;

// Builds the tree straight from the parser's events, in one arena. Pending
// members and elements wait on two stacks of raw bytes; a finished container
// copies its share into the arena, sorted, and pops it.
class Builder {
public:
    // Boost.JSON's basic_parser reads these limits from its handler. Sizes here are stored as
    // uint32.
    static constexpr std::size_t max_object_size = std::numeric_limits<uint32_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<uint32_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<uint32_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<uint32_t>::max();

    // The stamp is taken before parsing, so a later assignment into this tree shows up as a
    // difference.
    explicit Builder(std::size_t textSize) : arena_(new Arena(textSize * 2 + 1024)) {
        arena_->stamp = g_adoptions.load(std::memory_order_relaxed);
    }
    ~Builder() {
        std::free(members_);
        std::free(elements_);
        // root_ may point into the arena. Making it null keeps its destructor from releasing arena
        // parts. After Adopt, arena_ is null and the delete does nothing.
        root_.kind_ = wmValue::kNull;  // its parts are the arena's
        delete arena_;
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // The finished tree as an owning value; the arena goes with it. Built
    // apart and moved in: `out` may lie in another parsed tree, which must
    // learn that it holds a part of its own now, or would never free it.
    void Finish(wmValue& out) {
        wmValue done;
        // An object or array root moves its header into a heap container that owns the arena. A
        // scalar or string root is copied to the heap, and the destructor then deletes the arena.
        if (root_.kind_ == wmValue::kObj) {
            done.u_.o = Adopt(*root_.u_.o);
            done.kind_ = wmValue::kObj;
            done.flags_ = wmValue::kOwned;
        } else if (root_.kind_ == wmValue::kArr) {
            done.u_.a = Adopt(*root_.u_.a);
            done.kind_ = wmValue::kArr;
            done.flags_ = wmValue::kOwned;
        } else {
            done.CopyFrom(root_, nullptr);  // a lone scalar or string: the arena goes
        }
        // The move assignment releases what `out` held before. If `out` is resident in another
        // tree, it counts the adoption there.
        out = std::move(done);
    }

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }

    bool on_object_begin(bj::error_code&) {
        // The frame records where this container's entries start and the key it will be stored
        // under, since keys inside it overwrite key_.
        frames_.push_back(Frame{memberCount_, true, key_});
        return true;
    }
    bool on_object_end(std::size_t, bj::error_code&) {
        const Frame f = frames_.back();
        frames_.pop_back();
        const std::size_t n = memberCount_ - f.start;
        wmObject* obj = Tree::Place<wmObject>(arena_);
        if (n) {
            // Members move from the stack into arena memory, and the stack is cut back to the
            // frame's start. cap_ stays n even when duplicates make size_ smaller.
            wmPair* data = static_cast<wmPair*>(arena_->Allocate(n * sizeof(wmPair)));
            Relocate(data, members_ + f.start, n);
            obj->data_ = data;
            obj->cap_ = static_cast<uint32_t>(n);
            obj->size_ = static_cast<uint32_t>(SortUnique(data, n));
        }
        memberCount_ = f.start;
        // Restores the key under which Add stores this container in its parent.
        key_ = f.key;
        wmValue v;
        v.kind_ = wmValue::kObj;
        v.u_.o = obj;
        return Add(std::move(v));
    }
    bool on_array_begin(bj::error_code&) {
        frames_.push_back(Frame{elementCount_, false, key_});
        return true;
    }
    bool on_array_end(std::size_t, bj::error_code&) {
        const Frame f = frames_.back();
        frames_.pop_back();
        const std::size_t n = elementCount_ - f.start;
        wmArray* arr = Tree::Place<wmArray>(arena_);
        if (n) {
            wmValue* data = static_cast<wmValue*>(arena_->Allocate(n * sizeof(wmValue)));
            Relocate(data, elements_ + f.start, n);
            arr->data_ = data;
            arr->size_ = arr->cap_ = static_cast<uint32_t>(n);
        }
        elementCount_ = f.start;
        key_ = f.key;
        wmValue v;
        v.kind_ = wmValue::kArr;
        v.u_.a = arr;
        return Add(std::move(v));
    }

    // Long strings come in pieces (the parser's buffer is about 4 KB) that
    // may cut a UTF-8 character in two: the pieces are joined first.
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        // The pieces gather in partial_ until on_key brings the last one.
        partial_.append(s.data(), s.size());
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        std::string_view bytes = Joined(s);
        Seen& seen = SeenHere();
        // The bytes of the last key at this place are reused when they match. A place's first key
        // is always copied because of the null-data test, so a key in the tree never has null
        // data.
        if (seen.key.view() != bytes || seen.key.data() == nullptr)
            seen.key = wmKey(CopyBytes(arena_, bytes.data(), bytes.size()), static_cast<uint32_t>(bytes.size()),
                             IsAscii(bytes));
        key_ = seen.key;
        // Cleared only after the copy, because Joined may return a view into partial_.
        partial_.clear();
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
        partial_.append(s.data(), s.size());
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        std::string_view bytes = Joined(s);
        Seen& seen = SeenHere();
        if (seen.text != bytes || seen.text.data() == nullptr)
            seen.text = std::string_view(CopyBytes(arena_, bytes.data(), bytes.size()), bytes.size());
        wmValue v;
        v.kind_ = wmValue::kStr;
        v.len_ = static_cast<uint32_t>(bytes.size());
        // The value points at shared arena bytes and owns nothing.
        v.u_.s = seen.text.data();
        partial_.clear();
        return Add(std::move(v));
    }
    // A number's text may come in pieces too; the last comes with its value.
    bool on_number_part(bj::string_view s, bj::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(int64_t i, bj::string_view, bj::error_code&) {
        // The parser's integer is exact; the stored number pieces are dropped.
        number_.clear();
        return Add(wmValue(static_cast<long long>(i)));
    }
    bool on_uint64(uint64_t u, bj::string_view, bj::error_code&) {
        number_.clear();
        return Add(wmValue(static_cast<unsigned long long>(u)));
    }
    // Boost.JSON's own conversion can be a unit in the last place off
    // (2.0000000009e+107); std::from_chars is exact, so a written real reads
    // back as the same double. Out of range, Boost's infinity or zero stays.
    bool on_double(double d, bj::string_view s, bj::error_code&) {
        const char* b = s.data();
        const char* e = b + s.size();
        // After earlier pieces, `s` holds only the last part, so the full text is rebuilt in
        // number_.
        if (!number_.empty()) {
            number_.append(b, s.size());
            b = number_.data();
            e = b + number_.size();
        }
        double exact = 0;
        auto r = std::from_chars(b, e, exact);
        // Out of range, from_chars reports an error, and the parser's `d` is kept.
        if (r.ec == std::errc() && r.ptr == e) d = exact;
        number_.clear();
        return Add(wmValue(d));
    }
    bool on_bool(bool b, bj::error_code&) { return Add(wmValue(b)); }
    bool on_null(bj::error_code&) { return Add(wmValue()); }
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

private:
    struct Frame {
        std::size_t start;
        bool isObject;
        wmKey key;  // the key the container will be stored under
    };

    // The elements of a list mostly repeat their keys, and many of their
    // values, at the same places: the last key and string seen at each
    // place (depth and position) are reused when the next one is the same,
    // which keeps the tree well below the answer's size. Nothing in an
    // arena is freed on its own, so sharing bytes is safe.
    struct Seen {
        wmKey key{nullptr, 0, true};
        std::string_view text{nullptr, 0};
    };
    Seen& SeenHere() {
        const std::size_t depth = frames_.size();
        // The place is the index of the entry about to come in the open container, or 0 at the
        // root. For example, a key and its string value that are the third member of an object at
        // depth 2 both use seen_[2][2], in their separate fields.
        const std::size_t at = frames_.empty()           ? 0
                               : frames_.back().isObject ? memberCount_ - frames_.back().start
                                                         : elementCount_ - frames_.back().start;
        if (seen_.size() <= depth) seen_.resize(depth + 1);
        std::vector<Seen>& row = seen_[depth];
        // Beyond 256 places, all places share spare_, so values are reused there only when a
        // neighbour repeats them.
        if (at >= kSeenPlaces) return spare_;
        if (row.size() <= at) row.resize(at + 1);
        return row[at];
    }
    static constexpr std::size_t kSeenPlaces = 256;

    // The root of the tree as a heap container that owns the arena.
    template <class Container>
    Container* Adopt(const Container& root) {
        // The heap container takes over the storage fields of the arena-resident header. The low
        // bit set on arena_ marks it as the arena's owner. Clearing arena_ keeps the Builder
        // destructor from deleting the arena.
        Container* top = new Container();
        top->data_ = root.data_;
        top->size_ = root.size_;
        top->cap_ = root.cap_;
        top->arena_ = reinterpret_cast<uintptr_t>(arena_) | 1;
        arena_ = nullptr;
        return top;
    }

    std::string_view Joined(bj::string_view last) {
        // Without earlier pieces, the view points straight into the parser's buffer. With pieces,
        // it points into partial_ and stays valid until partial_ is cleared.
        if (partial_.empty()) return std::string_view(last.data(), last.size());
        partial_.append(last.data(), last.size());
        return partial_;
    }

    // Values on the stacks and in the tree are resident and own nothing:
    // their bytes move without constructors, and `in` is left null.
    bool Add(wmValue&& in) {
        if (frames_.empty()) {
            // A finished value with no open container becomes the root, copied as bytes.
            std::memcpy(static_cast<void*>(&root_), static_cast<const void*>(&in), sizeof(wmValue));
            in.kind_ = wmValue::kNull;
            return true;
        }
        if (frames_.back().isObject) {
            // Both stacks double when full, starting at 256 entries.
            if (memberCount_ == memberCap_) Grow(members_, memberCap_);
            wmPair* p = members_ + memberCount_++;
            p->first = key_;
            std::memcpy(static_cast<void*>(&p->second), static_cast<const void*>(&in), sizeof(wmValue));
            // Flags are forced to resident alone, because values on the stacks never own anything.
            p->second.flags_ = wmValue::kResident;
        } else {
            if (elementCount_ == elementCap_) Grow(elements_, elementCap_);
            wmValue* p = elements_ + elementCount_++;
            std::memcpy(static_cast<void*>(p), static_cast<const void*>(&in), sizeof(wmValue));
            p->flags_ = wmValue::kResident;
        }
        in.kind_ = wmValue::kNull;
        return true;
    }

    template <class T>
    static void Grow(T*& stack, std::size_t& cap) {
        std::size_t next = cap ? cap * 2 : 256;
        // realloc may move the entries, which is allowed because they hold no pointers into
        // themselves.
        T* grown = static_cast<T*>(std::realloc(static_cast<void*>(stack), next * sizeof(T)));
        if (!grown) throw std::bad_alloc();
        stack = grown;
        cap = next;
    }

    // Sorts the members by key, keeping for each key the last one given.
    static std::size_t SortUnique(wmPair* data, std::size_t n) {
        auto less = [](const wmPair& a, const wmPair& b) {
            return CompareKeys(a.first.view(), a.first.ascii_, b.first.view(), b.first.ascii_) < 0;
        };
        bool sorted = true;
        // Input that is already strictly ascending needs no work. Equal neighbours count as
        // unsorted, so duplicates always go through the removal below.
        for (std::size_t i = 1; i < n && sorted; ++i) sorted = less(data[i - 1], data[i]);
        if (sorted) return n;
        // Sort an index, stable, then move the members by their bytes.
        std::vector<uint32_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
        // Stable, so equal keys keep their input order, and only the last of each run of equal
        // keys is kept. {"b":1,"a":2,"b":3} sorts to a:2, b:1, b:3; b:1 is skipped, which leaves
        // a:2 and b:3.
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return less(data[a], data[b]); });
        // A byte copy is needed because the loop writes into `data` while it reads the sorted
        // sources.
        std::vector<unsigned char> copy(n * sizeof(wmPair));
        std::memcpy(copy.data(), static_cast<const void*>(data), copy.size());
        const wmPair* from = reinterpret_cast<const wmPair*>(copy.data());
        std::size_t out = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const bool duplicate = i + 1 < n && from[order[i]].first == from[order[i + 1]].first;
            if (duplicate) continue;  // the later one wins; nothing here owns memory
            Relocate(data + out++, from + order[i], 1);
        }
        return out;
    }

    Arena* arena_;
    std::vector<Frame> frames_;
    wmPair* members_ = nullptr;
    std::size_t memberCount_ = 0, memberCap_ = 0;
    wmValue* elements_ = nullptr;
    std::size_t elementCount_ = 0, elementCap_ = 0;
    wmKey key_;
    std::vector<std::vector<Seen>> seen_;
    Seen spare_;  // places past the first kSeenPlaces share one
    wmValue root_;
    std::string partial_;
    std::string number_;
};

namespace {

bj::parse_options Options() {
    // max_depth comes from kMaxDepth. Invalid UTF-8 is accepted, and its bytes are kept as they
    // are in the tree.
    bj::parse_options opt;
    opt.max_depth = kMaxDepth;
    opt.allow_invalid_utf8 = true;
    return opt;
}

// ---------------------------------------------------------------------------
// Writing

// Bytes that a JSON string cannot hold as they are.
struct EscapeTable {
    bool escape[256] = {};
    EscapeTable() {
        // Control bytes below 0x20, the quote and the backslash. Bytes from 0x80 up pass through
        // raw, so invalid UTF-8 is written back unchanged.
        for (int c = 0; c < 0x20; ++c) escape[c] = true;
        escape[static_cast<unsigned char>('"')] = escape[static_cast<unsigned char>('\\')] = true;
    }
};
const EscapeTable kEscape;

void WriteString(std::string& out, std::string_view s) {
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (run < end && !kEscape.escape[static_cast<unsigned char>(*run)]) ++run;
        out.append(p, static_cast<std::size_t>(run - p));
        if (run == end) break;
        unsigned char c = static_cast<unsigned char>(*run);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            }
        }
        p = run + 1;
    }
    out.push_back('"');
}

void WriteReal(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out.append("null");  // JSON has no spelling for these
        return;
    }
    char buf[64];
    // std::to_chars gives the shortest text that reads back as the same double.
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
    // Adds ".0" when the text has no point or exponent. 3.0 prints as "3" and becomes "3.0", while
    // 1e+20 keeps its exponent and needs nothing.
    if (std::find_if(buf, r.ptr, [](char c) { return c == '.' || c == 'e' || c == 'E' || c == 'n'; }) == r.ptr)
        out.append(".0");  // stay a real on the way back
}

void WriteInteger(std::string& out, const wmValue& v) {
    char buf[32];
    auto r = v.is_uint64() ? std::to_chars(buf, buf + sizeof buf, v.get_uint64())
                           : std::to_chars(buf, buf + sizeof buf, v.get_int64());
    out.append(buf, r.ptr);
}

void WriteObject(std::string& out, const wmObject& obj, Span* spans = nullptr, std::size_t count = 0);
void WriteArray(std::string& out, const wmArray& arr);

void WriteValue(std::string& out, const wmValue& v) {
    switch (v.type()) {
        case null_type: out.append("null"); break;
        case bool_type: out.append(v.get_bool() ? "true" : "false"); break;
        case int_type: WriteInteger(out, v); break;
        case real_type: WriteReal(out, v.get_real()); break;
        case str_type: WriteString(out, v.get_utf8()); break;
        case array_type: WriteArray(out, v.get_array()); break;
        case obj_type: WriteObject(out, v.get_obj()); break;
    }
}

void WriteArray(std::string& out, const wmArray& arr) {
    out.push_back('[');
    bool first = true;
    for (const wmValue& e : arr) {
        if (!first) out.push_back(',');
        first = false;
        WriteValue(out, e);
    }
    out.push_back(']');
}

// For each member whose key matches a span, the byte offsets of its written value in `out` are
// recorded; the first matching span is used. Nested objects are written without spans.
void WriteObject(std::string& out, const wmObject& obj, Span* spans, std::size_t count) {
    out.push_back('{');
    bool first = true;
    for (const wmPair& m : obj) {
        if (!first) out.push_back(',');
        first = false;
        WriteString(out, m.first.view());
        out.push_back(':');
        Span* span = nullptr;
        for (std::size_t i = 0; i < count && !span; ++i)
            if (spans[i].key == m.first.view()) span = &spans[i];
        if (span) span->begin = out.size();
        WriteValue(out, m.second);
        if (span) span->end = out.size();
    }
    out.push_back('}');
}

}  // namespace

bool read(const std::string& text, wmValue& value) {
    // basic_parser passes text.size() to the Builder constructor, which uses it to size the first
    // arena block.
    bj::basic_parser<Builder> parser(Options(), text.size());
    bj::error_code ec;
    std::size_t n = 0;
    try {
        // With more = false the text is one final buffer. Anything left after a complete value
        // makes n smaller than the size, and the read fails.
        n = parser.write_some(false, text.data(), text.size(), ec);
        if (ec || n != text.size() || !parser.done()) {
            // On failure the value becomes null, and the Builder's destructor frees the partial
            // arena.
            value = wmValue();
            return false;
        }
        parser.handler().Finish(value);
    } catch (const std::exception&) {
        value = wmValue();
        return false;
    }
    return true;
}

bool read(const std::wstring& text, wmValue& value) { return read(FXString::ToString(text), value); }

std::string write(const wmValue& value) {
    std::string out;
    WriteValue(out, value);
    return out;
}

void write(std::string& out, const wmValue& value) { WriteValue(out, value); }
void write(std::string& out, const wmObject& value) { WriteObject(out, value); }
void write(std::string& out, const wmArray& value) { WriteArray(out, value); }

void write(std::string& out, const wmObject& value, Span* spans, std::size_t count) {
    // Spans are zeroed first, so a key that is not found reads begin == end == 0.
    for (std::size_t i = 0; i < count; ++i) spans[i].begin = spans[i].end = 0;
    WriteObject(out, value, spans, count);
}

// Approximate memory of a parsed tree: the root header plus the arena's used bytes.
std::size_t TreeBytes(const wmObject& parsed) { return Tree::Bytes(parsed); }
std::size_t TreeBytes(const wmArray& parsed) { return Tree::Bytes(parsed); }

}  // namespace json_spirit
