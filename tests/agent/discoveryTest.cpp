/*
 * Tests the wrapper's node discovery: when GET /tqcomputenodes is made, how its result is kept per
 * region, and which reads depend on it. A discovery that found nodes is kept and not repeated; one
 * that failed or found none is made again on the next call that needs it. IsCBTFeasible checks the
 * instance's hypervisor host exactly against the found names. Block-device and libvirt-disk reads
 * discover first and are refused when no node is found, while the block-job read goes to the agent
 * directly.
 */
#include "tests/agent/agentTestSupport.h"

namespace agenttest {
namespace {

TEST_F(AgentTest, PollParametersFromConfiguration) {
    // Defaults when no configuration is set.
    EXPECT_EQ(Client().PollInterval(), 5000u);
    EXPECT_EQ(Client().PollCount(), 360u);

    // The new wrapper is never initialised or connected, so it reads these keys when it is
    // constructed, while ScopedConfig holds them.
    tqtest::ScopedConfig config{{"nTQCOMPUTEPOLLINTERVAL", "2000"}, {"nTQCOMPUTERETRYCT", "7"}};
    TQComputeWrapper configured(&cloud.state);
    EXPECT_EQ(configured.PollInterval(), 2000u);
    EXPECT_EQ(configured.PollCount(), 7u);
}

TEST_F(AgentTest, DiscoveryRunsOnceWhenNodesAreFound) {
    tqtest::LogCapture log;
    EXPECT_TRUE(Client().GetTQComputeNodes(FakeCloud::kTenant, FakeCloud::kRegion));
    EXPECT_TRUE(Client().GetTQComputeNodes(FakeCloud::kTenant, FakeCloud::kRegion));
    EXPECT_TRUE(Client().IsCBTFeasible(FakeCloud::kTenant, FakeCloud::kRegion, Instance()));
    EXPECT_TRUE(
        log.Contains("[TQCOMPUTE] : Hypervisor [compute-1.example.org] for VM [web-1][instance-0000002a] "
                     "has CBT enabled "));
    // Host names are compared exactly.
    EXPECT_FALSE(Client().IsCBTFeasible(FakeCloud::kTenant, FakeCloud::kRegion, Instance("Compute-1.example.org")));
    EXPECT_FALSE(Client().IsCBTFeasible(FakeCloud::kTenant, FakeCloud::kRegion, Instance("compute-9")));
    // A single request served all five calls.
    EXPECT_EQ(Count("GET", "/tqcomputenodes"), 1u);
}

// A discovery that failed, or found no node, is made again on the next call;
// once nodes are found it is not.
TEST_F(AgentTest, FailedDiscoveryIsTriedAgain) {
    // The first discovery fails with 503.
    agent.Fail("GET", "tqcomputenodes", {tqtest::Answer::Json(503, R"({"error": "agent starting"})")});
    {
        tqtest::LogCapture log;
        EXPECT_FALSE(Client().GetTQComputeNodes(FakeCloud::kTenant, FakeCloud::kRegion));
        EXPECT_TRUE(log.Contains("[TQCOMPUTE] : Failed to get the list of TQ Compute nodes"));
    }
    EXPECT_EQ(cloud.state.code, 503);

    // The next discovery succeeds but finds no node; IsCBTFeasible makes it because the failed one
    // was not kept.
    agent.SetNodes({});
    {
        tqtest::LogCapture log;
        EXPECT_FALSE(Client().IsCBTFeasible(FakeCloud::kTenant, FakeCloud::kRegion, Instance()));
        EXPECT_TRUE(log.Contains("[TQCOMPUTE] : None of the compute nodes has tqcomput-svc service running"));
    }
    EXPECT_EQ(cloud.state.message, "None of the compute nodes has tqcomput-svc service running");
    EXPECT_EQ(cloud.state.code, 0) << "the 503 of the discovery before is not this failure's";

    agent.SetNodes({kHost});
    EXPECT_TRUE(Client().IsCBTFeasible(FakeCloud::kTenant, FakeCloud::kRegion, Instance()));
    EXPECT_TRUE(Client().GetTQComputeNodes(FakeCloud::kTenant, FakeCloud::kRegion));
    // Three requests: the failed one, the empty one and the one that found kHost; the last call
    // reuses the found nodes.
    EXPECT_EQ(Count("GET", "/tqcomputenodes"), 3u);
}

// Each region has its own agents; what one region's discovery found says
// nothing about another's.
TEST_F(AgentTest, DiscoveryIsKeptPerRegion) {
    // A second fake agent on its own server, entered in the identity catalog for RegionTwo only.
    tqtest::TestServer secondServer;
    FakeTqCompute second(secondServer, std::string("/") + FakeCloud::kTenantId);
    cloud.Identity().AddService("tqcompute", secondServer.BaseUrl(), "", "RegionTwo");
    second.SetNodes({});
    agent.SetNodes({kHost});

    EXPECT_FALSE(Client().IsCBTFeasible(FakeCloud::kTenant, "RegionTwo", Instance()));
    EXPECT_TRUE(Client().IsCBTFeasible(FakeCloud::kTenant, FakeCloud::kRegion, Instance()));
    second.SetNodes({"compute-2.two.example.org"});
    // RegionTwo's empty result was not kept, so this call discovers again and finds only
    // compute-2, which the default instance on kHost does not match.
    EXPECT_FALSE(Client().IsCBTFeasible(FakeCloud::kTenant, "RegionTwo", Instance()));
    EXPECT_TRUE(Client().IsCBTFeasible(FakeCloud::kTenant, "RegionTwo", Instance("compute-2.two.example.org")));
    EXPECT_TRUE(Client().GetTQComputeNodes(FakeCloud::kTenant, FakeCloud::kRegion));

    EXPECT_EQ(Count("GET", "/tqcomputenodes"), 1u);
    std::string nodesPath = std::string("/") + FakeCloud::kTenantId + "/tqcomputenodes";
    // RegionTwo was asked twice (empty, then compute-2) and RegionOne once, because each region
    // keeps its own result.
    EXPECT_EQ(secondServer.RequestsTo("GET", nodesPath).size(), 2u);
}

// The device and disk reads need a discovery that found nodes and make it
// themselves when none has been made.
TEST_F(AgentTest, GuardedReadsDiscoverFirst) {
    SBlockDevicesInfoLib devices;
    ASSERT_TRUE(Client().GetBlockDeviceInfoList(FakeCloud::kTenant, FakeCloud::kRegion, Instance(), devices));
    ASSERT_EQ(devices.devices.size(), 1u);
    EXPECT_EQ(devices.devices[0].device, kDisk);
    EXPECT_EQ(devices.devices[0].image.filename, "/dev/disk/by-id/wwn-0x6001405a1b2c3d4e");

    std::vector<SLibvirtBlockDeviceInfoLib> disks;
    ASSERT_TRUE(Client().GetLibvirtBlockDeviceInfoList(FakeCloud::kTenant, FakeCloud::kRegion, Instance(), disks));
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].serial, kVolumeId);
    EXPECT_EQ(disks[0].device, "/dev/disk/by-id/wwn-0x6001405a1b2c3d4e");

