#include <algorithm>
#include <set>

#include "tests/storage/cinderFixture.h"

namespace {

using namespace OpenStackSDKWrapper;

class CinderQueries : public CinderFixture {};

std::set<std::string> Ids(const std::vector<SVolumeInfoLib>& volumes) {
    std::set<std::string> ids;
    for (const auto& v : volumes) ids.insert(v.id);
    return ids;
}

TEST_F(CinderQueries, VolumeByIdIsStampedWithTenantAndRegion) {
    cinder.AddVolume("v-1", "data", "in-use",
                     R"({"attachments":[{"server_id":"s1","attachment_id":"a1","volume_id":"v-1",
                         "device":"/dev/vdb","id":"v-1","host_name":null}]})");
    SVolumeInfoLib v;
    ASSERT_TRUE(queries.GetVolumeInfo(kTenant, kRegion, "v-1", v));
    EXPECT_EQ(v.name, "data");
    EXPECT_EQ(v.status, "in-use");
    EXPECT_EQ(v.queryTenant, kTenant);
    EXPECT_EQ(v.region, kRegion);
    ASSERT_EQ(v.attachments.size(), 1u);
    EXPECT_EQ(v.attachments[0].device, "/dev/vdb");

    SVolumeInfoLib missing;
    EXPECT_FALSE(queries.GetVolumeInfo(kTenant, kRegion, "nope", missing));
    EXPECT_EQ(cloud.state.code, 404);
    EXPECT_EQ(missing.queryTenant, "");
}

TEST_F(CinderQueries, IdsAreEscapedInThePath) {
    SVolumeInfoLib v;
    EXPECT_FALSE(queries.GetVolumeInfo(kTenant, kRegion, "a b?x=1", v));
    auto requests = cinder.RequestsTo("GET", "/volumes/a b?x=1");
    ASSERT_EQ(requests.size(), 1u);  // the whole id reached the path, nothing became a query
    EXPECT_EQ(requests[0].query, "");
}

TEST_F(CinderQueries, ListFilters) {
    cinder.AddZone("nova");
    cinder.AddVolume("db-nova", "db", "available", R"({"availability_zone":"nova"})");
    cinder.AddVolume("db-az2", "db", "in-use", R"({"availability_zone":"az2"})");
    cinder.AddVolume("db1-az2", "db1", "in-use", R"({"availability_zone":"az2"})");
    cinder.AddVolume("mydb", "mydb", "available");
    cinder.AddVolume("web", "web", "available");
    cinder.AddVolume("unnamed", "", "available");

    struct Case {
        const char* zone;
        const char* name;
        uint64_t flags;
        std::set<std::string> ids;
    };
    const Case cases[] = {
        {"", "db", 0, {"db-nova", "db-az2", "db1-az2", "mydb"}},
        // An exact match in another zone goes; a partial match there stays.
        {"nova", "db", 0, {"db-nova", "db1-az2", "mydb"}},
        // The whole value 0x100 drops exact matches in use, in any case of the word.
        {"", "db", 0x100, {"db-nova", "db1-az2", "mydb"}},
        {"", "db", 0x101, {"db-nova", "db-az2", "db1-az2", "mydb"}},
        // No name: every named volume, whatever its zone or status.
        {"nova", "", 0x100, {"db-nova", "db-az2", "db1-az2", "mydb", "web"}},
        {"", "DB", 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<SVolumeInfoLib> list;
        ASSERT_TRUE(queries.GetVolumeInfoList(kTenant, kRegion, c.zone, c.name, list, c.flags));
        EXPECT_EQ(Ids(list), c.ids) << "zone [" << c.zone << "] name [" << c.name << "] flags " << c.flags;
        for (const auto& v : list) EXPECT_EQ(v.queryTenant, kTenant);
    }

    cinder.SetVolumeStatuses("db-nova", {"IN-USE"});
    SVolumeInfoLib refreshed;
    ASSERT_TRUE(queries.GetVolumeInfo(kTenant, kRegion, "db-nova", refreshed));
    std::vector<SVolumeInfoLib> list;
    ASSERT_TRUE(queries.GetVolumeInfoList(kTenant, kRegion, "nova", "db", list, 0x100));
    EXPECT_EQ(Ids(list), (std::set<std::string>{"db1-az2", "mydb"}));
}

TEST_F(CinderQueries, ListAppendsAndAsksForAllTenantsOnlyWhenConfigured) {
    cinder.AddVolume("v-1", "a");
    std::vector<SVolumeInfoLib> list(1);
    ASSERT_TRUE(queries.GetVolumeInfoList(kTenant, kRegion, "", "", list, 0));
    EXPECT_EQ(list.size(), 2u);
    {
        tqtest::ScopedConfig config{{"bH3CCloudAllTenant", "true"}};
        ASSERT_TRUE(queries.GetVolumeInfoList(kTenant, kRegion, "", "", list, 0));
    }
    auto requests = cinder.RequestsTo("GET", "/volumes/detail");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[1].query, "all_tenants=1");

    cinder.Fail("GET", "/volumes/detail", 500);
    std::vector<SVolumeInfoLib> failed;
    EXPECT_FALSE(queries.GetVolumeInfoList(kTenant, kRegion, "", "", failed, 0));
    EXPECT_EQ(cloud.state.code, 500);
}

