#include "facade/openstackGuidCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fxString.h"
#include "platform/tqPlatformSettings.h"
#include "platform/tqpiCommClient.h"
#include "platform/zrSleep.h"

namespace {

const char kCacheDirName[] = "_OPENSTACK_GUID_CACHE_";
const char kSeparator[] = "0x17";
constexpr std::size_t kSeparatorLength = sizeof kSeparator - 1;
constexpr uint64_t kDefaultCacheTime = 864000;  // ten days

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TQOpenStackGuidCache::TQOpenStackGuidCache() : cacheTime(0) {}

TQOpenStackGuidCache::~TQOpenStackGuidCache() {
    try {
        CleanupGuidCache();
    } catch (...) {
        // A destructor must not throw into the host; expiry is retried by the next object.
    }
}

bool TQOpenStackGuidCache::Init() {
    TQPlatformSettings info;
    const char* machine = info.getPhysicalMachine();
    if (!machine || !*machine) return false;
    std::string jobResults = TQPI_CommClient::getJobResultsDirectory(machine);
    if (jobResults.empty()) return false;
    cacheDir = FXPath::Append(jobResults, kCacheDirName);

    std::error_code ec;
    if (!std::filesystem::exists(cacheDir, ec)) std::filesystem::create_directories(cacheDir, ec);

    unsigned long configured = kDefaultCacheTime;
    info.getNumber("VirtualServer", "nOpenStackGuidCacheTime", &configured);
    cacheTime = configured;
    if (cacheTime == 0) std::filesystem::remove_all(cacheDir, ec);
    return true;
}

bool TQOpenStackGuidCache::_GuidPath(const std::string& guid, std::string& path) const {
    // Without a cache directory the GUID alone would name a file of the
    // host's working directory.
    if (cacheDir.empty()) return false;
    if (guid.empty() || guid == "." || guid == ".." || guid.find('/') != std::string::npos ||
        guid.find('\0') != std::string::npos)
        return false;
    path = FXPath::Append(cacheDir, guid);
    return true;
}

bool TQOpenStackGuidCache::CacheGuid(const std::string& guid, const std::string& tenant, const std::string& region,
                                     const std::string& third) {
    if (cacheTime == 0) return true;
    std::string path;
    if (!_GuidPath(guid, path)) return false;
    // The third value is the rest of the content, so only the first two
    // fields must be free of the separator to read back as stored; a NUL in
    // any of them would end the content there.
    const bool nul = tenant.find('\0') != std::string::npos || region.find('\0') != std::string::npos ||
                     third.find('\0') != std::string::npos;
    if (nul || tenant.find(kSeparator) != std::string::npos || region.find(kSeparator) != std::string::npos) {
        ::unlink(path.c_str());
        return false;
    }
    return WriteGuidData(guid, EncodeString(tenant, region, third));
}

bool TQOpenStackGuidCache::LookupGuidCache(const std::string& guid, std::string& tenant, std::string& region,
                                           std::string& third) {
    if (cacheTime == 0) return false;
    std::string data;
    if (!ReadGuidData(guid, data)) return false;
    return DecodeString(data, tenant, region, third);
}

bool TQOpenStackGuidCache::InvalidateGuidFromCache(const std::string& guid) {
    if (cacheTime == 0) return false;
    std::string path;
    if (!_GuidPath(guid, path)) return false;
    ::unlink(path.c_str());
    return true;
}

bool TQOpenStackGuidCache::WriteGuidData(const std::string& guid, const std::string& data) {
    std::string path;
    // A read ends the content at a NUL: such data would come back cut short.
    if (!_GuidPath(guid, path) || data.find('\0') != std::string::npos) return false;
    return _WriteWholeFile(path, data);
}

bool TQOpenStackGuidCache::ReadGuidData(const std::string& guid, std::string& data) {
    std::string path;
    if (!_GuidPath(guid, path)) return false;
    return _ReadWholeFile(path, data);
}

std::string TQOpenStackGuidCache::EncodeString(const std::string& tenant, const std::string& region,
                                               const std::string& third) {
    return tenant + kSeparator + region + kSeparator + third;
}

bool TQOpenStackGuidCache::DecodeString(const std::string& data, std::string& tenant, std::string& region,
                                        std::string& third) {
    std::size_t first = data.find(kSeparator);
    if (first == std::string::npos) return false;
    std::size_t second = data.find(kSeparator, first + kSeparatorLength);
    if (second == std::string::npos) return false;
    tenant = data.substr(0, first);
    region = data.substr(first + kSeparatorLength, second - first - kSeparatorLength);
    third = data.substr(second + kSeparatorLength);
    return true;
}

bool TQOpenStackGuidCache::CleanupGuidCache() {
    std::error_code ec;
    std::filesystem::directory_iterator it(cacheDir, ec);
    if (ec) return false;
    std::vector<std::string> expired;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string path = it->path().string();
        if (_IsGuidFileOlder(path)) expired.push_back(std::move(path));
    }
    // unlink leaves directories alone, as a file deletion should.
    for (const std::string& path : expired) ::unlink(path.c_str());
    return true;
}

bool TQOpenStackGuidCache::_IsGuidFileOlder(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    // Unsigned on purpose: a time in the future counts as expired.
    uint64_t age = static_cast<uint64_t>(tq::clock::Now()) - static_cast<uint64_t>(st.st_mtime);
    return age > cacheTime;
}

bool TQOpenStackGuidCache::_ReadWholeFile(const std::string& path, std::string& data) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string content;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) return false;
    data = content.substr(0, content.find('\0'));
    return true;
}

bool TQOpenStackGuidCache::_WriteWholeFile(const std::string& path, const std::string& data) {
    // Written beside the target under a hidden name, then renamed over it, so
    // that a reader never finds a file cut short by a failed or racing write.
    std::filesystem::path target(path);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data);
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
    if (!ok) ::unlink(name.data());
    return ok;
}
