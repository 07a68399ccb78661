// A call that fails before it sends anything (a project the user does not
// have, a region without that service, no token) still says why in the
// error state: the cause, named with the project, the region and the
// service, never an earlier call's text or status.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/facadeCloud.h"

namespace {

using namespace OpenStackSDKWrapper;
using Facade = TQOpenStackSDKWrapper;

// One read of the facade with the project and region it is given.
struct Operation {
    // The label shown by SCOPED_TRACE.
    const char* name;
    // Fills "%s" in the region cause's expected message; it is empty for the reads of
    // ProjectReads.
    const char* service;  // the catalog service it reaches first
    // Returns the facade's result; each lambda builds its own output so the operations share
    // nothing.
    std::function<bool(Facade&, const std::string& tenant, const std::string& region)> call;
};

// Every read that takes both a project and a region, each tagged with the catalog service it needs
// first.
std::vector<Operation> Reads() {
    return {
        {"GetInstanceInfoList", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SInstanceInfoLib> list;
             return f.GetInstanceInfoList(t, r, list, 0);
         }},
        {"GetInstanceInfoList by name", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SInstanceInfoLib> list;
             return f.GetInstanceInfoList(t, r, "web", list);
         }},
        {"GetInstanceInfo", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             SInstanceInfoLib instance;
             // The empty first string and the id "inst-1" select the instance by id, as the "by
             // name" entries pass the name instead.
             return f.GetInstanceInfo(t, r, "", "inst-1", instance, 0);
         }},
        {"GetControllerInfo", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             SInstanceInfoLib instance;
             instance.id = "inst-1";
             return f.GetControllerInfo(t, r, instance);
         }},
        {"GetInstanceConfig", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::string config;
             return f.GetInstanceConfig(t, r, "", "inst-1", config);
         }},
        {"GetInstanceMetadata", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             Facade::KeyValueList metadata;
             return f.GetInstanceMetadata(t, r, "inst-1", metadata);
         }},
        {"IsCBTFeasibleForVM", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             // Listed under "compute" because it depends on the compute service before any agent
             // request.
             SInstanceInfoLib instance;
             instance.id = "inst-1";
             return f.IsCBTFeasibleForVM(t, r, instance);
         }},
        {"GetFlavorList", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SFlavorInfoLib> list;
             return f.GetFlavorList(t, r, list, 0);
         }},
        {"GetKeyPairList", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SKeyPairInfoLib> list;
             return f.GetKeyPairList(t, r, list, 0);
         }},
        {"GetAvailabiltyZoneInfoList", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SAvailabilityZoneInfoLib> list;
             return f.GetAvailabiltyZoneInfoList(t, r, list, DETAIL_ZONE_INSTANCES);
         }},
        {"GetAvailabiltyZoneInfo", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             SAvailabilityZoneInfoLib zone;
             return f.GetAvailabiltyZoneInfo(t, r, "nova", zone, 0);
         }},
        {"GetRegionInfo", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             SRegionInfoLib region;
             return f.GetRegionInfo(t, r, region, 0);
         }},
        {"FillZoneInfoDetails", "compute",
         [](Facade& f, const std::string& t, const std::string& r) {
             SAvailabilityZoneInfoLib zone;
             zone.zoneName = "nova";
             return f.FillZoneInfoDetails(t, r, zone, DETAIL_ZONE_INSTANCES);
         }},
        {"GetNetworkInfoList", "network",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SNetworkInfoLib> list;
             return f.GetNetworkInfoList(t, r, list, 0);
         }},
        {"GetSecurityGroupsList", "network",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SSecurityGroupInfoLib> list;
             return f.GetSecurityGroupsList(t, r, list, 0);
         }},
        {"GetVolumeInfoList", "volume",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SVolumeInfoLib> list;
             return f.GetVolumeInfoList(t, r, "", "", list, 0);
         }},
        {"GetVolumeInfo", "volume",
         [](Facade& f, const std::string& t, const std::string& r) {
             SVolumeInfoLib volume;
             return f.GetVolumeInfo(t, r, "vol-1", volume);
         }},
        {"GetVolumeInfo by name", "volume",
         [](Facade& f, const std::string& t, const std::string& r) {
             SVolumeInfoLib volume;
             return f.GetVolumeInfo(t, r, "data", "", volume);
         }},
        {"GetVolumeMetadata", "volume",
         [](Facade& f, const std::string& t, const std::string& r) {
             Facade::KeyValueList metadata;
             return f.GetVolumeMetadata(t, r, "vol-1", metadata);
         }},
        {"GetVolumeTypeList", "volume",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SVolumeTypeInfoLib> list;
             return f.GetVolumeTypeList(t, r, list, 0);
         }},
        {"GetSnapshotList", "volume",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SSnapshotInfoLib> list;
             return f.GetSnapshotList(t, r, list);
         }},
        {"GetSnapshotList of a volume", "volume",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SSnapshotInfoLib> list;
             return f.GetSnapshotList(t, r, "vol-1", list);
         }},
        {"GetSnapshotInfo", "volume",
         [](Facade& f, const std::string& t, const std::string& r) {
             SSnapshotInfoLib snapshot;
             return f.GetSnapshotInfo(t, r, "snap-1", snapshot);
         }},
        {"GetCinderZoneInfoList", "volume",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SAvailabilityZoneInfoLib> list;
             return f.GetCinderZoneInfoList(t, r, list);
         }},
        {"GetImageInfoList", "image",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::vector<SImageInfoLib> list;
             return f.GetImageInfoList(t, r, "", list, 0);
         }},
        {"GetImageInfo", "image",
         [](Facade& f, const std::string& t, const std::string& r) {
             SImageInfoLib image;
             return f.GetImageInfo(t, r, "", "img-1", image);
         }},
        {"GetImageInfo by name", "image",
         [](Facade& f, const std::string& t, const std::string& r) {
             SImageInfoLib image;
             return f.GetImageInfo(t, r, "cirros", "", image);
         }},
        {"GetImageConfig", "image",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::string config;
             return f.GetImageConfig(t, r, "img-1", config);
         }},
        {"IsImageProtected", "image",
         [](Facade& f, const std::string& t, const std::string& r) {
             bool isProtected = false;
             return f.IsImageProtected(t, r, "img-1", isProtected);
         }},
        {"GetImageUrlAndHeader", "image",
         [](Facade& f, const std::string& t, const std::string& r) {
             std::string url, header;
             return f.GetImageUrlAndHeader(t, r, "img-1", url, header);
         }},
        {"GetCinderQuotaSet", "volume",
         [](Facade& f, const std::string& t, const std::string& r) {
             SCinderQuotaSetInfoLib quota;
             // The project is passed both as the scope and as the project whose quota is read.
             return f.GetCinderQuotaSet(t, r, t, quota);
         }},
    };
}

