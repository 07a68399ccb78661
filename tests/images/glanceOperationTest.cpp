/*
 * Exercises the image client against the fixture's fake image server. Creates build their body
 * with CreateBody and fill the result from a separate read of the new image. Metadata changes go
 * out as one JSON patch built by PatchBody. Deletion reads the image, sends DELETE and polls until
 * a read shows it gone, and a separate wait polls for an image to become active. Failures are
 * checked through captured log lines and through the code and message the client leaves in
 * cloud.state. Waits run on the fixture's fake clock, so sleep counts and lengths are checked
 * directly against the 10 s interval and the poll count of 4.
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

using GlanceOperation = GlanceTest;

// Builds one metadata entry for the patch tests. As PatchBodies shows, a non-empty value is sent
// and values is ignored. An empty value with values becomes a JSON array, and with neither the
// operation carries no value member.
SMetadataInfoLib Property(const std::string& key, const std::string& value, std::vector<std::string> values = {}) {
    SMetadataInfoLib p;
    p.key = key;
    p.value = value;
    p.values = std::move(values);
    return p;
}

// The create sends only the template fields, in key order and never the source's id or checksum,
// then fills the result from a separate read of the new image.
TEST_F(GlanceOperation, CreateSendsTheTemplateAndReadsTheNewImageBack) {
    SImageInfoLib source;
    source.name = "restored";
    source.containerFormat = "bare";
    source.diskFormat = "qcow2";
    source.visibility = "private";
    source.isProtected = true;
    source.minRam = 512;
    source.minDisk = 1;
    source.id = "old-id";
    source.checksum = "old";
    SImageInfoLib image;
    // The streamed text is the client's last error message from the shared state, shown by the
    // test framework only if the create fails.
    ASSERT_TRUE(client.Operation().CreateImage(tenant, region, source, image)) << cloud.state.message;

    auto posts = cloud.Image().RequestsTo("POST", "/v2/images");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body,
              R"({"container_format":"bare","disk_format":"qcow2","min_disk":1,"min_ram":512,"name":"restored",)"
              R"("protected":true,"visibility":"private"})");
    // The id comes from the service's answer, so the source's id must not survive into the result.
    EXPECT_NE(image.id, "old-id");
    EXPECT_TRUE(glance.Has(image.id));
    // imageId and queryTenant are stamped by the operation, not by the parser, which leaves both
    // alone.
    EXPECT_EQ(image.imageId, image.id);
    EXPECT_EQ(image.queryTenant, tenant);
    EXPECT_EQ(image.status, "queued");
    EXPECT_EQ(image.size, 0u);  // null until data is uploaded
    EXPECT_TRUE(image.isProtected);
    // Exactly one read of the new image follows the POST.
    EXPECT_EQ(cloud.Image().RequestsTo("GET", "/v2/images/" + image.id).size(), 1u);
    // LastCreateStatus keeps the POST's 201, not the status of the read that followed it.
    EXPECT_EQ(client.Operation().LastCreateStatus(), 201);
}

// CreateBody always writes min_disk, min_ram, name and protected. It writes container_format,
// disk_format and visibility only when they are not empty.
TEST_F(GlanceOperation, CreateBodies) {
    struct Case {
        const char* what;
        SImageInfoLib source;
        const char* body;
    };
    SImageInfoLib bare;
    bare.name = "n";
    SImageInfoLib wide = bare;
    wide.minRam = 0x1FFFFFFFFULL;  // only the low 32 bits, read as signed, are sent
    // With the bit above 32 dropped, 0x100000002 is sent as 2, and 0x1FFFFFFFF keeps 0xFFFFFFFF,
    // which read as signed is -1.
    wide.minDisk = 0x100000002ULL;
    SImageInfoLib formats = bare;
    formats.containerFormat = "ovf";
    formats.diskFormat = "vmdk";
    Case cases[] = {
        {"empty formats and visibility are left out", bare,
         R"({"min_disk":0,"min_ram":0,"name":"n","protected":false})"},
        {"numbers beyond 32 bits", wide, R"({"min_disk":2,"min_ram":-1,"name":"n","protected":false})"},
        {"formats without visibility", formats,
         R"({"container_format":"ovf","disk_format":"vmdk","min_disk":0,"min_ram":0,"name":"n","protected":false})"},
    };
    // CreateBody is static, so the bodies are checked without any request, and the expected text
    // fixes key order and spacing exactly.
    for (const Case& c : cases) EXPECT_EQ(TQGlanceOperation::CreateBody(c.source), c.body) << c.what;

    // The service takes the body without formats and fills in its defaults.
    SImageInfoLib image;
    // The fake fills visibility with "shared" when none is sent and leaves the formats empty, and
    // the read-back copies both into image.
    ASSERT_TRUE(client.Operation().CreateImage(tenant, region, bare, image)) << cloud.state.message;
    EXPECT_EQ(image.visibility, "shared");
    EXPECT_EQ(image.containerFormat, "");
}

// Each failing answer to the POST must fail the create and leave its own log line. The cases are
// an HTTP error, a body that is not JSON, JSON that is not an object, and an object the parser
// rejects for lacking a name.
TEST_F(GlanceOperation, CreateFailures) {
    SImageInfoLib source;
    source.name = "n";
    source.containerFormat = "bare";
    source.diskFormat = "raw";
    struct Case {
        Answer answer;
        const char* line;
    } cases[] = {
        {FakeGlance::Error(400, "Invalid value"), "[GLANCE] : Failed to create glance image using http post resp:["},
        {Answer::Json(201, "not json"), "[GLANCE] : invalid http create glance image response:[not json]"},
        {Answer::Json(201, R"(["a"])"), R"([GLANCE] : invalid http create glance image response:[["a"]])"},
        {Answer::Json(201, R"({"id":"x","status":"queued"})"),
         R"([GLANCE] : Failed to parse create image response:[{"id":"x","status":"queued"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The POST gets the given answer instead of the fake's own, so the fake stores no image in
        // any of these cases.
        glance.Fail("POST", "/v2/images", c.answer);
        LogCapture log;
        SImageInfoLib image;
        EXPECT_FALSE(client.Operation().CreateImage(tenant, region, source, image));
        EXPECT_TRUE(log.Contains(c.line)) << log.Errors();
    }
    // None of the four answers left an image behind.
    EXPECT_EQ(glance.Count(), 0u);

    // Created, but not readable afterwards: the image stays, the create fails.
    glance.Fail("GET", "/v2/images/.*", FakeGlance::Error(500, "db"));
    LogCapture log;
    SImageInfoLib image;
    // Here the POST succeeds and only the read-back gets the 500.
    EXPECT_FALSE(client.Operation().CreateImage(tenant, region, source, image));
    // The id is already set from the POST answer when the read fails, so the log line can name
    // both the image's name and its id.
    EXPECT_TRUE(log.Contains("[GLANCE] : Failed to get details of new image:[n][" + image.id + "]")) << log.Errors();
    // The create reports failure but does not remove the image it made.
    EXPECT_EQ(glance.Count(), 1u);
}

// These CreateImage overloads, from a volume and from two strings, return false without sending
// any request.
TEST_F(GlanceOperation, TheStubCreatesSendNothing) {
    SImageInfoLib image;
    SVolumeInfoLib volume;
    EXPECT_FALSE(client.CreateImage(tenant, region, volume, image));
    EXPECT_FALSE(client.CreateImage(tenant, region, std::string("a"), std::string("b"), image));
    EXPECT_TRUE(Sent().empty());
}

// PatchBody makes a JSON Patch array with one operation per entry in the given order, each path
// being "/" followed by the key as a JSON Pointer token.
TEST_F(GlanceOperation, PatchBodies) {
    std::vector<SMetadataInfoLib> properties = {
        Property("os_distro", "cirros", {"ignored"}),
        Property("tags", "", {"a", "b"}),
        Property("bare", ""),
        Property("a/b~c", "x"),
    };
    EXPECT_EQ(TQGlanceOperation::PatchBody(properties, "add"),
              R"([{"op":"add","path":"/os_distro","value":"cirros"},{"op":"add","path":"/tags","value":["a","b"]},)"
              R"({"op":"add","path":"/bare"},{"op":"add","path":"/a~1b~0c","value":"x"}])");
    // Each "~" becomes "~0" and each "/" becomes "~1". So "~1/~0" goes "~"→"~0", "1", "/"→"~1",
    // "~"→"~0", "0", giving "~01~1~00".
    EXPECT_EQ(TQGlanceOperation::PointerToken("~1/~0"), "~01~1~00");
}

// Add and replace each go out as a single PATCH that carries every entry of its list.
TEST_F(GlanceOperation, AddAndReplacePropertiesWithOneJsonPatch) {
    std::string id = glance.AddImage(R"({"name":"n","os_distro":"ubuntu"})");
    std::vector<SMetadataInfoLib> added = {Property("a/b~c", "x"), Property("tags", "", {"t1", "t2"})};
    ASSERT_TRUE(client.Operation().AddImageMetadata(tenant, region, id, added)) << cloud.state.message;
    ASSERT_TRUE(client.Operation().ReplaceImageMetadata(tenant, region, id, {Property("os_distro", "cirros")}));

    auto patches = cloud.Image().RequestsTo("PATCH", "/v2/images/" + id);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].Header("Content-Type"), "application/openstack-images-v2.1-json-patch");
    // The key "a/b~c" travels as the token "a~1b~0c", and a list-valued entry as a JSON array.
    EXPECT_EQ(patches[0].body,
              R"([{"op":"add","path":"/a~1b~0c","value":"x"},{"op":"add","path":"/tags","value":["t1","t2"]}])");
    EXPECT_EQ(patches[1].body, R"([{"op":"replace","path":"/os_distro","value":"cirros"}])");
    // The fake decodes the pointer back, so the property is stored under its literal key.
    EXPECT_TRUE(glance.Member(id, "a/b~c") == wmValue(std::wstring(L"x")));
    EXPECT_TRUE(glance.Member(id, "os_distro") == wmValue(std::wstring(L"cirros")));
    EXPECT_EQ(glance.Member(id, "tags").get_array().size(), 2u);
}

// An empty list succeeds without any request. A refused patch returns false, logs the operation,
// the body, the id and the service's message, and leaves the HTTP status in cloud.state.
TEST_F(GlanceOperation, PatchWithNothingSendsNothingAndARefusalIsLogged) {
    std::string id = glance.AddImage(R"({"name":"n"})");
    EXPECT_TRUE(client.Operation().AddImageMetadata(tenant, region, id, {}));
    EXPECT_TRUE(Sent().empty());

    LogCapture log;
    // The fake refuses this reserved attribute with 403.
    EXPECT_FALSE(client.Operation().AddImageMetadata(tenant, region, id, {Property("os_glance_failed_import", "fs")}));
    EXPECT_TRUE(log.Contains(
        R"([GLANCE] : Failed to [add] metadata [[{"op":"add","path":"/os_glance_failed_import","value":"fs"}]] to image [)" +
        id + R"(]: {"message": "Attribute 'os_glance_failed_import' is reserved.)"))
        << log.Errors();
    EXPECT_EQ(cloud.state.code, 403);
}

// The service words a refusal as flat JSON for a request that accepts JSON
// alone, as the client's do, and as an HTML page otherwise; the caller reads
// the service's text alone either way.
TEST_F(GlanceOperation, RefusalsReachTheCallerInTheServicesOwnWords) {
    // An id the fake does not hold, so reading it gets 404.
    const std::string missing = "00000000-0000-4000-8000-000000000000";
    const std::string id = glance.AddImage(R"({"name":"n"})");
    SImageInfoLib image;
    // cloud.state.message holds the service's message alone, with no JSON wrapper or HTML page
    // around it.
    EXPECT_FALSE(client.GetImageInfo(tenant, region, "", missing, image));
    EXPECT_EQ(cloud.state.code, 404);
    EXPECT_EQ(cloud.state.message, "No image found with ID " + missing);
    EXPECT_FALSE(client.Operation().AddImageMetadata(tenant, region, id, {Property("os_glance_x", "1")}));
    EXPECT_EQ(cloud.state.code, 403);
    EXPECT_EQ(cloud.state.message, "Attribute 'os_glance_x' is reserved.");
    // Answers set with Fail reach the caller the same way, with code and message unchanged.
    glance.Fail("GET", "/v2/images/.*", FakeGlance::Error(503, "busy"));
    EXPECT_FALSE(client.GetImageInfo(tenant, region, "", id, image));
    EXPECT_EQ(cloud.state.code, 503);
    EXPECT_EQ(cloud.state.message, "busy");

    // Each case sends a raw request with the given Accept header lines and checks which form the
    // fake answers in. Only a single Accept of exactly application/json gets JSON.
    struct Case {
        std::vector<std::string> accept;
        const char* contentType;
    } cases[] = {
        {{"Accept: application/json"}, "application/json"},
        {{}, "text/html; charset=UTF-8"},  // libcurl's "*/*"
        {{"Accept: application/json", "Accept: charset=UTF-8"}, "text/html; charset=UTF-8"},
        {{"Accept: application/json, text/html"}, "text/html; charset=UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        TQLibCurl curl;
        ASSERT_TRUE(curl.TQLibCurlInit(nullptr, true, true));
        for (const std::string& line : c.accept) curl.TQLibCurlSetHttpHeader(HTTP_HDR_REQUEST, line);
        // A 404 makes the send return false, yet the error code and the response headers stay
        // readable afterwards.
        EXPECT_FALSE(curl.TQLibCurlSendHttpReq(HTTP_REQ_GET, cloud.Image().BaseUrl() + "/v2/images/" + missing, nullptr,
                                               0, false));
        EXPECT_EQ(curl.GetHttpErrorCode(), 404);
        // The response header comes back as the whole line, name and trailing CRLF included.
        EXPECT_EQ(curl.GetHttpResponseHeader("Content-Type:"), std::string("Content-Type: ") + c.contentType + "\r\n");
    }
}

