// A loopback cloud for measuring lists: the fake identity, and the compute
// and block-storage fakes holding `count` servers and volumes. The catalog
// names a front server per service that passes requests to its fake and
// keeps every GET answer, so that from the second read on a list costs the
// service nothing and only the client is measured.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tests/support/fakeCinder.h"
#include "tests/support/fakeIdentity.h"
#include "tests/support/fakeNova.h"

namespace tqbench {

class ListCloud {
public:
    static constexpr const char* kTenant = tqtest::FakeIdentity::kDemo;
    static constexpr const char* kRegion = tqtest::FakeIdentity::kRegion;
    static constexpr const char* kUser = tqtest::FakeIdentity::kUser;
    static constexpr const char* kPassword = tqtest::FakeIdentity::kPassword;

    explicit ListCloud(int count);
    ~ListCloud();

    std::string IdentityUrl() const { return identity_.UrlV3(); }
    // The whole answer of a service path (e.g. "/servers/detail"), as the fake sends it.
    std::string ComputeAnswer(const std::string& path);
    std::string VolumeAnswer(const std::string& path);

private:
    class Front;

    tqtest::FakeIdentity identity_;
    tqtest::TestServer computeBack_, volumeBack_;
    std::unique_ptr<tqtest::FakeNova> nova_;
    std::unique_ptr<tqtest::FakeCinder> cinder_;
    std::unique_ptr<Front> computeFront_, volumeFront_;
};

}  // namespace tqbench
