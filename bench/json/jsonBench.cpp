// Unserialize of a compute server list (10,000 servers, about 20 MB) beside
// Boost.JSON's own parse of the same bytes, and the whole conversion of the
// list into records (parse, conversion, release of the tree).
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <memory>
#include <string>

#include "compute/novaParser.h"
#include "platform/tqJson.h"

namespace {

std::string Server(int i) {
    // Adding 100000 keeps the middle group at six digits, so every id has the same length; for
    // example, i = 7 gives "4f9c5e0a-100007-4d2b-9a61-7c3e2f1b8d90".
    std::string id = "4f9c5e0a-" + std::to_string(100000 + i) + "-4d2b-9a61-7c3e2f1b8d90";
    std::string s =
        R"({"id":")" + id + R"(","name":"backup-vm-)" + std::to_string(i) +
        R"(","status":"ACTIVE","tenant_id":"6f70656e737461636b20726f636b73","user_id":"fake",)"
        R"("metadata":{"owner":"ops","tier":"gold","description":"caf\u00e9 server"},)"
        R"("hostId":"e4e6d3a9b1f0c2a7d8e9f0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7",)"
        R"("image":{"id":"70a599e0-31e7-49b7-b260-868f441e862b","links":[{"rel":"bookmark",)"
        R"("href":"http://openstack.example.com/images/70a599e0-31e7-49b7-b260-868f441e862b"}]},)"
        R"("flavor":{"id":"1","links":[{"rel":"bookmark","href":"http://openstack.example.com/flavors/1"}]},)"
        R"("created":"2013-09-03T04:01:32Z","updated":"2013-09-03T04:01:33Z",)"
        R"("addresses":{"private":[{"addr":"192.168.0.)" +
        std::to_string(i % 250) +
        R"(","version":4,"OS-EXT-IPS-MAC:mac_addr":"aa:bb:cc:dd:ee:ff","OS-EXT-IPS:type":"fixed"},)"
        R"({"addr":"2001:db8::)" +
        std::to_string(i % 9999) +
        R"(","version":6,"OS-EXT-IPS-MAC:mac_addr":"aa:bb:cc:dd:ee:ff","OS-EXT-IPS:type":"fixed"}]},)"
        R"("accessIPv4":"","accessIPv6":"","progress":0,"OS-DCF:diskConfig":"AUTO",)"
        R"("OS-EXT-AZ:availability_zone":"nova","config_drive":"","key_name":null,)"
        R"("OS-SRV-USG:launched_at":"2013-09-23T13:37:00.880302","OS-SRV-USG:terminated_at":null,)"
        R"("OS-EXT-SRV-ATTR:host":"compute-01","OS-EXT-SRV-ATTR:instance_name":"instance-0000)" +
        std::to_string(i) +
        R"(","OS-EXT-SRV-ATTR:hypervisor_hostname":"fake-mini","OS-EXT-STS:power_state":1,)"
        R"("OS-EXT-STS:task_state":null,"OS-EXT-STS:vm_state":"active",)"
        R"("os-extended-volumes:volumes_attached":[{"id":"a26887c6-c47b-4654-abb5-dfadf7d3f803"},)"
        R"({"id":"b36887c6-c47b-4654-abb5-dfadf7d3f804"}],"security_groups":[{"name":"default"}],)"
        R"("links":[{"rel":"self","href":"http://openstack.example.com/v2.1/servers/)" +
        id + R"("},{"rel":"bookmark","href":"http://openstack.example.com/servers/)" + id +
        R"("}],)"
        R"("fault":{"code":500,"created":"2013-09-23T13:37:00Z","message":"none",)"
        R"("details":"a long text that stands for the traceback that the compute service keeps on a)"
        R"( failed server, repeated to give the record the weight of a real one. a long text that)"
        R"( stands for the traceback that the compute service keeps on a failed server, repeated to)"
        R"( give the record the weight of a real one. a long text that stands for the traceback."}})";
    return s;
}

