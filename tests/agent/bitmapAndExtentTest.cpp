/*
 * Tests TQComputeWrapper's bitmap add and remove and its extent build against the fake agent,
 * checking exact request bodies and paths, logged lines, and the message and code left in
 * cloud.state. An extent build is a save POST to /tqjob, then job reads until the job is taken as
 * finished, then a POST to /tqcbt whose extent list is appended to the caller's vector. Removal
 * names are checked on the client before any request is sent. FakeTime records the poll's sleeps
 * so the wait budget can be counted without real waiting.
 */
#include <clocale>

#include "tests/agent/agentTestSupport.h"

namespace agenttest {
namespace {

using JobRead = FakeTqCompute::JobRead;

// Compared as an exact string, so key order (alphabetical here) and the absence of spaces both
// matter.
const char* kBitmapBody =
    R"({"bitmap_name":"backup-0001","disk_name":"drive-virtio-disk0","hypervisor_name":"compute-1.example.org",)"
    R"("instance_name":"instance-0000002a"})";
// Both the save and the fetch must send this same body; bitmap_name is the new bitmap and
// last_bitmap_name the one passed after it, with disk_guid carrying kVolumeId.
const char* kExtentBody =
    R"({"bitmap_name":"backup-0002","disk_guid":"6c3a1c5e-2d3b-4f0e-9d5e-0f1e2d3c4b5a","disk_name":"drive-virtio-disk0",)"
    R"("hypervisor_name":"compute-1.example.org","instance_name":"instance-0000002a","last_bitmap_name":"backup-0001"})";

TEST_F(AgentTest, BitmapIsAddedAndRemoved) {
    tqtest::LogCapture log;
    ASSERT_TRUE(Client().AddDirtyBitmap(FakeCloud::kTenant, FakeCloud::kRegion, "backup-0001", Instance(), Volume()));
    auto adds = Requests("POST", "/tqbitmap");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].body, kBitmapBody);
    // The fake agent's own state shows the add took effect, not only that a request was made.
    EXPECT_EQ(agent.BitmapNames(kHost, kDomain, kDisk), std::vector<std::string>{"backup-0001"});
    EXPECT_TRUE(log.Contains(
        "[TQCOMPUTE] : Bitmap [backup-0001] added successfully on [instance-0000002a][drive-virtio-disk0]"));

    ASSERT_TRUE(
        Client().RemoveDirtyBitmap(FakeCloud::kTenant, FakeCloud::kRegion, "backup-0001", Instance(), Volume()));
    // Removal puts host, instance, disk and bitmap into the path and sends an empty body.
    auto removals =
        Requests("DELETE", "/tqbitmap/compute-1.example.org/instance-0000002a/drive-virtio-disk0/backup-0001");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].body, "");
    EXPECT_TRUE(agent.BitmapNames(kHost, kDomain, kDisk).empty());
    EXPECT_TRUE(log.Contains(
        "[TQCOMPUTE] : Bitmap [backup-0001] removed successfully from [instance-0000002a][drive-virtio-disk0]"));
}

// A failed bitmap request leaves the agent's whole answer as the message.
TEST_F(AgentTest, BitmapFailuresKeepTheAgentsAnswer) {
    const std::string exists = R"({"error": "Bitmap already exists: backup-0001"})";
    // The fake answers the next bitmap POST with this 409 instead of adding.
    agent.Fail("POST", "tqbitmap", {tqtest::Answer::Json(409, exists)});
    tqtest::LogCapture log;
    EXPECT_FALSE(Client().AddDirtyBitmap(FakeCloud::kTenant, FakeCloud::kRegion, "backup-0001", Instance(), Volume()));
    // The message is the body verbatim, spaces included, and the code is the HTTP status.
    EXPECT_EQ(cloud.state.message, exists);
    EXPECT_EQ(cloud.state.code, 409);
    EXPECT_TRUE(
        log.Contains("[TQCOMPUTE] : Failed to add bitmap [backup-0001] to [instance-0000002a][drive-virtio-disk0]. "
                     "Error response : [" +
                     exists + "]"));

    EXPECT_FALSE(
        Client().RemoveDirtyBitmap(FakeCloud::kTenant, FakeCloud::kRegion, "backup-0009", Instance(), Volume()));
    // No failure is scripted here; this is the fake agent's own 404 for an unknown bitmap, and its
    // compact spacing shows the body is kept as sent.
    EXPECT_EQ(cloud.state.message, R"({"error":"Dirty bitmap 'backup-0009' not found"})");
    EXPECT_EQ(cloud.state.code, 404);
    EXPECT_TRUE(log.Contains(
        "[TQCOMPUTE] : Failed to remove bitmap [backup-0009] from [instance-0000002a][drive-virtio-disk0]"));
}

