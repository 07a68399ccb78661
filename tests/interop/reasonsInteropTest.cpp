// Against the real cloud of scripts/interop: a call that cannot be sent
// (a project the user does not have, a region without the service, no
// token) says why, in words a host's developer can act on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/interop/realCloud.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqinterop::Env;
using tqinterop::Text;

class RealReasons : public tqinterop::CloudTest {
protected:
    void SetUp() override { Connect({"nova", "cinder", "neutron", "glance"}); }

    // The message and code of a call that must fail.
    void ExpectFailure(const std::function<bool()>& call, const std::string& message, int64_t code) {
        EXPECT_FALSE(call());
        EXPECT_EQ(Facade().GetLastErrorMsg(), message);
        EXPECT_EQ(Facade().GetLastErrorCode(), code);
    }

    const std::string user = Env("TQ_INTEROP_USER");
};

TEST_F(RealReasons, AProjectOrRegionThatServesNothingIsNamed) {
    const std::string nobody = prefix + "nobody";
    std::vector<SVolumeInfoLib> volumes;
    ExpectFailure(
        [&] { return Facade().GetVolumeInfoList(tenant, "Nowhere", "", "", volumes, 0); },
        "No volume endpoint for project [" + tenant + "] in region [Nowhere]; it has one in region [" + region + "]",
        0);
    std::vector<SInstanceInfoLib> instances;
    ExpectFailure([&] { return Facade().GetInstanceInfoList(nobody, region, instances, 0); },
                  "Project [" + nobody + "] not found for user [" + user + "]", 0);
    std::vector<SFlavorInfoLib> flavors;
    ExpectFailure([&] { return Facade().GetFlavorList(cloud->projectId, region, flavors, 0); },
                  "Project [" + cloud->projectId + "] not found for user [" + user + "]: that is the id of project [" +
                      tenant + "], where a project name is expected",
                  0);
    // A removal by name that reaches nothing of the backup says why.
    ExpectFailure([&] { return Facade().DeleteSnapshotsByName(tenant, "Nowhere", prefix + "bk"); },
                  "Failed to list the snapshots of backup [" + prefix +
                      "bk]; its volumes and snapshots are kept: No volume endpoint for project [" + tenant +
                      "] in region [Nowhere]; it has one in region [" + region + "]",
                  0);
    ExpectFailure([&] { return Facade().DeleteSnapshotsByName(cloud->projectId, region, prefix + "bk"); },
                  "Nothing of backup [" + prefix + "bk] is removed: Project [" + cloud->projectId +
                      "] not found for user [" + user + "]: that is the id of project [" + tenant +
                      "], where a project name is expected",
                  0);
}

// The project list is read once per facade: a project the user loses its
// role on afterwards is still listed, and Keystone refuses a token scoped to
// it with 401, as to any project where the user has no role.
TEST_F(RealReasons, AProjectTheUserLostAfterTheListWasReadIsNamedInTheRefusal) {
    const std::string name = prefix + "lost";
    const std::string projectId =
        Text(cloud->Must("POST", "identity", "/projects", {{"project", {{"name", name}, {"domain_id", "default"}}}}),
             {"project", "id"});
    ASSERT_FALSE(projectId.empty());
    cloud->Later([this, projectId] { cloud->Call("DELETE", "identity", "/projects/" + projectId); });
    const auto users = cloud->Must("GET", "identity", "/users?name=" + user).at("users").as_array();
    const auto roles = cloud->Must("GET", "identity", "/roles?name=member").at("roles").as_array();
    ASSERT_FALSE(users.empty());
    ASSERT_FALSE(roles.empty());
    const std::string grant =
        "/projects/" + projectId + "/users/" + Text(users[0], {"id"}) + "/roles/" + Text(roles[0], {"id"});
    cloud->Must("PUT", "identity", grant);

    std::vector<STenantInfoLib> tenants;
    EXPECT_TRUE(Facade().GetTenantInfoList(tenants, 0)) << Facade().GetLastErrorMsg();
    cloud->Must("DELETE", "identity", grant);
    std::vector<SVolumeTypeInfoLib> types;
    ExpectFailure([&] { return Facade().GetVolumeTypeList(name, region, types, 0); },
                  "User [" + user + "] got no token for project [" + name +
                      "]: The request you have made requires authentication.",
                  401);
}

}  // namespace
