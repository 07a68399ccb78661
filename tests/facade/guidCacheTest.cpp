#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "facade/openstackGuidCache.h"
#include "tests/support/testHooks.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void SetFileTime(const fs::path& path, std::time_t when) {
    struct utimbuf times {
        when, when
    };
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// The job-results directory points into a scratch folder for the life of
// the fixture; the cache lives in its "_OPENSTACK_GUID_CACHE_".
class GuidCache : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tq-guidcache-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        if (const char* old = std::getenv("TQ_JOB_RESULTS_DIR")) saved = old, hadSaved = true;
        ::setenv("TQ_JOB_RESULTS_DIR", root.c_str(), 1);
        dir = root / "_OPENSTACK_GUID_CACHE_";
    }
    void TearDown() override {
        if (hadSaved)
            ::setenv("TQ_JOB_RESULTS_DIR", saved.c_str(), 1);
        else
            ::unsetenv("TQ_JOB_RESULTS_DIR");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root, dir;
    std::string saved;
    bool hadSaved = false;
};

TEST_F(GuidCache, EntriesAreStoredInTheSeparatedFormatAndReadBack) {
    TQOpenStackGuidCache cache;
    ASSERT_TRUE(cache.Init());
    ASSERT_TRUE(fs::is_directory(dir));
    struct Case {
        std::string guid, tenant, region, third, file;
    } cases[] = {
        {"5f0c3c0e-1d2b-4c55-9a47-0d6b8d2e1a10", "T", "R", "Z", "T0x17R0x17Z"},
        {"image-guid", "demo", "RegionOne", "", "demo0x17RegionOne0x17"},  // an image: no third value
        {"zone-with-separator", "demo", "RegionOne", "az0x17b", "demo0x17RegionOne0x17az0x17b"},
        {"blank", "", "", "", "0x170x17"},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(cache.CacheGuid(k.guid, k.tenant, k.region, k.third)) << k.guid;
        EXPECT_EQ(ReadFile(dir / k.guid), k.file) << k.guid;
        std::string tenant = "x", region = "x", third = "x";
        ASSERT_TRUE(cache.LookupGuidCache(k.guid, tenant, region, third)) << k.guid;
        EXPECT_EQ(tenant, k.tenant) << k.guid;
        EXPECT_EQ(region, k.region) << k.guid;
        EXPECT_EQ(third, k.third) << k.guid;
    }

    // A store replaces the whole entry and leaves no working file behind.
    ASSERT_TRUE(cache.CacheGuid("image-guid", "admin", "R2", ""));
    EXPECT_EQ(ReadFile(dir / "image-guid"), "admin0x17R20x17");
    EXPECT_EQ(Names().size(), std::size(cases));
}

TEST_F(GuidCache, MissesAndInvalidation) {
    TQOpenStackGuidCache cache;
    ASSERT_TRUE(cache.Init());
    std::string tenant = "keep", region = "keep", third = "keep";
    EXPECT_FALSE(cache.LookupGuidCache("unknown", tenant, region, third));
    EXPECT_TRUE(cache.InvalidateGuidFromCache("unknown"));

    ASSERT_TRUE(cache.CacheGuid("g", "T", "R", "Z"));
    EXPECT_TRUE(cache.InvalidateGuidFromCache("g"));
    EXPECT_FALSE(fs::exists(dir / "g"));
    EXPECT_FALSE(cache.LookupGuidCache("g", tenant, region, third));
    EXPECT_EQ(tenant + region + third, "keepkeepkeep");
}

// A content that is not two separated fields (an empty or cut file, or one
// written by hand) is a miss, never a half-filled answer.
TEST_F(GuidCache, MalformedContentIsAMissWithTheOutputsUntouched) {
    TQOpenStackGuidCache cache;
    ASSERT_TRUE(cache.Init());
    for (const char* content : {"", "T", "T0x17", "T0x17R", "0x17Rx17Z", "T0x1R0x1Z"}) {
        WriteFile(dir / "g", content);
        std::string tenant = "keep", region = "keep", third = "keep";
        EXPECT_FALSE(cache.LookupGuidCache("g", tenant, region, third)) << content;
        EXPECT_EQ(tenant + region + third, "keepkeepkeep") << content;
    }
    // The content ends at a NUL.
    WriteFile(dir / "g", std::string("T0x17R0x17Z\0junk", 16));
    std::string tenant, region, third;
    ASSERT_TRUE(cache.LookupGuidCache("g", tenant, region, third));
    EXPECT_EQ(third, "Z");
}