TEST_F(CinderQueries, VolumeByName) {
    cinder.AddVolume("v-db", "db");
    cinder.AddVolume("v-other", "other");
    SVolumeInfoLib v;
    ASSERT_TRUE(queries.GetVolumeInfo(kTenant, kRegion, "db", "", v));
    EXPECT_EQ(v.id, "v-db");
    EXPECT_EQ(v.region, kRegion);

    // An id wins over the name.
    ASSERT_TRUE(queries.GetVolumeInfo(kTenant, kRegion, "db", "v-other", v));
    EXPECT_EQ(v.id, "v-other");

    for (const char* name : {"nothing", "db"}) {
        if (std::string(name) == "db") cinder.AddVolume("v-db2", "db-copy");  // another name holds "db"
        cloud.state.message.clear();
        SVolumeInfoLib none;
        EXPECT_FALSE(queries.GetVolumeInfo(kTenant, kRegion, name, "", none)) << name;
        EXPECT_EQ(cloud.state.message, "Too many volumes returned") << name;
    }
}

TEST_F(CinderQueries, SnapshotsAllAndFiltered) {
    cinder.AddVolume("v-1", "one");
    cinder.AddVolume("v-2", "two");
    cinder.AddSnapshot("s-1", "backup-1", "v-1");
    cinder.AddSnapshot("s-2", "backup-2", "v-2");
    cinder.AddSnapshot("s-3", "manual", "v-1");

    std::vector<SSnapshotInfoLib> all;
    ASSERT_TRUE(queries.GetSnapshotList(kTenant, kRegion, all));
    EXPECT_EQ(all.size(), 3u);

    auto ids = [](const std::vector<SSnapshotInfoLib>& list) {
        std::set<std::string> out;
        for (const auto& s : list) out.insert(s.id);
        return out;
    };
    std::vector<SSnapshotInfoLib> byVolume;
    ASSERT_TRUE(queries.GetSnapshotList(kTenant, kRegion, "v-1", "backup", byVolume));
    EXPECT_EQ(ids(byVolume), (std::set<std::string>{"s-1", "s-3"}));  // the volume id wins over the name

    std::vector<SSnapshotInfoLib> byName;
    ASSERT_TRUE(queries.GetSnapshotList(kTenant, kRegion, "", "backup", byName));
    EXPECT_EQ(ids(byName), (std::set<std::string>{"s-1", "s-2"}));

    SSnapshotInfoLib one;
    ASSERT_TRUE(queries.GetSnapshotInfo(kTenant, kRegion, "s-3", one));
    EXPECT_EQ(one.name, "manual");
    EXPECT_EQ(one.volumeId, "v-1");
}

