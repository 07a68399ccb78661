// Against a real Glance (file store) behind a real Keystone, both started by
// scripts/interop; skipped without them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "identity/keystoneWrapper.h"
#include "images/glanceWrapper.h"
#include "platform/tqJson.h"
#include "platform/tqLibCurl.h"
#include "platform/zrSleep.h"
#include "tests/interop/realCloud.h"
#include "tests/support/testHooks.h"

namespace {

using tqinterop::Env;

using namespace OpenStackSDKWrapper;

// The image client with its parts in reach.
class GlanceClient : public TQGlanceWrapper {
public:
    using TQGlanceWrapper::TQGlanceWrapper;
    TQGlanceQueries& Queries() { return *queries; }
    TQGlanceOperation& Operation() { return *operation; }
    TQGlanceConnection& Connection() { return *connection; }
};

class RealGlance : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tqinterop::Serves({"keystone", "glance"}))
            GTEST_SKIP() << "no real Keystone and Glance (run scripts/interop)";
        const std::string url = Env("TQ_INTEROP_IDENTITY_URL");
        tenant = Env("TQ_INTEROP_PROJECT");
        region = Env("TQ_INTEROP_REGION");
        ASSERT_TRUE(keystone.Init());
        ASSERT_TRUE(keystone.Connect(url, Env("TQ_INTEROP_USER"), Env("TQ_INTEROP_PASSWORD"))) << state.message;
        glance.Init(&keystone);
        ASSERT_TRUE(glance.Connect());
        // Names unique to this run, so that images of other runs do not count.
        name = "tq-interop-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(::getpid());
    }

    void TearDown() override {
        for (const std::string& id : created) glance.DeleteImage(tenant, region, id);
    }

    // Puts bytes into a queued image, which the service then makes active.
    bool Upload(const std::string& id, const std::string& data) {
        std::string endpoint, token;
        if (!keystone.GetEndpointAndToken("image", tenant, region, endpoint, token)) return false;
        TQLibCurl curl;
        if (!curl.TQLibCurlInit("Content-Type: application/octet-stream", true, true)) return false;
        curl.TQLibCurlSetHttpHeader(HTTP_HDR_REQUEST, "X-Auth-Token:" + token);
        return curl.TQLibCurlSendHttpReq(HTTP_REQ_PUT, endpoint + "/v2/images/" + id + "/file", data.data(),
                                         data.size(), false);
    }

    TQOpenStackErrorState state;
    TQKeystoneWrapper keystone{&state};
    // Short polls; sleeping is replaced below wherever a wait happens.
    tqtest::ScopedConfig config{{"nGLANCEPOLLINTERVAL", "100"}, {"nGLANCERETRYCT", "50"}};
    GlanceClient glance{&state};
    std::string tenant, region, name;
    std::vector<std::string> created;
};