// Disk and bitmap names become path segments of the removal; only plain
// names are sent, whatever the host's locale calls a letter. The host and
// instance are escaped into theirs, which leaves "." and ".." path steps.
TEST_F(AgentTest, RemovalRefusesNamesOutsideThePlainSet) {
    // Host and domain default to the fixture's, so most rows vary only disk and bitmap.
    struct Case {
        std::string disk, bitmap;
        std::string host = kHost, domain = kDomain;
    } refused[] = {
        {kDisk, "../../tqbitmap/x"},
        {kDisk, "a/b"},
        {kDisk, "backup 1"},
        {kDisk, "backup%2F1"},
        {kDisk, "backup?x=1"},
        {kDisk, ""},
        {"", "backup-0001"},
        {"drive/../x", "backup-0001"},
        {kDisk, "."},
        {kDisk, ".."},
        {".", "backup-0001"},
        {"..", "backup-0001"},
        {kDisk, "r\xc3\xa9sum\xc3\xa9"},  // UTF-8
        {kDisk, "r\xe9sum\xe9"},          // Latin-1: letters to a Latin-1 locale
        {kDisk, "backup-0001", "."},
        {kDisk, "backup-0001", ".."},
        {kDisk, "backup-0001", ""},
        {kDisk, "backup-0001", kHost, "."},
        {kDisk, "backup-0001", kHost, ".."},
        {kDisk, "backup-0001", kHost, ""},
    };
    // Where a Latin-1 locale is installed the host may run in one.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    // The first locale name the C library accepts is kept; if none is installed the cases run in
    // the current locale.
    for (const char* latin1 : {"en_US.ISO-8859-1", "en_US.iso88591", "de_DE.ISO-8859-1", "fr_FR.ISO-8859-1"})
        if (std::setlocale(LC_CTYPE, latin1)) break;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.host + " " + c.domain + " " + c.disk + " " + c.bitmap);
        // The message is cleared and the code set nonzero so the checks below prove this refusal
        // set both itself.
        cloud.state.message.clear();
        cloud.state.code = 404;  // an earlier call's
        EXPECT_FALSE(Client().RemoveDirtyBitmap(FakeCloud::kTenant, FakeCloud::kRegion, c.bitmap,
                                                Instance(c.host, c.domain), Volume(c.disk)));
        EXPECT_NE(cloud.state.message.find("Refused to remove bitmap"), std::string::npos) << cloud.state.message;
        // A refusal made on the client reports code 0, not any HTTP status.
        EXPECT_EQ(cloud.state.code, 0);
    }
    // Restored so later tests do not run in the Latin-1 locale.
    std::setlocale(LC_CTYPE, before.c_str());
    // None of the refused cases reached the agent.
    EXPECT_TRUE(cloud.Agent().Requests().empty());

    // A disk and bitmap name with underscores, dots, hyphens and a colon must pass the check,
    // shown by a removal that succeeds and empties the device's bitmaps.
    agent.AddGuest(
        kHost, kDomain,
        {FakeTqCompute::Device{
            "drive-scsi0-0-0-1", "/dev/sdb", "raw", 1, {FakeTqCompute::Bitmap{"Backup_2026.12.12-T14:00"}}}});
    EXPECT_TRUE(Client().RemoveDirtyBitmap(FakeCloud::kTenant, FakeCloud::kRegion, "Backup_2026.12.12-T14:00",
                                           Instance(), Volume("drive-scsi0-0-0-1")));
    EXPECT_TRUE(agent.BitmapNames(kHost, kDomain, "drive-scsi0-0-0-1").empty());
}