// A GUID names one file of the cache directory: nothing outside it is read,
// written or deleted through a crafted GUID.
TEST_F(GuidCache, GuidsThatAreNoPlainFileNameAreRefused) {
    TQOpenStackGuidCache cache;
    ASSERT_TRUE(cache.Init());
    WriteFile(root / "victim", "T0x17R0x17Z");
    fs::create_directory(root / "sub");
    for (const std::string& guid : {std::string(), std::string("."), std::string(".."), std::string("../victim"),
                                    std::string("sub/x"), std::string("/tmp/x"), std::string("victim\0.x", 9)}) {
        EXPECT_FALSE(cache.CacheGuid(guid, "T", "R", "Z")) << guid;
        std::string tenant, region, third;
        EXPECT_FALSE(cache.LookupGuidCache(guid, tenant, region, third)) << guid;
        EXPECT_FALSE(cache.InvalidateGuidFromCache(guid)) << guid;
    }
    EXPECT_EQ(ReadFile(root / "victim"), "T0x17R0x17Z");
    EXPECT_TRUE(fs::is_empty(root / "sub"));
    EXPECT_TRUE(Names().empty());
}

// The separator is not escaped, so a tenant or region holding it could not
// be read back as stored: the store is refused and the GUID's older entry,
// which no longer holds, is dropped.
TEST_F(GuidCache, TenantOrRegionHoldingTheSeparatorIsRefused) {
    TQOpenStackGuidCache cache;
    ASSERT_TRUE(cache.Init());
    ASSERT_TRUE(cache.CacheGuid("g", "old", "R", "Z"));
    EXPECT_FALSE(cache.CacheGuid("g", "a0x17b", "R", "Z"));
    EXPECT_FALSE(fs::exists(dir / "g"));
    EXPECT_FALSE(cache.CacheGuid("g", "T", "R0x17", "Z"));
    EXPECT_TRUE(cache.CacheGuid("g", "T0x1", "7R", "Z"));  // near misses are fine
    std::string tenant, region, third;
    ASSERT_TRUE(cache.LookupGuidCache("g", tenant, region, third));
    EXPECT_EQ(tenant, "T0x1");
    EXPECT_EQ(region, "7R");
}

// A read ends the content at a NUL, so a value holding one would come back
// cut short, as a success: it is refused, and the older entry dropped.
TEST_F(GuidCache, ValuesHoldingANulAreRefused) {
    const std::string nul("a\0b", 3);
    struct Case {
        const char* where;
        std::string tenant, region, third;
    } cases[] = {{"tenant", nul, "R", "Z"}, {"region", "T", nul, "Z"}, {"third", "T", "R", nul}};
    TQOpenStackGuidCache cache;
    ASSERT_TRUE(cache.Init());
    for (const Case& c : cases) {
        ASSERT_TRUE(cache.CacheGuid("g", "old", "R", "Z"));
        EXPECT_FALSE(cache.CacheGuid("g", c.tenant, c.region, c.third)) << c.where;
        std::string tenant, region, third;
        EXPECT_FALSE(cache.LookupGuidCache("g", tenant, region, third)) << c.where;
    }
    EXPECT_FALSE(cache.WriteGuidData("h", "T0x17R0x17" + nul));
    EXPECT_FALSE(fs::exists(dir / "h"));
}

TEST_F(GuidCache, LifetimeZeroTurnsTheCacheOffAndRemovesItsDirectory) {
    fs::create_directories(dir);
    WriteFile(dir / "old", "T0x17R0x17Z");
    tqtest::ScopedConfig config{{"nOpenStackGuidCacheTime", "0"}};
    {
        TQOpenStackGuidCache cache;
        ASSERT_TRUE(cache.Init());
        EXPECT_FALSE(fs::exists(dir));
        EXPECT_TRUE(cache.CacheGuid("g", "T", "R", "Z"));
        EXPECT_FALSE(fs::exists(dir / "g"));
        std::string tenant, region, third;
        EXPECT_FALSE(cache.LookupGuidCache("g", tenant, region, third));
        EXPECT_FALSE(cache.InvalidateGuidFromCache("g"));
        EXPECT_FALSE(cache.CleanupGuidCache());
    }
    // Without Init the cache is off as well.
    TQOpenStackGuidCache idle;
    EXPECT_TRUE(idle.CacheGuid("g", "T", "R", "Z"));
    EXPECT_FALSE(fs::exists(root / "g"));
}