const std::string& ServerList() {
    // The text is built once, on first use, and kept in a static, so building the 10,000 records
    // falls outside every timing.
    static const std::string text = [] {
        std::string t = R"({"servers":[)";
        for (int i = 0; i < 10000; ++i) {
            // A comma goes before every record except the first.
            if (i) t += ',';
            t += Server(i);
        }
        t += "]}";
        return t;
    }();
    return text;
}

// Each pair is measured twice: the parse alone (the tree is freed outside
// the timing) and the parse with the release of the tree, which for
// node-based trees costs as much as the parse.
template <class Parse>
void Measure(benchmark::State& state, Parse parse) {
    const std::string& text = ServerList();
    // range(0) is the withFree argument: 0 pauses the timer around the release of the tree, 1
    // includes the release in the time.
    const bool includeFree = state.range(0) != 0;
    for (auto _ : state) {
        auto tree = parse(text);
        benchmark::DoNotOptimize(tree);
        // The tree is moved into a local that dies at the closing brace, so its release happens
        // here; with withFree 0 the timer is stopped only around that release.
        if (!includeFree) state.PauseTiming();
        { auto drop = std::move(tree); }
        if (!includeFree) state.ResumeTiming();
    }
    // Multiplying the iterations by the text size makes the reported rate the number of input
    // bytes parsed per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // The input size in decimal megabytes, which shows the size of the text the rate was measured
    // on.
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_TqJsonUnserialize(benchmark::State& state) {
    Measure(state, [&state](const std::string& text) {
        // The object lives on the heap behind a unique_ptr, so Measure moves and drops it in the
        // same way as the Boost value.
        auto obj = std::make_unique<wmObject>();
        // A failed unserialize marks the benchmark as failed, but the object is still returned and
        // released.
        if (!TqJson::Unserialize(text, *obj)) state.SkipWithError("unserialize failed");
        return obj;
    });
}
// The parsed tree's size beside the text's.
void BM_TreeSize(benchmark::State& state) {
    const std::string& text = ServerList();
    double ratio = 0;
    for (auto _ : state) {
        wmObject obj;
        if (!TqJson::Unserialize(text, obj)) state.SkipWithError("unserialize failed");
        // The ratio of tree bytes to text bytes; every iteration computes the same value, and only
        // the last one is reported.
        ratio = static_cast<double>(json_spirit::TreeBytes(obj)) / static_cast<double>(text.size());
    }
    state.counters["treeToText"] = ratio;
}
// Three iterations are fixed because only the ratio matters here, not the time.
BENCHMARK(BM_TreeSize)->Unit(benchmark::kMillisecond)->Iterations(3);

// The benchmark is registered once with withFree 0 and once with withFree 1, so parse-only and
// parse-plus-release appear side by side.
BENCHMARK(BM_TqJsonUnserialize)->ArgName("withFree")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What a list read costs after the answer has arrived: the records of every
// server, their configuration texts included; the tree is released inside.
void BM_ParseListIntoRecords(benchmark::State& state) {
    const std::string& text = ServerList();
    // The same parser is reused in every iteration.
    TQNovaParser parser;
    for (auto _ : state) {
        std::vector<OpenStackSDKWrapper::SInstanceInfoLib> servers;
        // A false return or any count other than 10,000 marks the run as failed.
        if (!parser.ParseList(text, "servers", servers) || servers.size() != 10000)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(servers);
        // Only the release of the records is kept out of the timing; the conversion and the
        // release of the parser's tree stay inside it.
        state.PauseTiming();
        { auto drop = std::move(servers); }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseListIntoRecords)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BoostJsonParse(benchmark::State& state) {
    // Wrapping the Boost value in a unique_ptr lets Measure's move-and-drop release the whole tree
    // in one place, just as it does for the TqJson object.
    Measure(state,
            [](const std::string& text) { return std::make_unique<boost::json::value>(boost::json::parse(text)); });
}
BENCHMARK(BM_BoostJsonParse)->ArgName("withFree")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
