/*
 * Tests the Cinder read queries against the fixture's scripted volume service. Each test seeds
 * volumes, snapshots, types, zones or quotas through `cinder`, or scripts raw answers through
 * `cloud.Volume()`. It then calls `queries` and checks the records returned and the requests the
 * service saw. It also checks the error code and message left in `cloud.state` and the lines in
 * `log`. The cases cover tenant and region stamping, keeping a record whole when a read fails,
 * paging by marker, the all-tenants option, name and zone filters, and how list failures show up.
 */
#include <algorithm>
#include <set>

#include "tests/storage/cinderFixture.h"

namespace {

using namespace OpenStackSDKWrapper;

class CinderQueries : public CinderFixture {};

// Collects the ids of a volume list into a set, so that comparisons ignore the order in which
// pages and filters return volumes.
std::set<std::string> Ids(const std::vector<SVolumeInfoLib>& volumes) {
    std::set<std::string> ids;
    for (const auto& v : volumes) ids.insert(v.id);
    return ids;
}

// A read by id fills the record from the service and stamps it with the querying tenant and
// region. Here the single attachment's device comes through as `/dev/vdb`.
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
    // An unknown id returns false with the service's 404 in `cloud.state`. The record is not
    // stamped, so its `queryTenant` stays empty.
    EXPECT_FALSE(queries.GetVolumeInfo(kTenant, kRegion, "nope", missing));
    EXPECT_EQ(cloud.state.code, 404);
    EXPECT_EQ(missing.queryTenant, "");
}

TEST_F(CinderQueries, ARecordReadSucceedsOnlyWithAnId) {
    struct Case {
        const char* path;  // below the project's endpoint
        const char* answer;
        bool read;
    };
    // Each answer is scripted straight onto the path. A record only counts as read when the answer
    // holds the expected object with a non-empty `id`. A missing id, an empty id, an empty object
    // or the list key `volumes` all fail.
    const Case cases[] = {
        {"/volumes/v-1", R"({"volume":{"id":"v-1","name":"data","status":"available"}})", true},
        {"/volumes/v-1", R"({"volume":{"name":"data","status":"available"}})", false},
        {"/volumes/v-1", R"({"volume":{"id":"","name":"data"}})", false},
        {"/volumes/v-1", R"({"volume":{}})", false},
        {"/volumes/v-1", R"({"volumes":[]})", false},
        {"/snapshots/s-1", R"({"snapshot":{"id":"s-1","name":"snap","volume_id":"v-1"}})", true},
        {"/snapshots/s-1", R"({"snapshot":{"name":"snap","volume_id":"v-1"}})", false},
        {"/snapshots/s-1", R"({"snapshot":{}})", false},
    };
    // The record holds an earlier read, as it does in a wait: a read that
    // fails leaves it whole, a successful one replaces it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.answer);
        cloud.Volume().Script("GET", cinder.Prefix() + c.path, {tqtest::Answer::Json(200, c.answer)});
        // Clearing the message first makes the check below prove that this failed read wrote its
        // own message, and not that one was left over from an earlier case.
        cloud.state.message.clear();
        const bool isVolume = std::string(c.path) == "/volumes/v-1";
        std::string id, name;
        if (isVolume) {
            SVolumeInfoLib volume;
            volume.id = "v-1";
            volume.name = "before";
            EXPECT_EQ(queries.GetVolumeInfo(kTenant, kRegion, "v-1", volume), c.read);
            id = volume.id;
            name = volume.name;
        } else {
            SSnapshotInfoLib snapshot;
            snapshot.id = "s-1";
            snapshot.name = "before";
            EXPECT_EQ(queries.GetSnapshotInfo(kTenant, kRegion, "s-1", snapshot), c.read);
            id = snapshot.id;
            name = snapshot.name;
        }
        EXPECT_EQ(id, isVolume ? "v-1" : "s-1");
        // On failure the name is still `before`, the value planted above. This shows the earlier
        // record was not overwritten by a partial read.
        EXPECT_EQ(name, !c.read ? "before" : isVolume ? "data" : "snap");
        if (!c.read) {
            EXPECT_FALSE(cloud.state.message.empty());
        }
    }
}

