// A minimal host: connects to an identity service and lists the projects the
// user can back up, with their regions.
//   example_connect <identity-url> <user> [password]
// The password may also come from the environment (OS_PASSWORD) so that it
// stays out of the process list.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "facade/openstackWrapper.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <identity-url> <user> [password]\n", argv[0]);
        return 2;
    }
    const char* envPassword = std::getenv("OS_PASSWORD");
    std::string password = argc > 3 ? argv[3] : (envPassword ? envPassword : "");

    TQOpenStackSDKWrapper cloud;
    if (!cloud.Init()) {
        std::fprintf(stderr, "init failed: %s\n", cloud.GetLastErrorMsg().c_str());
        return 1;
    }
    if (!cloud.Connect(argv[1], argv[2], password)) {
        std::fprintf(stderr, "connect failed (%lld): %s\n", static_cast<long long>(cloud.GetLastErrorCode()),
                     cloud.GetLastErrorMsg().c_str());
        return 1;
    }
    std::printf("connected to %s\n", argv[1]);

    std::vector<OpenStackSDKWrapper::STenantInfoLib> tenants;
    if (!cloud.GetTenantInfoList(tenants, 0)) {
        std::fprintf(stderr, "no projects: %s\n", cloud.GetLastErrorMsg().c_str());
        return 1;
    }
    for (const auto& tenant : tenants) {
        std::vector<OpenStackSDKWrapper::SRegionInfoLib> regions;
        cloud.GetRegionInfoList(tenant.name, regions, 0);
        std::printf("%s (%s):", tenant.name.c_str(), tenant.id.c_str());
        for (const auto& region : regions) std::printf(" %s", region.name.c_str());
        std::printf("\n");
    }
    return 0;
}