TEST_F(GuidCache, ExpiredAndFutureFilesAreDeletedWhenTheCacheIsDestroyed) {
    // The cache's clock stands a little ahead of the files' real times, so
    // that a file written now is a few seconds old, never in the future.
    tqtest::FakeTime clock(std::time(nullptr) + 5);
    tqtest::ScopedConfig config{{"nOpenStackGuidCacheTime", "3600"}};
    {
        TQOpenStackGuidCache cache;
        ASSERT_TRUE(cache.Init());
        for (const char* guid : {"expired", "fresh", "edge", "future", "renewed"})
            ASSERT_TRUE(cache.CacheGuid(guid, "T", "R", "Z"));
        SetFileTime(dir / "expired", clock.Now() - 3601);
        SetFileTime(dir / "fresh", clock.Now() - 60);
        SetFileTime(dir / "edge", clock.Now() - 3600);  // exactly the lifetime: kept
        SetFileTime(dir / "future", clock.Now() + 600);
        SetFileTime(dir / "renewed", clock.Now() - 7200);
        ASSERT_TRUE(cache.CacheGuid("renewed", "T", "R", "Z2"));  // a store renews the entry
        WriteFile(dir / ".stale-working-file", "T0x17");
        SetFileTime(dir / ".stale-working-file", clock.Now() - 9999);
        fs::create_directory(dir / "folder");
        SetFileTime(dir / "folder", clock.Now() - 9999);
        EXPECT_EQ(Names().size(), 7u);  // nothing expires before destruction
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"edge", "folder", "fresh", "renewed"}));
}

// A reader running beside a writer sees the old entry or the new one, never
// an empty or partly written file.
TEST_F(GuidCache, AReaderNeverSeesAPartlyWrittenEntry) {
    TQOpenStackGuidCache writer;
    ASSERT_TRUE(writer.Init());
    const std::string a = writer.EncodeString("tenant-a", "region-a", std::string(256 * 1024, 'a'));
    const std::string b = writer.EncodeString("tenant-b", "region-b", std::string(256 * 1024, 'b'));
    ASSERT_TRUE(writer.WriteGuidData("g", a));

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        TQOpenStackGuidCache cache;
        if (!cache.Init()) return;
        while (!done) {
            std::string data;
            if (!cache.ReadGuidData("g", data) || (data != a && data != b)) ++torn;
        }
    });
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(writer.WriteGuidData("g", i % 2 ? a : b));
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"g"}));
}

TEST_F(GuidCache, AWriteThatCannotBeMadeFails) {
    TQOpenStackGuidCache cache;
    ASSERT_TRUE(cache.Init());
    fs::remove_all(dir);
    EXPECT_FALSE(cache.CacheGuid("g", "T", "R", "Z"));
    EXPECT_FALSE(cache.CleanupGuidCache());
}

// Before Init there is no cache directory: a GUID must not name a file of
// the host's working directory, which a write would replace.
TEST_F(GuidCache, FilesAreNotTouchedBeforeInit) {
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    WriteFile(root / "settings.ini", "host's own");

    TQOpenStackGuidCache cache;
    std::string data = "untouched";
    EXPECT_FALSE(cache.WriteGuidData("settings.ini", "T0x17R0x17Z"));
    EXPECT_FALSE(cache.ReadGuidData("settings.ini", data));
    EXPECT_FALSE(cache.WriteGuidData("fresh", "T0x17R0x17Z"));
    fs::current_path(previous);

    EXPECT_EQ(ReadFile(root / "settings.ini"), "host's own");
    EXPECT_EQ(data, "untouched");
    EXPECT_FALSE(fs::exists(root / "fresh"));
}

// The host links against the shared library: the class must be exported.
TEST(GuidCacheLibrary, ClassIsExportedFromTheSharedLibrary) {
    fs::path self = fs::read_symlink("/proc/self/exe");
    fs::path library = self.parent_path().parent_path() / "libtqopenstack.so";
    if (!fs::exists(library)) GTEST_SKIP() << "shared library not built: " << library;
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    for (const char* symbol : {"_ZN20TQOpenStackGuidCacheC1Ev", "_ZN20TQOpenStackGuidCacheD1Ev",
                               "_ZN20TQOpenStackGuidCache4InitEv", "_ZN20TQOpenStackGuidCache16CleanupGuidCacheEv"})
        EXPECT_NE(::dlsym(handle, symbol), nullptr) << symbol;
    ::dlclose(handle);
}

}  // namespace