TEST_F(CinderQueries, IdsAreEscapedInThePath) {
    SVolumeInfoLib v;
    // The id holds a space and a `?x=1`. The read fails because no such volume exists, but the
    // request still tells whether the id was escaped.
    EXPECT_FALSE(queries.GetVolumeInfo(kTenant, kRegion, "a b?x=1", v));
    auto requests = cinder.RequestsTo("GET", "/volumes/a b?x=1");
    // One request whose path holds the full id and an empty query shows the `?` was escaped, so it
    // never split the path into a query string.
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
    // Name matching is by substring and is case-sensitive. With name `db` the matches are db, db,
    // db1 and mydb, while `web` and the unnamed volume never match; `DB` matches nothing. Only
    // exact name matches are subject to the zone and in-use rules. With zone `nova`, `db-az2` goes
    // but `db1-az2` stays. With 0x100, `db-az2` (exact, in-use) goes, while 0x101 keeps it.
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
        // Every listed volume carries the querying tenant, whichever filter produced it.
        ASSERT_TRUE(queries.GetVolumeInfoList(kTenant, kRegion, c.zone, c.name, list, c.flags));
        EXPECT_EQ(Ids(list), c.ids) << "zone [" << c.zone << "] name [" << c.name << "] flags " << c.flags;
        for (const auto& v : list) EXPECT_EQ(v.queryTenant, kTenant);
    }

    // The status is set in upper case. After a read by id, the list with zone `nova` and 0x100
    // drops `db-nova` as in use, and drops `db-az2` for both its zone and its status. That leaves
    // `db1-az2` and `mydb`.
    cinder.SetVolumeStatuses("db-nova", {"IN-USE"});
    SVolumeInfoLib refreshed;
    ASSERT_TRUE(queries.GetVolumeInfo(kTenant, kRegion, "db-nova", refreshed));
    std::vector<SVolumeInfoLib> list;
    ASSERT_TRUE(queries.GetVolumeInfoList(kTenant, kRegion, "nova", "db", list, 0x100));
    EXPECT_EQ(Ids(list), (std::set<std::string>{"db1-az2", "mydb"}));
}

TEST_F(CinderQueries, ListAppendsAndAsksForAllTenantsOnlyWhenConfigured) {
    cinder.AddVolume("v-1", "a");
    // The list starts with one element and ends with two, so the query appends to the caller's
    // vector rather than replacing it.
    std::vector<SVolumeInfoLib> list(1);
    ASSERT_TRUE(queries.GetVolumeInfoList(kTenant, kRegion, "", "", list, 0));
    EXPECT_EQ(list.size(), 2u);
    {
        // The all-tenants option holds only inside this scope. The two recorded requests show
        // `all_tenants=1` only on the second, with nothing on the first.
        tqtest::ScopedConfig config{{"bH3CCloudAllTenant", "true"}};
        ASSERT_TRUE(queries.GetVolumeInfoList(kTenant, kRegion, "", "", list, 0));
    }
    auto requests = cinder.RequestsTo("GET", "/volumes/detail");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[1].query, "all_tenants=1");

    // A 500 from the list makes the call return false and leaves that code in `cloud.state`.
    cinder.Fail("GET", "/volumes/detail", 500);
    std::vector<SVolumeInfoLib> failed;
    EXPECT_FALSE(queries.GetVolumeInfoList(kTenant, kRegion, "", "", failed, 0));
    EXPECT_EQ(cloud.state.code, 500);
}

