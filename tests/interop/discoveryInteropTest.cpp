// What a backup host discovers, through the facade, from a real Nova, Cinder
// and Neutron that answer every list in pages of a few items
// (TQ_INTEROP_PAGE_LIMIT): each test makes one item more than a page holds,
// and every one of them must be found, by list and by name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/interop/realCloud.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqinterop::Env;
using tqinterop::RealCloud;

// Collects the `id` of each record into a set, so duplicates collapse and order is lost;
// comparisons on it ignore how many times or in which order an item was listed.
template <class Record>
std::set<std::string> Ids(const std::vector<Record>& records) {
    std::set<std::string> ids;
    for (const Record& record : records) ids.insert(record.id);
    return ids;
}

// Same as Ids but over `name`; two records with one name count once, so a name set can be smaller
// than its list.
template <class Record>
std::set<std::string> Names(const std::vector<Record>& records) {
    std::set<std::string> names;
    for (const Record& record : records) names.insert(record.name);
    return names;
}

// Every one of `wanted` is among `found`.
::testing::AssertionResult AllFound(const std::set<std::string>& found, const std::set<std::string>& wanted) {
    // Extra items in `found` never fail the check, so resources of other runs or projects may be
    // listed too; e.g. wanted {a,b}, found {a,c} gives "missing (of 2): b; found 2".
    std::string missing;
    for (const std::string& item : wanted)
        if (!found.count(item)) missing += " " + item;
    if (missing.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing (of " << wanted.size() << "):" << missing << "; found "
                                         << found.size();
}

// Fixture that connects to the three services and sizes every test by the configured page limit.
class RealDiscovery : public tqinterop::CloudTest {
protected:
    void SetUp() override {
        Connect({"nova", "cinder", "neutron"});
        // Return before reading the limit when skipped or failed, so `count` stays 0 and the test
        // bodies create nothing.
        if (IsSkipped() || HasFatalFailure()) return;
        // One more than a page: the last item is on a page of its own.
        count = std::stoi(Env("TQ_INTEROP_PAGE_LIMIT")) + 1;
    }

    // Items each test makes per kind; e.g. a limit of 3 gives 4, filling one page and putting the
    // fourth on the next.
    int count = 0;
};

TEST_F(RealDiscovery, InstancesNetworksGroupsKeysAndFlavorsOnEveryPage) {
    std::set<std::string> networks, groups, keys;
    std::string subnet;
    for (int i = 0; i < count; ++i)
        networks.insert(
            cloud->Network(prefix + "net-" + std::to_string(i), "10.40." + std::to_string(i) + ".0/24", &subnet));
    for (int i = 0; i < count; ++i) groups.insert(cloud->SecurityGroup(prefix + "sg-" + std::to_string(i)));
    for (int i = 0; i < count; ++i) keys.insert(cloud->KeyPair(prefix + "key-" + std::to_string(i)));

    // Nova takes ?name= as a regular expression: these must still be found
    // as they are written.
    std::vector<std::string> names = {prefix + "web(1)", prefix + "db[2]", prefix + "app+3", prefix + "a.b*"};
    while (static_cast<int>(names.size()) < count) names.push_back(prefix + "vm-" + std::to_string(names.size()));
    std::vector<std::string> servers;
    // Every server is attached to the first network in set order, the smallest id, not necessarily
    // the first one made.
    for (const std::string& name : names) servers.push_back(cloud->Server(name, {{{"uuid", *networks.begin()}}}));
    // All servers must be ACTIVE before any list, so the lists below see each of them.
    for (const std::string& id : servers) ASSERT_TRUE(cloud->WaitForServer(id, "ACTIVE"));
    const std::set<std::string> serverIds(servers.begin(), servers.end());

    std::vector<SInstanceInfoLib> instances;
    ASSERT_TRUE(Facade().GetInstanceInfoList(tenant, region, instances, 0)) << Facade().GetLastErrorMsg();
    EXPECT_TRUE(AllFound(Ids(instances), serverIds));

    // `names` and `servers` share indexes, so servers[i] is the id expected for names[i].
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        SInstanceInfoLib instance;
        EXPECT_TRUE(Facade().GetInstanceInfo(tenant, region, names[i], "", instance, 0)) << Facade().GetLastErrorMsg();
        EXPECT_EQ(instance.id, servers[i]);
        std::vector<SInstanceInfoLib> byName;
        EXPECT_TRUE(Facade().GetInstanceInfoList(tenant, region, names[i], byName)) << Facade().GetLastErrorMsg();
        // Exactly one id must come back, so a name read as a pattern that also matched another
        // server fails here.
        EXPECT_EQ(Ids(byName), std::set<std::string>{servers[i]});
    }

    std::vector<SFlavorInfoLib> flavors;
    ASSERT_TRUE(Facade().GetFlavorList(tenant, region, flavors, 0)) << Facade().GetLastErrorMsg();
    EXPECT_TRUE(AllFound(Names(flavors), {"m1.tiny", "m1.small", "m1.medium", "m1.large", "m1.xlarge"}));
    std::string flavorId;
    // The arguments 8 and 16384 must resolve to the id the cloud itself reports for m1.xlarge.
    EXPECT_TRUE(Facade().FindFlavor(tenant, region, 8, 16384, flavorId)) << Facade().GetLastErrorMsg();
    EXPECT_EQ(flavorId, cloud->FlavorId("m1.xlarge"));

    std::vector<SKeyPairInfoLib> keyPairs;
    ASSERT_TRUE(Facade().GetKeyPairList(tenant, region, keyPairs, 0)) << Facade().GetLastErrorMsg();
    EXPECT_TRUE(AllFound(Names(keyPairs), keys));

    std::vector<SNetworkInfoLib> networkList;
    ASSERT_TRUE(Facade().GetNetworkInfoList(tenant, region, networkList, 0)) << Facade().GetLastErrorMsg();
    EXPECT_TRUE(AllFound(Ids(networkList), networks));

    std::vector<SSecurityGroupInfoLib> groupList;
    ASSERT_TRUE(Facade().GetSecurityGroupsList(tenant, region, groupList, 0)) << Facade().GetLastErrorMsg();
    EXPECT_TRUE(AllFound(Ids(groupList), groups));
    // Besides the created groups, the project's "default" group must also be listed.
    EXPECT_TRUE(AllFound(Names(groupList), {"default"}));

    // The zone gets the project's instances and resources, all pages of them.
    std::vector<SAvailabilityZoneInfoLib> zones;
    ASSERT_TRUE(
        Facade().GetAvailabiltyZoneInfoList(tenant, region, zones, DETAIL_ZONE_INSTANCES | DETAIL_ZONE_RESOURCES))
        << Facade().GetLastErrorMsg();
    // The project is expected to have a single zone, "nova", holding all the detail sets checked
    // below.
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].zoneName, "nova");
    EXPECT_TRUE(AllFound(Ids(zones[0].instances), serverIds));
    EXPECT_TRUE(AllFound(Ids(zones[0].networks), networks));
    EXPECT_TRUE(AllFound(Ids(zones[0].securityGroups), groups));
    EXPECT_TRUE(AllFound(Names(zones[0].keyPairs), keys));

    std::vector<SProjectInfoLib> projects;
    ASSERT_TRUE(Facade().GetProjectInfoList(projects, 0)) << Facade().GetLastErrorMsg();
    std::set<std::string> projectNames;
    for (const SProjectInfoLib& project : projects) projectNames.insert(project.tenant.name);
    // Both the test's project and the demo project must be visible to the connected user.
    EXPECT_TRUE(AllFound(projectNames, {tenant, Env("TQ_INTEROP_DEMO_PROJECT")}));
}

