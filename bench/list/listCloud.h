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
#include <vector>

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

    // Pages of `pageLimit` items, or of the services' own default (1,000) when 0.
    explicit ListCloud(int count, int pageLimit = 0);
    ~ListCloud();

    std::string IdentityUrl() const { return identity_.UrlV3(); }
    // Every page of a list (e.g. "/servers/detail", key "servers"), as the fake sends them.
    std::vector<std::string> ComputePages(const std::string& path, const std::string& key);
    std::vector<std::string> VolumePages(const std::string& path, const std::string& key);

private:
    class Front;

    tqtest::FakeIdentity identity_;
    tqtest::TestServer computeBack_, volumeBack_;
    std::unique_ptr<tqtest::FakeNova> nova_;
    std::unique_ptr<tqtest::FakeCinder> cinder_;
    std::unique_ptr<Front> computeFront_, volumeFront_;
};

}  // namespace tqbench