TEST_F(CinderQueries, VolumeByName) {
    cinder.AddVolume("v-db", "db");
    cinder.AddVolume("v-other", "other");
    SVolumeInfoLib v;
    // The empty fourth argument means no id is given, so the volume is found by its name `db`.
    ASSERT_TRUE(queries.GetVolumeInfo(kTenant, kRegion, "db", "", v));
    EXPECT_EQ(v.id, "v-db");
    EXPECT_EQ(v.region, kRegion);

    // An id wins over the name.
    ASSERT_TRUE(queries.GetVolumeInfo(kTenant, kRegion, "db", "v-other", v));
    EXPECT_EQ(v.id, "v-other");

    // None found says so; several keep their own word.
    for (const char* name : {"nothing", "db"}) {
        // On the second pass a second volume named `db` is added. The name then matches two
        // volumes and the lookup fails with its own "Too many volumes returned" message rather
        // than "not found".
        if (std::string(name) == "db") cinder.AddVolume("v-db2", "db");
        cloud.state.message.clear();
        SVolumeInfoLib none;
        EXPECT_FALSE(queries.GetVolumeInfo(kTenant, kRegion, name, "", none)) << name;
        EXPECT_EQ(cloud.state.message,
                  std::string(name) == "db" ? "Too many volumes returned" : "Volume [nothing] not found")
            << name;
    }
}

TEST_F(CinderQueries, ListsAndLookupsReadEveryPage) {
    // Seven volumes and seven snapshots in pages of three, the links naming
    // the service as it sees itself behind a proxy.
    cinder.SetPaging(3, "https://volume.example:8776/block");
    for (int i = 1; i <= 7; ++i) {
        const std::string n = std::to_string(i);
        cinder.AddVolume("v-" + n, "vol-" + n);
        // Odd numbers belong to `v-1` and even ones to `v-2`, so `v-2` owns s-2, s-4 and s-6.
        cinder.AddSnapshot("s-" + n, "snap-" + n, i % 2 ? "v-1" : "v-2");
    }
    std::vector<SVolumeInfoLib> volumes;
    ASSERT_TRUE(queries.GetVolumeInfoList(kTenant, kRegion, "", "", volumes, 0));
    EXPECT_EQ(Ids(volumes), (std::set<std::string>{"v-1", "v-2", "v-3", "v-4", "v-5", "v-6", "v-7"}));
    {
        tqtest::ScopedConfig config{{"bH3CCloudAllTenant", "true"}};
        std::vector<SVolumeInfoLib> all;
        ASSERT_TRUE(queries.GetVolumeInfoList(kTenant, kRegion, "", "", all, 0));
        EXPECT_EQ(all.size(), 7u);
    }
    std::vector<std::string> queried;
    for (const auto& r : cinder.RequestsTo("GET", "/volumes/detail")) queried.push_back(r.query);
    EXPECT_EQ(queried, (std::vector<std::string>{"", "marker=v-3", "marker=v-6", "all_tenants=1",
                                                 "all_tenants=1&marker=v-3", "all_tenants=1&marker=v-6"}));

    std::vector<SSnapshotInfoLib> snapshots;
    ASSERT_TRUE(queries.GetSnapshotList(kTenant, kRegion, "v-2", "", snapshots));
    EXPECT_EQ(snapshots.size(), 3u);  // s-2, s-4, s-6, one on each page
    // Seven snapshots in pages of three take three requests, whatever the volume filter. Filtering
    // by volume happens on the gathered list, not in the request.
    EXPECT_EQ(cinder.RequestsTo("GET", "/snapshots").size(), 3u);

    // A name on the second page is found; a name on no page is not.
    SVolumeInfoLib v;
    // `vol-5` is only reached by reading past the first page, so a find here shows name lookups
    // follow the markers.
    ASSERT_TRUE(queries.GetVolumeInfo(kTenant, kRegion, "vol-5", "", v));
    EXPECT_EQ(v.id, "v-5");
    EXPECT_FALSE(queries.GetVolumeInfo(kTenant, kRegion, "vol-9", "", v));
    EXPECT_EQ(cloud.state.message, "Volume [vol-9] not found");
}

