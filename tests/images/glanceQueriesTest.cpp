/*
 * Tests image reads and listings through the fixture's client against a scripted Glance fake,
 * checking both the returned records and the exact requests the client sent (`Sent()`).
 * `GetImageInfo` reads one image by id, or by name when the id is empty, and stamps the tenant,
 * region and id onto the record. It may follow `base_image_ref` to fill `baseImageName`.
 * `GetImageInfoList` pages through `/v2/images` with markers, filters by a detail mask and appends
 * to the caller's vector, failing whole on any bad page or on a next link that loops back. The
 * last test covers the raw-JSON config calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/images/glanceFixture.h"

namespace {

using namespace OpenStackSDKWrapper;
using glancetest::GlanceTest;
using tqtest::Answer;
using tqtest::FakeGlance;
using tqtest::LogCapture;

using GlanceQueries = GlanceTest;

// The base image is found through the snapshot's `base_image_ref`, and only its name is copied
// onto the record. `id` and `imageId` both carry the queried id.
TEST_F(GlanceQueries, ByIdStampsTheRecordAndNamesTheBaseImage) {
    std::string baseId =
        glance.AddActiveImage(R"({"name":"cirros-0.6","container_format":"bare","disk_format":"qcow2"})");
    std::string id = glance.AddActiveImage(R"({"name":"vm1-snap","container_format":"bare","disk_format":"qcow2",
        "image_type":"snapshot","base_image_ref":")" +
                                           baseId + R"("})");
    SImageInfoLib image;
    ASSERT_TRUE(client.GetImageInfo(tenant, region, "", id, image));
    EXPECT_EQ(image.id, id);
    EXPECT_EQ(image.imageId, id);
    EXPECT_EQ(image.queryTenant, tenant);
    EXPECT_EQ(image.region, region);
    EXPECT_EQ(image.baseImageName, "cirros-0.6");
    EXPECT_EQ(image.status, "active");
    EXPECT_EQ(image.size, 11u);
}

TEST_F(GlanceQueries, AMissingBaseImageIsLoggedAndTheLookupStillSucceeds) {
    std::string id = glance.AddActiveImage(
        R"({"name":"vm1-snap","container_format":"bare","disk_format":"qcow2","base_image_ref":"deleted-base"})");
    LogCapture log;
    SImageInfoLib image;
    image.baseImageName = "earlier";
    // Seeds the error state with recognizable values, so the checks below can show that the base
    // image's failed read changed neither message, code nor write count.
    cloud.state = {"earlier", 409, 7};
    ASSERT_TRUE(client.GetImageInfo(tenant, region, "", id, image));
    EXPECT_EQ(image.baseImageName, "earlier");
    EXPECT_TRUE(log.Contains("[GLANCE] : Failed to get base image from url [/v2/images/deleted-base]")) << log.Text();
    // Nor does its 404 stay in the error state, where a later failure of
    // the same call would pass it for its own reason.
    EXPECT_EQ(cloud.state.message, "earlier");
    EXPECT_EQ(cloud.state.code, 409);
    EXPECT_EQ(cloud.state.writes, 7u);
}

// Of the three images, two share the name. A by-name read sends one request with the space
// percent-encoded and keeps the newest match, not the older one.
TEST_F(GlanceQueries, ByNameTakesTheFirstMatchAndStampsItsOwnId) {
    glance.AddActiveImage(R"({"name":"other","container_format":"bare","disk_format":"raw"})");
    std::string older = glance.AddActiveImage(R"({"name":"my image","container_format":"bare","disk_format":"raw"})");
    std::string newer = glance.AddActiveImage(R"({"name":"my image","container_format":"bare","disk_format":"raw"})");
    SImageInfoLib image;
    ASSERT_TRUE(client.GetImageInfo(tenant, region, "my image", "", image));
    EXPECT_EQ(image.id, newer);  // the service lists newest first
    EXPECT_NE(image.id, older);
    EXPECT_EQ(image.imageId, newer);
    EXPECT_EQ(image.queryTenant, tenant);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Target(), "/v2/images?name=my%20image");
}

TEST_F(GlanceQueries, AnImageReadSucceedsOnlyWithAnId) {
    struct Case {
        const char* name;  // looked up by name when not empty, else by id
        const char* answer;
        bool read;
    };
    const Case cases[] = {
        {"", R"({"id":"i-1","name":"a","status":"active"})", true},
        {"", R"({"name":"a","status":"active"})", false},
        {"", R"({"id":"","name":"a"})", false},
        {"a", R"({"images":[{"id":"i-1","name":"a"}]})", true},
        {"a", R"({"images":[{"name":"a"},{"id":"i-2","name":"a"}]})", false},
        {"a", R"({"images":[{}]})", false},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Every GET, whatever its path, now answers with this case's JSON, so the id reads and the
        // name reads both parse the same scripted text.
        glance.Fail("GET", ".*", Answer::Json(200, c.answer));
        // Cleared so that a failing case proves this read wrote its own message rather than
        // leaving an earlier one.
        cloud.state.message.clear();
        SImageInfoLib image;
        // An empty name selects the by-id read with id "i-1", which parses a single object. A
        // non-empty name passes no id, so the read takes `images[0]`. The fifth case fails even
        // though its second entry has an id, because only the first entry is used.
        EXPECT_EQ(client.GetImageInfo(tenant, region, c.name, *c.name ? "" : "i-1", image), c.read);
        if (!c.read) {
            EXPECT_FALSE(cloud.state.message.empty());
        }
    }
}

// With both id and name given, only the id path is requested and the name "b" is ignored; the
// record shows the stored name "a".
TEST_F(GlanceQueries, ByIdWinsOverName) {
    std::string id = glance.AddActiveImage(R"({"name":"a","container_format":"bare","disk_format":"raw"})");
    SImageInfoLib image;
    ASSERT_TRUE(client.GetImageInfo(tenant, region, "b", id, image));
    EXPECT_EQ(image.name, "a");
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Target(), "/v2/images/" + id);
}

TEST_F(GlanceQueries, LookupsThatFindNothing) {
    LogCapture log;
    SImageInfoLib image;
    // A name with no match fails quietly: no `[GLANCE]` line is logged.
    EXPECT_FALSE(client.GetImageInfo(tenant, region, "nobody", "", image));
    EXPECT_EQ(log.Text().find("[GLANCE]"), std::string::npos) << log.Text();
    EXPECT_FALSE(client.GetImageInfo(tenant, region, "", "unknown-id", image));
    EXPECT_EQ(client.Queries().LastImageReadStatus(), 404);

    // Forgets the earlier requests, so the emptiness check below covers only the call with neither
    // name nor id, which fails before sending anything and resets the last read status to -1.
    cloud.Image().ClearRequests();
    EXPECT_FALSE(client.GetImageInfo(tenant, region, "", "", image));
    EXPECT_TRUE(log.Contains("[GLANCE] : image name or id, both can't be empty for tenant [demo]"));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(client.Queries().LastImageReadStatus(), -1);

    // An answer without a name is no image.
    std::string id = glance.AddImage(R"({"container_format":"bare","disk_format":"raw"})");
    // The fake stores the image without a name, and a read of it fails even though it is found by
    // id.
    EXPECT_FALSE(client.GetImageInfo(tenant, region, "", id, image));
}

// Seven images over pages of two: the service's full last page is followed
// by an empty one without "next".
class GlanceImageList : public GlanceTest {
protected:
    // With pages of two, the seven images need four requests. From these seven the listing keeps
    // only `notSnapshot` and `plain`, plus `backup` when the mask holds `kIncludeBackupImages`,
    // newest first; the others never reach the result.
    void SetUp() override {
        GlanceTest::SetUp();
        glance.SetDefaultLimit(2);
        plain = glance.AddActiveImage(R"({"name":"cirros","container_format":"bare","disk_format":"qcow2"})");
        backup = glance.AddActiveImage(R"({"name":"vm1_KV_BACKUP_2","container_format":"bare","disk_format":"qcow2",
            "image_type":"snapshot"})");
        glance.AddActiveImage(R"({"name":"vm2-snap","container_format":"bare","disk_format":"qcow2",
            "image_type":"snapshot","bdm_v2":"True","block_device_mapping":"[]"})");
        glance.AddImage(R"({"name":"no-formats"})");
        glance.AddActiveImage(R"({"container_format":"bare","disk_format":"raw"})");  // no name
        notSnapshot = glance.AddActiveImage(
            R"({"name":"x_KV_BACKUP_y","container_format":"ovf","disk_format":"vmdk","image_type":"image"})");
        glance.AddImage(R"({"name":"only-container","container_format":"bare"})");
    }
    // Collects the ids in list order so whole results compare in one check.
    std::vector<std::string> Ids(const std::vector<SImageInfoLib>& images) {
        std::vector<std::string> ids;
        for (const auto& i : images) ids.push_back(i.id);
        return ids;
    }
    std::string plain, backup, notSnapshot;
};

TEST_F(GlanceImageList, FollowsEveryPageAndFiltersByTheDetailMask) {
    struct Case {
        uint64_t flags;
        bool keepsBackup;
    } cases[] = {{0, false}, {0x10 | 0x20000000, false}, {TQGlanceQueries::kIncludeBackupImages, true}, {~0ULL, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        cloud.Image().ClearRequests();
        // Starts with one entry to show that the listing appends after existing entries instead of
        // replacing them.
        std::vector<SImageInfoLib> images(1);
        images[0].id = "kept from before";
        ASSERT_TRUE(client.GetImageInfoList(tenant, region, "", images, c.flags));
        std::vector<std::string> expected = {"kept from before", notSnapshot};
        if (c.keepsBackup) expected.push_back(backup);
        expected.push_back(plain);
        EXPECT_EQ(Ids(images), expected);
        // Index 0 is the caller's entry, which the listing leaves unstamped.
        for (std::size_t i = 1; i < images.size(); ++i) {
            EXPECT_EQ(images[i].queryTenant, tenant);
            EXPECT_EQ(images[i].region, region);
        }
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 4u);  // 2+2+2+1: the fourth page is not full, so it is the last
        EXPECT_EQ(sent[0].Target(), "/v2/images");
        // Every page after the first is asked for with a marker query.
        for (std::size_t i = 1; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].Target().rfind("/v2/images?marker=", 0), 0u) << sent[i].Target();
    }
}

TEST_F(GlanceImageList, AFullLastPageIsFollowedByAnEmptyOne) {
    // One page of seven is full, so a second, empty page is fetched before the listing ends. Only
    // the two default-kept images come back.
    glance.SetDefaultLimit(7);
    std::vector<SImageInfoLib> images;
    ASSERT_TRUE(client.GetImageInfoList(tenant, region, "", images, 0));
    EXPECT_EQ(images.size(), 2u);
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(GlanceImageList, ANameFilterStaysOnEveryPage) {
    // Pages of one: two images, then an empty page, make three requests. The first request encodes
    // the space as `%20`, while the later ones carry the name as `my+image` beside the marker, so
    // the filter is never dropped.
    glance.SetDefaultLimit(1);
    std::string a = glance.AddActiveImage(R"({"name":"my image","container_format":"bare","disk_format":"raw"})");
    std::string b = glance.AddActiveImage(R"({"name":"my image","container_format":"bare","disk_format":"raw"})");
    std::vector<SImageInfoLib> images;
    ASSERT_TRUE(client.GetImageInfoList(tenant, region, "my image", images, 0));
    EXPECT_EQ(Ids(images), (std::vector<std::string>{b, a}));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].Target(), "/v2/images?name=my%20image");
    EXPECT_EQ(sent[1].Target(), "/v2/images?name=my+image&marker=" + b);
    EXPECT_EQ(sent[2].Target(), "/v2/images?name=my+image&marker=" + a);
}

TEST_F(GlanceImageList, AFailedPageFailsTheWholeListAndLeavesItAsItWas) {
    // Only marker requests fail, so the first page succeeds and the second returns 500.
    glance.Fail("GET", R"(/v2/images\?marker=.*)", FakeGlance::Error(500, "boom"));
    std::vector<SImageInfoLib> images(1);
    images[0].id = "mine";
    EXPECT_FALSE(client.GetImageInfoList(tenant, region, "", images, 0));
    // The entries read from the first page are discarded: the caller's vector keeps only its own
    // entry, and the error state holds the page's code.
    EXPECT_EQ(Ids(images), std::vector<std::string>{"mine"});
    EXPECT_EQ(cloud.state.code, 500);
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(GlanceQueries, ANextLinkSeenBeforeStopsTheListing) {
    // Builds a page holding one image whose `next` link points to the given marker.
    auto page = [](const std::string& id, const std::string& next) {
        return Answer::Json(200, R"({"images":[{"id":")" + id +
                                     R"(","name":"n","container_format":"bare","disk_format":"raw"}],
            "first":"/v2/images","schema":"/v2/schemas/images","next":")" +
                                     next + R"("})");
    };
    cloud.Image().Script(
        "GET", "/v2/images",
        {page("a", "/v2/images?marker=a"), page("b", "/v2/images?marker=b"), page("c", "/v2/images?marker=a")});
    LogCapture log;
    std::vector<SImageInfoLib> images;
    EXPECT_FALSE(client.GetImageInfoList(tenant, region, "", images, 0));
    EXPECT_TRUE(images.empty());
    // The first pass meets the link back; a link back may also be a page's
    // last item deleted meanwhile, so the listing starts over, three more
    // times, each meeting the loop again (the script repeats its last page).
    EXPECT_EQ(Sent().size(), 9u);
    EXPECT_TRUE(
        log.Contains("Listing of [/v2/images] lost its place (The service linked list [/v2/images] back to "
                     "a page already read)"))
        << log.Text();
    EXPECT_EQ(cloud.state.message, "Page [/v2/images?marker=a] of list [/v2/images] repeats items listed before");
}

TEST_F(GlanceQueries, ImageConfigIsTheRawAnswer) {
    std::string id = glance.AddImage(R"({"name":"a","custom":"x"})");
    std::string text;
    // The config is the image's JSON text exactly as the fake serves it.
    ASSERT_TRUE(client.GetImageConfig(tenant, region, id, text));
    EXPECT_EQ(text, glance.ImageJson(id));
    SImageInfoLib image;
    // Parsing that text back yields the same id, and the record's `config` keeps the text
    // unchanged.
    ASSERT_TRUE(client.GetImageInfoFromConfig(text, image));
    EXPECT_EQ(image.id, id);
    EXPECT_EQ(image.config, text);  // members in key order, as written again
    EXPECT_FALSE(client.GetImageConfig(tenant, region, "missing", text));
    EXPECT_FALSE(client.GetImageInfoFromConfig("not json", image));
}

}  // namespace