// The block job that saves the extents is waited for. The agent starts it
// before it answers, so a job listed idle has finished, and so has one not
// listed on two reads in a row (one interval apart) or gone once seen. A
// failed read tells nothing; the budget is four waits.
TEST_F(AgentTest, BlockJobWait) {
    const JobRead none = JobRead::None();
    const JobRead failed = JobRead::Fails(500);
    // reads are what successive job reads return; sleeps and jobReads are the expected counts,
    // e.g. busy, busy, idle gives read, sleep, read, sleep, read: 2 sleeps and 3 reads.
    struct Case {
        const char* name;
        std::vector<JobRead> reads;  // the last one repeats
        bool finished;
        std::size_t sleeps;
        std::size_t jobReads;
    } cases[] = {
        {"idle at the first read", {JobRead::Idle(kDisk)}, true, 0, 1},
        {"busy, then idle", {JobRead::Busy(kDisk), JobRead::Busy(kDisk), JobRead::Idle(kDisk)}, true, 2, 3},
        {"busy, then gone from the list", {JobRead::Busy(kDisk), none}, true, 1, 2},
        {"not listed once, then busy, then idle", {none, JobRead::Busy(kDisk), JobRead::Idle(kDisk)}, true, 2, 3},
        {"not listed once, then busy, then gone", {none, JobRead::Busy(kDisk), none}, true, 2, 3},
        {"never listed: finished before the first read", {none}, true, 1, 2},
        {"only another disk's job listed", {JobRead::Busy("drive-virtio-disk1")}, true, 1, 2},
        {"a failed read, then idle", {failed, JobRead::Idle(kDisk)}, true, 1, 2},
        {"busy, a failed read, then gone", {JobRead::Busy(kDisk), JobRead::Fails(502), none}, true, 2, 3},
        {"a failed read between two absences is no second absence",
         {none, failed, none, JobRead::Idle(kDisk)},
         true,
         3,
         4},
        {"not listed at the end of the budget, read once more: gone", {failed, failed, failed, none}, true, 4, 5},
        {"not listed at the end of the budget, read once more: busy",
         {failed, failed, failed, none, JobRead::Busy(kDisk)},
         false,
         4,
         5},
        {"every read fails", {failed}, false, 4, 4},
        {"busy until the time-out", {JobRead::Busy(kDisk)}, false, 4, 4},
    };
    // A retry count of 4 sets the budget of four waits; the interval stays at its default, so each
    // sleep is checked as 5000 ms.
    tqtest::ScopedConfig config{{"nTQCOMPUTERETRYCT", "4"}};
    // The fetch returns one extent, so every finished case ends with exactly one.
    agent.SetExtentsAnswer(tqtest::Answer::Json(200, R"([{"start": 0, "length": 65536}])"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh per case, so the sleep counts below cover only this case.
        tqtest::FakeTime time;
        tqtest::LogCapture log;
        // A new client per case, with requests cleared after connecting, so the counts below cover
        // only this build.
        TQComputeWrapper client(&cloud.state);
        client.Init(&cloud.Keystone());
        client.Connect();
        cloud.Agent().ClearRequests();
        cloud.state.message.clear();
        agent.ScriptJobs(kHost, kDomain, c.reads);

        std::vector<SExtentMapInfoLib> extents;
        EXPECT_EQ(client.BuildDirtyExtents(FakeCloud::kTenant, FakeCloud::kRegion, "backup-0002", "backup-0001",
                                           Instance(), Volume(), extents),
                  c.finished);
        EXPECT_EQ(time.SleepCount(), c.sleeps);
        for (const auto& sleep : time.Sleeps()) EXPECT_EQ(sleep.ms, 5000u);
        // The job read names host and instance, with "_" in the last two segments.
        EXPECT_EQ(Count("GET", "/tqjob/compute-1.example.org/instance-0000002a/_/_"), c.jobReads);
        auto saves = Requests("POST", "/tqjob");
        // Exactly one save is made whatever the job reads return.
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0].body, kExtentBody);
        if (c.finished) {
            EXPECT_EQ(extents.size(), 1u);
            EXPECT_TRUE(
                log.Contains("[TQCOMPUTE] : Extent maps for bitmap [backup-0002] saved to target file for "
                             "device for [drive-virtio-disk0] successfully"));
        } else {
            // Extents are never fetched from an unfinished job.
            EXPECT_EQ(Count("POST", "/tqcbt"), 0u);
            EXPECT_TRUE(extents.empty());
            EXPECT_EQ(cloud.state.message, "Polling timedout for block job on [instance-0000002a][drive-virtio-disk0]");
            EXPECT_TRUE(log.Contains(
                "[TQCOMPUTE] : Polling timedout for block job on [instance-0000002a][drive-virtio-disk0]"));
            // Every unfinished case expects this line as well as the time-out line.
            EXPECT_TRUE(log.Contains("No block job on [instance-0000002a][drive-virtio-disk0]"));
        }
    }
}

