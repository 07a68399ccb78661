// The search of an instance or image known only by its GUID: the GUID
// cache first, verified against the service, else a scan of every project
// and region. The cloud has two projects, "demo" and "admin" (in that
// order), and a second region in which only the compute service of "demo"
// answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tqVMGuidCache.h"
#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

using namespace OpenStackSDKWrapper;

namespace {

constexpr const char* kGuid = "5b0c2a5e-8f3d-4d7e-9a61-2f4b8c9d0e1f";
constexpr const char* kRegionTwo = "RegionTwo";
const std::string kAdmin = tqtest::FakeIdentity::kAdmin;
const std::string kAdminId = tqtest::FakeIdentity::kAdminId;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class Search : public ::testing::Test {
protected:
    Search() {
        // Before the first token of a project, which carries the catalog.
        fc.cloud.Identity().AddService("compute", fc.cloud.Compute().BaseUrl() + "/r2/v2.1", "", kRegionTwo);
    }
    void SetUp() override {
        TQVMGuidCache::ClearAll();
        for (tqtest::FakeNova* nova : {&fc.nova, &adminNova, &demoRegionTwo}) nova->AddFlavor("1", "m1.small");
    }
    void TearDown() override { TQVMGuidCache::ClearAll(); }

    tqtest::FacadeCloud fc;
    // The compute service as "admin" sees it, and as "demo" sees it in the second region.
    tqtest::FakeNova adminNova{fc.cloud.Compute(), std::string("/v2.1/") + tqtest::FakeIdentity::kAdminId};
    tqtest::FakeNova demoRegionTwo{fc.cloud.Compute(), std::string("/r2/v2.1/") + tqtest::FakeCloud::kTenantId};

    TQVMGuidCache& Cache() { return *fc.Impl().guidCache; }
    void Cached(const std::string& tenant, const std::string& region, const std::string& third) {
        Cache().CacheGuid(kGuid, tenant, region, third);
    }
    // The cache entry as "tenant|region|third", "" when there is none.
    std::string Entry() {
        std::string tenant, region, third;
        if (!Cache().LookupGuidCache(kGuid, tenant, region, third)) return "";
        return tenant + "|" + region + "|" + third;
    }
    static void AddServer(tqtest::FakeNova& nova, const std::string& owner, const std::string& zone = "nova") {
        nova.AddServer(kGuid, "web");
        nova.SetServerMember(kGuid, "tenant_id", Quoted(owner));
        nova.SetServerMember(kGuid, "OS-EXT-AZ:availability_zone", Quoted(zone));
    }
    std::size_t Reads(tqtest::FakeNova& nova) { return nova.Requests("GET", std::string("/servers/") + kGuid).size(); }
    std::size_t AllServerReads() { return Reads(fc.nova) + Reads(adminNova) + Reads(demoRegionTwo); }
    std::string AddImage(const std::string& owner) {
        return fc.glance.AddActiveImage(R"({"id":")" + std::string(kGuid) + R"(","name":"golden","owner":")" + owner +
                                        R"("})");
    }
    std::size_t ImageReads() { return fc.cloud.Image().RequestsTo("GET", std::string("/v2/images/") + kGuid).size(); }

    bool SearchInstance(SInstanceInfoLib& instance) {
        return fc.facade.SearchInstance(kGuid, tenant, region, zone, instance);
    }
    std::string tenant, region, zone;
};

TEST_F(Search, AnInstanceIsFoundInItsOwnersProjectCachedAndThenReadFromTheCache) {
    AddServer(fc.nova, kAdminId);  // "demo" can read it too, but it is not its own
    AddServer(adminNova, kAdminId);
    SInstanceInfoLib instance;
    {
        tqtest::LogCapture log;
        ASSERT_TRUE(SearchInstance(instance)) << fc.facade.GetLastErrorMsg();
        EXPECT_TRUE(log.Contains(std::string("Guid [") + kGuid + "] not found in cache"));
    }
    EXPECT_EQ(tenant, kAdmin);
    EXPECT_EQ(region, fc.region);
    EXPECT_EQ(zone, "nova");
    EXPECT_EQ(instance.id, kGuid);
    EXPECT_EQ(instance.tenantId, kAdminId);
    EXPECT_EQ(Entry(), kAdmin + "|" + fc.region + "|nova");
    EXPECT_EQ(Reads(fc.nova), 1u);
    EXPECT_EQ(Reads(adminNova), 1u);
    EXPECT_EQ(Reads(demoRegionTwo), 1u);

    tenant = region = zone = "";
    tqtest::LogCapture log;
    ASSERT_TRUE(SearchInstance(instance));
    EXPECT_TRUE(log.Contains(std::string("Guid [") + kGuid + "] found in cache"));
    EXPECT_EQ(tenant + "|" + region + "|" + zone, kAdmin + "|" + fc.region + "|nova");
    EXPECT_EQ(AllServerReads(), 4u);  // one read: the cached place
}