// Counts the DELETE requests recorded by the image server since the last ClearRequests.
class GlanceDeletion : public GlanceTest {
protected:
    std::size_t Deletes() { return CountOf("DELETE"); }
};

// After the DELETE the image is either gone on the first read or reports pending delete for the
// given number of reads. Each such read costs one sleep.
TEST_F(GlanceDeletion, GoneAtOnceOrAfterPendingDelete) {
    for (int pending : {0, 2}) {
        SCOPED_TRACE(pending);
        std::string id = glance.AddActiveImage(R"({"name":"n"})");
        glance.SetPendingDeleteReads(id, pending);
        // Clearing the record makes Deletes count only this round's request.
        cloud.Image().ClearRequests();
        std::size_t sleepsBefore = time.SleepCount();
        LogCapture log;
        ASSERT_TRUE(client.DeleteImage(tenant, region, id)) << cloud.state.message;
        EXPECT_EQ(Deletes(), 1u);
        EXPECT_FALSE(glance.Has(id));
        // Sleeps match pending reads one to one: 0 gives none and 2 gives 2.
        EXPECT_EQ(time.SleepCount() - sleepsBefore, static_cast<std::size_t>(pending));
        EXPECT_TRUE(log.Contains("[GLANCE] : Image [" + id + "] deleted successfully"));
    }
}