TEST_F(RealDiscovery, VolumesAndSnapshotsOnEveryPage) {
    std::vector<std::string> volumes, names;
    for (int i = 0; i < count; ++i) {
        names.push_back(prefix + "vol-" + std::to_string(i));
        // Each volume has size 1; names.back() pairs the name with the id just created at the same
        // index.
        volumes.push_back(cloud->Volume(names.back(), 1));
    }
    std::set<std::string> snapshots;
    // Every snapshot is of volumes[0], which makes the per-volume list below equal the full
    // created set.
    for (int i = 0; i < count; ++i) snapshots.insert(cloud->Snapshot(volumes[0], prefix + "snap-" + std::to_string(i)));
    const std::set<std::string> volumeIds(volumes.begin(), volumes.end());

    std::vector<SVolumeInfoLib> listed;
    ASSERT_TRUE(Facade().GetVolumeInfoList(tenant, region, "", "", listed, 0)) << Facade().GetLastErrorMsg();
    EXPECT_TRUE(AllFound(Ids(listed), volumeIds));
    listed.clear();
    // With zone "nova" and this run's "vol-" prefix the result must match exactly, so volumes of
    // other runs must be filtered out.
    ASSERT_TRUE(Facade().GetVolumeInfoList(tenant, region, "nova", prefix + "vol-", listed, 0))
        << Facade().GetLastErrorMsg();
    EXPECT_EQ(Ids(listed), volumeIds);

    // The service lists the newest first: the first volume is on the last page.
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        SVolumeInfoLib volume;
        EXPECT_TRUE(Facade().GetVolumeInfo(tenant, region, names[i], "", volume)) << Facade().GetLastErrorMsg();
        EXPECT_EQ(volume.id, volumes[i]);
    }
    SVolumeInfoLib none;
    // An unknown name must yield false rather than some other volume.
    EXPECT_FALSE(Facade().GetVolumeInfo(tenant, region, prefix + "no-such-volume", "", none));

    std::vector<SSnapshotInfoLib> all, ofVolume;
    ASSERT_TRUE(Facade().GetSnapshotList(tenant, region, all)) << Facade().GetLastErrorMsg();
    EXPECT_TRUE(AllFound(Ids(all), snapshots));
    ASSERT_TRUE(Facade().GetSnapshotList(tenant, region, volumes[0], ofVolume)) << Facade().GetLastErrorMsg();
    EXPECT_EQ(Ids(ofVolume), snapshots);

    std::vector<SAvailabilityZoneInfoLib> zones;
    ASSERT_TRUE(Facade().GetCinderZoneInfoList(tenant, region, zones)) << Facade().GetLastErrorMsg();
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].zoneName, "nova");
    std::vector<SVolumeTypeInfoLib> types;
    ASSERT_TRUE(Facade().GetVolumeTypeList(tenant, region, types, 0)) << Facade().GetLastErrorMsg();
    // The service's "__DEFAULT__" volume type must be among the listed types.
    EXPECT_TRUE(AllFound(Names(types), {"__DEFAULT__"}));
}

}  // namespace
