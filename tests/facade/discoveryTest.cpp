/*
 * Tests the facade's discovery calls against the fake cloud services of tqtest::FacadeCloud. The
 * calls covered find tenants, projects, regions, zones, networks, volumes, snapshots and
 * instances. Each test seeds fake compute, network, block-storage or image state, or scripts raw
 * answers, then calls the facade. It checks the output structs, the error message and code, the
 * log lines and the requests the fakes received. The Discovery fixture gives every test a fresh
 * connected facade, and PopulateZones lays out a shared zone scene that several tests read. The
 * last test scripts paged listings whose marker goes missing, and checks that each listing starts
 * over or fails without touching the caller's list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

using namespace OpenStackSDKWrapper;

namespace {

// Takes the fake compute service's server JSON for the id and swaps its availability zone value
// for the given zone, so one server can be put in any zone, listed or not.
std::string ServerInZone(const std::string& id, const std::string& zone) {
    std::string json = tqtest::FakeNova::ServerJson(id, "vm-" + id);
    const std::string from = R"("OS-EXT-AZ:availability_zone":"nova")";
    // This relies on ServerJson emitting exactly the text in from: if find returns npos,
    // std::string::replace throws std::out_of_range and the test errors out.
    json.replace(json.find(from), from.size(), R"("OS-EXT-AZ:availability_zone":")" + zone + "\"");
    return json;
}

// Sorts the ids so a comparison does not depend on the order in which the facade groups instances
// into a zone.
std::vector<std::string> InstanceIds(const SAvailabilityZoneInfoLib& zone) {
    std::vector<std::string> ids;
    for (const SInstanceInfoLib& instance : zone.instances) ids.push_back(instance.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A fresh FacadeCloud per test, so fake state and the facade's error state never carry over
// between tests.
class Discovery : public ::testing::Test {
protected:
    tqtest::FacadeCloud c;
    // This binds to c's facade, which works only because c is declared, and so constructed, before
    // this reference.
    TQOpenStackSDKWrapper& facade = c.facade;

    // Zones "nova" and "az2"; two instances in nova, one in az2, one in a
    // zone the compute service does not list; one network, one security
    // group and one key pair of the project.
    void PopulateZones() {
        // Only "nova" and "az2" are listed, so i-4 in "gone-zone" belongs to no listed zone and
        // the tests expect it in neither.
        c.nova.SetZones({"nova", "az2"});
        c.nova.AddServer(ServerInZone("i-1", "nova"));
        c.nova.AddServer(ServerInZone("i-2", "az2"));
        c.nova.AddServer(ServerInZone("i-3", "nova"));
        c.nova.AddServer(ServerInZone("i-4", "gone-zone"));
        c.neutron.AddNetwork("private", c.tenantId, false, "net-1");
        c.neutron.AddSecurityGroup("default", c.tenantId, "sg-1");
        // This group belongs to another project, so zone resource lists must leave it out (the
        // tests expect only sg-1).
        c.neutron.AddSecurityGroup("theirs", "another-project", "sg-2");
        c.nova.AddKeyPair(tqtest::FakeNova::KeyPairJson("key-1", tqtest::FakeIdentity::kUserId));
    }
};

// Table of name/id pairs. A name that matches wins over the id ("demo" plus the admin id gives
// "demo"); an unknown name falls back to the id. Matching is case-sensitive, and two empty keys
// find nothing and leave tenant.name empty.
TEST_F(Discovery, TenantIsFoundByNameOrElseById) {
    struct Case {
        std::string name, id;
        bool found;
        std::string expectName;
    } cases[] = {
        {"demo", "", true, "demo"},
        {"", tqtest::FakeIdentity::kAdminId, true, "admin"},
        {"demo", tqtest::FakeIdentity::kAdminId, true, "demo"},  // the first entry matching either
        {"nobody", tqtest::FakeIdentity::kAdminId, true, "admin"},
        {"Demo", "", false, ""},  // case matters
        {"", "", false, ""},
    };
    for (const Case& k : cases) {
        STenantInfoLib tenant;
        // Each failure message is tagged with the pair, since the table runs in one loop.
        EXPECT_EQ(facade.GetTenantInfoForTenant(k.name, k.id, tenant), k.found) << k.name << "/" << k.id;
        EXPECT_EQ(tenant.name, k.expectName) << k.name << "/" << k.id;
    }
}

// Both keys given means no lookup at all, so an id the fake does not have still succeeds, and mask
// 0 leaves regions empty.
TEST_F(Discovery, ProjectWithBothNameAndIdIsTakenAsGivenWithoutLookup) {
    SProjectInfoLib project;
    ASSERT_TRUE(facade.GetProjectInfo("ghost", "ghost-id", project, 0));
    EXPECT_EQ(project.tenant.name, "ghost");
    EXPECT_EQ(project.tenant.id, "ghost-id");
    EXPECT_TRUE(project.regions.empty());
}

// A failed volume read first leaves a known 404 in the error state. Project lookups that then fail
// by name alone, by id alone, or with neither key must leave that message and code as they were.
TEST_F(Discovery, ProjectMissingFromTheListFailsWithoutTouchingTheErrorState) {
    SVolumeInfoLib volume;
    EXPECT_FALSE(facade.GetVolumeInfo(c.tenant, c.region, "no-such-volume", volume));
    const std::string message = facade.GetLastErrorMsg();
    const int64_t code = facade.GetLastErrorCode();
    ASSERT_EQ(code, 404);

    tqtest::LogCapture log;
    SProjectInfoLib project;
    EXPECT_FALSE(facade.GetProjectInfo("ghost", "", project, 0));
    EXPECT_FALSE(facade.GetProjectInfo("", "ghost-id", project, 0));
    EXPECT_EQ(facade.GetLastErrorMsg(), message);
    EXPECT_EQ(facade.GetLastErrorCode(), code);
    // The log line shows the given name and an empty id in brackets, which is how the lookup by
    // name alone is traced.
    EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] Getting project details of [ghost][]"));

    EXPECT_FALSE(facade.GetProjectInfo("", "", project, 0));
    EXPECT_EQ(facade.GetLastErrorMsg(), message);
}

TEST_F(Discovery, ProjectFoundByOneOfNameOrId) {
    SProjectInfoLib byName, byId;
    ASSERT_TRUE(facade.GetProjectInfo("demo", "", byName, 0));
    EXPECT_EQ(byName.tenant.id, c.tenantId);
    ASSERT_TRUE(facade.GetProjectInfo("", c.tenantId, byId, 0));
    EXPECT_EQ(byId.tenant.name, "demo");
}

// This test builds its own FakeCloud, so the project with an empty id is listed before the facade
// connects; a listed project without an id cannot be matched by name.
TEST(DiscoveryTenantList, ListedProjectWithoutIdIsNotFound) {
    tqtest::FakeCloud cloud;
    cloud.Identity().AddProject("", "no-id");
    TQOpenStackSDKWrapper facade;
    ASSERT_TRUE(facade.Init());
    ASSERT_TRUE(facade.Connect(cloud.Identity().UrlV3(), tqtest::FakeCloud::kUser, tqtest::FakeCloud::kPassword));
    tqtest::LogCapture log;
    SProjectInfoLib project;
    EXPECT_FALSE(facade.GetProjectInfo("no-id", "", project, 0));
    EXPECT_EQ(facade.GetLastErrorMsg(), "Project not found");
    EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] Failed to find project [no-id][]"));
}

// A facade that has only had Init, never Connect, refuses the lookup and logs that the connection
// was not made.
TEST_F(Discovery, ProjectBeforeConnectIsRefused) {
    TQOpenStackSDKWrapper fresh;
    ASSERT_TRUE(fresh.Init());
    tqtest::LogCapture log;
    SProjectInfoLib project;
    EXPECT_FALSE(fresh.GetProjectInfo("demo", c.tenantId, project, 0));
    EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] connection not done"));
}

// DETAIL_ZONE_INSTANCES fills zones in the listed order with their instances, and images per
// region. i-4 sits in an unlisted zone, so it appears in neither zone, and networks stay empty
// because the mask does not ask for resources.
TEST_F(Discovery, ProjectWithAMaskListsRegionsZonesInstancesAndImages) {
    PopulateZones();
    std::string image = c.glance.AddActiveImage(R"({"name":"cirros","disk_format":"qcow2","container_format":"bare"})");
    SProjectInfoLib project;
    ASSERT_TRUE(facade.GetProjectInfo("demo", "", project, DETAIL_ZONE_INSTANCES));
    ASSERT_EQ(project.regions.size(), 1u);
    const SRegionInfoLib& region = project.regions[0];
    EXPECT_EQ(region.name, c.region);
    ASSERT_EQ(region.availabilityZones.size(), 2u);
    EXPECT_EQ(region.availabilityZones[0].zoneName, "nova");
    EXPECT_EQ(InstanceIds(region.availabilityZones[0]), (std::vector<std::string>{"i-1", "i-3"}));
    EXPECT_EQ(InstanceIds(region.availabilityZones[1]), (std::vector<std::string>{"i-2"}));
    EXPECT_TRUE(region.availabilityZones[0].networks.empty());  // resources not asked for
    ASSERT_EQ(region.images.size(), 1u);
    EXPECT_EQ(region.images[0].id, image);
}

// A 404 on the zone list and a 500 on the image list do not fail the project: the region is kept
// with empty lists, and each gap is logged with the tenant and region.
TEST_F(Discovery, RegionWithoutZonesOrImagesStaysInTheProject) {
    c.nova.Fail("GET", "/os-availability-zone", tqtest::FakeNova::NotFound("no zones"));
    c.glance.Fail("GET", "/v2/images.*", tqtest::FakeGlance::Error(500, "broken"));
    tqtest::LogCapture log;
    SProjectInfoLib project;
    ASSERT_TRUE(facade.GetProjectInfo("demo", "", project, DETAIL_ZONE_INSTANCES));
    ASSERT_EQ(project.regions.size(), 1u);
    EXPECT_TRUE(project.regions[0].availabilityZones.empty());
    EXPECT_TRUE(project.regions[0].images.empty());
    EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] No zones under tenant [demo], region [RegionOne]"));
    EXPECT_TRUE(log.Contains("[OPENSTACK WRAPPER] No Image under tenant [demo], region [RegionOne]"));
}

// The default fake identity service lists two projects, demo then admin; with mask 0 both come
// back in that order.
TEST_F(Discovery, ProjectListKeepsEveryProjectThatReads) {
    std::vector<SProjectInfoLib> projects;
    ASSERT_TRUE(facade.GetProjectInfoList(projects, 0));
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].tenant.name, "demo");
    EXPECT_EQ(projects[1].tenant.name, "admin");
    EXPECT_EQ(projects[1].tenant.id, tqtest::FakeIdentity::kAdminId);
}

// Each project of the list is the user's project record as listed, the
// disabled one included, as Keystone lists it.
TEST(DiscoveryTenantList, ProjectListGivesEachProjectItsWholeRecord) {
    tqtest::FakeCloud cloud;
    // Adds a third, disabled project with a description, so the comparison below covers enabled
    // and description as well as id and name.
    cloud.Identity().AddProject("5e5e5e5e5e5e4e5e8e5e5e5e5e5e5e5e", "archive", false, "closed workloads");
    TQOpenStackSDKWrapper facade;
    ASSERT_TRUE(facade.Init());
    ASSERT_TRUE(facade.Connect(cloud.Identity().UrlV3(), tqtest::FakeCloud::kUser, tqtest::FakeCloud::kPassword));
    std::vector<STenantInfoLib> tenants;
    ASSERT_TRUE(facade.GetTenantInfoList(tenants, 0));
    std::vector<SProjectInfoLib> projects;

    ASSERT_TRUE(facade.GetProjectInfoList(projects, 0)) << facade.GetLastErrorMsg();

    ASSERT_EQ(projects.size(), 3u);
    ASSERT_EQ(tenants.size(), 3u);
    // The comparison is by index, so the project list must keep the tenant list's order, not just
    // the same members.
    for (std::size_t i = 0; i < tenants.size(); ++i) {
        SCOPED_TRACE(tenants[i].name);
        EXPECT_EQ(projects[i].tenant.id, tenants[i].id);
        EXPECT_EQ(projects[i].tenant.name, tenants[i].name);
        EXPECT_EQ(projects[i].tenant.description, tenants[i].description);
        EXPECT_EQ(projects[i].tenant.enabled, tenants[i].enabled);
    }
    EXPECT_TRUE(projects[0].tenant.enabled);
    EXPECT_TRUE(projects[1].tenant.enabled);
    EXPECT_FALSE(projects[2].tenant.enabled);
    EXPECT_EQ(projects[2].tenant.description, "closed workloads");
}

// A named zone gives that zone's instances; an empty name gives the last zone listed ("az2"), and
// mask 0 leaves its instances unfilled.
TEST_F(Discovery, ZoneByNameAndTheLastZoneForAnEmptyName) {
    PopulateZones();
    SAvailabilityZoneInfoLib zone;
    ASSERT_TRUE(facade.GetAvailabiltyZoneInfo(c.tenant, c.region, "nova", zone, DETAIL_ZONE_INSTANCES));
    EXPECT_EQ(zone.zoneName, "nova");
    EXPECT_EQ(InstanceIds(zone), (std::vector<std::string>{"i-1", "i-3"}));

    SAvailabilityZoneInfoLib last;
    ASSERT_TRUE(facade.GetAvailabiltyZoneInfo(c.tenant, c.region, "", last, 0));
    EXPECT_EQ(last.zoneName, "az2");
    EXPECT_TRUE(last.instances.empty());
}

// i-4's server names "gone-zone", but the zone lookup goes by the compute service's zone list, so
// it fails with "Zone not found".
TEST_F(Discovery, UnknownZoneFailsWithZoneNotFound) {
    PopulateZones();
    SAvailabilityZoneInfoLib zone;
    EXPECT_FALSE(facade.GetAvailabiltyZoneInfo(c.tenant, c.region, "gone-zone", zone, DETAIL_ZONE_INSTANCES));
    EXPECT_EQ(facade.GetLastErrorMsg(), "Zone not found");
}

// With DETAIL_ZONE_RESOURCES, every zone gets the same project-wide network, security group and
// key pair lists, with no per-zone split, and instances stay empty because that bit is not in the
// mask.
TEST_F(Discovery, ZoneResourcesAreTheProjectsWholeLists) {
    PopulateZones();
    std::vector<SAvailabilityZoneInfoLib> zones;
    ASSERT_TRUE(facade.GetAvailabiltyZoneInfoList(c.tenant, c.region, zones, DETAIL_ZONE_RESOURCES));
    ASSERT_EQ(zones.size(), 2u);
    for (const SAvailabilityZoneInfoLib& zone : zones) {
        EXPECT_TRUE(zone.instances.empty()) << zone.zoneName;
        ASSERT_EQ(zone.networks.size(), 1u) << zone.zoneName;
        EXPECT_EQ(zone.networks[0].id, "net-1");
        ASSERT_EQ(zone.securityGroups.size(), 1u) << zone.zoneName;  // only the project's own
        EXPECT_EQ(zone.securityGroups[0].id, "sg-1");
        ASSERT_EQ(zone.keyPairs.size(), 1u) << zone.zoneName;
        EXPECT_EQ(zone.keyPairs[0].name, "key-1");
    }
}

// One 500 on the security group list fails the whole zone list. A 404 on the server list then
// fails filling a single zone by name.
TEST_F(Discovery, ZoneFillingFailsWhenAResourceListFails) {
    PopulateZones();
    c.neutron.FailNext("GET", "/v2.0/security-groups", {500});
    std::vector<SAvailabilityZoneInfoLib> zones;
    EXPECT_FALSE(facade.GetAvailabiltyZoneInfoList(c.tenant, c.region, zones, DETAIL_ZONE_RESOURCES));
    SAvailabilityZoneInfoLib zone;
    zone.zoneName = "nova";
    c.nova.Fail("GET", "/servers/detail", tqtest::FakeNova::NotFound("down"));
    EXPECT_FALSE(facade.FillZoneInfoDetails(c.tenant, c.region, zone, DETAIL_ZONE_INSTANCES));
}

// The list calls append: a second call adds two more zones after the first two, giving 4 in the
// pattern nova, az2, nova, az2.
TEST_F(Discovery, ListingIntoAFilledVectorLeavesTheEarlierZonesAlone) {
    PopulateZones();
    std::vector<SAvailabilityZoneInfoLib> zones;
    ASSERT_TRUE(facade.GetAvailabiltyZoneInfoList(c.tenant, c.region, zones, DETAIL_ZONE_INSTANCES));
    ASSERT_TRUE(facade.GetAvailabiltyZoneInfoList(c.tenant, c.region, zones, DETAIL_ZONE_INSTANCES));
    ASSERT_EQ(zones.size(), 4u);
    for (std::size_t i = 0; i < zones.size(); i += 2) {
        EXPECT_EQ(InstanceIds(zones[i]), (std::vector<std::string>{"i-1", "i-3"})) << i;
        EXPECT_EQ(InstanceIds(zones[i + 1]), (std::vector<std::string>{"i-2"})) << i;
    }

    // The region list appends too (2 regions), but each region holds its own 2 zones, not the
    // zones accumulated so far.
    std::vector<SRegionInfoLib> regions;
    ASSERT_TRUE(facade.GetRegionInfoList(c.tenant, regions, DETAIL_ZONE_INSTANCES));
    ASSERT_TRUE(facade.GetRegionInfoList(c.tenant, regions, DETAIL_ZONE_INSTANCES));
    ASSERT_EQ(regions.size(), 2u);
    for (const SRegionInfoLib& region : regions) EXPECT_EQ(region.availabilityZones.size(), 2u);

    // The explicit filling of a whole list fills what it is given.
    std::vector<SAvailabilityZoneInfoLib> given(1);
    given[0].zoneName = "az2";
    ASSERT_TRUE(facade.FillZoneInfoListDetails(c.tenant, c.region, given, DETAIL_ZONE_INSTANCES));
    EXPECT_EQ(InstanceIds(given[0]), (std::vector<std::string>{"i-2"}));
}

// With mask 0 the regions come back by name only, and the compute service never sees a zone list
// request.
TEST_F(Discovery, RegionListWithoutAMaskNamesTheRegionsOnly) {
    PopulateZones();
    std::vector<SRegionInfoLib> regions;
    ASSERT_TRUE(facade.GetRegionInfoList(c.tenant, regions, 0));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].name, c.region);
    EXPECT_TRUE(regions[0].availabilityZones.empty());
    EXPECT_TRUE(c.nova.Requests("GET", "/os-availability-zone").empty());
}

// The network calls resolve the tenant name to an id first. The unknown tenant "stranger" fails
// before any network request is sent, which the unchanged request count shows, and the error log
// names it.
TEST_F(Discovery, NetworkListsNeedTheTenantsId) {
    PopulateZones();
    std::vector<SNetworkInfoLib> networks;
    ASSERT_TRUE(facade.GetNetworkInfoList(c.tenant, c.region, networks, 0));
    ASSERT_EQ(networks.size(), 1u);

    tqtest::LogCapture log;
    std::vector<SSecurityGroupInfoLib> groups;
    std::size_t before = c.cloud.Network().Requests().size();
    EXPECT_FALSE(facade.GetSecurityGroupsList("stranger", c.region, groups, 0));
    EXPECT_FALSE(facade.GetNetworkInfoList("stranger", c.region, networks, 0));
    EXPECT_EQ(c.cloud.Network().Requests().size(), before);
    EXPECT_NE(log.Errors().find("[stranger]"), std::string::npos);
}

// Metadata is appended after the pairs already in the list, in key order a then b; a missing
// volume returns false.
TEST_F(Discovery, VolumeMetadataIsAppendedAsPairs) {
    c.cinder.AddVolume("vol-1", "data", "available", R"({"metadata":{"a":"1","b":"2"},"updated_at":"2025-01-02"})");
    TQOpenStackSDKWrapper::KeyValueList pairs{{"kept", "x"}};
    ASSERT_TRUE(facade.GetVolumeMetadata(c.tenant, c.region, "vol-1", pairs));
    EXPECT_EQ(pairs, (TQOpenStackSDKWrapper::KeyValueList{{"kept", "x"}, {"a", "1"}, {"b", "2"}}));
    EXPECT_FALSE(facade.GetVolumeMetadata(c.tenant, c.region, "vol-missing", pairs));

    SVolumeInfoLib volume;
    std::string updatedAt;
    // This overload of GetVolumeInfo also returns the volume's updated_at value through its last
    // argument.
    ASSERT_TRUE(facade.GetVolumeInfo(c.tenant, c.region, "vol-1", volume, updatedAt));
    EXPECT_EQ(updatedAt, "2025-01-02");
}

// Each forwarding call reaches its service. It looks up a volume by name, lists snapshots in full
// and by volume id, updates then deletes metadata on a volume and an instance, lists instances by
// name, and reads the instance configuration.
TEST_F(Discovery, ForwardersReachTheirService) {
    c.cinder.AddVolume("vol-1", "data");
    c.cinder.AddVolume("vol-2", "logs");
    c.cinder.AddSnapshot("snap-1", "s1", "vol-1");
    c.cinder.AddSnapshot("snap-2", "s2", "vol-2");
    c.nova.AddServer("i-1", "web");

    SVolumeInfoLib byName;
    ASSERT_TRUE(facade.GetVolumeInfo(c.tenant, c.region, "logs", "", byName));
    EXPECT_EQ(byName.id, "vol-2");
    std::vector<SSnapshotInfoLib> all, ofVolume;
    ASSERT_TRUE(facade.GetSnapshotList(c.tenant, c.region, all));
    EXPECT_EQ(all.size(), 2u);
    ASSERT_TRUE(facade.GetSnapshotList(c.tenant, c.region, "vol-2", ofVolume));
    ASSERT_EQ(ofVolume.size(), 1u);
    EXPECT_EQ(ofVolume[0].id, "snap-2");

    // The update adds both keys and the delete removes "gone", so only k=v should remain on the
    // volume, and likewise on the instance below.
    ASSERT_TRUE(facade.UpdateVolumeMetadata(c.tenant, c.region, "vol-1", {{"k", "v"}, {"gone", "soon"}}));
    ASSERT_TRUE(facade.DeleteVolumeMetadata(c.tenant, c.region, "vol-1", {"gone"}));
    TQOpenStackSDKWrapper::KeyValueList volumeMetadata;
    ASSERT_TRUE(facade.GetVolumeMetadata(c.tenant, c.region, "vol-1", volumeMetadata));
    EXPECT_EQ(volumeMetadata, (TQOpenStackSDKWrapper::KeyValueList{{"k", "v"}}));

    ASSERT_TRUE(facade.UpdateInstanceMetadata(c.tenant, c.region, "i-1", {{"k", "v"}, {"gone", "soon"}}));
    ASSERT_TRUE(facade.DeleteInstanceMetadata(c.tenant, c.region, "i-1", {"gone"}));
    TQOpenStackSDKWrapper::KeyValueList instanceMetadata;
    ASSERT_TRUE(facade.GetInstanceMetadata(c.tenant, c.region, "i-1", instanceMetadata));
    EXPECT_EQ(instanceMetadata, (TQOpenStackSDKWrapper::KeyValueList{{"k", "v"}}));

    std::vector<SInstanceInfoLib> named;
    ASSERT_TRUE(facade.GetInstanceInfoList(c.tenant, c.region, "web", named));
    ASSERT_EQ(named.size(), 1u);
    std::string config;
    ASSERT_TRUE(facade.GetInstanceConfig(c.tenant, c.region, "", "i-1", config));
    EXPECT_NE(config.find("\"server\""), std::string::npos);
}

// Two attachments on i-1 give 2, and an unknown instance gives 0 rather than a failure.
TEST_F(Discovery, AttachedVolumeCountIsZeroWhenUnreadable) {
    c.nova.AddServer("i-1", "web");
    c.nova.AddAttachment("i-1", "vol-1", "/dev/vdb");
    c.nova.AddAttachment("i-1", "vol-2", "/dev/vdc");
    EXPECT_EQ(facade.GetAttachedVolumeCount(c.tenant, c.region, "i-1"), 2u);
    EXPECT_EQ(facade.GetAttachedVolumeCount(c.tenant, c.region, "i-missing"), 0u);
}

}  // namespace

// Between two pages of a list, the item that ends a page may be deleted
// (on a busy cloud, routinely): the compute service then refuses the marker
// with 400, block storage with 404, and the network service lists security
// groups from the start again. The listing starts over from the first page
// and gives the list as it now stands, leaving no trace in the error state;
// a list that never gets through fails with the refusal and gives the
// caller's list back as it was.
TEST_F(Discovery, AListingThatLosesItsPlaceStartsOver) {
    using tqtest::Answer;
    // Builds a "next" link whose marker is the last id of the page, with limit=2.
    auto link = [](tqtest::TestServer& server, const std::string& path, const std::string& marker) {
        return R"([{"href":")" + server.BaseUrl() + path + "?limit=2&marker=" + marker + R"(","rel":"next"}])";
    };
    // Builds one page's answer: the items under the given key, plus a "<key>_links" member when a
    // link is given.
    auto page = [](const std::string& key, const std::vector<std::string>& items, const std::string& links) {
        std::string json = "{\"" + key + "\":[";
        for (std::size_t i = 0; i < items.size(); ++i) json += (i ? "," : "") + items[i];
        json += "]";
        if (!links.empty()) json += ",\"" + key + "_links\":" + links;
        return Answer::Json(200, json + "}");
    };
    // Registers the volume with the fake block-storage service as well as returning its JSON.
    auto volume = [&](const std::string& id) {
        c.cinder.AddVolume(id, "vol-" + id);
        return c.cinder.VolumeJson(id);
    };
    auto server = [](const std::string& id) { return tqtest::FakeNova::ServerJson(id, "vm-" + id); };
    // A security group owned by the test tenant, so the listing for c.tenant keeps it.
    auto group = [&](const std::string& id) {
        return R"({"id":")" + id + R"(","name":"sg-)" + id + R"(","tenant_id":")" + c.tenantId + R"(","project_id":")" +
               c.tenantId + R"(","description":"","security_group_rules":[]})";
    };
    const std::string volumes = c.cloud.Path("volume", "/volumes/detail");
    const std::string servers = c.cloud.Path("compute", "/servers/detail");
    const std::string groups = "/v2.0/security-groups";
    const Answer noMarkerVolume =
        Answer::Json(404, R"({"itemNotFound":{"code":404,"message":"Marker b could not be found."}})");
    const Answer noMarkerServer = Answer::Json(400, R"({"badRequest":{"code":400,"message":"marker [b] not found"}})");

    struct Case {
        const char* name;
        tqtest::TestServer& server;
        std::string path;
        std::vector<Answer> answers;  // in the order asked; the last repeats
        std::function<bool(std::vector<std::string>&)> list;
        std::vector<std::string> expected;  // the ids listed; empty: the listing fails
        long code;                          // the failure's code
    };
    // A listing into a list that holds one record of the caller's, giving
    // the ids the list holds after.
    auto idsOf = [](auto list, auto record) {
        return [=](std::vector<std::string>& ids) {
            std::vector<decltype(record)> records(1, record);
            records[0].id = "mine";
            const bool ok = list(records);
            for (const auto& r : records) ids.push_back(r.id);
            return ok;
        };
    };
    const auto volumeIds =
        idsOf([&](auto& l) { return facade.GetVolumeInfoList(c.tenant, c.region, "", "", l, 0); }, SVolumeInfoLib());
    const auto serverIds =
        idsOf([&](auto& l) { return facade.GetInstanceInfoList(c.tenant, c.region, l, 0); }, SInstanceInfoLib());
    const auto groupIds =
        idsOf([&](auto& l) { return facade.GetSecurityGroupsList(c.tenant, c.region, l, 0); }, SSecurityGroupInfoLib());
    // Case 1 traces as a,b, then marker b refused (404), a restart giving a,c, then d, for
    // mine,a,c,d. Page a,b is dropped, so a is not listed twice, and the request count equals the
    // 4 answers.
    const Case cases[] = {
        {"block storage refuses the marker",
         c.cloud.Volume(),
         volumes,
         {page("volumes", {volume("a"), volume("b")}, link(c.cloud.Volume(), volumes, "b")), noMarkerVolume,
          page("volumes", {volume("a"), volume("c")}, link(c.cloud.Volume(), volumes, "c")),
          page("volumes", {volume("d")}, "")},
         volumeIds,
         {"mine", "a", "c", "d"},
         0},
        {"compute refuses the marker",
         c.cloud.Compute(),
         servers,
         {page("servers", {server("a"), server("b")}, link(c.cloud.Compute(), servers, "b")), noMarkerServer,
          page("servers", {server("a"), server("c")}, "")},
         serverIds,
         {"mine", "a", "c"},
         0},
        {"the network service starts from the first page again",
         c.cloud.Network(),
         groups,
         {page("security_groups", {group("a"), group("b")}, link(c.cloud.Network(), groups, "b")),
          page("security_groups", {group("a"), group("c")}, link(c.cloud.Network(), groups, "c")),
          page("security_groups", {group("a"), group("c")}, link(c.cloud.Network(), groups, "c")),
          page("security_groups", {group("d")}, "")},
         groupIds,
         {"mine", "a", "c", "d"},
         0},
        {"a marker refused on every pass",
         c.cloud.Volume(),
         volumes,
         {page("volumes", {volume("a"), volume("b")}, link(c.cloud.Volume(), volumes, "b")), noMarkerVolume,
          page("volumes", {volume("a"), volume("b")}, link(c.cloud.Volume(), volumes, "b")), noMarkerVolume,
          page("volumes", {volume("a"), volume("b")}, link(c.cloud.Volume(), volumes, "b")), noMarkerVolume,
          page("volumes", {volume("a"), volume("b")}, link(c.cloud.Volume(), volumes, "b")), noMarkerVolume},
         volumeIds,
         {},
         404},
        {"a first page refused is no lost place",
         c.cloud.Compute(),
         servers,
         {noMarkerServer, page("servers", {server("a")}, "")},
         serverIds,
         {},
         400},
    };
    // For each case: clear earlier requests, script the answers, snapshot the error state, list,
    // then clear the script so the next case starts from an unscripted server.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.server.ClearRequests();
        k.server.Script("GET", k.path, k.answers);
        const TQOpenStackErrorState before = c.Impl().errorState;
        std::vector<std::string> ids;
        const bool ok = k.list(ids);
        k.server.ClearScripts();
        if (k.expected.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(ids, std::vector<std::string>{"mine"});
            EXPECT_EQ(facade.GetLastErrorCode(), k.code);
            EXPECT_THAT(facade.GetLastErrorMsg(), ::testing::AnyOf(::testing::HasSubstr("Marker b could not be found"),
                                                                   ::testing::HasSubstr("marker [b] not found")));
            continue;
        }
        EXPECT_TRUE(ok) << facade.GetLastErrorMsg();
        EXPECT_EQ(ids, k.expected);
        // Exactly one request per scripted answer, so the restart repeats no extra page.
        EXPECT_EQ(k.server.RequestsTo("GET", k.path).size(), k.answers.size());
        // A refusal that the restart recovered from leaves no write in the error state.
        EXPECT_EQ(c.Impl().errorState.writes, before.writes);
    }
}
