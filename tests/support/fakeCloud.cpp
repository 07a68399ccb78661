/*
 * Builds a loopback cloud for service tests. The fake identity, five TestServers and the keystone
 * wrapper are created together. Each server's base URL is registered in the identity catalog under
 * kRegion before the wrapper connects, so the catalog it reads already names every service. Setup
 * problems are reported as non-fatal test failures, and the object is still built. Path turns a
 * client-side path into the path a given service's server receives.
 */
#include "tests/support/fakeCloud.h"

#include <gtest/gtest.h>

namespace tqtest {

// The wrapper is not created here but in the body, after the catalog entries exist.
FakeCloud::FakeCloud()
    : identity_(std::make_unique<FakeIdentity>()),
      compute_(std::make_unique<TestServer>()),
      image_(std::make_unique<TestServer>()),
      volume_(std::make_unique<TestServer>()),
      network_(std::make_unique<TestServer>()),
      agent_(std::make_unique<TestServer>()) {
    identity_->AddService("compute", compute_->BaseUrl() + "/v2.1", "", kRegion);
    identity_->AddService("image", image_->BaseUrl(), "", kRegion);
    // The volume endpoint has FakeIdentity::kProjectIdPlaceholder in its path, not a fixed project
    // id.
    identity_->AddService("volumev3", volume_->BaseUrl() + "/v3/" + FakeIdentity::kProjectIdPlaceholder, "", kRegion);
    identity_->AddService("network", network_->BaseUrl(), "", kRegion);
    identity_->AddService("tqcompute", agent_->BaseUrl(), "", kRegion);

    // The wrapper keeps the address of the public `state` member, which is declared earlier and so
    // is destroyed after keystone_.
    keystone_ = std::make_unique<TQKeystoneWrapper>(&state);
    // ADD_FAILURE lets the constructor finish, so the test goes on and reports every failure.
    if (!keystone_->Init()) ADD_FAILURE() << "FakeCloud: keystone Init failed";
    if (!keystone_->Connect(identity_->UrlV3(), kUser, kPassword))
        ADD_FAILURE() << "FakeCloud: keystone Connect failed: " << state.message;
}

FakeCloud::~FakeCloud() = default;

TQKeystoneWrapper& FakeCloud::Keystone() { return *keystone_; }
FakeIdentity& FakeCloud::Identity() { return *identity_; }
TestServer& FakeCloud::Compute() { return *compute_; }
TestServer& FakeCloud::Image() { return *image_; }
TestServer& FakeCloud::Volume() { return *volume_; }
TestServer& FakeCloud::Network() { return *network_; }
TestServer& FakeCloud::Agent() { return *agent_; }

// For example, "compute" with "/servers" gives "/v2.1/" + kTenantId + "/servers".
std::string FakeCloud::Path(const std::string& serviceType, const std::string& path) const {
    if (serviceType == "compute") return std::string("/v2.1/") + kTenantId + path;
    if (serviceType == "volume") return std::string("/v3/") + kTenantId + path;
    if (serviceType == "tqcompute") return std::string("/") + kTenantId + path;
    // Any other type, such as "image" or "network", is returned unchanged.
    return path;
}

}  // namespace tqtest