// A first read answered 404 counts as already deleted, so the call succeeds without a DELETE.
TEST_F(GlanceDeletion, AnImageAlreadyGoneNeedsNoRequest) {
    EXPECT_TRUE(client.DeleteImage(tenant, region, "7f2b9c4e-0000-0000-0000-000000000000"));
    EXPECT_EQ(Deletes(), 0u);
}

// A 500 on the first read is not a 404, so the DELETE still goes out.
TEST_F(GlanceDeletion, AFirstReadFailingOtherwiseStillDeletes) {
    std::string id = glance.AddActiveImage(R"({"name":"n"})");
    glance.Fail("GET", "/v2/images/" + id, FakeGlance::Error(500, "db"));
    ASSERT_TRUE(client.DeleteImage(tenant, region, id));
    EXPECT_EQ(Deletes(), 1u);
    EXPECT_FALSE(glance.Has(id));
}

TEST_F(GlanceDeletion, GoneIsDecidedByTheReadJustMade) {
    // An earlier request left 404 in the shared state; reads that fail
    // without any 404 of their own must not pass for a deletion.
    std::string id = glance.AddActiveImage(R"({"name":"n"})");
    SImageInfoLib scratch;
    // The failed read of an unknown id leaves 404 in cloud.state for the next call to find.
    ASSERT_FALSE(client.GetImageInfo(tenant, region, "", "unknown", scratch));
    ASSERT_EQ(cloud.state.code, 404);
    // An answer with an id but no name fails to parse, and the stale 404 must not make the image
    // look gone.
    glance.Fail("GET", "/v2/images/" + id, Answer::Json(200, R"({"id":")" + id + R"("})"));
    LogCapture log;
    ASSERT_TRUE(client.DeleteImage(tenant, region, id));
    EXPECT_EQ(Deletes(), 1u);  // the unreadable first answer did not stop the deletion
    EXPECT_FALSE(glance.Has(id));

    // After the DELETE, an answer that cannot be read is no proof either.
    id = glance.AddActiveImage(R"({"name":"n"})");
    // Five pending reads keep the image present after the DELETE, so at least one read follows it.
    glance.SetPendingDeleteReads(id, 5);
    ASSERT_FALSE(client.GetImageInfo(tenant, region, "", "unknown", scratch));
    glance.Fail("GET", "/v2/images/" + id, Answer::Json(200, R"({"id":")" + id + R"("})"));  // the first read
    glance.Fail("GET", "/v2/images/" + id, Answer::Json(200, "{}"), 1);
    // The first Fail answers the read before the DELETE; the second the read after it.
    EXPECT_FALSE(client.DeleteImage(tenant, region, id));
    // The "{}" answer after the DELETE cannot be parsed, which fails the deletion instead of
    // counting as gone.
    EXPECT_TRUE(log.Contains("[GLANCE] : Failed to read image [" + id + "] while waiting for its deletion"));

    cloud.Image().ClearRequests();
    // An empty id fails before any request is made.
    EXPECT_FALSE(client.DeleteImage(tenant, region, ""));
    EXPECT_TRUE(Sent().empty());
}

