// An image client connected to a fake cloud whose image server is played by
// FakeGlance. Polls wait 10 s at most 4 times, on a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "images/glanceWrapper.h"
#include "tests/support/fakeCloud.h"
#include "tests/support/fakeGlance.h"
#include "tests/support/testHooks.h"

namespace glancetest {

// The image client with its parts in reach.
class GlanceClient : public TQGlanceWrapper {
public:
    using TQGlanceWrapper::TQGlanceWrapper;
    TQGlanceQueries& Queries() { return *queries; }
    TQGlanceOperation& Operation() { return *operation; }
};

class GlanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(client.Init(&cloud.Keystone()));
        ASSERT_TRUE(client.Connect());
    }

    // Requests the image server received, without the identity traffic.
    std::vector<tqtest::RecordedRequest> Sent() { return cloud.Image().Requests(); }
    std::size_t CountOf(const std::string& method) {
        std::size_t n = 0;
        for (const auto& r : cloud.Image().Requests())
            if (r.method == method) ++n;
        return n;
    }

    const std::string tenant = tqtest::FakeCloud::kTenant;
    const std::string region = tqtest::FakeCloud::kRegion;
    tqtest::ScopedConfig config{{"nGLANCEPOLLINTERVAL", "10000"}, {"nGLANCERETRYCT", "4"}};
    tqtest::FakeTime time;
    tqtest::FakeCloud cloud;
    tqtest::FakeGlance glance{cloud.Image()};
    GlanceClient client{&cloud.state};
};

}  // namespace glancetest
