// A tqcompute client against a fake agent in a fake cloud, with one guest.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/tqcomputeWrapper.h"
#include "tests/support/fakeCloud.h"
#include "tests/support/fakeTqCompute.h"
#include "tests/support/testHooks.h"

namespace agenttest {

using namespace OpenStackSDKWrapper;
using tqtest::FakeCloud;
using tqtest::FakeTqCompute;

// Host and libvirt domain of the one guest the fixture adds; Instance() and Volume() default to
// them, so calls made with the defaults reach that guest.
constexpr const char* kHost = "compute-1.example.org";
constexpr const char* kDomain = "instance-0000002a";
constexpr const char* kDisk = "drive-virtio-disk0";
constexpr const char* kVolumeId = "6c3a1c5e-2d3b-4f0e-9d5e-0f1e2d3c4b5a";

// The hypervisorHostname and instanceName set here are the host and instance segments of the agent
// paths, so tests pass other values to reach another guest or to try refused names.
inline SInstanceInfoLib Instance(const std::string& host = kHost, const std::string& domain = kDomain) {
    SInstanceInfoLib instance;
    instance.id = "1b7e3f0c-9a5d-4c2e-8f6a-2d4b6c8e0a1f";
    instance.name = "web-1";
    instance.hypervisorHostname = host;
    instance.instanceName = domain;
    return instance;
}

// The qemu block device name is what the bitmap and extent requests send as the disk name; id and
// sourceVolid both carry kVolumeId.
inline SVolumeInfoLib Volume(const std::string& disk = kDisk) {
    SVolumeInfoLib volume;
    volume.id = kVolumeId;
    volume.name = "web-1-root";
    volume.sourceVolid = kVolumeId;
    volume.qemuBlockDevice.device = disk;
    return volume;
}

class AgentTest : public ::testing::Test {
protected:
    // agent is built from cloud, which works only because cloud is declared above agent; swapping
    // the two fields would use cloud before it is constructed.
    AgentTest() : agent(cloud.Agent(), cloud.Path("tqcompute", "")) {
        // Two nodes are listed and the guest sits on the second, kHost, so a discovery finds the
        // guest's host.
        agent.SetNodes({"compute-0.example.org", kHost});
        // The device's image file and the libvirt disk's device are the same by-id path, and the
        // disk's serial is kVolumeId.
        agent.AddGuest(kHost, kDomain, {FakeTqCompute::Device{kDisk, "/dev/disk/by-id/wwn-0x6001405a1b2c3d4e"}},
                       {FakeTqCompute::Disk{"/dev/disk/by-id/wwn-0x6001405a1b2c3d4e", kVolumeId}});
    }

    // Built on first use, so that a test can set configuration first.
    TQComputeWrapper& Client() {
        // Created once per test; later calls return the same client, so discovery results kept by
        // the client last across calls within a test.
        if (!client) {
            client = std::make_unique<TQComputeWrapper>(&cloud.state);
            client->Init(&cloud.Keystone());
            client->Connect();
        }
        return *client;
    }

    std::vector<tqtest::RecordedRequest> Requests(const std::string& method, const std::string& path) {
        return cloud.Agent().RequestsTo(method, cloud.Path("tqcompute", path));
    }
    std::size_t Count(const std::string& method, const std::string& path) { return Requests(method, path).size(); }
    // Agent paths in the order they were requested.
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        std::string prefix = cloud.Path("tqcompute", "");
        // The prefix is cut by length, which assumes every recorded request path starts with it.
        for (const auto& r : cloud.Agent().Requests()) paths.push_back(r.method + " " + r.path.substr(prefix.size()));
        return paths;
    }

    FakeCloud cloud;
    FakeTqCompute agent;
    std::unique_ptr<TQComputeWrapper> client;
};

}  // namespace agenttest