// The reads that name a project but no region.
std::vector<Operation> ProjectReads() {
    // These have an empty service; the test skips them for the region cause, since they take no
    // region.
    return {
        {"GetRegionInfoList", "",
         [](Facade& f, const std::string& t, const std::string&) {
             std::vector<SRegionInfoLib> list;
             return f.GetRegionInfoList(t, list, 0);
         }},
        {"GetTenantInfoForTenant", "",
         [](Facade& f, const std::string& t, const std::string&) {
             STenantInfoLib tenant;
             return f.GetTenantInfoForTenant(t, "", tenant);
         }},
    };
}

// Requests the cloud's services received, the identity service's aside.
std::size_t ServiceRequests(tqtest::FacadeCloud& fc) {
    // Identity requests are left out because connecting and token requests go there; an unchanged
    // sum therefore means that no service received a request.
    tqtest::FakeCloud& cloud = fc.cloud;
    return cloud.Compute().Requests().size() + cloud.Image().Requests().size() + cloud.Volume().Requests().size() +
           cloud.Network().Requests().size() + cloud.Agent().Requests().size();
}

// A second facade on the same cloud, as a host's next job would make one.
void ConnectFresh(tqtest::FacadeCloud& fc, Facade& facade) {
    // Init comes before Connect; a failed ASSERT here returns only from this helper, not from the
    // calling test.
    ASSERT_TRUE(facade.Init());
    ASSERT_TRUE(facade.Connect(fc.cloud.Identity().UrlV3(), tqtest::FakeCloud::kUser, tqtest::FakeCloud::kPassword))
        << facade.GetLastErrorMsg();
}

