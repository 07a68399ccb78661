/*
 * Exercises the facade's instance, controller, security-group and image reads against a fake cloud
 * whose compute, volume, image and network services each test fills itself. The fixture registers
 * a flavor in SetUp and offers helpers that add servers, volumes and images owned by the fixture's
 * project unless told otherwise. Read wraps GetInstanceInfo with the fixture's tenant and region,
 * an empty name and an optional detail mask. Tests check the returned records, log lines caught by
 * LogCapture, the requests the fakes recorded and the facade's last error code or message.
 * Settings such as bSkipTenantCheck are overridden through ScopedConfig objects held for a scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/records/openstackTypes.h"
#include "platform/tqJson.h"
#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

using namespace OpenStackSDKWrapper;

namespace {

// Wraps text in double quotes so SetServerMember receives a JSON string literal; nothing is
// escaped, so the text must hold no quote or backslash.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
// Servers and images given this owner belong to a project other than the fixture's, which the logs
// name "admin" against the fixture's "demo".
const std::string kAdminId = tqtest::FakeIdentity::kAdminId;

class Instances : public ::testing::Test {
protected:
    // Each test gets a fresh cloud, so servers, volumes, images and recorded requests never carry
    // over between tests.
    tqtest::FacadeCloud fc;

    void SetUp() override { fc.nova.AddFlavor("1", "m1.small"); }

    // A server of the fixture's project, booted from image "img-1".
    void AddServer(const std::string& id, const std::string& name, const std::string& owner = "") {
        // The server is added first, then its tenant_id member is overwritten; an empty owner
        // falls back to fc.tenantId, the fixture's own project.
        fc.nova.AddServer(id, name);
        fc.nova.SetServerMember(id, "tenant_id", Quoted(owner.empty() ? fc.tenantId : owner));
    }
    // The same, booted from a volume.
    void AddVolumeBootedServer(const std::string& id, const std::string& name) {
        AddServer(id, name);
        // An empty image member is what marks the server as booted from a volume rather than from
        // "img-1".
        fc.nova.SetServerMember(id, "image", Quoted(""));
    }
    // A volume made from an image: bootable or not, with the image's bus
    // ("" for image metadata without one).
    void AddImageVolume(const std::string& id, const std::string& name, bool bootable, const std::string& bus) {
        // For bootable=true and bus="scsi" the volume gets
        // {"bootable":"true","volume_image_metadata":{"hw_disk_bus":"scsi"}}; bootable is the
        // string "true" or "false", not a JSON boolean, and an empty bus leaves the metadata as
        // {}.
        std::string metadata = bus.empty() ? "{}" : R"({"hw_disk_bus":")" + bus + R"("})";
        fc.cinder.AddVolume(id, name, "in-use",
                            R"({"bootable":")" + std::string(bootable ? "true" : "false") +
                                R"(","volume_image_metadata":)" + metadata + "}");
    }
    // A blank data volume.
    void AddDataVolume(const std::string& id, const std::string& name) { fc.cinder.AddVolume(id, name, "in-use"); }
    void AddBaseImage(const std::string& id, const std::string& bus) {
        // The bus member is appended after the owner only when a bus is given, e.g. id "img-1"
        // with "scsi" gives {"id":"img-1","name":"base","owner":"<project
        // id>","hw_disk_bus":"scsi"}.
        std::string busMember = bus.empty() ? "" : R"(,"hw_disk_bus":")" + bus + "\"";
        fc.glance.AddActiveImage(R"({"id":")" + id + R"(","name":"base","owner":")" + fc.tenantId + "\"" + busMember +
                                 "}");
    }
    // A mask of 0 asks for no details, so neither volumes nor security groups are read.
    bool Read(const std::string& id, SInstanceInfoLib& instance, uint64_t mask = 0) {
        return fc.facade.GetInstanceInfo(fc.tenant, fc.region, "", id, instance, mask);
    }
};

TEST_F(Instances, ReadsAnInstanceOfTheProjectWithItsFirstFloatingAddress) {
    AddServer("vm-1", "web");
    fc.nova.SetServerMember(
        "vm-1", "addresses",
        R"({"a-net":[{"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:01","OS-EXT-IPS:type":"fixed","addr":"10.0.0.5","version":4}],)"
        R"("b-net":[{"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:02","OS-EXT-IPS:type":"fixed","addr":"10.1.0.5","version":4},)"
        R"({"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:02","OS-EXT-IPS:type":"FLOATING","addr":"172.24.4.9","version":4},)"
        R"({"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:00:00:02","OS-EXT-IPS:type":"floating","addr":"172.24.4.10","version":4}]})");
    SInstanceInfoLib instance;
    tqtest::LogCapture log;
    ASSERT_TRUE(Read("vm-1", instance)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(instance.id, "vm-1");
    EXPECT_EQ(instance.name, "web");
    ASSERT_EQ(instance.networks.size(), 2u);
    EXPECT_EQ(instance.floatingIp, "172.24.4.9");
    EXPECT_TRUE(log.Contains("floating IP for instance [web] = [172.24.4.9]"));

    // Read again into the same record: the networks are this read's alone.
    ASSERT_TRUE(Read("vm-1", instance));
    EXPECT_EQ(instance.networks.size(), 2u);

    // A server with no addresses leaves floatingIp empty even though the record held one from the
    // previous read.
    AddServer("vm-2", "db");
    ASSERT_TRUE(Read("vm-2", instance));
    EXPECT_EQ(instance.floatingIp, "");
}

TEST_F(Instances, AnInstanceOfAnotherProjectIsRefusedAndTheRecordKeptUnlessTheCheckIsSkipped) {
    AddServer("vm-1", "foreign", kAdminId);
    SInstanceInfoLib instance;
    instance.name = "caller's";
    {
        tqtest::LogCapture log;
        // Refusal leaves the caller's record as it was: the name survives and no id is written.
        EXPECT_FALSE(Read("vm-1", instance));
        EXPECT_TRUE(log.Contains("Instance [foreign] exists in project [admin], not in [demo]"));
        EXPECT_EQ(instance.name, "caller's");
        EXPECT_TRUE(instance.id.empty());
    }
    {
        // An owner id the identity service does not know also fails the read, since the owner's
        // name cannot be compared.
        AddServer("vm-2", "orphan", "no-such-project");
        tqtest::LogCapture log;
        EXPECT_FALSE(Read("vm-2", instance));
        EXPECT_TRUE(log.Contains("Failed to get tenant name of tenant id [no-such-project]"));
        EXPECT_EQ(instance.name, "caller's");
    }
    // The override holds to the end of the test, so the final read of vm-1 skips the owner check
    // and fills the record.
    tqtest::ScopedConfig config{{"bSkipTenantCheck", "true"}};
    tqtest::LogCapture log;
    ASSERT_TRUE(Read("vm-1", instance)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(instance.name, "foreign");
    EXPECT_TRUE(log.Contains("bSkipTenantCheck is set as true"));
}

TEST_F(Instances, AProjectOfTheSameNameInAnotherDomainIsNotTheOwner) {
    // Project names are unique only within a domain: a second "demo" owns
    // this instance, and the requests of "demo" run in the first one's scope.
    fc.cloud.Identity().AddProject("7c1f0d2e3b4a59687f6e5d4c3b2a1900", "demo");
    AddServer("vm-1", "twin", "7c1f0d2e3b4a59687f6e5d4c3b2a1900");
    SInstanceInfoLib instance;
    tqtest::LogCapture log;
    // The log names both projects "demo", so the check must compare project ids rather than names.
    EXPECT_FALSE(Read("vm-1", instance));
    EXPECT_TRUE(log.Contains("Instance [twin] exists in project [demo], not in [demo]"));
    EXPECT_TRUE(instance.id.empty());
}

TEST_F(Instances, AStoredConfigurationIsReadWithoutOwnerCheckOrDetails) {
    AddServer("vm-1", "web", kAdminId);
    SInstanceInfoLib instance;
    // A configuration already in the record, with an empty id, is parsed instead of fetching the
    // server.
    instance.config = fc.nova.Server("vm-1");
    // Clearing the recorded requests makes the checks below see only what this call sends.
    fc.cloud.Compute().ClearRequests();
    // The volume detail is asked for, yet neither the server nor its attachments are requested,
    // and no networks come out of the stored configuration.
    ASSERT_TRUE(fc.facade.GetInstanceInfo(fc.tenant, fc.region, "", "", instance, DETAIL_INSTANCE_VOLUMES));
    EXPECT_EQ(instance.id, "vm-1");
    EXPECT_TRUE(fc.nova.Requests("GET", "/servers/vm-1").empty());
    EXPECT_TRUE(fc.nova.Requests("GET", "/servers/vm-1/os-volume_attachments").empty());
    EXPECT_TRUE(instance.networks.empty());
}

TEST_F(Instances, WithoutProjectOrRegionTheIdIsNeeded) {
    SInstanceInfoLib instance;
    tqtest::LogCapture log;
    // A name alone cannot be resolved without both project and region, and the facade fails before
    // sending any compute request.
    EXPECT_FALSE(fc.facade.GetInstanceInfo("", fc.region, "web", "", instance, 0));
    EXPECT_FALSE(fc.facade.GetInstanceInfo(fc.tenant, "", "web", "", instance, 0));
    EXPECT_TRUE(fc.cloud.Compute().Requests().empty());
}

TEST_F(Instances, VolumesOfAVolumeBootedInstanceMarkOnlyTheFirstAttachmentAsOsDisk) {
    AddVolumeBootedServer("vm-1", "web");
    // Attached first and bootable, yet not the boot disk: attachments are ordered by device, so
    // /dev/vda's vol-boot comes first.
    AddImageVolume("vol-data", "data", true, "ide");  // bootable too, but not the boot disk
    AddImageVolume("vol-boot", "boot", true, "scsi");
    fc.nova.AddAttachment("vm-1", "vol-data", "/dev/vdb");
    fc.nova.AddAttachment("vm-1", "vol-boot", "/dev/vda");
    SInstanceInfoLib instance;
    tqtest::LogCapture log;
    ASSERT_TRUE(Read("vm-1", instance, DETAIL_INSTANCE_VOLUMES)) << fc.facade.GetLastErrorMsg();
    ASSERT_EQ(instance.volumesAttached.size(), 2u);
    EXPECT_EQ(instance.volumesAttached[0].id, "vol-boot");
    EXPECT_TRUE(instance.volumesAttached[0].osDisk);
    EXPECT_EQ(instance.volumesAttached[1].id, "vol-data");
    EXPECT_FALSE(instance.volumesAttached[1].osDisk);
    // The bus comes from the OS disk, scsi, not from the data volume's ide.
    EXPECT_EQ(instance.diskBus, "scsi");
    EXPECT_TRUE(log.Contains("1st Volume [boot][vol-boot] is an OS disk for instance [vm-1]"));
    EXPECT_TRUE(log.Contains("Removing OS-Disk flag from Volume [data][vol-data] for instance [vm-1]"));
    EXPECT_TRUE(log.Contains("Instance [vm-1][web] has [scsi] controller"));
    // The saved configuration lists the attachments in device order.
    EXPECT_LT(instance.config.find("vol-boot"), instance.config.find("vol-data"));
    EXPECT_NE(instance.config.find("/dev/vda"), std::string::npos);
}

TEST_F(Instances, AnImageBootedInstanceHasNoOsDiskAndTakesTheBusOfItsImage) {
    AddServer("vm-1", "web");
    AddBaseImage("img-1", "scsi");
    // The volume's own bus, ide, is ignored; an image-booted instance takes scsi from its base
    // image.
    AddImageVolume("vol-1", "first", true, "ide");
    fc.nova.AddAttachment("vm-1", "vol-1", "/dev/vdb");
    SInstanceInfoLib instance;
    tqtest::LogCapture log;
    ASSERT_TRUE(Read("vm-1", instance, DETAIL_INSTANCE_VOLUMES)) << fc.facade.GetLastErrorMsg();
    ASSERT_EQ(instance.volumesAttached.size(), 1u);
    EXPECT_FALSE(instance.volumesAttached[0].osDisk);
    EXPECT_TRUE(log.Contains("Removing OS-Disk flag from Volume [first][vol-1] for instance [vm-1]"));
    // Every attached volume loses the OS-disk flag because the boot disk is the image.
    EXPECT_EQ(instance.diskBus, "scsi");
    EXPECT_TRUE(log.Contains("Instance [vm-1][web] created from base image [base][img-1]"));
}

TEST_F(Instances, ControllerOfTheBaseImage) {
    AddServer("vm-1", "web");
    AddBaseImage("img-1", "");
    SInstanceInfoLib instance;
    instance.id = "vm-1";
    ASSERT_TRUE(fc.facade.GetControllerInfo(fc.tenant, fc.region, instance));
    // A base image that names no bus gives the default, virtio.
    EXPECT_EQ(instance.diskBus, "virtio");

    SInstanceInfoLib none;
    // With no instance id there is nothing to look up, so the call fails.
    EXPECT_FALSE(fc.facade.GetControllerInfo(fc.tenant, fc.region, none));
}

TEST_F(Instances, AControllerThatCannotBeLearntFailsAndStaysVirtio) {
    AddServer("vm-1", "web");  // its base image does not exist
    AddVolumeBootedServer("vm-2", "web");
    AddVolumeBootedServer("vm-3", "web");
    fc.nova.AddAttachment("vm-3", "vol-gone", "/dev/vda");
    // One failing case per route: a missing base image, a volume-booted server with no
    // attachments, and an attachment to a volume that does not exist.
    const std::pair<std::string, std::string> cases[] = {
        {"vm-1", "Failed to get base image [img-1] of instance [web], Error: "},
        // No boot volume to read: nothing is read past the empty list.
        {"vm-2", "Instance [vm-2][web] boots from a volume but has no volume attached"},
        {"vm-3", "Failed to get boot volume [vol-gone] of instance [web]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        SInstanceInfoLib instance;
        instance.id = c.first;
        tqtest::LogCapture log;
        EXPECT_FALSE(fc.facade.GetControllerInfo(fc.tenant, fc.region, instance));
        // Each failure still leaves diskBus at virtio rather than empty.
        EXPECT_EQ(instance.diskBus, "virtio");
        EXPECT_TRUE(log.Contains(c.second));
    }
    // Inside the instance read the controller is a detail whose failure is ignored.
    SInstanceInfoLib read;
    // The same vm-2 whose controller lookup fails above still reads successfully, keeping virtio.
    EXPECT_TRUE(Read("vm-2", read, DETAIL_INSTANCE_VOLUMES));
    EXPECT_EQ(read.diskBus, "virtio");
}

// The controller of a volume-booted instance comes from the image its boot
// volume was made from, and only from the operating-system disk: a volume
// that is not bootable is no boot disk whatever bus its metadata names, and
// a boot disk whose image names no bus leaves the default.
TEST_F(Instances, ControllerOfAVolumeBootedInstanceComesFromItsOsDisk) {
    struct Case {
        bool bootable;
        std::string bus;
        std::string expected;
    };
    // Bootable with a bus gives that bus; not bootable ignores its ide bus; bootable without a bus
    // keeps virtio.
    const Case cases[] = {
        {true, "scsi", "scsi"},
        {false, "ide", "virtio"},
        {true, "", "virtio"},
    };
    // Numbering gives each case its own server and volume in the shared fake cloud, e.g. the
    // second case uses vm-2 with vol-2.
    int n = 0;
    for (const Case& c : cases) {
        const std::string server = "vm-" + std::to_string(++n);
        const std::string volume = "vol-" + std::to_string(n);
        AddVolumeBootedServer(server, "web");
        AddImageVolume(volume, "root", c.bootable, c.bus);
        fc.nova.AddAttachment(server, volume, "/dev/vda");
        SCOPED_TRACE(server);

        // Through the instance read, where the volume step has read the volume.
        SInstanceInfoLib read;
        // Checked twice per case: once where the instance read has already fetched the volume,
        // once alone, where the controller lookup must fetch the boot volume itself.
        ASSERT_TRUE(Read(server, read, DETAIL_INSTANCE_VOLUMES)) << fc.facade.GetLastErrorMsg();
        EXPECT_EQ(read.diskBus, c.expected);

        // Alone, from the compute service's list of ids: the boot volume is read.
        SInstanceInfoLib alone;
        alone.id = server;
        tqtest::LogCapture log;
        ASSERT_TRUE(fc.facade.GetControllerInfo(fc.tenant, fc.region, alone));
        EXPECT_EQ(alone.diskBus, c.expected);
        EXPECT_TRUE(log.Contains("Instance [" + server + "][web] created from volume [root][" + volume + "]"));
    }
}

TEST_F(Instances, AnAttachedVolumeThatCannotBeReadFailsTheReadWithVolumes) {
    // A short list would pass for the instance's whole set of disks.
    AddVolumeBootedServer("vm-1", "web");
    AddImageVolume("vol-boot", "boot", true, "scsi");
    AddDataVolume("vol-c", "third");
    fc.nova.AddAttachment("vm-1", "vol-boot", "/dev/vda");
    // The unreadable volume sits between two readable ones, so a read that skipped it would still
    // return two volumes.
    fc.nova.AddAttachment("vm-1", "vol-gone", "/dev/vdb");
    fc.nova.AddAttachment("vm-1", "vol-c", "/dev/vdc");
    SInstanceInfoLib instance;
    tqtest::LogCapture log;
    EXPECT_FALSE(Read("vm-1", instance, DETAIL_INSTANCE_VOLUMES));
    EXPECT_TRUE(log.Contains(
        "[OPENSTACK WRAPPER] volume id [vol-gone] is showing attached to instance [vm-1], but does not exist"));
    // The 404 of the missing volume becomes the facade's last error code.
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 404);

    // Nor can the list of attachments go unread.
    fc.nova.Fail("GET", "/servers/vm-1/os-volume_attachments",
                 tqtest::Answer::Json(500, R"({"computeFault":{"code":500,"message":"boom"}})"));
    tqtest::LogCapture unread;
    EXPECT_FALSE(Read("vm-1", instance, DETAIL_INSTANCE_VOLUMES));
    EXPECT_TRUE(unread.Contains("[OPENSTACK WRAPPER] Failed to read the volume attachments of instance [vm-1]"));
    EXPECT_EQ(fc.facade.GetLastErrorCode(), 500);

    // Without the volume detail the instance reads as before.
    EXPECT_TRUE(Read("vm-1", instance));
}

TEST_F(Instances, WithoutAttachmentsTheComputeListOfVolumesStays) {
    AddServer("vm-1", "web");
    AddBaseImage("img-1", "");
    // The server lists vol-1 in its own volumes member but has no attachments in the fake, so that
    // list is what the record keeps.
    fc.nova.SetServerMember("vm-1", "os-extended-volumes:volumes_attached", R"([{"id":"vol-1"}])");
    const std::string config = fc.nova.Server("vm-1");
    SInstanceInfoLib instance;
    ASSERT_TRUE(Read("vm-1", instance, DETAIL_INSTANCE_VOLUMES)) << fc.facade.GetLastErrorMsg();
    ASSERT_EQ(instance.volumesAttached.size(), 1u);
    EXPECT_EQ(instance.volumesAttached[0].id, "vol-1");
    // The listed volume is not fetched from the volume service.
    EXPECT_TRUE(fc.cinder.RequestsTo("GET", "/volumes/vol-1").empty());
}

TEST_F(Instances, SecurityGroupsOfTheConfigurationTakeTheIdsOfTheProjectsGroupsOfTheSameName) {
    AddServer("vm-1", "web");
    fc.nova.SetServerMember("vm-1", "security_groups",
                            R"([{"name":"default"},{"name":"web"},{"name":"ghost","id":"old-id"}])");
    // "Web" differs from "web" only in case and is not matched; of the two groups named "web" the
    // first added, sg-web, is taken.
    fc.neutron.AddSecurityGroup("Web", fc.tenantId, "sg-upper");
    fc.neutron.AddSecurityGroup("web", fc.tenantId, "sg-web");
    fc.neutron.AddSecurityGroup("default", fc.tenantId, "sg-default");
    fc.neutron.AddSecurityGroup("web", fc.tenantId, "sg-web-2");
    // "ghost" exists only in another project, so the configuration's old id is kept.
    fc.neutron.AddSecurityGroup("ghost", kAdminId, "sg-foreign");
    SInstanceInfoLib instance;
    ASSERT_TRUE(Read("vm-1", instance));
    const std::string before = instance.config;

    ASSERT_TRUE(fc.facade.UpdateInstanceSecurityGroup(fc.tenant, fc.region, instance)) << fc.facade.GetLastErrorMsg();
    ASSERT_EQ(instance.securityGroups.size(), 3u);
    EXPECT_EQ(instance.securityGroups[0].id, "sg-default");
    EXPECT_EQ(instance.securityGroups[1].id, "sg-web");
    EXPECT_EQ(instance.securityGroups[2].id, "old-id");
    wmObject config;
    ASSERT_TRUE(TqJson::Unserialize(instance.config, config));
    const wmArray* groups = TqJson::FindArray(config, "security_groups");
    ASSERT_NE(groups, nullptr);
    // The rewritten configuration gives each group its id beside its name, in the configuration's
    // order.
    EXPECT_EQ(TqJson::Serialize(*groups),
              R"([{"id":"sg-default","name":"default"},{"id":"sg-web","name":"web"},{"id":"old-id","name":"ghost"}])");

    // Without the project's groups nothing changes.
    instance.config = before;
    instance.securityGroups.clear();
    fc.neutron.FailNext("GET", "/v2.0/security-groups", {500});
    EXPECT_FALSE(fc.facade.UpdateInstanceSecurityGroup(fc.tenant, fc.region, instance));
    EXPECT_EQ(instance.config, before);
    EXPECT_TRUE(instance.securityGroups.empty());
}

TEST_F(Instances, TheSecurityDetailCountsTheNetworksAndFillsTheGroups) {
    AddServer("vm-1", "web");
    fc.neutron.AddSecurityGroup("default", fc.tenantId, "sg-default");
    SInstanceInfoLib instance;
    // The detail recomputes the count rather than adding to the caller's 7.
    instance.networkCount = 7;
    ASSERT_TRUE(Read("vm-1", instance, DETAIL_INSTANCE_SECURITY)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(instance.networkCount, 1);
    ASSERT_EQ(instance.securityGroups.size(), 1u);
    EXPECT_EQ(instance.securityGroups[0].id, "sg-default");
    EXPECT_NE(instance.config.find("sg-default"), std::string::npos);

    // The security detail is not optional: a failed group listing fails the whole read.
    fc.neutron.FailNext("GET", "/v2.0/security-groups", {500});
    EXPECT_FALSE(Read("vm-1", instance, DETAIL_INSTANCE_SECURITY));
}

TEST_F(Instances, AnImageIsReadOnlyInTheProjectThatOwnsIt) {
    const std::string own = fc.glance.AddActiveImage(R"({"name":"own","owner":")" + fc.tenantId + R"("})");
    const std::string shared =
        fc.glance.AddActiveImage(R"({"name":"shared","visibility":"public","owner":")" + kAdminId + R"("})");
    const std::string orphan = fc.glance.AddActiveImage(R"({"name":"orphan","owner":"no-such-project"})");
    SImageInfoLib image;
    ASSERT_TRUE(fc.facade.GetImageInfo(fc.tenant, fc.region, "", own, image)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(image.name, "own");
    {
        tqtest::LogCapture log;
        // A public image of another project is refused, and the record keeps what the previous
        // successful read wrote.
        EXPECT_FALSE(fc.facade.GetImageInfo(fc.tenant, fc.region, "", shared, image));
        EXPECT_TRUE(log.Contains("Image [shared] exists in project [admin], not in [demo]"));
        EXPECT_EQ(image.name, "own");
    }
    {
        // The skip setting covers instances only; an image whose owner cannot be resolved still
        // fails.
        tqtest::ScopedConfig config{{"bSkipTenantCheck", "true"}};  // not for images
        tqtest::LogCapture log;
        EXPECT_FALSE(fc.facade.GetImageInfo(fc.tenant, fc.region, "", orphan, image));
        EXPECT_TRUE(log.Contains("Failed to get tenant name of tenant id [no-such-project]"));
    }
    // An unknown id and a read without a project both fail, leaving the record from the first
    // read.
    EXPECT_FALSE(fc.facade.GetImageInfo(fc.tenant, fc.region, "", "missing", image));
    EXPECT_FALSE(fc.facade.GetImageInfo("", fc.region, "own", "", image));
    EXPECT_EQ(image.name, "own");
}

// By name the project's own image is taken, though another project's public
// image of that name is newer and listed first, on a page of its own; a
// name only another project's image has still fails the owner check.
TEST_F(Instances, AnImageByNameIsTheProjectsOwn) {
    const std::string own = fc.glance.AddActiveImage(R"({"name":"golden","owner":")" + fc.tenantId + R"("})");
    fc.glance.AddActiveImage(R"({"name":"golden","visibility":"public","owner":")" + kAdminId + R"("})");
    fc.glance.AddActiveImage(R"({"name":"public-only","visibility":"public","owner":")" + kAdminId + R"("})");
    // One image per page puts the public "golden" on a page before the project's own, so the
    // lookup must go past the first page.
    fc.glance.SetDefaultLimit(1);
    SImageInfoLib image;
    ASSERT_TRUE(fc.facade.GetImageInfo(fc.tenant, fc.region, "golden", "", image)) << fc.facade.GetLastErrorMsg();
    EXPECT_EQ(image.id, own);
    // Both id fields of the record are set to the same image.
    EXPECT_EQ(image.imageId, own);

    tqtest::LogCapture log;
    EXPECT_FALSE(fc.facade.GetImageInfo(fc.tenant, fc.region, "public-only", "", image));
    EXPECT_EQ(fc.facade.GetLastErrorMsg(), "Image [public-only] exists in project [admin], not in [demo]");
    // A failed lookup by name leaves the record from the previous success.
    EXPECT_EQ(image.id, own);
}

TEST_F(Instances, TheImageListKeepsOnlyThisProjectsImagesAndWhatTheCallerHadBefore) {
    const std::string formats = R"("container_format":"bare","disk_format":"qcow2",)";
    fc.glance.AddActiveImage(R"({"id":"img-own","name":"own",)" + formats + R"("owner":")" + fc.tenantId + R"("})");
    fc.glance.AddActiveImage(R"({"id":"img-pub","name":"pub","visibility":"public",)" + formats + R"("owner":")" +
                             kAdminId + R"("})");
    // The caller's list already holds an entry owned by another project; it stays first and is not
    // filtered, and new images are appended after it.
    std::vector<SImageInfoLib> images(1);
    images[0].id = "earlier";
    images[0].owner = kAdminId;
    tqtest::LogCapture log;
    ASSERT_TRUE(fc.facade.GetImageInfoList(fc.tenant, fc.region, "", images, 0)) << fc.facade.GetLastErrorMsg();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].id, "earlier");
    EXPECT_EQ(images[1].id, "img-own");
    EXPECT_TRUE(log.Contains("Skip image [pub][img-pub] - owner [" + kAdminId + "]. current tenant[demo][" +
                             fc.tenantId + "]"));

    // A failing image listing fails the whole call.
    fc.glance.Fail("GET", "/v2/images.*", tqtest::FakeGlance::Error(500, "down"));
    EXPECT_FALSE(fc.facade.GetImageInfoList(fc.tenant, fc.region, "", images, 0));
}

}  // namespace