TEST_F(AgentTest, ExtentsAreAppendedInReplyOrder) {
    agent.ScriptJobs(kHost, kDomain, {JobRead::Idle(kDisk)});
    agent.SetExtentsAnswer(tqtest::Answer::Json(
        200,
        R"([{"start": 0, "length": 65536}, {"start": 1048576, "length": 0}, {"start": 21474770944, "length": 65536}])"));
    tqtest::LogCapture log;
    SExtentsMapInfoLib extents;
    // An extent already held by the caller must stay first, with the fetched ones after it.
    extents.push_back({4096, 512});
    ASSERT_TRUE(Client().BuildDirtyExtents(FakeCloud::kTenant, FakeCloud::kRegion, "backup-0002", "backup-0001",
                                           Instance(), Volume(), extents));
    ASSERT_EQ(extents.size(), 4u);
    EXPECT_EQ(extents[0].start, 4096u);
    EXPECT_EQ(extents[1].length, 65536u);
    EXPECT_EQ(extents[2].start, 1048576u);
    // A zero-length extent from the agent is kept, not dropped.
    EXPECT_EQ(extents[2].length, 0u);
    EXPECT_EQ(extents[3].start, 21474770944u);
    auto fetches = Requests("POST", "/tqcbt");
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].body, kExtentBody);
    EXPECT_TRUE(
        log.Contains("[TQCOMPUTE] : Computed dirty extents for bitmap [backup-0002] from target file for device "
                     "for [drive-virtio-disk0] successfully"));
    // Only save, one job read (idle at once) and fetch reach the agent, with no discovery request.
    EXPECT_EQ(Paths(), (std::vector<std::string>{
                           "POST /tqjob", "GET /tqjob/compute-1.example.org/instance-0000002a/_/_", "POST /tqcbt"}));
}

// A changed extent must never be dropped without an error.
TEST_F(AgentTest, MalformedExtentAnswersFail) {
    // An object instead of a list, an entry missing its length, a bare number, a string start, and
    // an empty body.
    const char* answers[] = {
        R"({"extents": []})",
        R"([{"start": 0, "length": 65536}, {"start": 65536}])",
        R"([{"start": 0, "length": 65536}, 65536])",
        R"([{"start": "0x10000", "length": 65536}])",
        "",
    };
    agent.ScriptJobs(kHost, kDomain, {JobRead::Idle(kDisk)});
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        agent.SetExtentsAnswer(tqtest::Answer::Json(200, answer));
        cloud.state.message.clear();
        tqtest::LogCapture log;
        // The extent held beforehand shows that nothing is appended when the answer is rejected.
        std::vector<SExtentMapInfoLib> extents{{1, 1}};
        EXPECT_FALSE(Client().BuildDirtyExtents(FakeCloud::kTenant, FakeCloud::kRegion, "backup-0002", "backup-0001",
                                                Instance(), Volume(), extents));
        EXPECT_EQ(extents.size(), 1u);
        // rfind from position 0 tests that the message starts with this text.
        EXPECT_EQ(cloud.state.message.str().rfind("Failed to parse response of build dirty extent of "
                                                  "[instance-0000002a][drive-virtio-disk0][backup-0002]",
                                                  0),
                  0u)
            << cloud.state.message;
        EXPECT_TRUE(
            log.Contains("[TQCOMPUTE] : Failed to parse response of build dirty extent of "
                         "[instance-0000002a][drive-virtio-disk0][backup-0002]"));
    }
}

