// The whole list path through the facade: 10,000 volumes and 10,000 servers
// from a loopback service (token cached, answers kept by the service's front
// after the first read), beside Boost.JSON's parse of the same bytes.
// Counters: the answer's size and the parsed tree's size beside it.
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

struct World {
    ListCloud cloud{Count()};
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

void Answer(benchmark::State& state, const std::string& text) {
    wmObject tree;
    TqJson::Unserialize(text, tree);
    state.counters["answerMB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["treeToAnswer"] =
        static_cast<double>(json_spirit::TreeBytes(tree)) / static_cast<double>(text.size());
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
    Answer(state, w.cloud.VolumeAnswer("/volumes/detail"));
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
    Answer(state, w.cloud.ComputeAnswer("/servers/detail"));
}
BENCHMARK(BM_FacadeInstanceList)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BoostParse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto v = std::make_unique<boost::json::value>(boost::json::parse(text));
        benchmark::DoNotOptimize(v);
    }
    state.counters["answerMB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_BoostJsonParseVolumes(benchmark::State& state) {
    BoostParse(state, TheWorld().cloud.VolumeAnswer("/volumes/detail"));
}
BENCHMARK(BM_BoostJsonParseVolumes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BoostJsonParseServers(benchmark::State& state) {
    BoostParse(state, TheWorld().cloud.ComputeAnswer("/servers/detail"));
}
BENCHMARK(BM_BoostJsonParseServers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
