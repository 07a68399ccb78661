/*
 * Checks how TQNovaParser turns JSON from the compute service into the library's record types:
 * servers, flavors, extra specs, key pairs, zones, volume attachments, metadata and security
 * groups. Each test gives literal JSON to a parser and compares the filled record. Most tests also
 * use tqtest::LogCapture to check the error lines that were logged. ParseObject takes either the
 * bare object, or a wrapper plus the key to unwrap. ParseList and the metadata and security-group
 * readers append to the caller's vector and do not replace it. Reading into a reused record must
 * clear the image and attachments that a new answer no longer carries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compute/novaParser.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;

// GET /servers/{id} at the base microversion, image-booted, two networks
// holding three addresses, two volumes, no task running, no key pair.
const char* kServer = R"({"server":{
  "OS-DCF:diskConfig":"AUTO","OS-EXT-AZ:availability_zone":"nova","OS-EXT-SRV-ATTR:host":"compute-1",
  "OS-EXT-SRV-ATTR:hypervisor_hostname":"compute-1.example","OS-EXT-SRV-ATTR:instance_name":"instance-00000001",
  "OS-EXT-STS:power_state":1,"OS-EXT-STS:task_state":null,"OS-EXT-STS:vm_state":"active",
  "OS-SRV-USG:launched_at":"2013-09-23T13:37:00.880302","OS-SRV-USG:terminated_at":null,
  "accessIPv4":"1.2.3.4","accessIPv6":"80fe::",
  "addresses":{"private":[{"OS-EXT-IPS-MAC:mac_addr":"aa:bb:cc:dd:ee:ff","OS-EXT-IPS:type":"fixed","addr":"192.168.0.3","version":4},
                          {"OS-EXT-IPS-MAC:mac_addr":"aa:bb:cc:dd:ee:ff","OS-EXT-IPS:type":"floating","addr":"172.24.4.9","version":4}],
               "public":[{"OS-EXT-IPS-MAC:mac_addr":"aa:bb:cc:dd:ee:01","OS-EXT-IPS:type":"fixed","addr":"10.0.0.7","version":4}]},
  "config_drive":"","created":"2013-09-03T04:01:32Z",
  "flavor":{"id":"1","links":[{"href":"http://openstack.example.com/6f70656e737461636b20342065766572/flavors/1","rel":"bookmark"}]},
  "hostId":"92154fab69d5883ba2c8622b7e65f745dd33257221c07af363c51b29","id":"0e44cc9c-e052-415d-afbf-469b0d384170",
  "image":{"id":"70a599e0-31e7-49b7-b260-868f441e862b","links":[{"href":"http://openstack.example.com/6f70656e737461636b20342065766572/images/70a599e0-31e7-49b7-b260-868f441e862b","rel":"bookmark"}]},
  "key_name":null,
  "links":[{"href":"http://openstack.example.com/v2.1/6f70656e737461636b20342065766572/servers/0e44cc9c-e052-415d-afbf-469b0d384170","rel":"self"}],
  "metadata":{"My Server Name":"Apache1"},"name":"new-server-test",
  "os-extended-volumes:volumes_attached":[{"id":"volume_id1"},{"id":"volume_id2"}],
  "progress":0,"security_groups":[{"name":"default"}],"status":"ACTIVE",
  "tenant_id":"6f70656e737461636b20342065766572","updated":"2013-09-03T04:01:33Z","user_id":"fake"}})";

// The same service's answer for a server booted from a volume: "image" is "".
const char* kVolumeBootedServer = R"({"server":{
  "OS-DCF:diskConfig":"MANUAL","OS-EXT-AZ:availability_zone":"az-2","OS-EXT-STS:power_state":4,
  "OS-EXT-STS:task_state":"image_snapshot","OS-EXT-STS:vm_state":"stopped",
  "addresses":{"private":[{"addr":"192.168.0.9","version":4}]},"config_drive":"True",
  "created":"2020-01-01T00:00:00Z","flavor":{"id":"2","links":[{"href":"http://x/flavors/2","rel":"bookmark"}]},
  "hostId":"h","id":"vb-1","image":"","key_name":"mykey","metadata":{},"name":"from-volume",
  "os-extended-volumes:volumes_attached":[{"id":"root-vol"}],"status":"SHUTOFF","tenant_id":"t","user_id":"u"}})";

// Unwraps the "server" member of a GET /servers/{id} answer before converting it. The two-argument
// ParseObject overload used in later tests takes the bare server object instead.
bool ConvertServer(TQNovaParser& parser, const std::string& text, SInstanceInfoLib& out) {
    return parser.ParseObject(text, "server", out);
}

TEST(NovaParser, ServerOfTheBaseMicroversion) {
    TQNovaParser parser;
    tqtest::LogCapture log;
    SInstanceInfoLib s;
    // kServer has every member the converter reads, so this case shows the full mapping from
    // member name to record field in one place.
    ASSERT_TRUE(ConvertServer(parser, kServer, s));
    EXPECT_EQ(s.id, "0e44cc9c-e052-415d-afbf-469b0d384170");
    EXPECT_EQ(s.name, "new-server-test");
    EXPECT_EQ(s.availabilityZone, "nova");
    EXPECT_EQ(s.diskConfig, "AUTO");
    EXPECT_EQ(s.status, "ACTIVE");
    EXPECT_EQ(s.vmState, "active");
    EXPECT_EQ(s.taskState, "");  // null while no task runs
    EXPECT_EQ(s.powerState, 1);
    EXPECT_EQ(s.created, "2013-09-03T04:01:32Z");
    EXPECT_EQ(s.hostId, "92154fab69d5883ba2c8622b7e65f745dd33257221c07af363c51b29");
    EXPECT_EQ(s.flavorId, "1");
    EXPECT_EQ(s.flavorHref, "http://openstack.example.com/6f70656e737461636b20342065766572/flavors/1");
    EXPECT_EQ(s.imageId, "70a599e0-31e7-49b7-b260-868f441e862b");
    EXPECT_EQ(s.imageHref,
              "http://openstack.example.com/6f70656e737461636b20342065766572/images/"
              "70a599e0-31e7-49b7-b260-868f441e862b");
    EXPECT_EQ(s.keyName, "");
    EXPECT_EQ(s.tenantId, "6f70656e737461636b20342065766572");
    EXPECT_EQ(s.userId, "fake");
    EXPECT_EQ(s.instanceName, "instance-00000001");
    EXPECT_EQ(s.hypervisorHostname, "compute-1.example");
    // Metadata is kept as its serialized JSON text, not as parsed pairs; FillInstanceMetadata
    // turns that text into entries later.
    EXPECT_EQ(s.metadata, R"({"My Server Name":"Apache1"})");
    EXPECT_EQ(s.networkCount, 2);  // networks, not addresses
    ASSERT_EQ(s.volumesAttached.size(), 2u);
    EXPECT_EQ(s.volumesAttached[0].id, "volume_id1");
    EXPECT_EQ(s.volumesAttached[1].id, "volume_id2");
    // Neither value is in the answer, so conversion leaves both empty. The query layer stamps them
    // from its own arguments.
    EXPECT_EQ(s.queryTenant, "");
    EXPECT_EQ(s.region, "");
    // The answer's security_groups does not fill this field. ParseInstanceSecurityGroupList reads
    // groups from a saved config text instead.
    EXPECT_TRUE(s.securityGroups.empty());

    // The saved configuration is the server object itself and reads back.
    wmObject config;
    // config must hold the whole server object. The comparison is made on parsed JSON, so key
    // order and spacing in the serialized text do not matter.
    ASSERT_TRUE(TqJson::Unserialize(s.config, config));
    wmObject whole;
    ASSERT_TRUE(TqJson::Unserialize(kServer, whole));
    EXPECT_TRUE(wmValue(config) == whole.at(L"server"));
    // A complete, well-formed answer logs no error at all.
    EXPECT_EQ(log.Errors(), "");
}

TEST(NovaParser, ReReadOfAVolumeBootedServerLeavesNoOldImageOrAttachments) {
    TQNovaParser parser;
    SInstanceInfoLib s;
    // The first read fills imageId, imageHref and two attachments from kServer, so the second read
    // has old values to clear.
    ASSERT_TRUE(ConvertServer(parser, kServer, s));
    // The same record is reused. An "image" of "" must empty both image fields, and the single
    // attachment must replace the two old ones, not be appended to them.
    ASSERT_TRUE(ConvertServer(parser, kVolumeBootedServer, s));
    EXPECT_EQ(s.id, "vb-1");
    EXPECT_EQ(s.imageId, "");
    EXPECT_EQ(s.imageHref, "");
    ASSERT_EQ(s.volumesAttached.size(), 1u);
    EXPECT_EQ(s.volumesAttached[0].id, "root-vol");
    EXPECT_EQ(s.taskState, "image_snapshot");
    EXPECT_EQ(s.powerState, 4);
    EXPECT_EQ(s.keyName, "mykey");
    // An empty metadata object is kept as the text "{}", not as an empty string.
    EXPECT_EQ(s.metadata, "{}");
    EXPECT_EQ(s.flavorHref, "http://x/flavors/2");

    // Polling the same server again does not double its attachments.
    ASSERT_TRUE(ConvertServer(parser, kVolumeBootedServer, s));
    EXPECT_EQ(s.volumesAttached.size(), 1u);
}

TEST(NovaParser, ServerRejections) {
    struct Case {
        const char* name;
        const char* server;
        const char* error;  // expected Error line, "" for none
    };
    // The first three cases fail without logging anything, for a missing or empty name or id. A
    // flavor that yields no link is logged with the instance id and fails too.
    const Case cases[] = {
        {"no name", R"({"id":"a","flavor":{"id":"1","links":[]}})", ""},
        {"empty name", R"({"id":"a","name":"","flavor":{"id":"1","links":[]}})", ""},
        {"empty id", R"({"id":"","name":"vm","flavor":{"id":"1","links":[]}})", ""},
        {"flavor without links", R"({"id":"a","name":"vm","flavor":{"id":"1"},"addresses":{}})",
         "[NOVA] : Failed to get flavor link of instance [a]"},
        {"flavor not an object", R"({"id":"a","name":"vm","flavor":"1","addresses":{}})",
         "[NOVA] : Failed to get flavor link of instance [a]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQNovaParser parser;
        tqtest::LogCapture log;
        SInstanceInfoLib s;
        EXPECT_FALSE(parser.ParseObject(c.server, s));
        // An empty expected string means the failure must log nothing at all, not merely something
        // other than this line.
        if (*c.error)
            EXPECT_EQ(log.Errors(), std::string(c.error) + "\n");
        else
            EXPECT_EQ(log.Errors(), "");
    }
}

TEST(NovaParser, FlavorLinksAndAddressesThatMayBeEmpty) {
    TQNovaParser parser;
    {
        tqtest::LogCapture log;
        SInstanceInfoLib s;
        // Pre-set so the test can see that an empty links array leaves flavorHref untouched while
        // flavorId is still taken from the answer.
        s.flavorHref = "kept";
        // An empty "addresses" object is accepted without an error and counts zero networks.
        ASSERT_TRUE(parser.ParseObject(R"({"id":"a","name":"vm","flavor":{"id":"7","links":[]},"addresses":{}})", s));
        EXPECT_EQ(s.flavorId, "7");
        EXPECT_EQ(s.flavorHref, "kept");
        EXPECT_EQ(s.networkCount, 0);
        EXPECT_EQ(log.Errors(), "");
    }
    {
        tqtest::LogCapture log;
        SInstanceInfoLib s;
        // Pre-set to 5 to show three things: a missing "addresses" resets networkCount to 0, it
        // logs an error, and the conversion still succeeds.
        s.networkCount = 5;
        ASSERT_TRUE(parser.ParseObject(R"({"id":"a","name":"vm","flavor":{"id":"7","links":[]}})", s));
        EXPECT_EQ(s.networkCount, 0);
        EXPECT_EQ(log.Errors(), "[NOVA] : Failed to get any addresses of instance [a]\n");
    }
}

TEST(NovaParser, ListKeepsARecordForAnElementThatFailsToConvert) {
    TQNovaParser parser;
    // The answer has three elements: a server with no id, a valid server, and a bare string. out
    // already holds one caller record.
    std::string list = std::string(R"({"servers":[{"name":"no-id","flavor":{"id":"1","links":[]}},)") +
                       R"({"id":"b","name":"ok","flavor":{"id":"1","links":[]},"addresses":{}},"junk"]})";
    std::vector<SInstanceInfoLib> out(1);
    out[0].id = "earlier";
    tqtest::LogCapture log;
    // A failed element is logged, but the list as a whole still succeeds. The server with no id
    // keeps its half-filled record, and the bare string adds none, which gives three records in
    // all.
    ASSERT_TRUE(parser.ParseList(list, "servers", out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].id, "earlier");
    EXPECT_EQ(out[1].name, "no-id");
    EXPECT_EQ(out[2].id, "b");
    // The index in the message counts elements of the answer, not positions in out.
    EXPECT_NE(log.Errors().find("Conversion of list element [0] failed"), std::string::npos);

    // An attachment entry that is not an object is a fault of the whole answer.
    std::vector<SInstanceInfoLib> bad;
    // A non-object entry inside volumes_attached is caught as an exception while parsing. That
    // fails the whole list, not just one element, and bad gets no record.
    EXPECT_FALSE(parser.ParseList(
        R"({"servers":[{"id":"c","name":"x","flavor":{"id":"1","links":[]},"os-extended-volumes:volumes_attached":["v"]}]})",
        "servers", bad));
    EXPECT_NE(log.Errors().find("Exception parsing json list [servers]"), std::string::npos);
}

TEST(NovaParser, FlavorOfTheBaseMicroversion) {
    TQNovaParser parser;
    SFlavorInfoLib f;
    // href takes the self link. That link is also listed first, so this case cannot tell the two
    // possible rules apart. ephemeral, disabled and is_public come from the extension keys.
    ASSERT_TRUE(parser.ParseObject(R"({"flavor":{"OS-FLV-DISABLED:disabled":true,"OS-FLV-EXT-DATA:ephemeral":20,
        "disk":40,"id":"7","links":[{"href":"http://openstack.example.com/v2.1/6f70/flavors/7","rel":"self"},
        {"href":"http://openstack.example.com/6f70/flavors/7","rel":"bookmark"}],"name":"m1.large",
        "os-flavor-access:is_public":true,"ram":8192,"rxtx_factor":1.0,"swap":"","vcpus":4}})",
                                   "flavor", f));
    EXPECT_EQ(f.id, "7");
    EXPECT_EQ(f.name, "m1.large");
    EXPECT_EQ(f.href, "http://openstack.example.com/v2.1/6f70/flavors/7");
    EXPECT_EQ(f.ram, 8192);
    EXPECT_EQ(f.vcpus, 4);
    EXPECT_EQ(f.disk, 40);
    EXPECT_EQ(f.ephemeral, 20);
    EXPECT_TRUE(f.isPublic);
    EXPECT_TRUE(f.disabled);

    // An absent is_public reads as the helper's false, not the record's default.
    SFlavorInfoLib bare;
    // A bare flavor without links still converts, with an empty href.
    ASSERT_TRUE(parser.ParseObject(R"({"id":"1","name":"m1.tiny","ram":512,"vcpus":1,"disk":1})", bare));
    EXPECT_FALSE(bare.isPublic);
    EXPECT_EQ(bare.href, "");

    tqtest::LogCapture log;
    SFlavorInfoLib badLink;
    // A link that is a string rather than an object is caught as an exception and fails the flavor
    // conversion.
    EXPECT_FALSE(parser.ParseObject(R"({"id":"1","links":["http://x"]})", badLink));
    EXPECT_NE(log.Errors().find("Exception parsing json object"), std::string::npos);
}

TEST(NovaParser, ExtraSpecsKeyPairsZonesAndAttachments) {
    TQNovaParser parser;
    SFlavorExtraSpecInfoLib spec;
    // The unknown spec hw:cpu_policy does not stop the read. Boot type and root disk are kept as
    // the strings given.
    ASSERT_TRUE(parser.ParseObject(
        R"({"extra_specs":{"hw:cpu_policy":"shared","huawei:extBootType":"Volume","huawei:root_disk":"40"}})",
        "extra_specs", spec));
    EXPECT_EQ(spec.extBootType, "Volume");
    EXPECT_EQ(spec.rootDisk, "40");

    // The list wraps each key pair; the single read does not.
    std::vector<SKeyPairInfoLib> pairs;
    ASSERT_TRUE(parser.ParseList(R"({"keypairs":[{"keypair":{"fingerprint":"7e:eb","name":"kp-1",
        "public_key":"ssh-rsa AAAA kp-1","user_id":"u1","id":3}}]})",
                                 "keypairs", pairs));
    SKeyPairInfoLib single;
    ASSERT_TRUE(parser.ParseObject(R"({"keypair":{"created_at":"2014-05-07T12:06:13.681238","deleted":false,
        "deleted_at":null,"fingerprint":"7e:eb","id":3,"name":"kp-1","public_key":"ssh-rsa AAAA kp-1",
        "updated_at":null,"user_id":"u1"}})",
                                   "keypair", single));
    ASSERT_EQ(pairs.size(), 1u);
    // Both shapes must give the same record, including the numeric id 3.
    for (const SKeyPairInfoLib* k : {&pairs[0], &single}) {
        EXPECT_EQ(k->id, 3);
        EXPECT_EQ(k->name, "kp-1");
        EXPECT_EQ(k->publicKey, "ssh-rsa AAAA kp-1");
        EXPECT_EQ(k->userId, "u1");
    }

    std::vector<SAvailabilityZoneInfoLib> zones;
    // A null "hosts" does not stop the zone list.
    ASSERT_TRUE(parser.ParseList(R"({"availabilityZoneInfo":[{"hosts":null,"zoneName":"nova",
        "zoneState":{"available":true}},{"hosts":null,"zoneName":"az-2","zoneState":{"available":false}}]})",
                                 "availabilityZoneInfo", zones));
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[1].zoneName, "az-2");

    std::vector<SVolumeAttachmentInfoLib> attachments;
    // Each attachment maps device, id, serverId and volumeId. hostName stays empty when the answer
    // has none.
    ASSERT_TRUE(parser.ParseList(R"({"volumeAttachments":[{"device":"/dev/sdd","id":"a26887c6",
        "serverId":"4d8c3732","volumeId":"a26887c6"},{"device":"/dev/sdc","id":"a26887c7","serverId":"4d8c3732",
        "volumeId":"a26887c7"}]})",
                                 "volumeAttachments", attachments));
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].device, "/dev/sdd");
    EXPECT_EQ(attachments[0].id, "a26887c6");
    EXPECT_EQ(attachments[0].serverId, "4d8c3732");
    EXPECT_EQ(attachments[1].volumeId, "a26887c7");
    EXPECT_EQ(attachments[1].hostName, "");
}

TEST(NovaParser, ReferencesOutsideAConversion) {
    TQNovaParser parser;
    wmObject server;
    // The flavor's only link is the number 42. The image link is an object without "rel".
    ASSERT_TRUE(TqJson::Unserialize(
        R"({"flavor":{"id":"1","links":[42]},"image":{"id":"i","links":[{"href":"http://i"}]}})", server));
    std::string id, href = "old";
    EXPECT_FALSE(parser.GetFlavorRef(server, id, href));  // no throw
    // On failure href keeps its old value.
    EXPECT_EQ(href, "old");
    // A link without "rel" is still taken as the image href.
    EXPECT_TRUE(parser.GetImageRef(server, id, href));
    EXPECT_EQ(id, "i");
    EXPECT_EQ(href, "http://i");

    wmObject volumeBooted;
    ASSERT_TRUE(TqJson::Unserialize(R"({"image":""})", volumeBooted));
    id = "x";
    // An "image" of "" returns false and leaves id as it was. Clearing the record's image fields
    // happens in the converter, not here.
    EXPECT_FALSE(parser.GetImageRef(volumeBooted, id, href));
    EXPECT_EQ(id, "x");
}

TEST(NovaParser, FillInstanceMetadataKeepsUsableMembersInKeyOrder) {
    TQNovaParser parser;
    std::vector<SMetadataInfoLib> entries(1);
    // Entries with empty values, numbers and empty arrays are dropped. Array members that are
    // empty or not strings are skipped. What remains is appended in key order, so "a" comes before
    // "c" even though "b" was written first.
    parser.FillInstanceMetadata(R"({"b":"", "a":"one", "c":["x","",7], "d":5, "e":[]})", entries);
    ASSERT_EQ(entries.size(), 3u);  // appended to what was there
    EXPECT_EQ(entries[1].key, "a");
    EXPECT_EQ(entries[1].value, "one");
    EXPECT_EQ(entries[2].key, "c");
    EXPECT_EQ(entries[2].value, "");
    EXPECT_EQ(entries[2].values, std::vector<std::string>{"x"});
    // Text that does not parse adds nothing and does not throw to the caller.
    parser.FillInstanceMetadata("not json", entries);
    EXPECT_EQ(entries.size(), 3u);
}

TEST(NovaParser, InstanceIdOfACreateAnswer) {
    TQNovaParser parser;
    // Only an object whose "server" holds an "id", or the first element of an array of such
    // objects, yields an id. Every other shape here yields "".
    const std::pair<const char*, const char*> cases[] = {
        {R"({"server":{"OS-DCF:diskConfig":"AUTO","adminPass":"6NpUwoz2QDRN","id":"f5dc173b",
            "links":[],"security_groups":[{"name":"default"}]}})",
         "f5dc173b"},
        {R"([{"server":{"id":"first"}},{"server":{"id":"second"}}])", "first"},
        {"[]", ""},
        {R"(["x"])", ""},
        {R"("f5dc173b")", ""},
        {"not json", ""},
        {"", ""},
        {R"({"server":"f5dc173b"})", ""},
        {R"({"reservation_id":"r-1"})", ""},
    };
    // Streaming the input into the failure message shows which case failed.
    for (const auto& c : cases) EXPECT_EQ(parser.ParseInstanceId(c.first), c.second) << c.first;
}

// The launch body's "metadata" made from a saved server text; "" when none was copied.
std::string CopiedMetadata(const std::string& saved) {
    TQNovaParser parser;
    wmObject config;
    EXPECT_TRUE(TqJson::Unserialize(saved, config));
    TqWmObject body;
    // A false return must leave body empty, so the launch body gets no "metadata" key at all.
    if (!parser.ParseInstanceMetadata(config, body)) {
        EXPECT_TRUE(body.getObj().empty());
        return "";
    }
    return TqJson::Serialize(body.getObj());
}

TEST(NovaParser, SavedMetadataIntoALaunchBody) {
    const char* saved = R"({"metadata":{"":"empty key","keep":"1","drop1":"x","drop2":"y"}})";
    tqtest::LogCapture log;
    // Without the skip setting, every key is copied, the empty key included. The output lists keys
    // in sorted order, whatever their order in the input.
    EXPECT_EQ(CopiedMetadata(saved), R"({"metadata":{"":"empty key","drop1":"x","drop2":"y","keep":"1"}})");
    {
        // The setting is read at each call, so the override applies only inside this block.
        tqtest::ScopedConfig config{{"sInstanceSkipMetadataKeys", "drop1, drop2"}};
        // The comma and blank in a row name the empty key as well.
        EXPECT_EQ(CopiedMetadata(saved), R"({"metadata":{"keep":"1"}})");
        EXPECT_TRUE(log.Contains("[NOVA] : Regkey sInstanceSkipMetadataKeys set as [drop1, drop2]"));
    }
    {
        // Semicolons and tabs also separate names, and matching is case-sensitive, so "Keep" does
        // not remove "keep". No blank segment appears here, so the empty key stays.
        tqtest::ScopedConfig config{{"sInstanceSkipMetadataKeys", "Keep;drop1\tdrop2"}};
        EXPECT_EQ(CopiedMetadata(saved), R"({"metadata":{"":"empty key","keep":"1"}})");
    }
    // Metadata that is not an object, or is missing, copies nothing.
    EXPECT_EQ(CopiedMetadata(R"({"metadata":"x"})"), "");
    EXPECT_EQ(CopiedMetadata(R"({"name":"vm"})"), "");
}

TEST(NovaParser, SecurityGroupsOfASavedConfiguration) {
    TQNovaParser parser;
    std::vector<SSecurityGroupInfoLib> groups(1);
    // Groups are appended after the caller's entry. The entry that has only a name still converts.
    EXPECT_TRUE(parser.ParseInstanceSecurityGroupList(
        R"({"security_groups":[{"name":"default"},{"name":"web","id":"85cc3048","tenant_id":"t"}]})", groups));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1].name, "default");
    EXPECT_EQ(groups[2].id, "85cc3048");
    // Empty or unparseable text still returns true and adds nothing.
    EXPECT_TRUE(parser.ParseInstanceSecurityGroupList("{}", groups));
    EXPECT_TRUE(parser.ParseInstanceSecurityGroupList("garbage", groups));
    EXPECT_EQ(groups.size(), 3u);
}

}  // namespace