TEST_F(Search, WithTheTenantCheckSkippedTheFirstReadableCopyWinsAndIsStamped) {
    tqtest::ScopedConfig config{{"bSkipTenantCheck", "true"}};
    AddServer(fc.nova, kAdminId);
    AddServer(adminNova, kAdminId);
    SInstanceInfoLib instance;
    tqtest::LogCapture log;
    ASSERT_TRUE(SearchInstance(instance)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(tenant, fc.tenant);
    EXPECT_EQ(instance.tenantId, fc.tenantId);
    EXPECT_EQ(Reads(adminNova), 0u);
    EXPECT_TRUE(log.Contains(std::string("Using tenant Id [") + fc.tenantId + "] for VM [" + kGuid + "]"));

    // A hit is stamped the same way as the scan's find.
    ASSERT_TRUE(SearchInstance(instance));
    EXPECT_EQ(instance.tenantId, fc.tenantId);
    EXPECT_EQ(Reads(fc.nova), 2u);
}

TEST_F(Search, ANotFoundInstanceLeavesNothingBehind) {
    AddServer(fc.nova, kAdminId);  // readable by "demo", owned by "admin", where it is not
    SInstanceInfoLib instance;
    instance.name = "caller's";
    tenant = "t";
    tqtest::LogCapture log;
    EXPECT_FALSE(SearchInstance(instance));
    EXPECT_TRUE(log.Contains(std::string("Did not find any instance with guid [") + kGuid + "]."));
    EXPECT_EQ(instance.name, "caller's");
    EXPECT_TRUE(instance.id.empty());
    EXPECT_EQ(tenant, "t");
    EXPECT_EQ(Entry(), "");

    // The instance read by GUID fails the same way.
    SInstanceInfoLib read;
    EXPECT_FALSE(fc.facade.GetInstanceInfo("", "", "", kGuid, read, 0));
    EXPECT_TRUE(read.id.empty());
}

TEST_F(Search, AStaleInstanceEntryIsDroppedAndTheScanFollows) {
    struct Case {
        const char* what;
        std::string cachedTenant, cachedRegion, cachedZone;
    };
    // The instance lives in "admin", zone "nova".
    const Case cases[] = {
        {"gone from the cached place", fc.tenant, kRegionTwo, "nova"},
        {"readable there but another project's", fc.tenant, fc.region, "nova"},
        {"moved to another zone", kAdmin, fc.region, "az-old"},
        {"cached under a project that no longer exists", "retired", fc.region, "nova"},
    };
    AddServer(fc.nova, kAdminId);
    AddServer(adminNova, kAdminId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cached(c.cachedTenant, c.cachedRegion, c.cachedZone);
        SInstanceInfoLib instance;
        tqtest::LogCapture log;
        ASSERT_TRUE(SearchInstance(instance)) << fc.facade.GetLastErrorMsg();
        EXPECT_TRUE(log.Contains(std::string("Invalidating Guid [") + kGuid + "] from cache"));
        EXPECT_EQ(tenant + "|" + region + "|" + zone, kAdmin + "|" + fc.region + "|nova");
        EXPECT_EQ(instance.tenantId, kAdminId);
        EXPECT_EQ(Entry(), kAdmin + "|" + fc.region + "|nova");
    }
}

TEST_F(Search, AnInstanceIsMatchedByItsIdExactly) {
    // The service answers a read of the GUID with another instance.
    AddServer(adminNova, kAdminId);
    // Owned by "admin", in zone "nova": only its id tells it apart.
    std::string other = tqtest::FakeNova::ServerJson("0b0c2a5e-0000-4d7e-9a61-2f4b8c9d0e1f", "other");
    other.replace(other.find("project-1"), 9, kAdminId);
    for (tqtest::FakeNova* nova : {&fc.nova, &adminNova, &demoRegionTwo})
        nova->Script("GET", std::string("/servers/") + kGuid,
                     {tqtest::Answer::Json(200, R"({"server":)" + other + "}")});
    Cached(kAdmin, fc.region, "nova");
    SInstanceInfoLib instance;
    EXPECT_FALSE(SearchInstance(instance));
    EXPECT_TRUE(instance.id.empty());
    EXPECT_EQ(Entry(), "");
}

TEST_F(Search, EntriesOfTheOtherKindFailAtOnce) {
    AddServer(fc.nova, fc.tenantId);
    AddImage(fc.tenantId);
    Cached(fc.tenant, fc.region, "");
    SInstanceInfoLib instance;
    EXPECT_FALSE(SearchInstance(instance));
    EXPECT_EQ(AllServerReads(), 0u);
    EXPECT_EQ(Entry(), fc.tenant + "|" + fc.region + "|");

    Cached(fc.tenant, fc.region, "nova");
    SImageInfoLib image;
    EXPECT_FALSE(fc.facade.SearchImage(kGuid, tenant, region, image));
    EXPECT_EQ(ImageReads(), 0u);
    EXPECT_EQ(Entry(), fc.tenant + "|" + fc.region + "|nova");
}

TEST_F(Search, AnInstanceWithoutZoneIsFoundButNotCachedAsAnImage) {
    AddServer(adminNova, kAdminId, "");
    for (int round = 0; round < 2; ++round) {
        SInstanceInfoLib instance;
        ASSERT_TRUE(SearchInstance(instance)) << round;
        EXPECT_EQ(tenant, kAdmin);
        EXPECT_EQ(zone, "");
        EXPECT_EQ(Entry(), "");
    }
    EXPECT_EQ(Reads(adminNova), 2u);
}

TEST_F(Search, EachProjectNameAndRegionIsLookedAtOnce) {
    // A project of the same name in another domain: requests name the
    // project, so its lookups would be the first "demo"'s again.
    fc.cloud.Identity().AddProject("7c1f0d2e3b4a59687f6e5d4c3b2a1900", "demo");
    SInstanceInfoLib instance;
    EXPECT_FALSE(SearchInstance(instance));
    EXPECT_EQ(Reads(fc.nova), 1u);
    EXPECT_EQ(Reads(demoRegionTwo), 1u);
    EXPECT_EQ(Reads(adminNova), 1u);
}

TEST_F(Search, TheInstanceReadByGuidChecksTheOwnerWhereItWasFound) {
    AddServer(demoRegionTwo, fc.tenantId, "az-2");
    SInstanceInfoLib instance;
    ASSERT_TRUE(fc.facade.GetInstanceInfo("", "", "", kGuid, instance, 0)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(instance.id, kGuid);
    EXPECT_EQ(instance.region, kRegionTwo);
    EXPECT_EQ(Entry(), fc.tenant + "|" + kRegionTwo + "|az-2");

    // A cached place is verified before the read trusts it.
    fc.cloud.Compute().ClearRequests();
    ASSERT_TRUE(fc.facade.GetInstanceInfo(fc.tenant, "", "", kGuid, instance, 0));
    EXPECT_EQ(Reads(demoRegionTwo), 1u);
}

TEST_F(Search, AnImageIsFoundInItsOwnersProjectAndCachedWithoutAThirdValue) {
    AddImage(kAdminId);
    SImageInfoLib image;
    ASSERT_TRUE(fc.facade.SearchImage(kGuid, tenant, region, image)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(tenant, kAdmin);
    EXPECT_EQ(region, fc.region);
    EXPECT_EQ(image.owner, kAdminId);
    EXPECT_EQ(Entry(), kAdmin + "|" + fc.region + "|");
    const std::size_t scanned = ImageReads();

    SImageInfoLib again;
    ASSERT_TRUE(fc.facade.GetImageInfo("", fc.region, "", kGuid, again)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(again.id, kGuid);
    EXPECT_EQ(ImageReads(), scanned + 1);
}

TEST_F(Search, AnImageOfAnotherOwnerIsFoundOnlyWithTheCheckSkipped) {
    AddImage("f00d0000000000000000000000000000");
    SImageInfoLib image;
    {
        tqtest::LogCapture log;
        EXPECT_FALSE(fc.facade.SearchImage(kGuid, tenant, region, image));
        EXPECT_TRUE(log.Contains(std::string("Did not find any image with guid [") + kGuid + "]."));
        EXPECT_TRUE(image.id.empty());
    }
    tqtest::ScopedConfig config{{"bSkipTenantCheck", "true"}};
    ASSERT_TRUE(fc.facade.SearchImage(kGuid, tenant, region, image));
    EXPECT_EQ(tenant, fc.tenant);
    EXPECT_EQ(image.owner, fc.tenantId);
    // The image read does not skip its owner check, but the stamp passes it.
    SImageInfoLib read;
    EXPECT_TRUE(fc.facade.GetImageInfo("", "", "", kGuid, read));
}

// The cache serves every facade of the process, so an entry may be one that
// this user cannot confirm: it is dropped and the scan decides.
TEST_F(Search, AnImageEntryThatCannotBeConfirmedIsDroppedAndTheScanFollows) {
    struct Case {
        const char* what;
        std::string owner;    // "" for no image at all
        const char* foundIn;  // "" when the scan finds nothing
    };
    const Case cases[] = {{"gone", "", ""}, {"another project's now", kAdminId, tqtest::FakeIdentity::kAdmin}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.owner.empty()) AddImage(c.owner);
        Cached(fc.tenant, fc.region, "");
        const std::size_t before = ImageReads();
        SImageInfoLib image;
        tenant = region = "";
        EXPECT_EQ(fc.facade.SearchImage(kGuid, tenant, region, image), *c.foundIn != '\0');
        EXPECT_GT(ImageReads(), before + 1);  // the cached place, then the scan
        if (*c.foundIn) {
            EXPECT_EQ(image.id, kGuid);
            EXPECT_EQ(tenant, c.foundIn);
            EXPECT_EQ(Entry(), std::string(c.foundIn) + "|" + fc.region + "|");
        } else {
            EXPECT_TRUE(image.id.empty());
            EXPECT_EQ(Entry(), "");
            EXPECT_EQ(fc.facade.GetLastErrorMsg(), std::string("Did not find any image with guid [") + kGuid + "].");
        }
    }
}

}  // namespace