TEST_F(RealGlance, CreateFromSavedImagePageThroughPatchWaitAndDelete) {
    // A saved image as a backup keeps it: custom properties at the top level,
    // beside members that only the service may set.
    SImageInfoLib base;
    base.name = name;
    base.config = R"({"id":"0b5d6c1f-6c8e-4a52-9a55-b0a6f1c2d3e4","name":"saved","container_format":"bare",
        "disk_format":"raw","visibility":"private","status":"active","size":11,"checksum":"abc",
        "os_hash_algo":"sha512","os_hash_value":"00","stores":"fs","os_glance_importing_to_stores":"fs",
        "tags":["tq"],"tq_origin":"saved-config","cinder_encryption_key_id":"3a1b0c2d-key-of-the-old-image","os_distro":"cirros","hw_qemu_guest_agent":"yes",
        "self":"/v2/images/0b5d6c1f-6c8e-4a52-9a55-b0a6f1c2d3e4","schema":"/v2/schemas/image"})";

    for (int i = 0; i < 3; ++i) {
        SImageInfoLib image;
        ASSERT_TRUE(glance.CreateImage(tenant, region, base, image)) << state.message;
        created.push_back(image.id);
        EXPECT_EQ(image.name, name);
        EXPECT_EQ(image.status, "queued");
        EXPECT_EQ(image.imageId, image.id);
    }

    // The properties were added after the create; what only the service owns was not sent.
    SImageInfoLib image;
    ASSERT_TRUE(glance.GetImageInfo(tenant, region, "", created[0], image)) << state.message;
    EXPECT_TRUE(image.hwQemuGuestAgent);
    EXPECT_EQ(image.visibility, "private");
    EXPECT_EQ(image.containerFormat, "bare");
    EXPECT_EQ(image.checksum, "");
    wmObject saved;
    ASSERT_TRUE(TqJson::Unserialize(image.config, saved));
    EXPECT_EQ(TqJson::GetStringValue(saved, "tq_origin"), "saved-config");
    EXPECT_EQ(TqJson::GetStringValue(saved, "os_distro"), "cirros");
    // This service takes "stores" in a patch as a plain property, so a copy
    // would claim a store for an image without data; the key of the old
    // image must not pass to the new one either.
    EXPECT_EQ(TqJson::FindMember(saved, "stores"), nullptr);
    EXPECT_EQ(TqJson::FindMember(saved, "cinder_encryption_key_id"), nullptr);
    EXPECT_EQ(TqJson::FindMember(saved, "os_glance_importing_to_stores"), nullptr);
    const wmArray* tags = TqJson::FindArray(saved, "tags");
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(tags->size(), 1u);
    EXPECT_TRUE((*tags)[0] == wmValue(std::wstring(L"tq")));

    // By name: the same image id as stamped by a lookup by id.
    SImageInfoLib byName;
    ASSERT_TRUE(glance.GetImageInfo(tenant, region, name, "", byName));
    EXPECT_EQ(byName.imageId, byName.id);
    EXPECT_NE(std::find(created.begin(), created.end(), byName.id), created.end());

    // One image per page: three full pages, then an empty one without "next".
    std::vector<SImageInfoLib> listed;
    ASSERT_TRUE(
        glance.Queries().GetImageInfoListFromLink(tenant, region, "/v2/images?name=" + name + "&limit=1", listed, 0))
        << state.message;
    std::set<std::string> ids;
    for (const auto& i : listed) ids.insert(i.id);
    EXPECT_EQ(ids, std::set<std::string>(created.begin(), created.end()));
    EXPECT_EQ(listed.size(), 3u);
    std::vector<SImageInfoLib> all;
    ASSERT_TRUE(glance.GetImageInfoList(tenant, region, name, all, 0));
    EXPECT_EQ(all.size(), 3u);

    // A patch whose key needs both escapes of a JSON pointer, then a replace.
    std::vector<SMetadataInfoLib> properties(1);
    properties[0].key = "tq/odd~key";
    properties[0].value = "one";
    ASSERT_TRUE(glance.Operation().AddImageMetadata(tenant, region, created[0], properties)) << state.message;
    properties[0].value = "two";
    ASSERT_TRUE(glance.Operation().ReplaceImageMetadata(tenant, region, created[0], properties)) << state.message;
    std::string text;
    ASSERT_TRUE(glance.GetImageConfig(tenant, region, created[0], text));
    ASSERT_TRUE(TqJson::Unserialize(text, saved));
    EXPECT_EQ(TqJson::GetStringValue(saved, "tq/odd~key"), "two");

    // The service refuses its import properties, which is why a copy leaves them out.
    properties[0].key = "os_glance_importing_to_stores";
    properties[0].value = "fs";
    EXPECT_FALSE(glance.Operation().AddImageMetadata(tenant, region, created[0], properties));
    EXPECT_EQ(glance.Connection().LastAttemptStatus(), 403);

    // The wait sees "queued" first; the data arrives during its first pause.
    int pauses = 0;
    bool uploaded = false;
    tq::clock::SetSleepHook([&](unsigned int, const char*, int) {
        if (pauses++ == 0) uploaded = Upload(created[0], "hello-bytes");
    });
    SImageInfoLib waited;
    waited.id = created[0];
    bool active = glance.PollingForImageAvailability(tenant, region, waited);
    tq::clock::SetSleepHook(nullptr);
    ASSERT_TRUE(uploaded);
    ASSERT_TRUE(active) << state.message;
    EXPECT_GE(pauses, 1);
    EXPECT_EQ(waited.status, "active");
    EXPECT_EQ(waited.size, 11u);
    EXPECT_FALSE(waited.checksum.empty());

    // Deleted, gone on the next read, and deleting it again is no error.
    for (const std::string& id : created) {
        ASSERT_TRUE(glance.DeleteImage(tenant, region, id)) << state.message;
        SImageInfoLib gone;
        EXPECT_FALSE(glance.GetImageInfo(tenant, region, "", id, gone));
        EXPECT_EQ(glance.Queries().LastImageReadStatus(), 404);
        EXPECT_TRUE(glance.DeleteImage(tenant, region, id));
    }
    created.clear();
}

// Glance lists the newest image first: another project's public image made
// after the project's own of the same name comes first, and the facade's
// lookup by name takes the project's own.
class RealImageLookup : public tqinterop::CloudTest {};

TEST_F(RealImageLookup, ByNameTheProjectsOwnImageWins) {
    Connect({"glance"});
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string demoProject = Env("TQ_INTEROP_DEMO_PROJECT");
    tqinterop::RealCloud demo(demoProject);
    const std::string golden = prefix + "golden";
    auto image = [&](tqinterop::RealCloud& where, const char* visibility) {
        return tqinterop::Text(
            where.Must(
                "POST", "image", "/v2/images",
                {{"name", golden}, {"visibility", visibility}, {"container_format", "bare"}, {"disk_format", "raw"}}),
            {"id"});
    };
    const std::string own = image(demo, "private");
    const std::string foreign = image(*cloud, "public");
    ASSERT_FALSE(own.empty());
    ASSERT_FALSE(foreign.empty());

    SImageInfoLib found;
    ASSERT_TRUE(Facade().GetImageInfo(demoProject, region, golden, "", found)) << Facade().GetLastErrorMsg();
    EXPECT_EQ(found.id, own);
}

}  // namespace
