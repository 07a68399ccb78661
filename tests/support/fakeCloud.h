// A whole cloud on loopback for service tests: the fake identity service
// (version 3) and one TestServer per catalog service, with a keystone
// wrapper already initialised and connected to it as kUser.
#pragma once

#include <memory>
#include <string>

#include "foundation/openstackErrorHandler.h"
#include "identity/keystoneWrapper.h"
#include "tests/support/fakeIdentity.h"
#include "tests/support/testServer.h"

namespace tqtest {

class FakeCloud {
public:
    // The fake identity's own user and projects.
    static constexpr const char* kUser = FakeIdentity::kUser;
    static constexpr const char* kPassword = FakeIdentity::kPassword;
    static constexpr const char* kTenant = FakeIdentity::kDemo;  // project name used by service tests
    static constexpr const char* kTenantId = FakeIdentity::kDemoId;
    static constexpr const char* kRegion = FakeIdentity::kRegion;

    // Starts the fake identity (v3) and one TestServer per service;
    // Keystone() is Init-ed and Connect-ed.
    FakeCloud();
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    // The error state to hand to clients under test (the keystone wrapper uses it too).
    TQOpenStackErrorState state;

    TQKeystoneWrapper& Keystone();
    FakeIdentity& Identity();
    TestServer& Compute();  // catalog type "compute",   endpoint http://localhost:P/v2.1  (client appends /<tenantId>)
    TestServer& Image();    // catalog type "image",     endpoint http://localhost:P
    TestServer& Volume();   // catalog type "volumev3",  endpoint http://localhost:P/v3/<tenantId>
    TestServer& Network();  // catalog type "network",   endpoint http://localhost:P
    TestServer& Agent();    // catalog type "tqcompute", endpoint http://localhost:P  (client appends /<tenantId>)

    // The path a service's server sees for a client path:
    // Path("compute", "/servers/1") == "/v2.1/<kTenantId>/servers/1";
    // Path("image", "/v2/images") == "/v2/images"; Path("volume", "/volumes") == "/v3/<kTenantId>/volumes";
    // Path("tqcompute", "/tqjob") == "/<kTenantId>/tqjob".
    std::string Path(const std::string& serviceType, const std::string& path) const;

private:
    std::unique_ptr<FakeIdentity> identity_;
    std::unique_ptr<TestServer> compute_, image_, volume_, network_, agent_;
    std::unique_ptr<TQKeystoneWrapper> keystone_;
};

}  // namespace tqtest