// A failure of an earlier call, which the next call's message must not show.
void FailAnInstanceRead(tqtest::FacadeCloud& fc, Facade& facade) {
    // Leaves a 404 and a message naming the instance in the error state, so a later check can tell
    // whether the next failure replaced both.
    SInstanceInfoLib missing;
    ASSERT_FALSE(facade.GetInstanceInfo(fc.tenant, fc.region, "", "no-such-instance", missing, 0));
    ASSERT_EQ(facade.GetLastErrorCode(), 404);
    ASSERT_NE(facade.GetLastErrorMsg().find("no-such-instance"), std::string::npos);
}

TEST(UnsentRequests, EveryReadSaysWhyItSentNothing) {
    tqtest::FacadeCloud fc;
    // The project's id, passed where the facade expects its name.
    const std::string demoId = tqtest::FakeCloud::kTenantId;
    struct Cause {
        const char* name;
        std::string tenant, region;
        // The message; "%s" stands for the operation's service.
        std::string message;
    } causes[] = {
        {"a project the user does not have", "nobody", fc.region, "Project [nobody] not found for user [admin]"},
        {"a region without the service", fc.tenant, "Nowhere",
         "No %s endpoint for project [demo] in region [Nowhere]; it has one in region [RegionOne]"},
        {"a project id where its name is expected", demoId, fc.region,
         "Project [" + demoId +
             "] not found for user [admin]: that is the id of project [demo], where a project name is expected"},
    };
    std::vector<Operation> operations = Reads();
    for (const Operation& operation : ProjectReads()) operations.push_back(operation);
    for (const Cause& cause : causes) {
        for (const Operation& operation : operations) {
            // A read of the project alone names no region.
            if (cause.region != fc.region && *operation.service == '\0') continue;
            SCOPED_TRACE(std::string(cause.name) + ": " + operation.name);
            std::string expected = cause.message;
            const std::size_t at = expected.find("%s");
            // For example, the volume reads expect "No volume endpoint for project [demo] in
            // region [Nowhere]; ...".
            if (at != std::string::npos) expected.replace(at, 2, operation.service);

            // A new facade for each pair, so each call starts from a fresh connection.
            Facade facade;
            ConnectFresh(fc, facade);
            const std::size_t sent = ServiceRequests(fc);
            EXPECT_FALSE(operation.call(facade, cause.tenant, cause.region));
            // The count is taken after connecting, so it isolates the operation's own requests.
            EXPECT_EQ(ServiceRequests(fc), sent);
            EXPECT_EQ(facade.GetLastErrorMsg(), expected);
            // Code 0: nothing was sent, so there is no HTTP status to report.
            EXPECT_EQ(facade.GetLastErrorCode(), 0);

            FailAnInstanceRead(fc, facade);
            // The earlier 404 and its text are both replaced by this cause's message and code 0.
            EXPECT_FALSE(operation.call(facade, cause.tenant, cause.region));
            EXPECT_EQ(facade.GetLastErrorMsg(), expected);
            EXPECT_EQ(facade.GetLastErrorCode(), 0);
        }
    }
}

