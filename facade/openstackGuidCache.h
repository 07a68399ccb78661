// A file-backed cache of where an instance or image was last found: per GUID,
// the tenant, the region and a third value (an instance's availability zone,
// empty for an image), kept as one small file per GUID in the directory
// "_OPENSTACK_GUID_CACHE_" under this machine's job-results directory.
// Entries older than "nOpenStackGuidCacheTime" seconds (default ten days; 0
// turns the cache off and removes its directory) are deleted when the object
// is destroyed. The library itself never uses it; it is offered to the host.
// It writes no log lines: every failure is the false result of its operation.
#pragma once

#include <cstdint>
#include <string>

#include "facade/tqopenstackExport.h"

class TQOPENSTACK_EXPORT TQOpenStackGuidCache {
public:
    TQOpenStackGuidCache();
    // Deletes the expired entries.
    ~TQOpenStackGuidCache();

    // Finds or creates the cache directory and reads the lifetime; false
    // only when the machine or its job-results directory is unknown.
    bool Init();

    // A GUID names a file of the cache directory and nothing else: an empty
    // GUID, ".", "..", or one holding '/' or a NUL is refused by every
    // operation, and so is every GUID before a successful Init. A tenant or
    // region holding the separator "0x17", or any value holding a NUL, would
    // not read back as stored, so such an entry is refused (and an older
    // entry of the GUID dropped).
    bool CacheGuid(const std::string& guid, const std::string& tenant, const std::string& region,
                   const std::string& third);
    // True when the GUID has an entry that reads back whole; otherwise the
    // outputs are left as they were.
    bool LookupGuidCache(const std::string& guid, std::string& tenant, std::string& region, std::string& third);
    bool InvalidateGuidFromCache(const std::string& guid);

    // Whole-file write and read of a GUID's entry. A write replaces the file
    // at once: a reader sees the old content or the new one, never a part.
    // A read ends at a NUL, so data holding one is refused.
    bool WriteGuidData(const std::string& guid, const std::string& data);
    bool ReadGuidData(const std::string& guid, std::string& data);

    // The file content: tenant, "0x17", region, "0x17", third value.
    std::string EncodeString(const std::string& tenant, const std::string& region, const std::string& third);
    // Splits a file content; false, with the outputs untouched, when it
    // lacks either separator.
    bool DecodeString(const std::string& data, std::string& tenant, std::string& region, std::string& third);

    // Deletes every file of the cache directory whose age exceeds the lifetime.
    bool CleanupGuidCache();

    bool _IsGuidFileOlder(const std::string& path);
    bool _ReadWholeFile(const std::string& path, std::string& data);
    bool _WriteWholeFile(const std::string& path, const std::string& data);

private:
    // The path of the GUID's file; false before Init and for a GUID that is
    // no plain file name.
    bool _GuidPath(const std::string& guid, std::string& path) const;

    uint64_t cacheTime;    // entry lifetime in seconds; 0 = cache off
    std::string cacheDir;  // empty until Init
};
