// The identity answers (the base parser's own conversions) on any text.
#include "fuzz/fuzzCheck.h"
#include "identity/keystoneParser.h"

using namespace OpenStackSDKWrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TQKeystoneParser parser;

    SAccessInfoLib access;
    parser.ParseObject(text, "access", access);
    STokenInfoLib token;
    parser.ParseObject(text, "token", token);
    std::vector<STenantInfoLib> projects;
    parser.ParseList(text, "projects", projects);
    std::vector<STenantInfoLib> tenants;
    parser.ParseList(text, "tenants", tenants);
    // A service parser asked for another service's record converts nothing.
    SInstanceInfoLib instance;
    tqfuzz::Expect(!parser.ParseObject(text, instance), "the identity parser converted an instance");
    return 0;
}
