/*
 * Exercises the volume operations of the OpenStack wrapper facade against a FacadeCloud, which
 * pairs the facade with scripted compute, block-storage, image and identity services that record
 * every request they receive. Each test seeds that cloud with servers, volumes, zones, status
 * sequences or injected failures, then calls one facade method. It then checks the method's
 * result, the requests it sent, the log lines caught by LogCapture and the sleeps kept by
 * FakeTime. Table-driven tests build a fresh FacadeCloud per case, so the requests and state of
 * one case never reach the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "facade/openstackWrapperImpl.h"
#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

using namespace OpenStackSDKWrapper;

namespace {

// Fixture whose constructor seeds server inst-1 and volume vol-1, named data and available, which
// the attach and detach tests start from; tests needing other starting state build their own
// FacadeCloud instead.
class Volumes : public ::testing::Test {
protected:
    Volumes() {
        fc.nova.AddServer("inst-1", "vm1");
        fc.cinder.AddVolume("vol-1", "data", "available");
    }

    // Sleeps of the facade itself, not those of the clients' own polls.
    std::vector<unsigned int> FacadeSleeps() const {
        std::vector<unsigned int> out;
        // Keeps only the entries whose file is openstackWrapper, in the order they happened, so a
        // test can compare the whole sequence; one wait of ten seconds gives {10000}.
        for (const auto& s : time.Sleeps())
            if (s.file == "openstackWrapper") out.push_back(s.ms);
        return out;
    }
    // Counts requests to the compute endpoint; the path is first prefixed with the cloud's compute
    // path, so callers pass only the part after it, such as /servers/inst-1/os-volume_attachments.
    std::size_t NovaRequests(const std::string& method, const std::string& path) {
        return fc.cloud.Compute().RequestsTo(method, fc.cloud.Path("compute", path)).size();
    }
    // Returns the recorded requests themselves rather than a count, so tests can read the JSON
    // body each one carried.
    std::vector<tqtest::RecordedRequest> CinderRequests(const std::string& method, const std::string& path) {
        return fc.cinder.RequestsTo(method, path);
    }
    // Reads a string nested one level down: {"volume":{"availability_zone":"z1"}} with volume and
    // availability_zone gives z1; a body that does not parse or lacks the outer object gives an
    // empty string, which a test then sees as a mismatch.
    static std::string Member(const std::string& json, const std::string& outer, const std::string& key) {
        wmObject obj;
        if (!TqJson::Unserialize(json, obj)) return "";
        const wmObject* inner = TqJson::FindObject(obj, outer);
        return inner ? TqJson::GetStringValue(*inner, key) : "";
    }
    // Same lookup for an unsigned number, always under the volume object; any parse or lookup miss
    // gives 0, so a size of 0 cannot be told apart from a missing one.
    static uint64_t Number(const std::string& volumeBody, const std::string& key) {
        wmObject obj;
        if (!TqJson::Unserialize(volumeBody, obj)) return 0;
        const wmObject* inner = TqJson::FindObject(obj, "volume");
        return inner ? TqJson::GetUInt64Value(*inner, key) : 0;
    }

    // Declared before fc, so it is constructed before, and destroyed after, the cloud whose sleeps
    // it records.
    tqtest::FakeTime time;
    tqtest::FacadeCloud fc;
    // References into fc; they are bound after fc is initialized because fc is declared first.
    const std::string& tenant = fc.tenant;
    const std::string& region = fc.region;
};

// ---- attach and detach -----------------------------------------------------------

TEST_F(Volumes, AttachWaitsUntilTheVolumeIsInUse) {
    // The attach's checks see these statuses one after another: available before the request,
    // attaching after it, then in-use after one wait, which is why exactly one 10000 ms facade
    // sleep is expected.
    fc.cinder.SetVolumeStatuses("vol-1", {"available", "attaching", "in-use"});
    SVolumeAttachmentInfoLib attachment;
    // Created before the call so the attach's log lines are caught.
    tqtest::LogCapture log;

    // On failure the facade's last error is printed and the remaining checks are skipped, since
    // the attachment record would not be filled.
    ASSERT_TRUE(fc.facade.AttachVolume(tenant, region, "inst-1", "vol-1", attachment)) << fc.facade.GetLastErrorMsg();

    EXPECT_EQ(attachment.id, "vol-1");
    EXPECT_EQ(NovaRequests("POST", "/servers/inst-1/os-volume_attachments"), 1u);
    EXPECT_EQ(FacadeSleeps(), std::vector<unsigned int>{10000});
    // Only the start of the line is matched, because the device name that follows comes from the
    // compute service.
    EXPECT_TRUE(log.Contains("Volume [vol-1][data] attached by Nova successfully with device name ["));
    EXPECT_TRUE(log.Contains("Status of volume [vol-1] after attachment [in-use]"));
}

// Each refusal must come before any attach request, so every case checks that no POST reached the
// attachment path of that case's instance, besides the result and the logged reason.
TEST_F(Volumes, AttachRefusesWithoutARequest) {
    // what labels the case in failure output; status is the volume's status; attachedBefore adds a
    // compute attachment before the call; line is the log text expected.
    struct Case {
        const char* what;
        std::string instance, volume, status;
        bool attachedBefore;
        std::string line;
    } cases[] = {
        {"both ids empty", "", "", "available", false,
         "Instance Id and volume Id can't be empty for attachment [demo][RegionOne]"},
        {"already attached", "inst-1", "vol-1", "available", true,
         "Volume [vol-1] already attached to instance [inst-1]"},
        {"in use", "inst-1", "vol-1", "in-use", false, "Status of volume [vol-1] before attachment [in-use]"},
        {"in error", "inst-1", "vol-1", "error", false, "Status of volume [vol-1] before attachment [error]"},
        {"unknown instance", "inst-9", "vol-1", "available", false,
         "Failed to check volume [vol-1] attached to instance [inst-9]"},
    };
    for (const Case& c : cases) {
        // A new cloud per case rather than the fixture's fc, so one case's attachment or requests
        // cannot change the next.
        tqtest::FacadeCloud cloud;
        cloud.nova.AddServer("inst-1", "vm1");
        cloud.cinder.AddVolume("vol-1", "data", c.status);
        // Only the already-attached case gets an attachment; the facade must find it and refuse
        // without posting a second one.
        if (c.attachedBefore) cloud.nova.AddAttachment("inst-1", "vol-1", "/dev/vdb");
        SVolumeAttachmentInfoLib attachment;
        tqtest::LogCapture log;
        EXPECT_FALSE(cloud.facade.AttachVolume(cloud.tenant, cloud.region, c.instance, c.volume, attachment)) << c.what;
        EXPECT_TRUE(log.Contains(c.line)) << c.what;
        EXPECT_TRUE(
            cloud.cloud.Compute()
                .RequestsTo("POST", cloud.cloud.Path("compute", "/servers/" + c.instance + "/os-volume_attachments"))
                .empty())
            << c.what;
    }
}

TEST_F(Volumes, DetachWaitsUntilTheVolumeIsAvailable) {
    // The attachment must exist for the detach to have something to remove; the statuses mirror
    // the attach test, so one 10000 ms wait is expected before available is seen.
    fc.nova.AddAttachment("inst-1", "vol-1", "/dev/vdb");
    fc.cinder.SetVolumeStatuses("vol-1", {"in-use", "detaching", "available"});
    tqtest::LogCapture log;

    // Both volume arguments are vol-1 here; the table test below varies only the fifth one, and an
    // empty value there is refused.
    ASSERT_TRUE(fc.facade.DetachVolume(tenant, region, "inst-1", "vol-1", "vol-1")) << fc.facade.GetLastErrorMsg();

    EXPECT_EQ(NovaRequests("DELETE", "/servers/inst-1/os-volume_attachments/vol-1"), 1u);
    EXPECT_EQ(FacadeSleeps(), std::vector<unsigned int>{10000});
    EXPECT_TRUE(log.Contains("Volume [vol-1][data] detached by Nova successfully"));
    EXPECT_TRUE(log.Contains("Status of volume [vol-1] after detach [available]"));
}

// Detach succeeds without a DELETE when there is nothing to undo, either no attachment or a volume
// already available, while empty ids fail; every case checks that no DELETE reached the attachment
// path.
TEST_F(Volumes, DetachWithNothingToDoSucceedsWithoutARequestAndEmptyIdsFail) {
    // attached adds a compute attachment before the call; result is the expected return value;
    // line is the log text that must appear.
    struct Case {
        const char* what;
        std::string instance, volume;
        bool attached;
        bool result;
        std::string line;
    } cases[] = {
        {"not attached", "inst-1", "vol-1", false, true, "Volume [vol-1] is not attached to instance [inst-1]"},
        {"already available", "inst-1", "vol-1", true, true, "Status of volume [vol-1] before detachment [available]"},
        {"no instance", "", "vol-1", true, false, "instance can't be empty for [demo][RegionOne]"},
        // "Not attached" under an empty id would report a detach that never happened.
        {"no volume", "inst-1", "", true, false, "volume can't be empty to detach it from instance [inst-1]"},
    };
    for (const Case& c : cases) {
        tqtest::FacadeCloud cloud;
        cloud.nova.AddServer("inst-1", "vm1");
        cloud.cinder.AddVolume("vol-1", "data", "available");
        if (c.attached) cloud.nova.AddAttachment("inst-1", "vol-1", "/dev/vdb");
        tqtest::LogCapture log;
        // The fourth argument stays vol-1 in every case, so only the emptiness of the instance or
        // of the fifth argument decides the empty-id cases.
        EXPECT_EQ(cloud.facade.DetachVolume(cloud.tenant, cloud.region, c.instance, "vol-1", c.volume), c.result)
            << c.what;
        EXPECT_TRUE(log.Contains(c.line)) << c.what;
        EXPECT_TRUE(
            cloud.cloud.Compute()
                .RequestsTo("DELETE", cloud.cloud.Path("compute", "/servers/inst-1/os-volume_attachments/vol-1"))
                .empty())
            << c.what;
    }
}

TEST_F(Volumes, WaitsThatRunOutOrMeetAnErrorFail) {
    struct Case {
        const char* what;
        bool attach;
        // The statuses the volume reports, in turn; upper-case ERROR in one attach case and
        // lower-case error in a detach case both end the wait as an error.
        std::vector<std::string> statuses;
        // Expected number of 10000 ms facade waits; 1 when the error follows the first wait and 0
        // when the first read after the request already shows it.
        std::size_t sleeps;
        std::string line;
    } cases[] = {
        {"attach never in use",
         true,
         {"available", "attaching"},
         360,
         "Failed to attach volume [vol-1][data] to instance [inst-1]"},
        {"attach reaches error",
         true,
         {"available", "attaching", "ERROR"},
         1,
         "Unexpected state of Volume [vol-1] reached"},
        {"detach never available",
         false,
         {"in-use", "detaching"},
         360,
         "Failed to detach volume [vol-1][data] from instance [inst-1]"},
        {"detach reaches error", false, {"in-use", "error"}, 0, "Unexpected state of Volume [vol-1] reached"},
    };
    for (const Case& c : cases) {
        // The clock is shared by all cases, so this index marks where the current case's sleeps
        // begin in the growing list.
        const std::size_t before = time.SleepCount();
        tqtest::FacadeCloud cloud;
        cloud.nova.AddServer("inst-1", "vm1");
        cloud.cinder.AddVolume("vol-1", "data", "available");
        // Detach cases need an attachment to remove; attach cases must have none, since an
        // existing one is refused.
        if (!c.attach) cloud.nova.AddAttachment("inst-1", "vol-1", "/dev/vdb");
        // Lists ending on attaching or detaching never reach the target state, so the wait runs
        // through all its polls and gives up.
        cloud.cinder.SetVolumeStatuses("vol-1", c.statuses);
        tqtest::LogCapture log;
        SVolumeAttachmentInfoLib attachment;
        const bool result = c.attach
                                ? cloud.facade.AttachVolume(cloud.tenant, cloud.region, "inst-1", "vol-1", attachment)
                                : cloud.facade.DetachVolume(cloud.tenant, cloud.region, "inst-1", "vol-1", "vol-1");
        EXPECT_FALSE(result) << c.what;
        EXPECT_TRUE(log.Contains(c.line)) << c.what;
        // Only the facade's own sleeps taken during this case are counted and summed.
        std::size_t sleeps = 0;
        unsigned long long slept = 0;
        const auto all = time.Sleeps();
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].file == "openstackWrapper") {
                ++sleeps;
                slept += all[i].ms;
            }
        // Both the count and the total are checked, so a wait of another length would also show.
        EXPECT_EQ(sleeps, c.sleeps) << c.what;
        EXPECT_EQ(slept, c.sleeps * 10000ull) << c.what;  // 360 polls: an hour
    }
}

TEST_F(Volumes, AttachmentThatVanishesDuringTheWaitFailsTheAttach) {
    // The volume never reaches in-use, so without the vanished attachment this attach would wait.
    fc.cinder.SetVolumeStatuses("vol-1", {"available", "attaching"});
    const std::string path = fc.nova.Path("/servers/inst-1/os-volume_attachments/vol-1");
    // Two answers are scripted for successive GETs of this attachment: the first returns the
    // attachment, the next says it was not found.
    fc.cloud.Compute().Script(
        "GET", path,
        {tqtest::Answer::Json(200, R"({"volumeAttachment":{"id":"vol-1","volumeId":"vol-1","serverId":"inst-1",)"
                                   R"("device":"/dev/vdb"}})"),
         tqtest::FakeNova::NotFound("Attachment not found")});
    SVolumeAttachmentInfoLib attachment;
    tqtest::LogCapture log;

    EXPECT_FALSE(fc.facade.AttachVolume(tenant, region, "inst-1", "vol-1", attachment));

    EXPECT_TRUE(log.Contains("Attachment [vol-1] of volume [vol-1] to instance [inst-1] is no longer valid"));
    // No facade sleep: the vanished attachment ends the attach before any wait.
    EXPECT_TRUE(FacadeSleeps().empty());
}

// ---- image download --------------------------------------------------------------

TEST_F(Volumes, ImageUrlAndTokenHeaderAreHandedOverButNeverLogged) {
    tqtest::LogCapture log;
    std::string url, header;

    ASSERT_TRUE(fc.facade.GetImageUrlAndHeader(tenant, region, "img-1", url, header)) << fc.facade.GetLastErrorMsg();

    EXPECT_EQ(url, fc.cloud.Image().BaseUrl() + "/v2/images/img-1");
    // rfind starting at position 0 only matches at the start, so this checks that the header
    // begins with the token's name.
    ASSERT_EQ(header.rfind("X-Auth-Token:", 0), 0u) << header;
    const std::string token = header.substr(std::string("X-Auth-Token:").size());
    EXPECT_TRUE(fc.cloud.Identity().IsValidToken(token));
    EXPECT_EQ(fc.cloud.Identity().ProjectOfToken(token), fc.tenantId);
    // Leading spaces after the colon are dropped, so the log is searched for the token value
    // alone.
    const std::string bare = token.substr(token.find_first_not_of(' '));
    EXPECT_FALSE(log.Contains(bare));

    // An id is one path segment; an empty one would name the image list.
    EXPECT_TRUE(fc.facade.GetImageUrlAndHeader(tenant, region, "a/../b", url, header));
    // The slashes are percent-encoded as %2F, so a/../b stays one segment instead of moving up the
    // path.
    EXPECT_EQ(url, fc.cloud.Image().BaseUrl() + "/v2/images/a%2F..%2Fb");
    // Both outputs are set beforehand to show that the failing calls below leave them unchanged.
    url = header = "untouched";
    EXPECT_FALSE(fc.facade.GetImageUrlAndHeader(tenant, region, "", url, header));
    // An unknown project fails too, before either output is written.
    EXPECT_FALSE(fc.facade.GetImageUrlAndHeader("no-such-project", region, "img-1", url, header));
    EXPECT_EQ(url, "untouched");
    EXPECT_EQ(header, "untouched");
    EXPECT_FALSE(log.Contains(bare));
}

// ---- lookup by name ----------------------------------------------------------------

// The service lists every volume; the one asked for has exactly the name,
// whatever other names hold it or whatever characters it has.
TEST(VolumeLookup, ByNameTakesTheOneVolumeOfExactlyThatName) {
    tqtest::FakeTime time;
    struct Case {
        const char* what;
        std::vector<std::string> names;  // volume i has the id "v-<i>"
        std::string wanted;
        std::string found;    // the id, or "" when the lookup fails
        std::string message;  // of a failed lookup
    } cases[] = {
        {"exact among near names", {"data-old", "data", "old-data", "Data"}, "data", "v-1", ""},
        {"regex characters", {"v[1].x2", "v11x", "v[1].x", "v[1]-x"}, "v[1].x", "v-2", ""},
        {"two of exactly that name", {"data", "data-old", "data"}, "data", "", "Too many volumes returned"},
        {"one near name only", {"data-old"}, "data", "", "Volume [data] not found"},
        {"none of that name", {"data-old", "my-data", "v[1].x"}, "data", "", "Volume [data] not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::FacadeCloud fc;
        // Volume i gets the id v-<i>, so data at index 1 in the first case is v-1, and v[1].x at
        // index 2 in the second is v-2, matched literally rather than as a pattern.
        for (std::size_t i = 0; i < c.names.size(); ++i) fc.cinder.AddVolume("v-" + std::to_string(i), c.names[i]);
        SVolumeInfoLib volume;

        const bool found = fc.facade.GetVolumeInfo(fc.tenant, fc.region, c.wanted, "", volume);

        // A case expects success exactly when it names an id.
        EXPECT_EQ(found, !c.found.empty());
        if (found) {
            EXPECT_EQ(volume.id, c.found);
            EXPECT_EQ(volume.name, c.wanted);
        } else {
            EXPECT_EQ(fc.facade.GetLastErrorMsg(), c.message);
            // A lookup that finds none or too many sets only a message, with error code 0, and
            // leaves the record's id empty.
            EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
            EXPECT_EQ(volume.id, "");
        }
    }
}

// With "bH3CCloudAllTenant" a name is looked for among every project's
// volumes: another project's volume is found, and one of the same name as
// the project's own makes the name ambiguous.
TEST(VolumeLookup, ByNameSeesEveryProjectsVolumesWithAllTenants) {
    tqtest::FakeTime time;
    tqtest::FacadeCloud fc;
    // Extra fields for a volume that make project p-other its owner.
    const std::string elsewhere = R"({"os-vol-tenant-attr:tenant_id":"p-other"})";
    fc.cinder.AddVolume("v-own", "data");
    fc.cinder.AddVolume("v-other", "data", "available", elsewhere);
    fc.cinder.AddVolume("v-theirs", "theirs", "available", elsewhere);
    // The same cloud serves both settings; each iteration's ScopedConfig sets the all-tenants
    // setting only for that pass.
    for (const bool allTenants : {false, true}) {
        SCOPED_TRACE(allTenants ? "every project's" : "the project's own");
        tqtest::ScopedConfig config{{"bH3CCloudAllTenant", allTenants ? "true" : "false"}};
        SVolumeInfoLib data, theirs;
        // With every project's volumes, data matches both v-own and v-other, so the lookup fails
        // as ambiguous; without them only v-own is seen.
        EXPECT_EQ(fc.facade.GetVolumeInfo(fc.tenant, fc.region, "data", "", data), !allTenants);
        EXPECT_EQ(data.id, allTenants ? "" : "v-own");
        if (allTenants) {
            EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Too many volumes returned");
        }
        // theirs exists only in p-other, so it is found only when every project's volumes are
        // searched.
        EXPECT_EQ(fc.facade.GetVolumeInfo(fc.tenant, fc.region, "theirs", "", theirs), allTenants);
        EXPECT_EQ(theirs.id, allTenants ? "v-theirs" : "");
    }
}

// ---- creation --------------------------------------------------------------------

TEST_F(Volumes, EmptyZoneTriesTheServicesZonesInOrderUntilOneWorks) {
    for (const char* zone : {"z1", "z2", "z3"}) fc.cinder.AddZone(zone);
    // The first zone's volume is made but never becomes available.
    fc.cinder.Fail("GET", "/volumes/[^/]+", 500, 1);
    SVolumeInfoLib volume;
    // bootable is asked for on the input record, so every zone's create must carry it.
    volume.bootable = true;

    // The empty zone argument makes the facade try the service's zones in turn.
    ASSERT_TRUE(fc.facade.CreateVolume(tenant, region, "", "boot", 8, "", volume)) << fc.facade.GetLastErrorMsg();

    auto posts = CinderRequests("POST", "/volumes");
    // Two creates: z1's failed, z2's worked, and z3 was never asked.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Member(posts[0].body, "volume", "availability_zone"), "z1");
    EXPECT_EQ(Member(posts[1].body, "volume", "availability_zone"), "z2");
    EXPECT_EQ(fc.cinder.VolumeField(volume.id, "availability_zone"), "z2");
    // The second zone is asked for a bootable volume too.
    EXPECT_EQ(fc.cinder.VolumeField(volume.id, "bootable"), "true");
}

// The ids of the volumes whose bootable flag was asked for, in order.
std::vector<std::string> VolumesMadeBootable(tqtest::FacadeCloud& fc) {
    const std::string suffix = "/action";
    std::vector<std::string> ids;
    for (const auto& request : fc.cloud.Volume().Requests()) {
        const std::string& path = request.path;
        // Keeps only POSTs whose path ends in /action; every such POST counts, so the list equals
        // the bootable requests only while no other volume action is sent.
        if (request.method != "POST" || path.size() < suffix.size() ||
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::size_t end = path.size() - suffix.size();
        // Searching from end - 1 skips the suffix's own slash, so .../volumes/abc/action gives
        // abc; with no earlier slash rfind gives npos, and adding 1 wraps to 0, taking the path
        // from its start.
        const std::size_t start = path.rfind('/', end - 1) + 1;
        ids.push_back(path.substr(start, end - start));
    }
    return ids;
}

// A volume that could not be made bootable is kept by the client; the zone
// loop deletes it before it asks the next zone, and stops, naming it, when
// that deletion fails. The last zone's, or that of the zone given, is the
// caller's, named in the record and in the message, whatever its name.
TEST(VolumeZones, AVolumeThatFailedIsDeletedBeforeTheNextZoneIsTried) {
    tqtest::FakeTime time;
    struct Case {
        const char* what;
        const char* zone;  // given
        const char* name;
        // How many /action POSTs are refused with 500, counting from the first.
        int bootableRefusals;
        // How many DELETEs of a volume are refused with 500; 0 adds no failure.
        int deletionRefusals;
        bool created;
        // Zones of the create requests, in order; the last is where the remaining volume lives.
        std::vector<std::string> zonesAsked;
        // With the ids of the volumes tried, in order.
        std::function<std::string(const std::vector<std::string>&)> message;
    } cases[] = {
        {"first zone's volume not bootable", "", "boot", 1, 0, true, {"z1", "z2"}, nullptr},
        {"and its deletion refused",
         "",
         "boot",
         1,
         1,
         false,
         {"z1"},
         [](const std::vector<std::string>& v) {
             // v[0] is the z1 volume; its deletion was refused, so the loop stops there and z2 is
             // never asked.
             return "Failed to create volume [boot] in zone [z1]: Injected failure of POST /volumes/" + v[0] +
                    "/action; volume [boot][" + v[0] +
                    "] is left there, its deletion failed, and no other zone is tried";
         }},
        {"no zone's volume bootable",
         "",
         "boot",
         2,
         0,
         false,
         {"z1", "z2"},
         [](const std::vector<std::string>& v) {
             // Both zones refused the flag; the z1 volume was deleted before z2 was asked, and the
             // z2 volume, the last one tried, stays with the caller.
             return "Failed to create volume [boot] in any zone: zone [z1]: Injected failure of POST /volumes/" + v[0] +
                    "/action; zone [z2]: Injected failure of POST /volumes/" + v[1] + "/action; volume [boot][" + v[1] +
                    "] is left there";
         }},
        {"the zone given, without a name",
         "z2",
         "",
         1,
         0,
         false,
         {"z2"},
         [](const std::vector<std::string>& v) {
             // A zone that is given is the only one tried; its volume stays though no other zone
             // follows, and the empty name shows as [].
             return "Failed to create volume [] in zone [z2]: Injected failure of POST /volumes/" + v[0] +
                    "/action; volume [][" + v[0] + "] is left there";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tqtest::FacadeCloud fc;
        for (const char* zone : {"z1", "z2"}) fc.cinder.AddZone(zone);
        fc.cinder.Fail("POST", "/volumes/[^/]+/action", 500, c.bootableRefusals);
        if (c.deletionRefusals) fc.cinder.Fail("DELETE", "/volumes/[^/]+", 500, c.deletionRefusals);
        SVolumeInfoLib volume;
        volume.bootable = true;

        // On a mismatch the facade's last error is printed alongside.
        EXPECT_EQ(fc.facade.CreateVolume(fc.tenant, fc.region, c.zone, c.name, 8, "", volume), c.created)
            << fc.facade.GetLastErrorMsg();

        const auto posts = fc.cinder.RequestsTo("POST", "/volumes");
        std::vector<std::string> zonesAsked;
        // Reads the zone of each create body, in the order the creates were sent.
        for (const auto& post : posts) {
            wmObject body;
            ASSERT_TRUE(TqJson::Unserialize(post.body, body));
            zonesAsked.push_back(TqJson::GetStringValue(*TqJson::FindObject(body, "volume"), "availability_zone"));
        }
        EXPECT_EQ(zonesAsked, c.zonesAsked);
        // One volume is left, and the record names it.
        ASSERT_EQ(fc.cinder.VolumeIds(), std::vector<std::string>{volume.id});
        // The remaining volume sits in the last zone asked: z1 when its deletion was refused, z2
        // when both zones were tried.
        EXPECT_EQ(fc.cinder.VolumeField(volume.id, "availability_zone"), c.zonesAsked.back());
        // The flag is set only on the volume of a successful creation.
        EXPECT_EQ(fc.cinder.VolumeField(volume.id, "bootable"), c.created ? "true" : "false");
        if (c.message) {
            // The expected message is built from the ids the cloud generated, read back from the
            // /action requests.
            EXPECT_EQ(fc.facade.GetLastErrorMsg(), c.message(VolumesMadeBootable(fc)));
            // 500 when the refused /action closes the message; 0 when a refused deletion ends it.
            EXPECT_EQ(fc.facade.GetLastErrorCode(), c.deletionRefusals ? 0 : 500);
        }
    }
}

// Each zone's failure is told with its own reason and volume: a zone whose
// failure writes no reason of its own (a flag the service ignored) never
// borrows the reason of the zone before it, which named that zone's volume.
TEST(VolumeZones, EachZoneFailsWithItsOwnReason) {
    tqtest::FakeTime time;
    for (const bool deletionRefused : {true, false}) {
        SCOPED_TRACE(deletionRefused ? "the second volume's deletion refused" : "the last zone's volume stays");
        tqtest::FacadeCloud fc;
        for (const char* zone : {"z1", "z2"}) fc.cinder.AddZone(zone);
        // z3 is added and every DELETE after the first is refused: z1's volume is deleted, z2's
        // deletion fails and stops the loop before z3.
        if (deletionRefused) {
            fc.cinder.AddZone("z3");
            fc.cinder.FailAfter("DELETE", "/volumes/[^/]+", 1, 500);
        }
        // Only the first bootable action is refused; the second is accepted, but
        // SetBootableIgnored leaves the flag unset, so z2 fails on the client's own check.
        fc.cinder.Fail("POST", "/volumes/[^/]+/action", 500, 1);
        fc.cinder.SetBootableIgnored(true);
        SVolumeInfoLib volume;
        volume.bootable = true;

        EXPECT_FALSE(fc.facade.CreateVolume(fc.tenant, fc.region, "", "boot", 8, "", volume));

        const std::vector<std::string> tried = VolumesMadeBootable(fc);
        // One /action per zone tried: z1 and z2.
        ASSERT_EQ(tried.size(), 2u);
        EXPECT_EQ(volume.id, tried[1]);
        EXPECT_EQ(fc.cinder.VolumeIds(), std::vector<std::string>{tried[1]});
        // The second zone's reason is the line of the client that found the flag unset.
        const std::string message = fc.facade.GetLastErrorMsg();
        const std::string start = deletionRefused ? "Failed to create volume [boot] in zone [z2]: "
                                                  : "Failed to create volume [boot] in any zone: zone [z1]: Injected "
                                                    "failure of POST /volumes/" +
                                                        tried[0] + "/action; zone [z2]: ";
        const std::string end =
            "Volume [" + tried[1] + "] is not bootable after request; volume [boot][" + tried[1] +
            (deletionRefused ? "] is left there, its deletion failed, and no other zone is tried" : "] is left there");
        // The message must start with start and end with end.
        EXPECT_EQ(message.rfind(start, 0), 0u) << message;
        ASSERT_GE(message.size(), end.size()) << message;
        EXPECT_EQ(message.substr(message.size() - end.size()), end) << message;
        // The z1 volume id must not appear after start, which shows that z2's reason was not
        // carried over from z1.
        EXPECT_EQ(message.find(tried[0], start.size()), std::string::npos) << message;
        // 0 in both variants, because the closing failures here are not a refused request with a
        // code of its own.
        EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
    }
}

TEST_F(Volumes, EmptyZoneFailsWhenEveryZoneFails) {
    for (const char* zone : {"z1", "z2"}) fc.cinder.AddZone(zone);
    // No count, so every create is refused in both zones.
    fc.cinder.Fail("POST", "/volumes", 500);
    SVolumeInfoLib volume;
    tqtest::LogCapture log;

    EXPECT_FALSE(fc.facade.CreateVolume(tenant, region, "", "data2", 8, "", volume));

    EXPECT_EQ(CinderRequests("POST", "/volumes").size(), 2u);
    const std::string message =
        "Failed to create volume [data2] in any zone: zone [z1]: Injected failure of POST /volumes; zone [z2]: "
        "Injected failure of POST /volumes";
    EXPECT_EQ(fc.facade.GetLastErrorMsg(), message);
    // The code of the refused creates, 500, is kept with the combined message.
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 500);
    EXPECT_TRUE(log.Contains(message));
}

// A volume that ends in "error" is deleted by the client: the message never
// names it as left and the record names no volume, whichever zone it was.
// One whose deletion is refused stays, in the record and in the message.
TEST(VolumeZones, OnlyAVolumeThatStaysIsNamedAsLeft) {
    tqtest::FakeTime time;
    for (const bool deletionRefused : {false, true}) {
        for (const char* zone : {"", "z2"}) {
            SCOPED_TRACE(std::string(*zone ? "the zone given" : "every zone tried") +
                         (deletionRefused ? ", deletion refused" : ""));
            tqtest::FacadeCloud fc;
            for (const char* z : {"z1", "z2"}) fc.cinder.AddZone(z);
            // Every created volume reports creating, then error.
            fc.cinder.SetCreateStatuses({"creating", "error"});
            // No count, so every deletion is refused.
            if (deletionRefused) fc.cinder.Fail("DELETE", "/volumes/[^/]+", 500);
            SVolumeInfoLib volume;

            EXPECT_FALSE(fc.facade.CreateVolume(fc.tenant, fc.region, zone, "data", 8, "", volume));

            const std::string message = fc.facade.GetLastErrorMsg();
            EXPECT_NE(message.find("Unexpected status [error] for volume [data]"), std::string::npos) << message;
            if (!deletionRefused) {
                EXPECT_TRUE(fc.cinder.VolumeIds().empty());
                EXPECT_EQ(volume.id, "");
                EXPECT_EQ(message.find("is left"), std::string::npos) << message;
                // The remaining checks apply only when the deletion was refused.
                continue;
            }
            // Every zone tried: the first zone's volume stops the loop.
            ASSERT_EQ(fc.cinder.VolumeIds(), std::vector<std::string>{volume.id});
            // z1 when every zone is tried, since its kept volume ends the loop; z2 when that zone
            // is given.
            EXPECT_EQ(fc.cinder.VolumeField(volume.id, "availability_zone"), *zone ? "z2" : "z1");
            EXPECT_NE(message.find("; volume [data][" + volume.id + "] is left there"), std::string::npos) << message;
        }
    }
}

// Without any zone of the block-storage service there is nothing to try.
TEST_F(Volumes, NoZoneToTry) {
    SVolumeInfoLib volume;
    // The fixture adds no zone, so no create is sent, and the code is 0.
    EXPECT_FALSE(fc.facade.CreateVolume(tenant, region, "", "data3", 8, "", volume));
    EXPECT_TRUE(CinderRequests("POST", "/volumes").empty());
    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "No block-storage zone to create volume [data3] in");
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 0);
}

TEST_F(Volumes, ForwardersKeepTheirArgumentsInPlace) {
    fc.cinder.AddSnapshot("snap-1", "s", "vol-1");
    SVolumeInfoLib fromImage, fromSnapshot;
    // Zone, size, source and name are positional; the request bodies below show that each landed
    // in its own field.
    ASSERT_TRUE(fc.facade.CreateVolumeFromImage(tenant, region, "nova", 3, "img-9", "from-image", fromImage));
    ASSERT_TRUE(fc.facade.CreateVolumeFromSnapshot(tenant, region, "nova", 4, "snap-1", "from-snap", fromSnapshot));
    auto posts = CinderRequests("POST", "/volumes");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Member(posts[0].body, "volume", "imageRef"), "img-9");
    EXPECT_EQ(Member(posts[0].body, "volume", "display_name"), "from-image");
    EXPECT_EQ(Member(posts[1].body, "volume", "snapshot_id"), "snap-1");
    EXPECT_EQ(Member(posts[1].body, "volume", "display_name"), "from-snap");
    // Different sizes, 3 and 4, so swapped arguments would show.
    EXPECT_EQ(Number(posts[0].body, "size"), 3u);
    EXPECT_EQ(Number(posts[1].body, "size"), 4u);
    EXPECT_TRUE(fc.facade.DeleteVolume(tenant, region, fromImage.id));
    EXPECT_FALSE(fc.cinder.HasVolume(fromImage.id));
    // What does not exist (any more) is what a deletion asks for.
    EXPECT_TRUE(fc.facade.DeleteVolume(tenant, region, fromImage.id));
    EXPECT_TRUE(fc.facade.DeleteSnapshot(tenant, region, "no-such-snapshot"));
    EXPECT_TRUE(fc.facade.DeleteImage(tenant, region, "00000000-0000-4000-8000-00000000dead"));
    // Only one DELETE for the volume: the second DeleteVolume found it gone and sent none.
    EXPECT_EQ(CinderRequests("DELETE", "/volumes/" + fromImage.id).size(), 1u);

    // An image of a volume record: the volume's name, raw data.
    SVolumeInfoLib record;
    record.id = "vol-1";
    record.name = "data";
    SImageInfoLib image;
    // The record names a volume, and the image is made by an upload action on that volume, named
    // after it, in raw format.
    ASSERT_TRUE(fc.facade.CreateImage(tenant, region, record, image));
    auto uploads = CinderRequests("POST", "/volumes/vol-1/action");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(Member(uploads[0].body, "os-volume_upload_image", "image_name"), "data");
    EXPECT_EQ(Member(uploads[0].body, "os-volume_upload_image", "disk_format"), "raw");
    // The new image's id is handed back in the output record.
    EXPECT_FALSE(image.id.empty());
}

// The image id the fake block-storage service gives its first new object.
const char* const kFirstUploadId = "00000000-0000-4000-8000-000000000001";

TEST_F(Volumes, ImageFromVolumeGetsTheOldImagesProperties) {
    // The upload's image is added in advance under the id the upload will get, already active, so
    // the facade can find it and set its properties.
    fc.glance.AddActiveImage(std::string(R"({"id":")") + kFirstUploadId +
                             R"(","name":"restored","disk_format":"raw","container_format":"bare"})");
    // An earlier image's JSON, whose custom properties such as os_distro are expected on the new
    // image.
    const std::string oldImage =
        R"({"id":"old-1","name":"base","status":"active","disk_format":"qcow2","container_format":"bare",)"
        R"("visibility":"private","os_distro":"ubuntu","hw_disk_bus":"scsi"})";
    SImageInfoLib image;
    tqtest::LogCapture log;

    ASSERT_TRUE(fc.facade.CreateImageFromVolume(tenant, region, "vol-1", "restored", "raw", oldImage, image))
        << fc.facade.GetLastErrorMsg();

    EXPECT_EQ(image.id, kFirstUploadId);
    // The image service keeps members as wide strings, hence the L prefix.
    EXPECT_EQ(fc.glance.Member(kFirstUploadId, "os_distro").get_str(), L"ubuntu");
    EXPECT_TRUE(log.Contains(std::string("Successfully updated custom properties of image [restored][") +
                             kFirstUploadId + "]"));
}

// The image made from a saved configuration is returned as read after its
// properties were set, not as the create answer showed it.
TEST_F(Volumes, ImageFromASavedConfigurationIsReturnedWithItsProperties) {
    SImageInfoLib base;
    base.name = "restored";
    base.config = R"({"id":"old-1","name":"base","status":"active","disk_format":"qcow2","container_format":"bare",)"
                  R"("visibility":"private","os_distro":"ubuntu","hw_disk_bus":"scsi"})";
    SImageInfoLib image;

    ASSERT_TRUE(fc.facade.CreateImage(tenant, region, base, image)) << fc.facade.GetLastErrorMsg();

    wmObject config;
    ASSERT_TRUE(TqJson::Unserialize(image.config, config));
    EXPECT_EQ(TqJson::GetStringValue(config, "os_distro"), "ubuntu");
    // hw_disk_bus from the saved configuration shows up in the returned record.
    EXPECT_EQ(image.hwDiskBus, "scsi");
    EXPECT_EQ(image.name, "restored");
    EXPECT_FALSE(image.isProtected);

    // A protected image is made protected once it is complete: the record
    // says so, as the service does.
    SImageInfoLib protectedBase = base;
    // Replaces the closing brace with a comma so one more member can be appended, giving the same
    // JSON plus protected:true.
    protectedBase.config.back() = ',';
    protectedBase.config += R"("protected":true})";
    SImageInfoLib guarded;
    ASSERT_TRUE(fc.facade.CreateImage(tenant, region, protectedBase, guarded)) << fc.facade.GetLastErrorMsg();
    EXPECT_TRUE(guarded.isProtected);
    wmObject stored;
    ASSERT_TRUE(TqJson::Unserialize(fc.glance.ImageJson(guarded.id), stored));
    // The stored image is protected too, not only the returned record.
    EXPECT_TRUE(TqJson::GetBoolValue(stored, "protected"));

    // An image that cannot be read back is reported, and kept for the caller.
    fc.glance.Fail("GET", "/v2/images/[^/?]+", tqtest::FakeGlance::Error(503, "image store offline"), 2);
    SImageInfoLib unread;
    EXPECT_FALSE(fc.facade.CreateImage(tenant, region, base, unread));
    // The id is still filled in, and the image remains with the service.
    EXPECT_TRUE(fc.glance.Has(unread.id));
    EXPECT_NE(fc.facade.GetLastErrorMsg().find("image store offline"), std::string::npos)
        << fc.facade.GetLastErrorMsg();
}

TEST_F(Volumes, FailedImageFromVolumeRemovesOnlyTheImageItMade) {
    struct Case {
        const char* what;
        bool uploadRefused;
    } cases[] = {{"upload refused", true}, {"image never active", false}};
    for (const Case& c : cases) {
        tqtest::FacadeCloud cloud;
        cloud.cinder.AddVolume("vol-1", "data", "available");
        // The caller's record names an image of its own.
        const std::string callersImage = cloud.glance.AddActiveImage(R"({"name":"callers"})");
        // Only the upload-refused case makes the volume's action fail, with 400.
        if (c.uploadRefused) cloud.cinder.Fail("POST", "/volumes/vol-1/action", 400);
        // The upload's image: the service gives up on it.
        cloud.glance.AddImage(std::string(R"({"id":")") + kFirstUploadId + R"(","name":"restored"})");
        // The upload's image ends as killed, so it never becomes active.
        cloud.glance.SetStatusSequence(kFirstUploadId, {"killed"});
        SImageInfoLib image;
        // The output record starts with the caller's image id, which a failure must not delete.
        image.id = callersImage;
        tqtest::LogCapture log;

        // An old configuration that is not JSON; its parse failure is logged in both cases.
        EXPECT_FALSE(cloud.facade.CreateImageFromVolume(cloud.tenant, cloud.region, "vol-1", "restored", "raw",
                                                        "not json", image))
            << c.what;

        EXPECT_TRUE(log.Contains("Failed to parse old image config [not json]")) << c.what;
        EXPECT_TRUE(cloud.glance.Has(callersImage)) << c.what;
        EXPECT_TRUE(cloud.cloud.Image().RequestsTo("DELETE", "/v2/images/" + callersImage).empty()) << c.what;
        // When the upload went through, its image that never became active is removed; when it was
        // refused there is no upload image to check.
        if (!c.uploadRefused) {
            EXPECT_TRUE(log.Contains(std::string("Timed out for polling of image [restored][") + kFirstUploadId))
                << c.what;
            EXPECT_FALSE(cloud.glance.Has(kFirstUploadId)) << c.what;
        }
    }
}

// ---- moving a restored volume ------------------------------------------------------

TEST_F(Volumes, WithoutAnAssumedRoleVolumesStayInTheirProject) {
    SVolumeInfoLib volume;
    volume.id = "vol-1";
    volume.name = "data";
    volume.bootable = true;
    tqtest::LogCapture log;

    // With no role configured, the transfer succeeds without sending anything.
    EXPECT_TRUE(fc.facade.TransferVolume("admin", tenant, region, volume));
    ASSERT_TRUE(fc.facade.UpdateVolume("admin", tenant, region, "", volume)) << fc.facade.GetLastErrorMsg();

    EXPECT_TRUE(CinderRequests("POST", "/os-volume-transfer").empty());
    EXPECT_EQ(fc.cinder.VolumeField("vol-1", "bootable"), "true");  // updated in the destination project
    EXPECT_TRUE(log.Contains("Volume [data][vol-1] successfully updated"));
}

// A cloud whose facade works with an assumed role in the domain "workload".
struct AssumedRoleCloud {
    AssumedRoleCloud() {
        // The identity service permits role op_service in domain workload.
        fc.cloud.Identity().AllowAssumeRole("op_service", "workload");
        // Connects with a domain-qualified user; the role settings in config are already in force,
        // since members are built before this body runs.
        EXPECT_TRUE(fc.facade.Connect(fc.cloud.Identity().UrlV3(), std::string("Default\\") + tqtest::FakeCloud::kUser,
                                      tqtest::FakeCloud::kPassword))
            << fc.facade.GetLastErrorMsg();
        fc.cinder.AddVolume("vol-1", "data", "available");
        volume.id = "vol-1";
        volume.name = "data";
        volume.bootable = true;
    }
    // Where the volume is: the project in whose scope it can be read.
    bool VolumeIsIn(const std::string& project) {
        SVolumeInfoLib read;
        return fc.facade.GetVolumeInfo(project, fc.region, "vol-1", read);
    }

    tqtest::FacadeCloud fc;  // connected without the role first
    // Built after fc and before the constructor body, so the Connect there runs with this role,
    // domain and project.
    tqtest::ScopedConfig config{
        {"sXRoleName", "op_service"}, {"sXDomainName", "workload"}, {"sXProjectId", tqtest::FakeIdentity::kDemoId}};
    SVolumeInfoLib volume;
};

// Fixture holding only the clock, so each test or case builds its own AssumedRoleCloud while its
// sleeps are recorded.
class AssumedRoleVolumes : public ::testing::Test {
protected:
    tqtest::FakeTime time;
};

TEST_F(AssumedRoleVolumes, TheVolumeIsFinishedInTheDomainsProjectAsAsked) {
    AssumedRoleCloud c;
    tqtest::LogCapture log;

    // With the role set, TransferVolume still sends no transfer; the moves happen inside
    // UpdateVolume.
    EXPECT_TRUE(c.fc.facade.TransferVolume(c.fc.tenant, c.fc.tenant, c.fc.region, c.volume));
    EXPECT_TRUE(c.fc.cinder.RequestsTo("POST", "/os-volume-transfer").empty());
    ASSERT_TRUE(c.fc.facade.UpdateVolume(c.fc.tenant, "admin", c.fc.region, "", c.volume))
        << c.fc.facade.GetLastErrorMsg();

    const std::string text = log.Text();
    // UpdateVolume moves the volume from demo into workload first and from workload on to admin
    // afterwards.
    const std::size_t in = text.find("Volume [data] has transfered from project [demo] to [workload]");
    const std::size_t out = text.find("Volume [data] has transfered from project [workload] to [admin]");
    ASSERT_NE(in, std::string::npos);
    ASSERT_NE(out, std::string::npos);
    // The move into workload must come before the move out.
    EXPECT_LT(in, out);
    // Exactly two transfers: in and out.
    EXPECT_EQ(c.fc.cinder.RequestsTo("POST", "/os-volume-transfer").size(), 2u);
    // What was asked for survived the read-back of the first transfer.
    EXPECT_EQ(c.fc.cinder.VolumeField("vol-1", "bootable"), "true");
    // Readable in the admin project's scope, where it was asked to end.
    EXPECT_TRUE(c.VolumeIsIn("admin"));
}

// A failure after the volume reached the workload project moves it back
// (or on), and the message says where it ended.
TEST_F(AssumedRoleVolumes, AFailureInTheWorkloadProjectDoesNotStrandTheVolume) {
    struct Case {
        const char* name;
        bool updateFails;
        int refusedTransfers;  // after the first one; -1: every later one
        const char* ended;
        const char* where;
    };
    // The first transfer, into workload, always succeeds; then an update refusal moves the volume
    // back to demo, one refusal more sends it on to admin, a refused transfer to admin sends it
    // back to demo, and refusing every later transfer leaves it in workload.
    const Case cases[] = {
        {"update refused", true, 0, "demo", "was moved back to project [demo]"},
        {"update refused, no way back", true, 1, "admin", "was moved on to project [admin]"},
        {"second transfer refused", false, 1, "demo", "was moved back to project [demo]"},
        {"no transfer goes through", true, -1, "workload", "remains in project [workload]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssumedRoleCloud cloud;
        // Every action on the volume is refused, so the update fails inside the workload project.
        if (c.updateFails) cloud.fc.cinder.Fail("POST", "/volumes/vol-1/action", 500);
        if (c.refusedTransfers != 0)
            cloud.fc.cinder.FailAfter("POST", "/os-volume-transfer", 1, 409, c.refusedTransfers);

        EXPECT_FALSE(cloud.fc.facade.UpdateVolume(cloud.fc.tenant, "admin", cloud.fc.region, "", cloud.volume));

        const std::string message = cloud.fc.facade.GetLastErrorMsg();
        // The message must say where the volume ended and quote the injected failure.
        EXPECT_NE(message.find(c.where), std::string::npos) << message;
        EXPECT_NE(message.find("Injected failure of POST"), std::string::npos) << message;
        // Where the volume ended is checked by reading it in that project's scope.
        EXPECT_TRUE(cloud.VolumeIsIn(c.ended)) << message;
    }
}

}  // namespace