// A refused save or fetch leaves the agent's whole answer as the message; a
// refused save starts no wait.
TEST_F(AgentTest, FailedExtentRequestsKeepTheAgentsAnswer) {
    // route is the POST the fake refuses; paths are the agent requests expected, stopping after
    // the save when the save is refused and running through the fetch when the fetch is.
    struct Case {
        const char* route;
        std::string answer;
        std::string logged;
        std::vector<std::string> paths;
    } cases[] = {
        {"tqjob",
         R"({"error": "Bitmap 'backup-0001' not found"})",
         "[TQCOMPUTE] : Failed to save dirty extents of [instance-0000002a][drive-virtio-disk0][backup-0002]"
         "[backup-0001], Error: [",
         {"POST /tqjob"}},
        {"tqcbt",
         R"({"error": "Target file not found"})",
         "[TQCOMPUTE] : Failed to get dirty extents of [instance-0000002a][drive-virtio-disk0][backup-0002]"
         "[backup-0001]. Error; [",
         {"POST /tqjob", "GET /tqjob/compute-1.example.org/instance-0000002a/_/_", "POST /tqcbt"}},
    };
    agent.ScriptJobs(kHost, kDomain, {JobRead::Idle(kDisk)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        tqtest::FakeTime time;
        tqtest::LogCapture log;
        cloud.Agent().ClearRequests();
        agent.Fail("POST", c.route, {tqtest::Answer::Json(400, c.answer)});
        std::vector<SExtentMapInfoLib> extents;
        EXPECT_FALSE(Client().BuildDirtyExtents(FakeCloud::kTenant, FakeCloud::kRegion, "backup-0002", "backup-0001",
                                                Instance(), Volume(), extents));
        EXPECT_EQ(cloud.state.message, c.answer);
        EXPECT_EQ(cloud.state.code, 400);
        EXPECT_TRUE(log.Contains(c.logged + c.answer + "]")) << log.Errors();
        // No sleep in either case: a refused save starts no wait, and in the other the job is idle
        // at the first read.
        EXPECT_EQ(time.SleepCount(), 0u);
        EXPECT_EQ(Paths(), c.paths);
    }
}

// The busy test of a single read: a failed read counts as not busy.
TEST_F(AgentTest, BusyTestOfOneRead) {
    // The layers under the wrapper built by hand, with interval 5000 and count 360, the values the
    // wrapper reads by default.
    TQComputeConnection connection(&cloud.state);
    connection.Connect(&cloud.Keystone());
    TQComputeParser parser;
    TQComputeQueries queries(&cloud.state, &connection, &parser);
    TQComputeOperation operation(&cloud.state, &connection, &parser, &queries, 5000, 360);
    agent.ScriptJobs(kHost, kDomain,
                     {JobRead::Busy(kDisk), JobRead::Idle(kDisk), JobRead::None(), JobRead::Fails(500)});
    std::vector<bool> busy;
    // The four calls take the four scripted reads in order: busy gives true; idle, not listed and
    // a failed read all give false.
    for (int i = 0; i < 4; ++i)
        busy.push_back(operation.IsQemuBlockDeviceBusy(FakeCloud::kTenant, FakeCloud::kRegion, kHost, kDomain, kDisk));
    EXPECT_EQ(busy, (std::vector<bool>{true, false, false, false}));
}

}  // namespace
}  // namespace agenttest
