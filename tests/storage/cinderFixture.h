// The block-storage client's objects wired to a FakeCloud whose volume
// server runs the fake block-storage service; waits run on a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tqJson.h"
#include "storage/cinderOperation.h"
#include "tests/support/fakeCinder.h"
#include "tests/support/fakeCloud.h"
#include "tests/support/testHooks.h"

class CinderFixture : public ::testing::Test {
protected:
    static constexpr const char* kTenant = tqtest::FakeCloud::kTenant;
    static constexpr const char* kRegion = tqtest::FakeCloud::kRegion;
    // Poll parameters of the operation: 10 s apart, 6 polls (a minute).
    static constexpr unsigned long kIntervalMs = 10000;
    static constexpr unsigned long kPolls = 6;

    CinderFixture() { connection.Connect(&cloud.Keystone()); }

    // The bodies of the requests to one path under the project's endpoint.
    std::vector<std::string> Bodies(const std::string& method, const std::string& path) const {
        std::vector<std::string> out;
        for (const auto& r : cinder.RequestsTo(method, path)) out.push_back(r.body);
        return out;
    }
    std::size_t Count(const std::string& method, const std::string& path) const {
        return cinder.RequestsTo(method, path).size();
    }
    // Requests sent to the block-storage server, whatever their path.
    std::size_t VolumeServerRequests() { return cloud.Volume().Requests().size(); }

    // The version-1 endpoint as the configuration names it.
    std::string V1Endpoint() { return cloud.Volume().BaseUrl() + cinder.V1Prefix(); }

    tqtest::LogCapture log;
    tqtest::FakeTime time;
    tqtest::FakeCloud cloud;
    tqtest::FakeCinder cinder{cloud.Volume(), tqtest::FakeCloud::kTenantId};
    TQCinderConnection connection{&cloud.state};
    TQCinderParser parser;
    TQCinderQueries queries{&cloud.state, &connection, &parser};
    TQCinderOperation operation{&cloud.state, &connection, &parser, &queries, kIntervalMs, kPolls};
};

// Compares JSON texts by value (member order and spacing aside).
inline std::string Canonical(const std::string& json) {
    wmValue value;
    if (!TqJson::Unserialize(json, value)) return "<not json> " + json;
    return TqJson::Serialize(value);
}
