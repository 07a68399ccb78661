// The fake cloud with a fake compute service in it, shared by the compute tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fakeCloud.h"
#include "tests/support/fakeNova.h"

class NovaCloudTest : public ::testing::Test {
protected:
    // Every request the compute service saw, as "METHOD path[?query]" below
    // the endpoint (a path outside it is shown whole).
    std::vector<std::string> Seen() {
        std::vector<std::string> out;
        const std::string prefix = cloud.Path("compute", "");
        for (const auto& r : cloud.Compute().Requests()) {
            std::string target = r.Target();
            if (target.rfind(prefix, 0) == 0) target = target.substr(prefix.size());
            out.push_back(r.method + " " + target);
        }
        return out;
    }

    const std::string tenant = tqtest::FakeCloud::kTenant;
    const std::string region = tqtest::FakeCloud::kRegion;
    tqtest::FakeCloud cloud;
    tqtest::FakeNova nova{cloud.Compute(), cloud.Path("compute", "")};
};
