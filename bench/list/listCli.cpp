// The two halves of the comparison with openstacksdk (bench/list/compare_sdk.py):
//   bench_list_cli serve COUNT [PAGE] runs the loopback cloud of listCloud.h (pages of
//                                     PAGE items, the services' 1,000 by default), prints
//                                     "identity <url>" and serves until stdin closes
//   bench_list_cli list URL KIND RUNS  lists volumes or servers through the facade,
//                                     once to warm up (token, connections), then RUNS
//                                     times; prints each time and the peak RSS
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/list/listCloud.h"
#include "facade/openstackWrapper.h"

namespace {

using tqbench::ListCloud;

int Serve(int count, int page) {
    ListCloud cloud(count, page);
    std::cout << "identity " << cloud.IdentityUrl() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

std::size_t ListOnce(TQOpenStackSDKWrapper& facade, const std::string& kind) {
    if (kind == "volumes") {
        std::vector<OpenStackSDKWrapper::SVolumeInfoLib> volumes;
        if (!facade.GetVolumeInfoList(ListCloud::kTenant, ListCloud::kRegion, "", "", volumes, 0)) return 0;
        return volumes.size();
    }
    std::vector<OpenStackSDKWrapper::SInstanceInfoLib> servers;
    if (!facade.GetInstanceInfoList(ListCloud::kTenant, ListCloud::kRegion, servers, 0)) return 0;
    return servers.size();
}

int List(const std::string& url, const std::string& kind, int runs) {
    TQOpenStackSDKWrapper facade;
    if (!facade.Init() || !facade.Connect(url, ListCloud::kUser, ListCloud::kPassword)) {
        std::cerr << "connect failed: " << facade.GetLastErrorMsg() << std::endl;
        return 1;
    }
    if (ListOnce(facade, kind) == 0) {
        std::cerr << "list failed: " << facade.GetLastErrorMsg() << std::endl;
        return 1;
    }
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::size_t n = ListOnce(facade, kind);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "items " << n << " seconds " << s << std::endl;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "peak_rss_kb " << usage.ru_maxrss << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if ((args.size() == 2 || args.size() == 3) && args[0] == "serve")
        return Serve(std::atoi(args[1].c_str()), args.size() == 3 ? std::atoi(args[2].c_str()) : 0);
    if (args.size() == 4 && args[0] == "list") return List(args[1], args[2], std::atoi(args[3].c_str()));
    std::cerr << "usage: bench_list_cli serve COUNT [PAGE] | list URL volumes|servers RUNS" << std::endl;
    return 2;
}
