#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "foundation/records/openstackRecords.h"

using namespace OpenStackSDKWrapper;

namespace {

// Default-constructs a record on memory filled with garbage and copies it out, so a scalar without a default member
// initializer shows up as garbage instead of passing by the luck of zeroed stack.
template <typename T>
T ConstructOnDirtyMemory() {
    alignas(T) unsigned char buffer[sizeof(T)];
    std::memset(buffer, 0x5A, sizeof(buffer));
    T* record = new (buffer) T;
    T copy = *record;
    record->~T();
    return copy;
}

}  // namespace

TEST(RecordsTest, ScalarDefaults) {
    const auto flavor = ConstructOnDirtyMemory<SFlavorInfoLib>();
    EXPECT_TRUE(flavor.isPublic);
    EXPECT_FALSE(flavor.disabled);
    EXPECT_EQ(flavor.ram, 0);
    EXPECT_EQ(flavor.vcpus, 0);
    EXPECT_EQ(flavor.disk, 0);
    EXPECT_EQ(flavor.ephemeral, 0);

    EXPECT_EQ(ConstructOnDirtyMemory<SKeyPairInfoLib>().id, -1);

    const auto port = ConstructOnDirtyMemory<SPortInfoLib>();
    EXPECT_TRUE(port.adminStateUp);
    EXPECT_TRUE(port.floatingIpUsable);

    const auto bitmap = ConstructOnDirtyMemory<SBitmapInfoLib>();
    EXPECT_EQ(bitmap.granularity, 65536u);
    EXPECT_EQ(bitmap.count, 0u);

    const auto mapping = ConstructOnDirtyMemory<SBlockDeviceMappingInfoLib>();
    EXPECT_EQ(mapping.bootIndex, -1);
    EXPECT_FALSE(mapping.deleteOnTermination);
    EXPECT_EQ(mapping.volumeSize, 0u);

    const auto volume = ConstructOnDirtyMemory<SVolumeInfoLib>();
    EXPECT_FALSE(volume.bootable);
    EXPECT_FALSE(volume.osDisk);
    EXPECT_FALSE(volume.encrypted);
    EXPECT_FALSE(volume.deleteOnTermination);
    EXPECT_EQ(volume.size, 0u);
    EXPECT_EQ(volume.provisionedSize, 0u);
    EXPECT_FALSE(volume.qemuBlockDevice.locked);
    EXPECT_EQ(volume.qemuBlockDevice.image.virtualSize, 0u);

    const auto instance = ConstructOnDirtyMemory<SInstanceInfoLib>();
    EXPECT_EQ(instance.powerState, 0);
    EXPECT_EQ(instance.networkCount, 0);
    EXPECT_TRUE(instance.flavor.isPublic);

    const auto token = ConstructOnDirtyMemory<STokenInfoLib>();
    EXPECT_EQ(token.obtainedAt, 0);
    EXPECT_EQ(token.lifetime, 0);
    EXPECT_FALSE(token.tenant.enabled);

    const auto image = ConstructOnDirtyMemory<SImageInfoLib>();
    EXPECT_FALSE(image.hwQemuGuestAgent || image.hwRequireFsfreeze || image.osRequireQuiesce || image.bdmV2 ||
                 image.isProtected);
    EXPECT_EQ(image.minDisk + image.minRam + image.size + image.provisionedSize, 0u);

    const auto usage = ConstructOnDirtyMemory<SCinderQuotaUsageInfoLib>();
    EXPECT_EQ(usage.reserved1 | usage.reserved2 | usage.limit | usage.inUse, 0);

    EXPECT_EQ(ConstructOnDirtyMemory<SIPAddressInfoLib>().version, 0);
    EXPECT_FALSE(ConstructOnDirtyMemory<SNetworkInfoLib>().shared);
    EXPECT_EQ(ConstructOnDirtyMemory<SSnapshotInfoLib>().size, 0u);
    const auto job = ConstructOnDirtyMemory<SBlockJobInfoLib>();
    EXPECT_FALSE(job.busy || job.pause);
    const auto extent = ConstructOnDirtyMemory<SExtentMapInfoLib>();
    EXPECT_EQ(extent.start + extent.length, 0u);
}

TEST(RecordsTest, InstanceCopyIsDeep) {
    SInstanceInfoLib source;
    source.id = "srv-1";
    SNetworkInfoLib network;
    network.id = "net-1";
    network.addresses.push_back(SIPAddressInfoLib{"fa:16:3e:00:00:01", "fixed", "10.0.0.5", "normal", 4});
    network.subnets.push_back(SSubnetInfoLib{"sub", "sub-1", "10.0.0.0/24", "net-1", "net", "t-1"});
    source.networks.push_back(network);
    SVolumeInfoLib volume;
    volume.id = "vol-1";
    volume.qemuBlockDevice.dirtyBitmaps.push_back(SBitmapInfoLib{"bm", "active", 65536, 3});
    source.volumesAttached.push_back(volume);
    SSecurityGroupRuleInfo rule;
    rule.reserved1 = "r";
    source.securityGroups.push_back(SSecurityGroupInfoLib{"default", "sg-1", "t-1", {rule}});
    source.flavor.id = "flv-1";
    source.flavor.vcpus = 2;

    SInstanceInfoLib copy = source;
    copy.id = "srv-2";
    copy.networks[0].addresses[0].addr = "10.0.0.6";
    copy.networks[0].subnets[0].cidr = "10.1.0.0/16";
    copy.volumesAttached[0].id = "vol-2";
    copy.volumesAttached[0].qemuBlockDevice.dirtyBitmaps[0].count = 9;
    copy.securityGroups[0].rules[0].reserved1 = "changed";
    copy.flavor.vcpus = 8;
    copy.networks.push_back(network);

    EXPECT_EQ(source.id, "srv-1");
    ASSERT_EQ(source.networks.size(), 1u);
    EXPECT_EQ(source.networks[0].addresses[0].addr, "10.0.0.5");
    EXPECT_EQ(source.networks[0].subnets[0].cidr, "10.0.0.0/24");
    EXPECT_EQ(source.volumesAttached[0].id, "vol-1");
    EXPECT_EQ(source.volumesAttached[0].qemuBlockDevice.dirtyBitmaps[0].count, 3u);
    EXPECT_EQ(source.securityGroups[0].rules[0].reserved1, "r");
    EXPECT_EQ(source.flavor.vcpus, 2);
    EXPECT_EQ(source.flavor.id, "flv-1");
}

namespace {

void AppendExtents(std::vector<SExtentMapInfoLib>& extents) {
    extents.push_back(SExtentMapInfoLib{0, 4096});
    extents.push_back(SExtentMapInfoLib{1048576, 65536});
}

}  // namespace

TEST(RecordsTest, ExtentsMapFillsThroughVectorReference) {
    static_assert(std::is_base_of_v<std::vector<SExtentMapInfoLib>, SExtentsMapInfoLib>);
    static_assert(sizeof(SExtentsMapInfoLib) == sizeof(std::vector<SExtentMapInfoLib>));

    SExtentsMapInfoLib extents;
    extents.push_back(SExtentMapInfoLib{7, 1});
    AppendExtents(extents);

    ASSERT_EQ(extents.size(), 3u);
    EXPECT_EQ(extents[0].start, 7u);
    EXPECT_EQ(extents[1].length, 4096u);
    EXPECT_EQ(extents[2].start, 1048576u);
    EXPECT_EQ(extents[2].length, 65536u);
}