// A DELETE answered 204 that leaves the image active fails at once, without sleeping, since active
// is neither gone nor pending delete.
TEST_F(GlanceDeletion, AnotherStatusOrAnEndlessPendingDeleteFails) {
    std::string id = glance.AddActiveImage(R"({"name":"n"})");
    Answer noEffect;
    noEffect.status = 204;
    // noEffect carries only a status, so the fake answers 204 and keeps the image.
    glance.Fail("DELETE", "/v2/images/" + id, noEffect);
    LogCapture log;
    EXPECT_FALSE(client.DeleteImage(tenant, region, id));
    EXPECT_TRUE(log.Contains("[GLANCE] : Unexpected status [active] for image [n][" + id + "]")) << log.Errors();
    EXPECT_EQ(time.SleepCount(), 0u);

    // 1000 pending reads outlast the wait: 4 polls of 10000 ms give 40000 ms before the call gives
    // up.
    glance.SetPendingDeleteReads(id, 1000);
    EXPECT_FALSE(client.DeleteImage(tenant, region, id));
    EXPECT_EQ(time.SleepCount(), 4u);  // the poll count
    EXPECT_EQ(time.TotalSleptMs(), 40000u);

    // The fake refuses to DELETE a protected image, so the call fails and the image stays.
    std::string kept = glance.AddActiveImage(R"({"name":"k","protected":true})");
    EXPECT_FALSE(client.DeleteImage(tenant, region, kept));
    EXPECT_TRUE(log.Contains("[GLANCE] : Failed to delete image [" + kept + "]"));
    EXPECT_TRUE(glance.Has(kept));
}