TEST_F(CinderQueries, AFailedPageFailsTheWholeListAndLeavesItAsItWas) {
    // Pages of two over five volumes give three pages, with `vol-5` alone on the last one.
    cinder.SetPaging(2);
    for (int i = 1; i <= 5; ++i) {
        cinder.AddVolume("v-" + std::to_string(i), "vol-" + std::to_string(i));
        cinder.AddSnapshot("s-" + std::to_string(i), "snap", "v-1");
    }
    std::vector<SVolumeInfoLib> volumes(1);
    volumes[0].id = "mine";
    cinder.FailAfter("GET", "/volumes/detail", 1, 500);
    EXPECT_FALSE(queries.GetVolumeInfoList(kTenant, kRegion, "", "", volumes, 0));
    // The failed list keeps only the caller's entry `mine`. Volumes from pages read before the
    // failure are not added.
    EXPECT_EQ(Ids(volumes), std::set<std::string>{"mine"});
    EXPECT_EQ(cloud.state.code, 500);

    // A lookup whose volume sits on the page after a failed one is no "not found".
    cinder.FailAfter("GET", "/volumes/detail", 1, 503);
    SVolumeInfoLib v;
    // The volume exists but lies past the failed page. The lookup reports the page's 503 and the
    // injected message, not "not found".
    EXPECT_FALSE(queries.GetVolumeInfo(kTenant, kRegion, "vol-5", "", v));
    EXPECT_EQ(cloud.state.code, 503);
    EXPECT_EQ(cloud.state.message, "Injected failure of GET /volumes/detail");

    std::vector<SSnapshotInfoLib> snapshots;
    cinder.FailAfter("GET", "/snapshots", 2, 500);
    // The snapshot list fails the same way, and the caller's empty vector stays empty.
    EXPECT_FALSE(queries.GetSnapshotList(kTenant, kRegion, snapshots));
    EXPECT_TRUE(snapshots.empty());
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
    // `s-3` is named `manual` but belongs to `v-1`. It is included because a volume id filter
    // ignores the name.
    EXPECT_EQ(ids(byVolume), (std::set<std::string>{"s-1", "s-3"}));  // the volume id wins over the name

    std::vector<SSnapshotInfoLib> byName;
    ASSERT_TRUE(queries.GetSnapshotList(kTenant, kRegion, "", "backup", byName));
    EXPECT_EQ(ids(byName), (std::set<std::string>{"s-1", "s-2"}));

    // The filters take nothing of what the caller's list held before.
    for (const char* volumeId : {"v-2", ""}) {
        SCOPED_TRACE(volumeId);
        std::vector<SSnapshotInfoLib> appended(1);
        appended[0].id = "mine";
        ASSERT_TRUE(queries.GetSnapshotList(kTenant, kRegion, volumeId, "backup", appended));
        EXPECT_EQ(ids(appended),
                  *volumeId ? (std::set<std::string>{"mine", "s-2"}) : (std::set<std::string>{"mine", "s-1", "s-2"}));
    }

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
    // The quota read asks for usage with `usage=True` on the project's quota set path.
    ASSERT_TRUE(queries.GetCinderQuotaSet(kTenant, kRegion, "p-1", quota));
    auto requests = cinder.RequestsTo("GET", "/os-quota-sets/p-1");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "usage=True");
    // Four fixed resources (volumes, snapshots, gigabytes, per_volume_gigabytes) plus
    // `gigabytes_ssd` for the `ssd` type give five usages. `backups` is not reported, and the
    // `hdd` type, which has no quota entry, is logged instead of added.
    EXPECT_EQ(quota.usages.size(), 5u);
    EXPECT_EQ(quota.usages["gigabytes"].limit, 1000);
    EXPECT_EQ(quota.usages["gigabytes"].inUse, 42);
    EXPECT_EQ(quota.usages["gigabytes_ssd"].limit, 500);
    EXPECT_EQ(quota.usages.count("backups"), 0u);
    EXPECT_TRUE(log.Contains("[CINDER] : [gigabytes_hdd] type not found in quota set"));

    // Without the type list only the fixed resources can be reported; the
    // list's failure is none of the quota read's.
    cinder.Fail("GET", "/types", 500);
    // The state is seeded with values that the failing type list must not overwrite. The check
    // below shows the type list's failure is swallowed: the message, code and write count all stay
    // as seeded.
    cloud.state = {"earlier", 409, 7};
    SCinderQuotaSetInfoLib fixed;
    ASSERT_TRUE(queries.GetCinderQuotaSet(kTenant, kRegion, "p-1", fixed));
    // Without types only the four fixed resources can be matched, so the per-type `gigabytes_ssd`
    // is dropped.
    EXPECT_EQ(fixed.usages.size(), 4u);
    EXPECT_EQ(cloud.state.message, "earlier");
    EXPECT_EQ(cloud.state.code, 409);
    EXPECT_EQ(cloud.state.writes, 7u);

    // An answer that holds no quota set says so, in its own words rather
    // than the type list's.
    cloud.Volume().Script("GET", cinder.Prefix() + "/os-quota-sets/p-1",
                          {tqtest::Answer::Json(200, "<html><body>proxy maintenance</body></html>")});
    SCinderQuotaSetInfoLib unreadable;
    EXPECT_FALSE(queries.GetCinderQuotaSet(kTenant, kRegion, "p-1", unreadable));
    // An HTML answer with status 200 fails the read. The message names the request with its query
    // and quotes the start of the body, while the code stays 0 because the HTTP status was a
    // success.
    EXPECT_EQ(cloud.state.message.str().rfind("The answer to GET [/os-quota-sets/p-1?usage=True] holds no readable "
                                              "[quota_set]: <html>",
                                              0),
              0u)
        << cloud.state.message;
    EXPECT_EQ(cloud.state.code, 0);
    EXPECT_TRUE(log.Contains("holds no readable [quota_set]")) << log.Text();
    cloud.Volume().ClearScripts();

    // A refused quota request, here a 403 on any project, fails the read.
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
    // Zones come back in the order they were added, so `az2` is second.
    EXPECT_EQ(zones[1].zoneName, "az2");
}

