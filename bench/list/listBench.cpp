// The whole list path through the facade: 10,000 volumes and 10,000 servers
// (TQ_BENCH_LIST_COUNT) in pages of 1,000 (TQ_BENCH_LIST_PAGE) from a loopback service (token cached, answers kept by
// the service's front after the first read), beside Boost.JSON's parse of the same bytes. Counters: the answer's size
// and the parsed tree's size beside it.
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/list/listCloud.h"
#include "facade/openstackWrapper.h"
#include "platform/tqJson.h"

namespace {

using tqbench::ListCloud;

int Count() {
    const char* n = std::getenv("TQ_BENCH_LIST_COUNT");
    return n ? std::atoi(n) : 10000;
}

// Items per page: the services' default (1,000) unless TQ_BENCH_LIST_PAGE says.
int PageLimit() {
    const char* n = std::getenv("TQ_BENCH_LIST_PAGE");
    return n ? std::atoi(n) : 0;
}

struct World {
    ListCloud cloud{Count(), PageLimit()};
    TQOpenStackSDKWrapper facade;
    World() {
        if (!facade.Init() || !facade.Connect(cloud.IdentityUrl(), ListCloud::kUser, ListCloud::kPassword))
            std::abort();
    }
};

World& TheWorld() {
    static World* world = new World();  // lives to the end, as the servers' threads do
    return *world;
}

// The answer's size and the parsed tree's beside it (the largest page's tree
// is the most a list holds at once).
void Answer(benchmark::State& state, const std::vector<std::string>& pages) {
    std::size_t bytes = 0, largest = 0, largestTree = 0;
    for (const std::string& text : pages) {
        wmObject tree;
        TqJson::Unserialize(text, tree);
        bytes += text.size();
        if (text.size() > largest) {
            largest = text.size();
            largestTree = json_spirit::TreeBytes(tree);
        }
    }
    state.counters["answerMB"] = static_cast<double>(bytes) / 1e6;
    state.counters["pages"] = static_cast<double>(pages.size());
    state.counters["treeToAnswer"] = static_cast<double>(largestTree) / static_cast<double>(largest);
}

void BM_FacadeVolumeList(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        std::vector<OpenStackSDKWrapper::SVolumeInfoLib> volumes;
        if (!w.facade.GetVolumeInfoList(ListCloud::kTenant, ListCloud::kRegion, "", "", volumes, 0) ||
            volumes.size() != static_cast<std::size_t>(Count()))
            state.SkipWithError("the volume list failed");
        benchmark::DoNotOptimize(volumes);
    }
    Answer(state, w.cloud.VolumePages("/volumes/detail", "volumes"));
}
BENCHMARK(BM_FacadeVolumeList)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_FacadeInstanceList(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        std::vector<OpenStackSDKWrapper::SInstanceInfoLib> servers;
        if (!w.facade.GetInstanceInfoList(ListCloud::kTenant, ListCloud::kRegion, servers, 0) ||
            servers.size() != static_cast<std::size_t>(Count()))
            state.SkipWithError("the instance list failed");
        benchmark::DoNotOptimize(servers);
    }
    Answer(state, w.cloud.ComputePages("/servers/detail", "servers"));
}
BENCHMARK(BM_FacadeInstanceList)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BoostParse(benchmark::State& state, const std::vector<std::string>& pages) {
    for (auto _ : state) {
        for (const std::string& text : pages) {
            auto v = std::make_unique<boost::json::value>(boost::json::parse(text));
            benchmark::DoNotOptimize(v);
        }
    }
    state.counters["pages"] = static_cast<double>(pages.size());
}

void BM_BoostJsonParseVolumes(benchmark::State& state) {
    BoostParse(state, TheWorld().cloud.VolumePages("/volumes/detail", "volumes"));
}
BENCHMARK(BM_BoostJsonParseVolumes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BoostJsonParseServers(benchmark::State& state) {
    BoostParse(state, TheWorld().cloud.ComputePages("/servers/detail", "servers"));
}
BENCHMARK(BM_BoostJsonParseServers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
