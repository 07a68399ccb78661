/*
 * Tests image creation from a saved configuration, plus the helpers it uses, through the fixture's
 * client and Glance fake. `CreateImage` posts only the standard creatable members of the saved
 * JSON and then patches on the custom properties the new image lacks. If the copy fails, it
 * deletes the new image; protection is set only after the copy succeeds, so the image stays
 * deletable until then. A public create that is refused with 403 is retried once as private.
 * `UpdateImageCustomProperties`, the read-only property list and `IsImageProtected` are also
 * checked on their own.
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

// An image saved at backup time, as the service showed it then: standard
// members, members only the service sets, and custom properties.
const char* kSaved = R"({"id":"0b5d6c1f-6c8e-4a52-9a55-b0a6f1c2d3e4","name":"old-name","status":"active",
  "container_format":"bare","disk_format":"qcow2","visibility":"%s","protected":false,"min_ram":512,"min_disk":1,
  "size":11,"virtual_size":11,"checksum":"2a5f","os_hash_algo":"sha512","os_hash_value":"ee","owner":"p-old",
  "os_hidden":false,"created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z",
  "self":"/v2/images/0b5d6c1f-6c8e-4a52-9a55-b0a6f1c2d3e4","file":"/v2/images/0b5d6c1f-6c8e-4a52-9a55-b0a6f1c2d3e4/file",
  "schema":"/v2/schemas/image","stores":"fs","os_glance_importing_to_stores":"fs","os_glance_failed_import":"",
  "cinder_encryption_key_id":"k-1","cinder_encryption_key_deletion_policy":"on_image_deletion",
  "image_type":"snapshot","instance_uuid":"c0ffee00","user_id":"u-1","tags":["gold"],
  "os_distro":"cirros","hw_qemu_guest_agent":"yes","tq_note":"kept"})";

// Fills the `%s` in `kSaved` with the visibility, so each test can pick private, public or shared.
std::string Saved(const char* visibility) { return FXString::Format(kSaved, visibility); }

using GlanceWrapper = GlanceTest;

TEST_F(GlanceWrapper, CreateFromASavedImageCopiesItsCustomProperties) {
    SImageInfoLib base;
    base.name = "restored";
    base.config = Saved("private");
    SImageInfoLib image;
    LogCapture log;
    ASSERT_TRUE(client.CreateImage(tenant, region, base, image)) << log.Errors();

    auto posts = cloud.Image().RequestsTo("POST", "/v2/images");
    ASSERT_EQ(posts.size(), 1u);
    // The new image takes its name from `base.name`, not the saved "old-name". The body holds only
    // these seven members, in key order.
    EXPECT_EQ(posts[0].body, R"({"container_format":"bare","disk_format":"qcow2","min_disk":1,"min_ram":512,)"
                             R"("name":"restored","protected":false,"visibility":"private"})");
    // Only what the new image lacks and may carry: no service members, no
    // store or import state, no key of the old image, no name.
    auto patches = cloud.Image().RequestsTo("PATCH", "/v2/images/" + image.id);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(
        patches[0].body,
        R"([{"op":"add","path":"/hw_qemu_guest_agent","value":"yes"},{"op":"add","path":"/os_distro","value":"cirros"},)"
        R"({"op":"add","path":"/tags","value":["gold"]},{"op":"add","path":"/tq_note","value":"kept"}])");
    // The patch reached the stored image, while the saved encryption key id did not.
    EXPECT_TRUE(glance.Member(image.id, "os_distro") == wmValue(std::wstring(L"cirros")));
    EXPECT_TRUE(glance.Member(image.id, "cinder_encryption_key_id").is_null());
    EXPECT_EQ(image.name, "restored");
    EXPECT_EQ(image.imageId, image.id);
    EXPECT_TRUE(log.Contains("[GLANCE] : Image [restored][" + image.id + "] created successfully"));
    EXPECT_EQ(log.Errors(), "");
    // A single image exists, so nothing was created twice.
    EXPECT_EQ(glance.Count(), 1u);
}

// While public creates are forbidden, the first POST asks for public and is refused, and the
// single retry asks for private, which the record then reports.
TEST_F(GlanceWrapper, APublicImageRefusedIsCreatedPrivateOnce) {
    glance.SetPublicForbidden(true);
    SImageInfoLib base;
    base.name = "restored";
    base.config = Saved("public");
    SImageInfoLib image;
    LogCapture log;
    ASSERT_TRUE(client.CreateImage(tenant, region, base, image));
    auto posts = cloud.Image().RequestsTo("POST", "/v2/images");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NE(posts[0].body.find(R"("visibility":"public")"), std::string::npos);
    EXPECT_NE(posts[1].body.find(R"("visibility":"private")"), std::string::npos);
    EXPECT_EQ(image.visibility, "private");
    EXPECT_EQ(glance.Count(), 1u);
    EXPECT_TRUE(
        log.Contains("[GLANCE] : WARNING: Image has been created as private as user is not authorized to "
                     "create public image. Authorized user need to make it public manually."));

    // Refused again as private: one retry only, and the line names "private".
    glance.Fail("POST", "/v2/images", FakeGlance::Error(403, "Forbidden"), 2);
    EXPECT_FALSE(client.CreateImage(tenant, region, base, image));
    EXPECT_EQ(cloud.Image().RequestsTo("POST", "/v2/images").size(), 4u);
    EXPECT_TRUE(log.Contains("[GLANCE] : Failed to create private image using config: ["));
}

TEST_F(GlanceWrapper, OnlyARefusedPublicCreateIsRetried) {
    SImageInfoLib base;
    base.name = "restored";
    SImageInfoLib image;
    LogCapture log;

    base.config = Saved("shared");
    // A refused shared create is not retried: one POST only, and the log names "shared".
    glance.Fail("POST", "/v2/images", FakeGlance::Error(403, "Forbidden"));
    EXPECT_FALSE(client.CreateImage(tenant, region, base, image));
    EXPECT_EQ(cloud.Image().RequestsTo("POST", "/v2/images").size(), 1u);
    EXPECT_TRUE(log.Contains("[GLANCE] : Failed to create shared image using config: ["));

    // The create itself went through and only the read afterwards was
    // refused: sending the create again would leave a second image behind.
    base.config = Saved("public");
    glance.Fail("GET", "/v2/images/.*", FakeGlance::Error(403, "Forbidden"));
    EXPECT_FALSE(client.CreateImage(tenant, region, base, image));
    EXPECT_EQ(cloud.Image().RequestsTo("POST", "/v2/images").size(), 2u);
    // The image the POST made stays, because the failed read after it neither resends nor deletes.
    EXPECT_EQ(glance.Count(), 1u);
}

TEST_F(GlanceWrapper, AFailedCopyOfPropertiesRemovesTheNewImage) {
    SImageInfoLib base;
    base.name = "restored";
    base.config = Saved("private");
    // With the PATCH failing, the new image is deleted once and the fake ends empty, with no
    // deletion error logged.
    glance.Fail("PATCH", "/v2/images/.*", FakeGlance::Error(500, "db"));
    SImageInfoLib image;
    LogCapture log;
    EXPECT_FALSE(client.CreateImage(tenant, region, base, image));
    EXPECT_TRUE(log.Contains("[GLANCE] : Failed to update custome properties on image: [restored][" + image.id + "]"));
    EXPECT_EQ(cloud.Image().RequestsTo("DELETE", "/v2/images/" + image.id).size(), 1u);
    EXPECT_EQ(glance.Count(), 0u);
    EXPECT_FALSE(log.Contains("Failed to delete image after failure"));

    // When the removal fails too, both are told.
    glance.Fail("PATCH", "/v2/images/.*", FakeGlance::Error(500, "db"));
    glance.Fail("DELETE", "/v2/images/.*", FakeGlance::Error(500, "db"));
    EXPECT_FALSE(client.CreateImage(tenant, region, base, image));
    EXPECT_TRUE(log.Contains("[GLANCE] : Failed to delete image after failure of add custom properties: [restored][" +
                             image.id + "]"));
    // Both the PATCH and the DELETE fail, so the failed image remains.
    EXPECT_EQ(glance.Count(), 1u);
}

TEST_F(GlanceWrapper, ASavedProtectedImageIsProtectedOnlyOnceItIsComplete) {
    // The service refuses to delete a protected image: until the copy of
    // the properties is done the new image stays deletable.
    std::string saved = Saved("private");
    // Replaces `"protected":false`, which is 17 characters: 11 for the quoted key, 1 for the colon
    // and 5 for `false`.
    saved.replace(saved.find(R"("protected":false)"), 17, R"("protected":true)");
    SImageInfoLib base;
    base.name = "restored";
    base.config = saved;
    SImageInfoLib image;
    LogCapture log;
    ASSERT_TRUE(client.CreateImage(tenant, region, base, image)) << log.Errors();
    auto posts = cloud.Image().RequestsTo("POST", "/v2/images");
    ASSERT_EQ(posts.size(), 1u);
    // The POST still asks for an unprotected image. Protection comes as a second PATCH that
    // replaces `/protected` after the properties are copied.
    EXPECT_NE(posts[0].body.find(R"("protected":false)"), std::string::npos);
    auto patches = cloud.Image().RequestsTo("PATCH", "/v2/images/" + image.id);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[1].body, R"([{"op":"replace","path":"/protected","value":true}])");
    EXPECT_TRUE(glance.Member(image.id, "protected") == wmValue(true));
    EXPECT_TRUE(image.isProtected);

    struct Case {
        const char* name;
        int failedPatch;  // 1: the copy of the properties, 2: the protection
        const char* error;
    };
    const Case cases[] = {
        {"the copy of the properties fails", 1, "[GLANCE] : Failed to update custome properties on image: [restored]["},
        {"the protection fails", 2, "[GLANCE] : Failed to protect image: [restored]["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.Image().ClearRequests();
        // Fails exactly one PATCH, the one `c.failedPatch` names. In both cases the new image is
        // still deletable, so the cleanup DELETE removes it.
        glance.Fail("PATCH", "/v2/images/.*", FakeGlance::Error(500, "db"), 1, c.failedPatch - 1);
        SImageInfoLib failed;
        EXPECT_FALSE(client.CreateImage(tenant, region, base, failed));
        EXPECT_TRUE(log.Contains(c.error)) << log.Errors();
        EXPECT_EQ(cloud.Image().RequestsTo("DELETE", "/v2/images/" + failed.id).size(), 1u);
        EXPECT_FALSE(glance.Has(failed.id));
    }
}

TEST_F(GlanceWrapper, AnUnreadableSavedImageSendsNothing) {
    SImageInfoLib base;
    base.name = "restored";
    SImageInfoLib image;
    // The configs are empty text, non-JSON text and JSON without an id. Each fails with the same
    // log line and sends no request.
    for (const char* config : {"", "not json", R"({"name":"no id"})"}) {
        LogCapture log;
        base.config = config;
        EXPECT_FALSE(client.CreateImage(tenant, region, base, image)) << config;
        EXPECT_TRUE(log.Contains("[GLANCE] : Saved configuration of image [restored] holds no image with id and name"))
            << config;
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GlanceWrapper, CopyingPropertiesNeedsBothImages) {
    std::string id = glance.AddImage(R"({"name":"new","os_distro":"ubuntu"})");
    SImageInfoLib image;
    ASSERT_TRUE(client.GetImageInfo(tenant, region, "", id, image));
    cloud.Image().ClearRequests();

    SImageInfoLib source;
    // No saved image: nothing to copy, and that is no failure.
    EXPECT_TRUE(client.UpdateImageCustomProperties(tenant, region, source, image));
    // Only properties the new image has, whatever their values: nothing to send.
    source.config = R"({"name":"old","os_distro":"cirros","checksum":"x","size":"5","min_ram":"4"})";
    // The source carries only "os_distro", which the new image already has, together with
    // read-only keys, so no PATCH is sent.
    EXPECT_TRUE(client.UpdateImageCustomProperties(tenant, region, source, image));
    EXPECT_TRUE(Sent().empty());

    source.config = "not json";
    // Unreadable source JSON, a target whose config is "{}" or empty, and a target without an id
    // all fail without sending anything.
    EXPECT_FALSE(client.UpdateImageCustomProperties(tenant, region, source, image));
    source.config = R"({"tq_note":"x"})";
    SImageInfoLib target = image;
    target.config = "{}";
    EXPECT_FALSE(client.UpdateImageCustomProperties(tenant, region, source, target));
    target.config = "";
    EXPECT_FALSE(client.UpdateImageCustomProperties(tenant, region, source, target));
    target = image;
    target.id = "";
    EXPECT_FALSE(client.UpdateImageCustomProperties(tenant, region, source, target));
    EXPECT_TRUE(Sent().empty());
    // With the real target, the one new property "tq_note" is added.
    ASSERT_TRUE(client.UpdateImageCustomProperties(tenant, region, source, image));
    EXPECT_TRUE(glance.Member(id, "tq_note") == wmValue(std::wstring(L"x")));
}

TEST_F(GlanceWrapper, ReadOnlyProperties) {
    struct Case {
        const char* key;
        bool readOnly;
    } cases[] = {{"checksum", true},         {"Checksum", false}, {"", false},         {"os_hash_value", true},
                 {"container_format", true}, {"image_id", true},  {"stores", false},   {"name", false},
                 {"min_ram", true},          {"locations", true}, {"os_distro", false}};
    // The match is exact and case-sensitive: "Checksum" and the empty key are not read-only.
    for (const Case& c : cases) EXPECT_EQ(client.IsImagePropertyReadOnly(c.key), c.readOnly) << c.key;
    std::size_t count = 0;
    while (TQGlanceWrapper::readOnlyImagePropArr[count]) ++count;
    EXPECT_EQ(count, 27u);
}

TEST_F(GlanceWrapper, ProtectedCheck) {
    std::string kept = glance.AddActiveImage(R"({"name":"k","protected":true})");
    std::string open = glance.AddActiveImage(R"({"name":"o"})");
    bool flag = false;
    ASSERT_TRUE(client.IsImageProtected(tenant, region, kept, flag));
    EXPECT_TRUE(flag);
    ASSERT_TRUE(client.IsImageProtected(tenant, region, open, flag));
    EXPECT_FALSE(flag);
    flag = true;
    // An unknown id fails and leaves `flag` at its earlier true value.
    EXPECT_FALSE(client.IsImageProtected(tenant, region, "unknown", flag));
    EXPECT_TRUE(flag);
}

}  // namespace