// Each sequence gives the statuses of successive reads, and the waiting statuses of both workflows
// are waited through. Statuses are compared without regard to case, as "SaViNg" and "ACTIVE" show.
TEST_F(GlanceOperation, WaitsThroughQueuedAndSavingForActive) {
    // The import workflow passes through "uploading" and "importing" instead.
    const std::vector<std::vector<std::string>> sequences = {{"queued", "saving", "SaViNg", "ACTIVE"},
                                                             {"uploading", "importing", "Importing", "ACTIVE"}};
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence[1]);
        std::string id = glance.AddImage(R"({"name":"n","container_format":"bare","disk_format":"raw"})");
        glance.SetStatusSequence(id, sequence);
        const std::size_t slept = time.SleepCount();
        SImageInfoLib image;
        image.id = id;
        ASSERT_TRUE(client.PollingForImageAvailability(tenant, region, image)) << cloud.state.message;
        // The status is kept as the service spelled it, not folded to lower case.
        EXPECT_EQ(image.status, "ACTIVE");
        EXPECT_EQ(image.name, "n");
        EXPECT_EQ(image.imageId, id);
        // Four reads with three waiting statuses before active cost three sleeps.
        EXPECT_EQ(time.SleepCount() - slept, 3u);
        // Sleeps() holds every sleep of the test so far, each of the 10000 ms set by
        // nGLANCEPOLLINTERVAL.
        for (const auto& s : time.Sleeps()) EXPECT_EQ(s.ms, 10000u);
    }
}