TEST_F(CinderQueries, JobsAreReadFromTheVersionOneEndpoint) {
    SCinderJobInfoLib job;
    // Without the version-one endpoint configured, the job read fails, logs the required setting
    // and sends nothing to the volume service.
    EXPECT_FALSE(queries.GetCinderJobInfo(kTenant, kRegion, "j-1", job));
    EXPECT_TRUE(
        log.Contains("[CINDER] : Cinder v1 endpoint URL must be set to regkey "
                     "VirtualServer/sCinderV1EndpointUrl to get details job [j-1] in FusionCloud"));
    EXPECT_EQ(VolumeServerRequests(), 0u);

    tqtest::ScopedConfig config{{"sCinderV1EndpointUrl", V1Endpoint()}};
    // With the endpoint set, the read goes to the version-one prefix and fails with the service's
    // 404 for the unknown job.
    EXPECT_FALSE(queries.GetCinderJobInfo(kTenant, kRegion, "j-1", job));  // no such job
    EXPECT_EQ(cloud.state.code, 404);
    ASSERT_EQ(cloud.Volume().RequestsTo("GET", cinder.V1Prefix() + "/jobs/j-1").size(), 1u);
}

}  // namespace

TEST_F(CinderQueries, ALookupThatNamesNoVolumeFindsNone) {
    cinder.AddVolume("v-only", "the only volume");
    SVolumeInfoLib v;
    // With neither a name nor an id, the lookup fails before any list request. It never settles on
    // the project's only volume.
    EXPECT_FALSE(queries.GetVolumeInfo(kTenant, kRegion, "", "", v));  // not the project's only volume
    EXPECT_EQ(v.id, "");
    EXPECT_TRUE(cinder.RequestsTo("GET", "/volumes/detail").empty());
}