// A project that the user was removed from after the project list was read:
// the identity service refuses the token, as it refuses one scoped to any
// project the user has no role on (401), and no service sees a request.
TEST(UnsentRequests, ARefusedProjectTokenNamesTheProject) {
    tqtest::FacadeCloud fc;
    std::vector<SVolumeTypeInfoLib> types;
    // A successful read first, so the project was already known before the user lost it.
    ASSERT_TRUE(fc.facade.GetVolumeTypeList(fc.tenant, fc.region, types, 0)) << fc.facade.GetLastErrorMsg();
    // The user now has no project, so the identity service refuses any token scoped to one.
    fc.cloud.Identity().ClearProjects();
    const std::string expected =
        "User [admin] got no token for project [admin]: The request you have made requires authentication.";
    for (bool afterAFailure : {false, true}) {
        SCOPED_TRACE(afterAFailure ? "after another call's failure" : "first failure");
        // The second pass checks that the 401 replaces the 404 left by the failed read.
        if (afterAFailure) FailAnInstanceRead(fc, fc.facade);
        const std::size_t sent = ServiceRequests(fc);
        std::vector<SVolumeInfoLib> volumes;
        EXPECT_FALSE(fc.facade.GetVolumeInfoList(tqtest::FakeIdentity::kAdmin, fc.region, "", "", volumes, 0));
        EXPECT_EQ(ServiceRequests(fc), sent);
        EXPECT_EQ(fc.facade.GetLastErrorMsg(), expected);
        // Here a request did reach the identity service, so its status is reported.
        EXPECT_EQ(fc.facade.GetLastErrorCode(), 401);
    }
}

// A region whose catalog has a compute service and no agent: the reads that
// need the agent say so, not merely that it is not running.
TEST(UnsentRequests, AgentReadsNameWhyTheNodeDiscoveryFailed) {
    tqtest::FacadeCloud fc;
    // RegionTwo gets a compute endpoint only; the agent's endpoint remains in RegionOne alone.
    fc.cloud.Identity().AddService("compute", fc.cloud.Compute().BaseUrl() + "/v2.1", "", "RegionTwo");
    fc.nova.AddServer("inst-1", "vm1");
    const std::string why =
        "No tqcompute endpoint for project [demo] in region [RegionTwo]; it has one in region "
        "[RegionOne]";
    SInstanceInfoLib instance;
    instance.id = "inst-1";

    EXPECT_FALSE(fc.facade.IsCBTFeasibleForVM(fc.tenant, "RegionTwo", instance));
    // The node name comes first, followed by why no agent endpoint was found.
    EXPECT_EQ(fc.facade.GetLastErrorMsg(),
              "tqcompute-svc service is not running on compute node: [compute-1.example]: " + why);
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);

    SVolumeInfoLib volume;
    volume.qemuBlockDevice.device = "drive-virtio-disk0";
    std::vector<std::string> bitmaps;
    EXPECT_FALSE(fc.facade.GetBitmapListOfVolume(fc.tenant, "RegionTwo", instance, volume, bitmaps));
    // The record held only the id, so the instance's name and domain name in this message come
    // from the compute server read.
    EXPECT_EQ(fc.facade.GetLastErrorMsg(),
              "tqcompute agent not available in region [RegionTwo]: not reading the block devices of "
              "[vm1][instance-inst-1]: " +
                  why);
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
    // Neither read sent an agent request.
    EXPECT_TRUE(fc.cloud.Agent().Requests().empty());
}

TEST(UnsentRequests, AProjectLookupThatFindsNothingSaysWhatItLookedFor) {
    tqtest::FacadeCloud fc;
    struct Case {
        std::string name, id, message;
    } cases[] = {
        {"Demo", "", "Project [Demo] not found for user [admin]"},  // names are case-sensitive
        {"", "no-such-id", "Project id [no-such-id] not found for user [admin]"},
        {"ghost", "ghost-id", "Project [ghost] with id [ghost-id] not found for user [admin]"},
        {"", "", "No project was named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "/" + c.id);
        // A fresh 404 before each case shows that the lookup's message and code replace it.
        FailAnInstanceRead(fc, fc.facade);
        STenantInfoLib tenant;
        EXPECT_FALSE(fc.facade.GetTenantInfoForTenant(c.name, c.id, tenant));
        EXPECT_EQ(fc.facade.GetLastErrorMsg(), c.message);
        // The lookup failed without an HTTP error, so the code is 0.
        EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
    }
}

}  // namespace
