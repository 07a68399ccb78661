// The agent parser on any answer text.
#include "agent/tqcomputeParser.h"
#include "fuzz/fuzzCheck.h"

using namespace OpenStackSDKWrapper;

// Feeds the same bytes, read as text, to every parse entry point of one parser. Only one rule is
// checked: the extent list's outcome must agree with what it leaves behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TQComputeParser parser;

    STQComputeNodeInfoLib nodes;
    parser.ParseObject(text, nodes);
    SBlockDevicesInfoLib devices;
    parser.ParseObject(text, devices);
    SBlockJobsInfoLib jobs;
    parser.ParseObject(text, jobs);
    std::vector<SLibvirtBlockDeviceInfoLib> disks;
    parser.ParseList(text, disks);

    std::vector<SExtentMapInfoLib> extents;
    std::string problem;
    const bool read = parser.ParseExtentList(text, extents, problem);
    // A read that succeeds must leave no problem text, and a refused read must leave the vector
    // that started empty with nothing appended.
    tqfuzz::Expect(read ? problem.empty() : extents.empty(), "a refused extent list appends nothing");
    return 0;
}
