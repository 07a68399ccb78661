// A host that sets the library's configuration in code, built against the
// installed headers and library only. The override must reach the
// library's own lookups, not a copy of them: with the endpoint map file set
// to a file that does not exist, Init fails; without it, Init succeeds.
#include <cstdio>

#include "facade/openstackWrapper.h"
#include "platform/tqPlatformInfo.h"

namespace {

bool InitSucceeds() {
    TQOpenStackSDKWrapper cloud;
    return cloud.Init();
}

}  // namespace

int main() {
    TQPlatformInfo::SetOverride("VirtualServer", "sEndpointMapFilePath", "/nonexistent/tq-endpoint-map");
    if (InitSucceeds()) {
        std::fprintf(stderr, "override host: Init did not read the endpoint map file set in code\n");
        return 1;
    }
    TQPlatformInfo::RemoveOverride("VirtualServer", "sEndpointMapFilePath");
    if (!InitSucceeds()) {
        std::fprintf(stderr, "override host: Init failed once the override was removed\n");
        return 1;
    }
    TQPlatformInfo::ClearOverrides();
    std::printf("override host: settings made in code reach the library\n");
    return 0;
}
