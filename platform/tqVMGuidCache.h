// The host's GUID cache: where an instance or image was last found, per
// GUID (tenant, region and a third value). Entries live in this process,
// shared by every cache object of the same name.
#pragma once

#include <string>

class TQVMGuidCache {
public:
    explicit TQVMGuidCache(const std::string& name);
    bool Init();
    bool CacheGuid(const std::string& guid, const std::string& tenant, const std::string& region,
                   const std::string& third);
    bool LookupGuidCache(const std::string& guid, std::string& tenant, std::string& region, std::string& third);
    bool InvalidateGuidFromCache(const std::string& guid);
    const std::string& Name() const { return name_; }

    // Forgets every entry of every cache (for tests).
    static void ClearAll();

private:
    std::string name_;
    bool initialized_ = false;
};
