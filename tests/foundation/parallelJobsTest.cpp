// A backup host runs several jobs at once, each with its own facade on its
// own thread. Every job must keep to its own connections, tokens and
// records, and reuse its connections rather than open one per request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "facade/openstackWrapper.h"
#include "tests/support/fakeIdentity.h"
#include "tests/support/fakeNova.h"
#include "tests/support/testServer.h"

using namespace OpenStackSDKWrapper;

namespace {

std::string ProjectId(int job) { return "project-of-job-" + std::to_string(job); }
std::string ProjectName(int job) { return "job-" + std::to_string(job); }
std::string ServerId(int job, int n) { return "vm-" + std::to_string(job) + "-" + std::to_string(n); }

std::size_t Connections(const tqtest::TestServer& server) {
    std::set<int> ports;
    for (const auto& r : server.Requests()) ports.insert(r.remotePort);
    return ports.size();
}

struct JobResult {
    bool connected = false;
    int rounds = 0;
    int failures = 0;
    std::string firstFailure;
    std::set<std::string> instancesSeen;
};

TEST(ParallelJobs, EightFacadesOnEightThreadsKeepToTheirOwnConnectionsTokensAndRecords) {
    constexpr int kJobs = 8;
    const auto kRunFor = std::chrono::seconds(3);

    tqtest::FakeIdentity identity;
    tqtest::TestServer compute;
    std::vector<std::unique_ptr<tqtest::FakeNova>> novas;
    for (int job = 0; job < kJobs; ++job) {
        identity.AddProject(ProjectId(job), ProjectName(job));
        novas.push_back(std::make_unique<tqtest::FakeNova>(compute, "/v2.1/" + ProjectId(job)));
        for (int n = 0; n < 3; ++n) novas.back()->AddServer(ServerId(job, n), "vm");
    }
    identity.AddService("compute", compute.BaseUrl() + "/v2.1");

    std::vector<JobResult> results(kJobs);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int job = 0; job < kJobs; ++job) {
        threads.emplace_back([&, job] {
            JobResult& result = results[job];
            TQOpenStackSDKWrapper facade;
            result.connected = facade.Init() && facade.Connect(identity.UrlV3(), tqtest::FakeIdentity::kUser,
                                                               tqtest::FakeIdentity::kPassword);
            // Start together, so that the jobs' requests interleave.
            ++ready;
            while (ready.load() < kJobs) std::this_thread::yield();
            if (!result.connected) return;
            const auto end = std::chrono::steady_clock::now() + kRunFor;
            while (std::chrono::steady_clock::now() < end) {
                std::vector<SInstanceInfoLib> instances;
                if (!facade.GetInstanceInfoList(ProjectName(job), tqtest::FakeIdentity::kRegion, instances, 0) ||
                    instances.size() != 3) {
                    if (result.failures++ == 0) result.firstFailure = facade.GetLastErrorMsg();
                }
                for (const SInstanceInfoLib& instance : instances) result.instancesSeen.insert(instance.id);
                ++result.rounds;
            }
        });
    }
    for (std::thread& t : threads) t.join();

    int rounds = 0;
    for (int job = 0; job < kJobs; ++job) {
        SCOPED_TRACE(ProjectName(job));
        const JobResult& result = results[job];
        ASSERT_TRUE(result.connected);
        EXPECT_EQ(result.failures, 0) << result.firstFailure;
        EXPECT_GT(result.rounds, 0);
        EXPECT_EQ(result.instancesSeen, (std::set<std::string>{ServerId(job, 0), ServerId(job, 1), ServerId(job, 2)}));
        rounds += result.rounds;
    }

    // Every request reached its job's project with a token of that project.
    const auto requests = compute.Requests();
    ASSERT_GE(requests.size(), static_cast<std::size_t>(rounds));
    int misplaced = 0;
    for (const auto& r : requests) {
        const std::string project = identity.ProjectOfToken(r.Header("X-Auth-Token"));
        if (project.empty() || r.path.rfind("/v2.1/" + project + "/", 0) != 0) ++misplaced;
    }
    EXPECT_EQ(misplaced, 0);

    // One connection per job and service, give or take a reconnection:
    // never one per request.
    EXPECT_LE(Connections(compute), static_cast<std::size_t>(2 * kJobs))
        << requests.size() << " requests to the compute service";
    EXPECT_LE(Connections(identity.Server()), static_cast<std::size_t>(2 * kJobs))
        << identity.Server().Requests().size() << " requests to the identity service";
}

}  // namespace