    // One discovery, then the block read and the disk read, in that order.
    EXPECT_EQ(Paths(),
              (std::vector<std::string>{"GET /tqcomputenodes", "GET /tqblock/compute-1.example.org/instance-0000002a",
                                        "GET /tqdisks/compute-1.example.org/instance-0000002a"}));
}

TEST_F(AgentTest, GuardedReadsAreRefusedWithoutAgent) {
    agent.SetNodes({});
    // Set beforehand so the last check shows the refusal reset the code to 0.
    cloud.state.code = 404;  // an earlier call's
    tqtest::LogCapture log;
    SBlockDevicesInfoLib devices;
    EXPECT_FALSE(Client().GetBlockDeviceInfoList(FakeCloud::kTenant, FakeCloud::kRegion, Instance(), devices));
    EXPECT_NE(cloud.state.message.find("not reading the block devices of [web-1][instance-0000002a]: None of the "
                                       "compute nodes has tqcomput-svc service running"),
              std::string::npos)
        << cloud.state.message;
    std::vector<SLibvirtBlockDeviceInfoLib> disks;
    EXPECT_FALSE(Client().GetLibvirtBlockDeviceInfoList(FakeCloud::kTenant, FakeCloud::kRegion, Instance(), disks));
    EXPECT_NE(cloud.state.message.find("not reading the libvirt disks"), std::string::npos) << cloud.state.message;
    EXPECT_TRUE(devices.devices.empty());
    EXPECT_TRUE(disks.empty());
    // Each guarded read tries discovery again because the earlier one found no node.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /tqcomputenodes", "GET /tqcomputenodes"}));
    EXPECT_NE(log.Errors().find("tqcompute agent not available in region [RegionOne]"), std::string::npos);
    EXPECT_EQ(cloud.state.code, 0);
}

TEST_F(AgentTest, BlockJobReadNeedsNoDiscovery) {
    agent.ScriptJobs(kHost, kDomain, {FakeTqCompute::JobRead::Busy(kDisk)});
    SBlockJobsInfoLib jobs;
    ASSERT_TRUE(Client().GetBlockJobInfoList(FakeCloud::kTenant, FakeCloud::kRegion, Instance(), jobs));
    ASSERT_EQ(jobs.jobs.size(), 1u);
    EXPECT_TRUE(jobs.jobs[0].busy);
    EXPECT_EQ(jobs.jobs[0].type, "backup");
    // Only the job read is made, with no discovery before it.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /tqjob/compute-1.example.org/instance-0000002a/_/_"}));
}

// Names taken from the cloud are escaped as path segments: a "?" must not
// start a query, a "/" must not add a segment.
TEST_F(AgentTest, GuestNamesAreEscapedInPaths) {
    // A guest whose domain name holds "?" and "=".
    agent.AddGuest(kHost, "vm?x=1", {FakeTqCompute::Device{"drive-virtio-disk1", "/dev/sdb"}});
    SBlockDevicesInfoLib devices;
    ASSERT_TRUE(
        Client().GetBlockDeviceInfoList(FakeCloud::kTenant, FakeCloud::kRegion, Instance(kHost, "vm?x=1"), devices));
    ASSERT_EQ(devices.devices.size(), 1u);
    EXPECT_EQ(devices.devices[0].device, "drive-virtio-disk1");
    auto reads = Requests("GET", "/tqblock/compute-1.example.org/vm?x=1");
    ASSERT_EQ(reads.size(), 1u);
    // The fake records the "?" as part of the path with an empty query, so the client escaped it.
    EXPECT_EQ(reads[0].query, "");
}

}  // namespace
}  // namespace agenttest