// Sleep counts carry over between the steps, so each check adds to the one before it.
TEST_F(GlanceOperation, AvailabilityWaitEndsOnOtherStatusesTimeOutsAndFailedReads) {
    std::string id = glance.AddImage(R"({"name":"n"})");
    SImageInfoLib image;
    image.id = id;
    LogCapture log;

    glance.SetStatusSequence(id, {"queued", "killed"});
    EXPECT_FALSE(client.PollingForImageAvailability(tenant, region, image));
    EXPECT_TRUE(log.Contains("[GLANCE] : Unexpected status [killed] for image [" + id + "]"));
    // queued costs one sleep, and killed is not a wait status, so it ends the wait.
    EXPECT_EQ(time.SleepCount(), 1u);

    glance.SetStatusSequence(id, {"saving"});
    EXPECT_FALSE(client.PollingForImageAvailability(tenant, region, image));
    EXPECT_TRUE(log.Contains("[GLANCE] : Timed out. Failed to get image [" + id + "] information."));
    // A status stuck on saving costs the full 4 polls, for 5 sleeps in all.
    EXPECT_EQ(time.SleepCount(), 1u + 4u);

    // A status that is not among the wait statuses is not waited for.
    glance.SetStatusSequence(id, {"saving"});
    // This overload takes the target status and the wait statuses. saving is not in the list, so
    // the call fails at once with no sleep.
    EXPECT_FALSE(client.Operation().PollingForImageAvailability(tenant, region, image, "active", {"queued"}));
    EXPECT_TRUE(log.Contains("[GLANCE] : Unexpected status [saving] for image [" + id + "]"));

    glance.Fail("GET", "/v2/images/" + id, FakeGlance::Error(503, "busy"));
    EXPECT_FALSE(client.PollingForImageAvailability(tenant, region, image));
    // A failed read ends the wait without sleeping, so the count stays at 5.
    EXPECT_EQ(time.SleepCount(), 5u);
}

}  // namespace