TEST_F(CinderQueries, QuotaSetWithUsagePerType) {
    cinder.AddType("ssd", "t-1");
    cinder.AddType("hdd", "t-2");
    cinder.SetQuota("volumes", 10, 3);
    cinder.SetQuota("snapshots", 10, 1);
    cinder.SetQuota("gigabytes", 1000, 42);
    cinder.SetQuota("per_volume_gigabytes", -1, 0);
    cinder.SetQuota("gigabytes_ssd", 500, 20);
    cinder.SetQuota("backups", 10, 0);

    SCinderQuotaSetInfoLib quota;
    ASSERT_TRUE(queries.GetCinderQuotaSet(kTenant, kRegion, "p-1", quota));
    auto requests = cinder.RequestsTo("GET", "/os-quota-sets/p-1");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "usage=True");
    EXPECT_EQ(quota.usages.size(), 5u);
    EXPECT_EQ(quota.usages["gigabytes"].limit, 1000);
    EXPECT_EQ(quota.usages["gigabytes"].inUse, 42);
    EXPECT_EQ(quota.usages["gigabytes_ssd"].limit, 500);
    EXPECT_EQ(quota.usages.count("backups"), 0u);
    EXPECT_TRUE(log.Contains("[CINDER] : [gigabytes_hdd] type not found in quota set"));

    // Without the type list only the fixed resources can be reported.
    cinder.Fail("GET", "/types", 500);
    SCinderQuotaSetInfoLib fixed;
    ASSERT_TRUE(queries.GetCinderQuotaSet(kTenant, kRegion, "p-1", fixed));
    EXPECT_EQ(fixed.usages.size(), 4u);

    cinder.Fail("GET", "/os-quota-sets/.*", 403);
    SCinderQuotaSetInfoLib refused;
    EXPECT_FALSE(queries.GetCinderQuotaSet(kTenant, kRegion, "p-1", refused));
}

TEST_F(CinderQueries, TypesAndZones) {
    cinder.AddType("ssd", "t-1");
    cinder.AddZone("nova");
    cinder.AddZone("az2");
    std::vector<SVolumeTypeInfoLib> types;
    ASSERT_TRUE(queries.GetVolumeTypeList(kTenant, kRegion, types, 0));
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].name, "ssd");
    EXPECT_EQ(types[0].id, "t-1");
    std::vector<SAvailabilityZoneInfoLib> zones;
    ASSERT_TRUE(queries.GetCinderZoneList(kTenant, kRegion, zones));
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[1].zoneName, "az2");
}

TEST_F(CinderQueries, JobsAreReadFromTheVersionOneEndpoint) {
    SCinderJobInfoLib job;
    EXPECT_FALSE(queries.GetCinderJobInfo(kTenant, kRegion, "j-1", job));
    EXPECT_TRUE(
        log.Contains("[CINDER] : Cinder v1 endpoint URL must be set to regkey "
                     "VirtualServer/sCinderV1EndpointUrl to get details job [j-1] in FusionCloud"));
    EXPECT_EQ(VolumeServerRequests(), 0u);

    tqtest::ScopedConfig config{{"sCinderV1EndpointUrl", V1Endpoint()}};
    EXPECT_FALSE(queries.GetCinderJobInfo(kTenant, kRegion, "j-1", job));  // no such job
    EXPECT_EQ(cloud.state.code, 404);
    ASSERT_EQ(cloud.Volume().RequestsTo("GET", cinder.V1Prefix() + "/jobs/j-1").size(), 1u);
}

}  // namespace

TEST_F(CinderQueries, ALookupThatNamesNoVolumeFindsNone) {
    cinder.AddVolume("v-only", "the only volume");
    SVolumeInfoLib v;
    EXPECT_FALSE(queries.GetVolumeInfo(kTenant, kRegion, "", "", v));  // not the project's only volume
    EXPECT_EQ(v.id, "");
    EXPECT_TRUE(cinder.RequestsTo("GET", "/volumes/detail").empty());
}
