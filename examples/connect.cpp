// A minimal host: connects to an identity service and reports the outcome.
//   example_connect <identity-url> <user> <password>
// The password may also come from the environment (OS_PASSWORD) so that it
// stays out of the process list.
#include <cstdio>
#include <cstdlib>
#include <string>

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
    return 0;
}
