/*
 * Keeps GUID lookups in one process-wide map keyed by cache name and GUID, behind one mutex, so
 * every object of the same name sees the same entries. Cache, lookup and invalidate do nothing
 * until Init succeeds, which needs a non-empty name; ClearAll works without it and empties every
 * cache.
 */
#include "platform/tqVMGuidCache.h"

#include <map>
#include <mutex>
#include <tuple>

namespace {

struct Entry {
    std::string tenant, region, third;
};

struct Store {
    std::mutex mu;
    std::map<std::pair<std::string, std::string>, Entry> entries;  // (cache name, guid)
};

Store& S() {
    // Allocated once and never freed, so no destructor runs on it at static destruction.
    static Store* s = new Store();
    return *s;
}

}  // namespace

TQVMGuidCache::TQVMGuidCache(const std::string& name) : name_(name) {}

bool TQVMGuidCache::Init() {
    initialized_ = !name_.empty();
    return initialized_;
}

bool TQVMGuidCache::CacheGuid(const std::string& guid, const std::string& tenant, const std::string& region,
                              const std::string& third) {
    if (!initialized_ || guid.empty()) return false;
    std::lock_guard<std::mutex> lock(S().mu);
    // Overwrites any earlier entry for the same name and GUID.
    S().entries[{name_, guid}] = Entry{tenant, region, third};
    return true;
}

bool TQVMGuidCache::LookupGuidCache(const std::string& guid, std::string& tenant, std::string& region,
                                    std::string& third) {
    if (!initialized_) return false;
    std::lock_guard<std::mutex> lock(S().mu);
    auto it = S().entries.find({name_, guid});
    if (it == S().entries.end()) return false;
    std::tie(tenant, region, third) = std::tie(it->second.tenant, it->second.region, it->second.third);
    return true;
}

bool TQVMGuidCache::InvalidateGuidFromCache(const std::string& guid) {
    if (!initialized_) return false;
    std::lock_guard<std::mutex> lock(S().mu);
    return S().entries.erase({name_, guid}) > 0;
}

void TQVMGuidCache::ClearAll() {
    std::lock_guard<std::mutex> lock(S().mu);
    S().entries.clear();
}
