#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compute/novaWrapper.h"
#include "platform/tqLibCurl.h"
#include "tests/compute/novaFixture.h"
#include "tests/support/testHooks.h"

namespace {

using namespace OpenStackSDKWrapper;
using tqtest::Answer;
using tqtest::FakeNova;

// A JSON object text with one member replaced (or added, or removed when the value is "").
std::string With(const std::string& json, const std::string& key, const std::string& valueJson) {
    wmObject obj;
    EXPECT_TRUE(TqJson::Unserialize(json, obj));
    if (valueJson.empty()) {
        obj.erase(FXString::ToWstring(key));
    } else {
        wmValue value;
        EXPECT_TRUE(TqJson::Unserialize(valueJson, value)) << valueJson;
        obj[FXString::ToWstring(key)] = value;
    }
    return TqJson::Serialize(obj);
}

SPortInfoLib Port(const std::string& id, const std::vector<std::string>& fixedIps = {"10.0.0.5"},
                  const std::string& floating = "", bool usable = true) {
    SPortInfoLib port;
    port.id = id;
    for (const std::string& ip : fixedIps) {
        SFixedIPInfoLib fixed;
        fixed.ipAddress = ip;
        port.fixedIps.push_back(fixed);
    }
    port.floatingIpAddress = floating;
    port.floatingIpUsable = usable;
    return port;
}

class NovaWrites : public NovaCloudTest {
protected:
    void SetUp() override {
        Remake();
        nova.AddFlavor("1", "m1.small");
        nova.AddFlavor("2", "m1.large");
    }
    // A client made under the configuration now in force (poll parameters
    // are read when it is built).
    void Remake() {
        client = std::make_unique<TQNovaWrapper>(&cloud.state);
        client->Init(&cloud.Keystone());
        client->Connect();
    }
    // The JSON body of the only request of this method to this path.
    std::string BodyOf(const std::string& method, const std::string& path) {
        auto requests = nova.Requests(method, path);
        EXPECT_EQ(requests.size(), 1u) << method << " " << path;
        return requests.empty() ? "" : requests.back().body;
    }

    tqtest::FakeTime time;
    std::unique_ptr<TQNovaWrapper> client;
};

// ---- launch

class NovaLaunch : public NovaWrites {
protected:
    void SetUp() override {
        NovaWrites::SetUp();
        nova.AddKeyPair(FakeNova::KeyPairJson("kp", "user-1"));
        std::string old = FakeNova::ServerJson("old-1", "protected");
        old = With(old, "OS-EXT-AZ:availability_zone", R"("az-1")");
        old = With(old, "key_name", R"("kp")");
        old = With(old, "metadata", R"({"a":"1","skip":"x"})");
        old = With(old, "config_drive", R"("True")");
        old = With(old, "security_groups", R"([{"name":"web","id":"sg-1"}])");
        config = old;
        record.flavor.id = "2";
        record.adminPass = "S3cret-Pass!";
    }

    std::string config;
    SInstanceInfoLib record;
    std::vector<SPortInfoLib> ports{Port("p-1"), Port("p-2")};
    tqtest::ScopedConfig skip{{"sInstanceSkipMetadataKeys", "skip"}};
};

TEST_F(NovaLaunch, GoldenBodiesPerSource) {
    const std::string common =
        R"("OS-DCF:diskConfig":"AUTO","adminPass":"S3cret-Pass!",%s"config_drive":true,)"
        R"("flavorRef":"http://compute.example/v2.1/flavors/2",%s"key_name":"kp","metadata":{"a":"1"},)"
        R"("name":"restored","networks":[{"port":"p-1"},{"port":"p-2"}])";
    struct Case {
        const char* name;
        const char* path;
        std::string expected;
    };
    const Case cases[] = {
        {"saved configuration", "/servers",
         R"({"server":{)" +
             FXString::Format(common.c_str(), R"("availability_zone":"az-1",)", R"("imageRef":"img-1",)") + "}}"},
        {"image", "/servers",
         R"({"server":{)" +
             FXString::Format(common.c_str(), R"("availability_zone":"az-2",)", R"("imageRef":"img-9",)") + "}}"},
        {"volume", "/os-volumes_boot",
         R"({"server":{"OS-DCF:diskConfig":"AUTO","adminPass":"S3cret-Pass!","availability_zone":"az-1",)"
         R"("block_device_mapping_v2":[{"boot_index":"0","delete_on_termination":true,"destination_type":"volume",)"
         R"("source_type":"volume","uuid":"vol-1"}],"config_drive":true,)"
         R"("flavorRef":"http://compute.example/v2.1/flavors/2","key_name":"kp","metadata":{"a":"1"},)"
         R"("name":"restored","networks":[{"port":"p-1"},{"port":"p-2"}]}})"},
    };
    SImageInfoLib image;
    image.id = "glance-id";
    image.imageId = "img-9";
    SVolumeInfoLib volume;
    volume.id = "vol-1";
    volume.deleteOnTermination = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.Compute().ClearRequests();
        SInstanceInfoLib instance = record;
        bool launched = false;
        if (std::string(c.name) == "image")
            launched = client->LaunchInstance(tenant, region, "az-2", "restored", config, image, ports, instance);
        else if (std::string(c.name) == "volume")
            launched = client->LaunchInstance(tenant, region, "", "restored", config, volume, ports, instance);
        else
            launched = client->LaunchInstance(tenant, region, "", "restored", config, ports, instance);
        ASSERT_TRUE(launched) << cloud.state.message;
        EXPECT_EQ(BodyOf("POST", c.path), c.expected);
    }
}

TEST_F(NovaLaunch, LaunchWaitsForActiveAndReadsTheNewInstanceBack) {
    nova.SetNextServerId("new-vm");
    nova.SetLaunchStatuses({"BUILD", "BUILD", "ACTIVE"});
    ASSERT_TRUE(client->LaunchInstance(tenant, region, "", "restored", config, ports, record));
    EXPECT_EQ(record.id, "new-vm");
    EXPECT_EQ(record.name, "restored");
    EXPECT_EQ(record.status, "ACTIVE");
    EXPECT_EQ(record.flavor.id, "2");
    EXPECT_EQ(record.flavor.name, "m1.large");
    EXPECT_EQ(record.region, region);
    EXPECT_EQ(time.SleepCount(), 2u);
    for (const auto& sleep : time.Sleeps()) EXPECT_EQ(sleep.ms, 10000u);
    std::vector<std::string> expected = {"GET /flavors/2",      "GET /os-keypairs/kp", "POST /servers",
                                         "GET /servers/new-vm", "GET /flavors/2",      "GET /servers/new-vm",
                                         "GET /flavors/2",      "GET /servers/new-vm", "GET /flavors/2",
                                         "GET /servers/new-vm", "GET /flavors/2"};
    EXPECT_EQ(Seen(), expected);
}

TEST_F(NovaLaunch, NoZoneKnownLeavesTheZoneOut) {
    // The service picks a zone itself; it refuses an empty one.
    config = With(config, "OS-EXT-AZ:availability_zone", R"("")");
    SInstanceInfoLib fromConfig = record;
    ASSERT_TRUE(client->LaunchInstance(tenant, region, "", "restored", config, ports, fromConfig))
        << cloud.state.message;
    EXPECT_EQ(BodyOf("POST", "/servers").find("availability_zone"), std::string::npos);

    // Nor does an image launch without a saved configuration need one.
    cloud.Compute().ClearRequests();
    SImageInfoLib image;
    image.id = "glance-id";
    image.imageId = "img-9";
    ASSERT_TRUE(client->LaunchInstance(tenant, region, "", "restored", "", image, ports, record))
        << cloud.state.message;
    EXPECT_EQ(BodyOf("POST", "/servers"),
              R"({"server":{"adminPass":"S3cret-Pass!","flavorRef":"http://compute.example/v2.1/flavors/2",)"
              R"("imageRef":"img-9","name":"restored","networks":[{"port":"p-1"},{"port":"p-2"}]}})");
}

TEST_F(NovaLaunch, KeyPairAndFlavorFallbacks) {
    // The record's key wins; a saved key that is gone launches without one;
    // a key of another user is logged and used.
    nova.AddKeyPair(FakeNova::KeyPairJson("other", "user-2"));
    record.flavor = SFlavorInfoLib();  // no refresh: the saved flavor link is used
    struct Case {
        const char* recordKey;
        const char* savedKey;
        const char* expectedKey;  // "" for none
        const char* expectedError;
    };
    const Case cases[] = {
        {"kp", R"("other")", "kp", ""},
        // The service would refuse the whole launch for a key the user no longer has.
        {"gone", R"("other")", "",
         "[NOVA] : WARNING: Key pair [gone] does not exist; instance [restored] is launched without it"},
        {"", R"("gone")", "", "[NOVA] : Failed to get keypairs [gone]"},
        {"", R"("other")", "other",
         "[NOVA] : User id [user-1] of old instance does not match with keypair [other][user-2]"},
        {"", "null", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savedKey);
        cloud.Compute().ClearRequests();
        tqtest::LogCapture log;
        SInstanceInfoLib instance = record;
        instance.keyName = c.recordKey;
        const uint64_t writes = cloud.state.writes;
        ASSERT_TRUE(client->LaunchInstance(tenant, region, "", "restored", With(config, "key_name", c.savedKey), ports,
                                           instance));
        // A key pair read that failed is no failure of the launch's to report later.
        EXPECT_EQ(cloud.state.writes, writes);
        wmObject body;
        ASSERT_TRUE(TqJson::Unserialize(BodyOf("POST", "/servers"), body));
        const wmObject& server = body.at(L"server").get_obj();
        EXPECT_EQ(TqJson::GetStringValue(server, "key_name"), c.expectedKey);
        EXPECT_EQ(TqJson::GetStringValue(server, "flavorRef"), "http://compute.example/flavors/1");
        if (*c.expectedError) {
            EXPECT_TRUE(log.Contains(c.expectedError)) << log.Errors();
        }
    }

    // A read of the record's key that fails otherwise says nothing of the key: it is sent.
    cloud.Compute().ClearRequests();
    nova.Fail("GET", "/os-keypairs/kp", Answer::Json(503, "{}"));
    SInstanceInfoLib instance = record;
    instance.keyName = "kp";
    ASSERT_TRUE(client->LaunchInstance(tenant, region, "", "restored", config, ports, instance));
    EXPECT_NE(BodyOf("POST", "/servers").find(R"("key_name":"kp")"), std::string::npos);
}

TEST_F(NovaLaunch, RefusalsBeforeAnyCreateRequest) {
    struct Case {
        const char* name;
        std::string config;
        bool emptyPorts;
        bool fromImage;
        const char* newName;
        const char* flavorId;
        std::string expectedError;
    };
    const std::string volumeBooted = With(config, "image", R"("")");
    const std::string noFlavorLinks = With(config, "flavor", R"({"id":"1"})");
    const Case cases[] = {
        {"no ports", config, true, false, "restored", "2",
         "[NOVA] : No network interface found to add to launch new instance [restored]"},
        {"volume-booted configuration", volumeBooted, false, false, "restored", "2",
         "[NOVA] : Failed to get image link of instance [restored]"},
        {"no flavor link anywhere", noFlavorLinks, false, false, "restored", "",
         "[NOVA] : Failed to get flavor link of instance [restored]"},
        {"unreadable configuration", "{not json", false, false, "restored", "2",
         "[NOVA] : Failed to create body from config [{not json] to launch instance [restored]"},
        {"image without configuration or ports", "", true, true, "restored", "2",
         "[NOVA] : Failed to launch instance [restored] from image [glance-id]"},
        {"empty name", config, false, false, "", "2",
         "[NOVA] : instance name can't be empty to launch for [demo][RegionOne]"},
        {"flavor that is gone", config, false, false, "restored", "77",
         "[NOVA] : Failed to set flavor href for id [77] for tenant [demo] region[RegionOne]"},
    };
    SImageInfoLib image;
    image.id = "glance-id";
    image.imageId = "img-9";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::LogCapture log;
        SInstanceInfoLib instance = record;
        instance.flavor.id = c.flavorId;
        std::vector<SPortInfoLib> none;
        std::vector<SPortInfoLib>& use = c.emptyPorts ? none : ports;
        bool launched = c.fromImage
                            ? client->LaunchInstance(tenant, region, "", c.newName, c.config, image, use, instance)
                            : client->LaunchInstance(tenant, region, "", c.newName, c.config, use, instance);
        EXPECT_FALSE(launched);
        EXPECT_TRUE(log.Contains(c.expectedError)) << log.Errors();
        EXPECT_TRUE(nova.Requests("POST", "/servers").empty());
    }
}

TEST_F(NovaLaunch, FailuresAfterTheCreateRequest) {
    {
        tqtest::LogCapture log;
        nova.Script("POST", "/servers", {Answer::Json(202, R"({"reservation_id":"r-1"})")});
        EXPECT_FALSE(client->LaunchInstance(tenant, region, "", "restored", config, ports, record));
        EXPECT_TRUE(
            log.Contains(R"([NOVA] : Failed to create instance [restored]. Error: [{"reservation_id":"r-1"}])"));
        cloud.Compute().ClearScripts();
    }
    {
        // The new instance stays, and its id stays in the record.
        tqtest::LogCapture log;
        nova.SetNextServerId("broken");
        nova.SetLaunchStatuses({"BUILD", "ERROR"});
        SInstanceInfoLib instance = record;
        EXPECT_FALSE(client->LaunchInstance(tenant, region, "", "restored", config, ports, instance));
        EXPECT_EQ(instance.id, "broken");
        EXPECT_TRUE(log.Contains("[NOVA] : Unexpected status [ERROR] for instance [restored][broken]"));
        EXPECT_TRUE(log.Contains("[NOVA] : Failed to launch instance [restored] from config ["));
        // The service's reason reaches the caller.
        EXPECT_EQ(cloud.state.message, "No valid host was found. There are not enough hosts available.");
        EXPECT_EQ(cloud.state.code, 500);
        EXPECT_TRUE(
            log.Contains("[NOVA] : Instance [restored][broken] failed to launch: [No valid host was found. "
                         "There are not enough hosts available.] (code 500)"));
    }
    {
        // The scheduler saves ERROR before the fault: the reason comes from a
        // re-read, not from the status.
        nova.SetFaultLag(2);
        nova.SetNextServerId("early");
        nova.SetLaunchStatuses({"BUILD", "ERROR"});
        SInstanceInfoLib instance = record;
        EXPECT_FALSE(client->LaunchInstance(tenant, region, "", "restored", config, ports, instance));
        EXPECT_EQ(cloud.state.message, "No valid host was found. There are not enough hosts available.");
        EXPECT_EQ(cloud.state.code, 500);
        nova.SetFaultLag(0);
    }
    // Without a fault, or in a status no launch should end in, the status
    // itself is the reason, and no earlier call's status goes with it.
    nova.SetErrorFault("", 0);
    for (const char* end : {"ERROR", "SHUTOFF"}) {
        SCOPED_TRACE(end);
        nova.SetNextServerId(std::string("ended-") + end);
        nova.SetLaunchStatuses({"BUILD", end});
        cloud.state.message = "earlier";
        cloud.state.code = 404;
        SInstanceInfoLib instance = record;
        EXPECT_FALSE(client->LaunchInstance(tenant, region, "", "restored", config, ports, instance));
        EXPECT_EQ(cloud.state.message,
                  std::string("Unexpected status [") + end + "] for instance [restored][ended-" + end + "]");
        EXPECT_EQ(cloud.state.code, 0);
    }
    // A re-read for the fault that fails leaves the launch's own reason.
    nova.SetNextServerId("unread");
    nova.SetLaunchStatuses({"BUILD", "ERROR"});
    nova.Fail("GET", "/servers/unread", Answer::Json(500, R"({"computeFault":{"code":500,"message":"boom"}})"), 1, 2);
    SInstanceInfoLib instance = record;
    EXPECT_FALSE(client->LaunchInstance(tenant, region, "", "restored", config, ports, instance));
    EXPECT_EQ(cloud.state.message, "Unexpected status [ERROR] for instance [restored][unread]");
    EXPECT_EQ(cloud.state.code, 0);
}

// The fault the service records for a failed launch quotes what it was
// given: a volume's connection data, its message bus URL, a request body.
// The reason reaches the caller and the log without the secrets in it.
TEST_F(NovaLaunch, ALaunchFaultReachesTheCallerWithoutItsSecrets) {
    struct Case {
        std::string fault;
        std::vector<std::string> secrets;
        std::string shown;  // what the caller reads, masked
    };
    const Case cases[] = {
        {"Volume attach failed: {'driver_volume_type': 'iscsi', 'data': {'target_iqn': 'iqn.2010-10.org.openstack:v1', "
         "'auth_method': 'CHAP', 'auth_username': 'chap-user', 'auth_password': 'Chap-Pw1'}}",
         {"Chap-Pw1"},
         "Volume attach failed: {'driver_volume_type': 'iscsi', 'data': {'target_iqn': 'iqn.2010-10.org.openstack:v1', "
         "'auth_method': 'CHAP', 'auth_username': 'chap-user', 'auth_password': '***'}}"},
        {"Volume attach failed: {'driver_volume_type': 'rbd', 'data': {'name': 'volumes/v1', "
         "'keyring': '[client.cinder]\\n\\tkey = AQBx-Ring2==\\n', 'auth_username': 'cinder'}}",
         {"AQBx-Ring2"},
         "Volume attach failed: {'driver_volume_type': 'rbd', 'data': {'name': 'volumes/v1', 'keyring': '***', "
         "'auth_username': 'cinder'}}"},
        {"Timed out waiting for a reply from rabbit://nova:Rabbit-Pw3@controller:5672//",
         {"Rabbit-Pw3", "nova:"},
         "Timed out waiting for a reply from rabbit://***@controller:5672//"},
        {R"(Build of instance failed: {"adminPass": "Adm-Pw4", "admin_pass": "Adm-Pw5", "name": "vm"})",
         {"Adm-Pw4", "Adm-Pw5"},
         R"(Build of instance failed: {"adminPass": "***", "admin_pass": "***", "name": "vm"})"},
        {R"(Image download refused: {"Authorization": "Bearer Tok-6", "token_id": "Tok-7"})",
         {"Tok-6", "Tok-7"},
         R"(Image download refused: {"Authorization": "***", "token_id": "***"})"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        tqtest::LogCapture log;
        nova.SetErrorFault(c.fault, 500);
        nova.SetNextServerId("faulted-" + std::to_string(++n));
        nova.SetLaunchStatuses({"BUILD", "ERROR"});
        SInstanceInfoLib instance = record;
        EXPECT_FALSE(client->LaunchInstance(tenant, region, "", "restored", config, ports, instance));
        EXPECT_EQ(cloud.state.message, c.shown);
        EXPECT_EQ(cloud.state.code, 500);
        EXPECT_TRUE(log.Contains("failed to launch: [" + c.shown + "] (code 500)")) << log.Errors();
        for (const std::string& secret : c.secrets) EXPECT_FALSE(log.Contains(secret)) << secret;
    }
}

TEST_F(NovaLaunch, SecretsOfTheBodyAndAnswerNeverReachTheLog) {
    tqtest::LogCapture log;
    nova.SetNextServerId("new-vm");
    ASSERT_TRUE(client->LaunchInstance(tenant, region, "", "restored", config, ports, record));
    record.adminPass.clear();  // the service makes one up
    nova.SetNextServerId("new-vm2");
    ASSERT_TRUE(client->LaunchInstance(tenant, region, "", "restored", config, ports, record));
    // A refused launch logs its body.
    record.adminPass = "S3cret-Pass!";
    nova.Fail("POST", "/servers", Answer::Json(400, R"({"badRequest":{"code":400,"message":"no"}})"));
    EXPECT_FALSE(client->LaunchInstance(tenant, region, "", "restored", config, ports, record));
    EXPECT_TRUE(log.Contains("[NOVA] : Create VM [restored] from body ["));
    EXPECT_TRUE(log.Contains("[NOVA] : Failed to create instance [restored] from body ["));
    EXPECT_TRUE(log.Contains("adminPass"));
    EXPECT_FALSE(log.Contains("S3cret-Pass!"));
    EXPECT_FALSE(log.Contains("Gen3rated-new-vm2"));
}

// The service's schema check refuses a launch body that lacks a required
// member or holds one it does not know, and quotes the server back as
// Python's repr, in the order sent. The expected texts are the compute
// service's own answers to these bodies.
TEST_F(NovaWrites, TheSchemaCheckQuotesARefusedBodyAsTheServiceDoes) {
    const std::string uuid = "0b6f0b7e-1c7e-4d3b-9a3e-1e2f3a4b5c6d";
    const std::string port = R"({"port":")" + uuid + R"("})";
    const std::string portRepr = "{'port': '" + uuid + "'}";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"server":{"name":"vm1","adminPass":"S3cret-Pass!","flavorRef":"1","imageRef":")" + uuid +
             R"(","networks":[)" + port + R"(],"unknown_prop":"u"}})",
         "Invalid input for field/attribute server. Value: {'name': 'vm1', 'adminPass': 'S3cret-Pass!', "
         "'flavorRef': '1', 'imageRef': '" +
             uuid + "', 'networks': [" + portRepr +
             "], 'unknown_prop': 'u'}. Additional properties are not allowed ('unknown_prop' was unexpected)"},
        {R"({"server":{"name":"it's","adminPass":"a'b\"c\\d","flavorRef":"1","metadata":{"k":"v"},"networks":[)" +
             port + R"(],"config_drive":true,"x":[1,{"y":null}],"num":3.5}})",
         R"(Invalid input for field/attribute server. Value: {'name': "it's", 'adminPass': 'a\'b"c\\d', )"
         R"('flavorRef': '1', 'metadata': {'k': 'v'}, 'networks': [)" +
             portRepr +
             "], 'config_drive': True, 'x': [1, {'y': None}], 'num': 3.5}. Additional properties are not allowed "
             "('num', 'x' were unexpected)"},
        {R"({"server":{"name":"vm1","adminPass":"S3cret","networks":[)" + port + "]}}",
         "Invalid input for field/attribute server. Value: {'name': 'vm1', 'adminPass': 'S3cret', 'networks': [" +
             portRepr + "]}. 'flavorRef' is a required property"},
    };
    for (const auto& c : cases) {
        TQLibCurl curl;
        ASSERT_TRUE(curl.TQLibCurlInit("Content-Type: application/json", true, true));
        curl.TQLibCurlSendHttpReq(HTTP_REQ_POST, cloud.Compute().BaseUrl() + cloud.Path("compute", "/servers"),
                                  c.first.data(), c.first.size(), false);
        EXPECT_EQ(curl.GetHttpErrorCode(), 400);
        std::size_t length = 0;
        const char* data = curl.GetHttpResponse(length);
        wmObject answer;
        ASSERT_TRUE(data && TqJson::Unserialize(std::string(data, length), answer));
        const wmObject* refusal = TqJson::FindObject(answer, "badRequest");
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(TqJson::GetStringValue(*refusal, "message"), c.second);
    }
}

// ---- snapshot, start, stop, terminate

TEST_F(NovaWrites, SnapshotWaitsForTheTaskBeforeAndAfter) {
    nova.AddServer("s-1", "web");
    nova.SetServerMember("s-1", "status", R"("SHUTOFF")");
    nova.ScriptTask("s-1", {"powering-off", "powering-off", ""});
    SImageInfoLib image;
    image.id = "untouched";
    ASSERT_TRUE(client->CreateInstanceSnapshot(tenant, region, "s-1", "snap-1", image));
    EXPECT_EQ(image.id, "untouched");
    EXPECT_EQ(BodyOf("POST", "/servers/s-1/action"), R"({"createImage":{"name":"snap-1"}})");
    // One for the running task (the first read saw it already), two for the
    // snapshot's image_snapshot and image_pending_upload.
    EXPECT_EQ(time.SleepCount(), 3u);

    tqtest::ScopedConfig h3c{{"bH3CCloudEnabled", "1"}};
    cloud.Compute().ClearRequests();
    nova.ScriptTask("s-1", {""});
    ASSERT_TRUE(client->CreateInstanceSnapshot(tenant, region, "s-1", "snap-2", image));
    EXPECT_EQ(BodyOf("POST", "/servers/s-1/action"),
              R"({"createImage":{"metadata":{"createdby":"tq"},"name":"snap-2"}})");
}

TEST_F(NovaWrites, SnapshotRefusals) {
    nova.AddServer("s-1", "web");
    struct Case {
        const char* instanceId;
        const char* status;
        const char* expectedError;
    };
    const Case cases[] = {
        {"s-1", "ERROR",
         "[NOVA] : State of the instance [s-1][web] does not meet the prerequisite of taking its snapshot"},
        {"s-1", "active",
         "[NOVA] : State of the instance [s-1][web] does not meet the prerequisite of taking its snapshot"},
        {"gone", "ACTIVE", "[NOVA] : instance [gone] not found"},
        {"", "ACTIVE", "[NOVA] : instance can't be empty for tenant [demo]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedError);
        tqtest::LogCapture log;
        nova.SetServerMember("s-1", "status", std::string("\"") + c.status + "\"");
        SImageInfoLib image;
        EXPECT_FALSE(client->CreateInstanceSnapshot(tenant, region, c.instanceId, "snap", image));
        EXPECT_TRUE(log.Contains(c.expectedError)) << log.Errors();
    }
    EXPECT_TRUE(nova.Requests("POST", "/servers/s-1/action").empty());
    EXPECT_EQ(time.SleepCount(), 0u);
}

TEST_F(NovaWrites, TaskWaitGivesUpWhenTheInstanceGoesIntoError) {
    nova.AddServer("s-1", "web");
    nova.ScriptStatus("s-1", {"ACTIVE", "ERROR"});
    tqtest::LogCapture log;
    SImageInfoLib image;
    EXPECT_FALSE(client->CreateInstanceSnapshot(tenant, region, "s-1", "snap", image));
    EXPECT_EQ(time.SleepCount(), 0u);
    EXPECT_TRUE(log.Contains(
        "[NOVA] : Instance [web][s-1] went into status [ERROR] while its task [image_snapshot] was running"));
    EXPECT_EQ(cloud.state.message,
              "Instance [web][s-1] went into status [ERROR] while its task [image_snapshot] was running");
    EXPECT_EQ(cloud.state.code, 0);
}

TEST_F(NovaWrites, AnIdleInstanceInErrorHasFinishedItsTask) {
    // The service recorded the association; the instance's status says
    // nothing of that request.
    nova.AddServer("s-1", "web");
    nova.SetServerMember("s-1", "status", R"("ERROR")");
    ASSERT_TRUE(client->AssociateFloatingIPs(tenant, region, "s-1", {Port("p", {"10.0.0.5"}, "172.24.4.10")}));
    EXPECT_EQ(nova.FloatingIps("s-1").size(), 1u);
    EXPECT_EQ(time.SleepCount(), 0u);
}

TEST_F(NovaWrites, StopAndStart) {
    nova.AddServer("s-1", "web");
    nova.SetActionStatuses("os-stop", {"active", "ACTIVE", "SHUTOFF"});
    ASSERT_TRUE(client->PerformInstanceAction(tenant, region, "s-1", INSTANCE_ACTION_STOP));
    EXPECT_EQ(BodyOf("POST", "/servers/s-1/action"), "{ \"os-stop\" : null }");
    EXPECT_EQ(time.SleepCount(), 2u);

    // Already there: nothing is sent.
    ASSERT_TRUE(client->PerformInstanceAction(tenant, region, "s-1", INSTANCE_ACTION_STOP));
    EXPECT_EQ(nova.Requests("POST", "/servers/s-1/action").size(), 1u);

    cloud.Compute().ClearRequests();
    ASSERT_TRUE(client->PerformInstanceAction(tenant, region, "s-1", INSTANCE_ACTION_START));
    EXPECT_EQ(BodyOf("POST", "/servers/s-1/action"), "{ \"os-start\" : null }");
    EXPECT_EQ(time.SleepCount(), 3u);

    // A status in another letter case is not the target: the request goes out.
    cloud.Compute().ClearRequests();
    nova.SetServerMember("s-1", "status", R"("shutoff")");
    nova.ScriptStatus("s-1", {"shutoff"});
    nova.SetActionStatuses("os-stop", {"SHUTOFF"});
    ASSERT_TRUE(client->PerformInstanceAction(tenant, region, "s-1", INSTANCE_ACTION_STOP));
    EXPECT_EQ(nova.Requests("POST", "/servers/s-1/action").size(), 1u);

    tqtest::LogCapture log;
    nova.SetActionStatuses("os-start", {"SHUTOFF", "ERROR"});
    EXPECT_FALSE(client->PerformInstanceAction(tenant, region, "s-1", INSTANCE_ACTION_START));
    EXPECT_TRUE(log.Contains("[NOVA] : Unexpected status [ERROR] for instance [web][s-1]"));
    EXPECT_FALSE(client->PerformInstanceAction(tenant, region, "", INSTANCE_ACTION_START));
    EXPECT_TRUE(log.Contains("[NOVA] : instance can't be empty for tenant [demo]"));
}

TEST_F(NovaWrites, StopTimesOutAfterExactlyTheConfiguredPolls) {
    tqtest::ScopedConfig config{{"nNOVALRETRYCT", "3"}, {"nNOVALPOLLINTERVAL", "5000"}};
    Remake();
    nova.AddServer("s-1", "web");
    nova.SetActionStatuses("os-stop", {"ACTIVE"});
    tqtest::LogCapture log;
    EXPECT_FALSE(client->PerformInstanceAction(tenant, region, "s-1", INSTANCE_ACTION_STOP));
    EXPECT_EQ(time.SleepCount(), 3u);
    EXPECT_EQ(time.TotalSleptMs(), 15000u);
    EXPECT_EQ(nova.Requests("GET", "/servers/s-1").size(), 4u);  // the read before, then one per poll
    EXPECT_TRUE(log.Contains("Timed out for polling of instance [s-1] to be [SHUTOFF] after [15] seconds"));
}

TEST_F(NovaWrites, TerminateEndsOnlyWhenTheInstanceIsGone) {
    nova.AddServer("s-1", "web");
    ASSERT_TRUE(client->TerminateInstance(tenant, region, "s-1"));
    EXPECT_EQ(time.SleepCount(), 1u);  // one read still shows it deleting
    EXPECT_FALSE(nova.HasServer("s-1"));
    EXPECT_EQ(nova.Requests("DELETE", "/servers/s-1").size(), 1u);

    nova.SetDeleteLinger(0);
    nova.AddServer("s-2", "web");
    ASSERT_TRUE(client->TerminateInstance(tenant, region, "s-2"));
    EXPECT_EQ(time.SleepCount(), 1u);

    nova.SetDeleteLinger(100);
    nova.AddServer("s-3", "web");
    nova.ScriptStatus("s-3", {"ACTIVE", "ACTIVE", "SOFT_DELETED"});
    ASSERT_TRUE(client->TerminateInstance(tenant, region, "s-3"));
    EXPECT_EQ(time.SleepCount(), 2u);

    // An instance that cannot be read is not deleted.
    EXPECT_FALSE(client->TerminateInstance(tenant, region, "never"));
    EXPECT_TRUE(nova.Requests("DELETE", "/servers/never").empty());
    nova.AddServer("s-4", "web");
    nova.Fail("DELETE", "/servers/s-4", Answer::Json(409, "{}"));
    EXPECT_FALSE(client->TerminateInstance(tenant, region, "s-4"));
}

TEST_F(NovaWrites, TerminateIsNotReportedOnAFailedReRead) {
    tqtest::ScopedConfig config{{"nNOVALRETRYCT", "3"}};
    Remake();
    nova.AddServer("s-1", "web");
    nova.SetDeleteLinger(100);
    // The read before the DELETE succeeds; every read after it fails with 500.
    nova.Script("GET", "/servers/s-1",
                {Answer::Json(200, R"({"server":)" + nova.Server("s-1") + "}"),
                 Answer::Json(500, R"({"computeFault":{"code":500,"message":"boom"}})")});
    tqtest::LogCapture log;
    EXPECT_FALSE(client->TerminateInstance(tenant, region, "s-1"));
    EXPECT_EQ(time.SleepCount(), 3u);
    EXPECT_EQ(nova.Requests("GET", "/servers/s-1").size(), 4u);  // the read before, then one per poll
    EXPECT_TRUE(log.Contains("Timed out for polling of instance [s-1] to be terminated"));
}

// ---- metadata

TEST_F(NovaWrites, InstanceMetadata) {
    nova.AddServer("s-1", "web");
    nova.AddServer("s-2", "db");
    nova.SetServerMember("s-1", "metadata", R"({"old":"1","list":["a",""],"gone":"x"})");
    {
        tqtest::LogCapture log;
        EXPECT_TRUE(client->UpdateInstanceMetadata(tenant, region, "s-1", {}));
        EXPECT_TRUE(log.Contains("[NOVA] : Metadata list is empty for instance [s-1]"));
        EXPECT_TRUE(nova.Requests("POST", "/servers/s-1/metadata").empty());
    }
    ASSERT_TRUE(client->UpdateInstanceMetadata(tenant, region, "s-1", {{"k", ""}, {"", "v"}}));
    EXPECT_EQ(BodyOf("POST", "/servers/s-1/metadata"), R"({"metadata":{}})");
    ASSERT_TRUE(client->UpdateInstanceMetadata(tenant, region, "s-1", {{"new", "1"}, {"new", "2"}, {"b", "x"}}));
    EXPECT_EQ(nova.ServerMember("s-1", "metadata"), R"({"b":"x","gone":"x","list":["a",""],"new":"2","old":"1"})");

    TQNovaOperation::MetadataItems items{{"caller", "kept"}};
    ASSERT_TRUE(client->GetInstanceMetadata(tenant, region, "s-1", items));
    TQNovaOperation::MetadataItems expected{{"caller", "kept"}, {"b", "x"},   {"gone", "x"},
                                            {"list", ""},       {"new", "2"}, {"old", "1"}};
    EXPECT_EQ(items, expected);

    // A key that is already gone counts as removed; text in a key stays a key.
    EXPECT_TRUE(client->DeleteInstanceMetadata(tenant, region, "s-1", {"gone", "never-there", "../../s-2"}));
    EXPECT_TRUE(nova.HasServer("s-2"));
    EXPECT_EQ(nova.Requests("DELETE", "/servers/s-1/metadata/../../s-2").size(), 1u);
    EXPECT_EQ(nova.ServerMember("s-1", "metadata"), R"({"b":"x","list":["a",""],"new":"2","old":"1"})");

    tqtest::LogCapture log;
    nova.Fail("DELETE", "/servers/s-1/metadata/b", Answer::Json(500, "{}"));
    EXPECT_FALSE(client->DeleteInstanceMetadata(tenant, region, "s-1", {"b", "old"}));
    EXPECT_TRUE(log.Contains("[NOVA] : Failed to delete metadata [b] from Instance [s-1]"));
    EXPECT_EQ(nova.ServerMember("s-1", "metadata"), R"({"b":"x","list":["a",""],"new":"2"})");

    nova.Fail("POST", "/servers/s-1/metadata", Answer::Json(403, "{}"));
    EXPECT_FALSE(client->UpdateInstanceMetadata(tenant, region, "s-1", {{"c", "3"}}));
    EXPECT_TRUE(log.Contains(R"([NOVA] : Failed to create metadata [{"metadata":{"c":"3"}}] to vol [s-1])"));
}

// ---- volume attachment

TEST_F(NovaWrites, AttachWaitsUntilBothViewsAgree) {
    nova.AddServer("s-1", "web");
    nova.SetAttachLag(1);
    // The attachment resource lags behind the instance's list once more.
    nova.Fail("GET", "/servers/s-1/os-volume_attachments/v-1", FakeNova::NotFound("not yet"));
    SVolumeAttachmentInfoLib attachment;
    ASSERT_TRUE(client->AttachVolume(tenant, region, "s-1", "v-1", attachment));
    EXPECT_EQ(BodyOf("POST", "/servers/s-1/os-volume_attachments"), R"({"volumeAttachment":{"volumeId":"v-1"}})");
    EXPECT_EQ(attachment.id, "v-1");
    EXPECT_EQ(attachment.device, "/dev/vdb");
    EXPECT_EQ(attachment.serverId, "s-1");
    EXPECT_EQ(time.SleepCount(), 2u);

    bool attached = false;
    ASSERT_TRUE(client->IsVolumeAttached(tenant, region, "s-1", "v-1", attached));
    EXPECT_TRUE(attached);
    EXPECT_TRUE(client->IsVolumeAttachmentValid(tenant, region, "s-1", "v-1", "v-1"));
    EXPECT_FALSE(client->IsVolumeAttachmentValid(tenant, region, "s-1", "v-2", "v-1"));
}

TEST_F(NovaWrites, AttachWaitsForARunningTaskFirst) {
    tqtest::ScopedConfig config{{"nNOVALRETRYCT", "2"}};
    Remake();
    nova.AddServer("s-1", "web");
    nova.ScriptTask("s-1", {"resize_migrating"});
    tqtest::LogCapture log;
    SVolumeAttachmentInfoLib attachment;
    EXPECT_FALSE(client->AttachVolume(tenant, region, "s-1", "v-1", attachment));
    EXPECT_TRUE(log.Contains("[NOVA] : Polling failed for on-going task on the instance [s-1][web]"));
    EXPECT_TRUE(nova.Requests("POST", "/servers/s-1/os-volume_attachments").empty());
    EXPECT_EQ(time.SleepCount(), 2u);

    nova.ScriptTask("s-1", {"resize_migrating", "resize_migrating", ""});
    ASSERT_TRUE(client->AttachVolume(tenant, region, "s-1", "v-1", attachment));
    EXPECT_EQ(time.SleepCount(), 3u);
}

TEST_F(NovaWrites, DetachDecidesFromItsOwnAttachmentRead) {
    nova.AddServer("s-1", "web");
    for (const char* volume : {"v-1", "v-2", "v-3", "v-4"}) nova.AddAttachment("s-1", volume, "/dev/vdb");

    // Gone from the list and the attachment answers 404: done, without a sleep.
    ASSERT_TRUE(client->DetachVolume(tenant, region, "s-1", "v-1", "v-1"));
    EXPECT_EQ(time.SleepCount(), 0u);
    EXPECT_EQ(nova.Requests("DELETE", "/servers/s-1/os-volume_attachments/v-1").size(), 1u);

    // Still listed for a read: waited for.
    nova.SetDetachLag(1);
    ASSERT_TRUE(client->DetachVolume(tenant, region, "s-1", "v-2", "v-2"));
    EXPECT_EQ(time.SleepCount(), 1u);
    nova.SetDetachLag(0);

    tqtest::LogCapture log;
    // The attachment read fails with 500 after the volume left the list.
    nova.Fail("GET", "/servers/s-1/os-volume_attachments/v-3", Answer::Json(500, "{}"));
    EXPECT_FALSE(client->DetachVolume(tenant, region, "s-1", "v-3", "v-3"));

    // A 404 that an earlier request left in the shared state does not turn an
    // unreadable attachment answer into a detachment.
    SInstanceInfoLib missing;
    EXPECT_FALSE(client->GetInstanceInfo(tenant, region, "", "no-such-vm", missing));
    ASSERT_EQ(cloud.state.code, 404);
    nova.Fail("GET", "/servers/s-1/os-volume_attachments/v-4", Answer::Json(200, "{}"));
    EXPECT_FALSE(client->DetachVolume(tenant, region, "s-1", "v-4", "v-4"));
    EXPECT_TRUE(log.Contains("[NOVA] : Failed to read attachment [v-4] of volume [v-4] on instance [s-1]"));
    EXPECT_EQ(time.SleepCount(), 1u);

    EXPECT_FALSE(client->DetachVolume(tenant, region, "s-1", "v-9", "v-9"));
    EXPECT_TRUE(log.Contains("[NOVA] : Failed to detach [v-9][v-9] from an instance [s-1]"));
}

// ---- floating addresses

TEST_F(NovaWrites, FloatingAddressesOnSeveralPorts) {
    nova.AddServer("s-1", "web");
    std::vector<SPortInfoLib> ports = {Port("a", {"10.0.0.5"}, "172.24.4.10"), Port("plain"),
                                       Port("b", {"fd00::5", "10.0.1.7"}, "172.24.4.11")};
    tqtest::LogCapture log;
    // The first association fails, the second succeeds: the whole fails.
    nova.Fail("POST", "/servers/s-1/action", Answer::Json(400, "{}"));
    EXPECT_FALSE(client->AssociateFloatingIPs(tenant, region, "s-1", ports));
    std::vector<std::pair<std::string, std::string>> expected = {{"172.24.4.11", "10.0.1.7"}};
    EXPECT_EQ(nova.FloatingIps("s-1"), expected);
    EXPECT_TRUE(
        log.Contains("[NOVA] : Multiple fixed IPs found on the port! Will associate floating IP [172.24.4.11] with "
                     "fixed ip [10.0.1.7]"));

    ASSERT_TRUE(client->AssociateFloatingIPs(tenant, region, "s-1", ports));
    EXPECT_EQ(nova.FloatingIps("s-1").size(), 3u);

    ports[2].floatingIpUsable = false;
    EXPECT_FALSE(client->AssociateFloatingIPs(tenant, region, "s-1", ports));
    EXPECT_EQ(nova.FloatingIps("s-1").size(), 4u);

    cloud.Compute().ClearRequests();
    EXPECT_TRUE(client->AssociateFloatingIPs(tenant, region, "s-1", {Port("plain")}));
    EXPECT_TRUE(client->AssociateFloatingIPs(tenant, region, "s-1", {}));
    EXPECT_TRUE(Seen().empty());

    // Without an IPv4 address the first one is taken; without any, nothing is sent.
    ASSERT_TRUE(
        client->AssociateFloatingIPs(tenant, region, "s-1", {Port("v6", {"fd00::9", "fd00::a"}, "2001:db8::1")}));
    EXPECT_EQ(nova.FloatingIps("s-1").back(), std::make_pair(std::string("2001:db8::1"), std::string("fd00::9")));
    EXPECT_FALSE(client->AssociateFloatingIPs(tenant, region, "s-1", {Port("none", {}, "172.24.4.12")}));
    EXPECT_TRUE(log.Contains(
        "[NOVA] : No fixed IP found on the port. Cannot associate floating IP [172.24.4.12] to instance [s-1]"));
    EXPECT_EQ(nova.Requests("POST", "/servers/s-1/action").size(), 1u);
}

// ---- the saved configuration

TEST_F(NovaWrites, SavedConfigurationRewrites) {
    SInstanceInfoLib vm;
    vm.config = FakeNova::ServerJson("s-1", "web");
    std::vector<SSecurityGroupInfoLib> groups(2);
    groups[0].name = "web";
    groups[0].id = "sg-1";
    groups[1].name = "db";
    groups[1].id = "sg-2";
    ASSERT_TRUE(client->UpdateSecurityGroupInfoInConfig(vm, groups));
    wmObject config;
    ASSERT_TRUE(TqJson::Unserialize(vm.config, config));
    EXPECT_EQ(TqJson::Serialize(config.at(L"security_groups")),
              R"([{"id":"sg-1","name":"web"},{"id":"sg-2","name":"db"}])");
    ASSERT_EQ(vm.securityGroups.size(), 2u);

    SInstanceInfoLib broken;
    broken.config = "not json";
    EXPECT_FALSE(client->UpdateSecurityGroupInfoInConfig(broken, groups));
    EXPECT_EQ(broken.securityGroups.size(), 2u);
    EXPECT_EQ(broken.config, "not json");

    const std::string before = vm.config;
    ASSERT_TRUE(client->UpdateVolumeAttachmentsInConfig(tenant, region, {}, vm));
    EXPECT_EQ(vm.config, before);
    std::vector<SVolumeAttachmentInfoLib> attachments(2);
    attachments[0].id = "att-1";
    attachments[0].volumeId = "vol-1";
    attachments[0].device = "/dev/vda";
    attachments[1].id = "att-2";
    attachments[1].volumeId = "vol-2";
    attachments[1].device = "/dev/vdb";
    ASSERT_TRUE(client->UpdateVolumeAttachmentsInConfig(tenant, region, attachments, vm));
    ASSERT_TRUE(TqJson::Unserialize(vm.config, config));
    EXPECT_EQ(TqJson::Serialize(config.at(L"os-extended-volumes:volumes_attached")),
              R"([{"device":"/dev/vda","id":"vol-1"},{"device":"/dev/vdb","id":"vol-2"}])");
    EXPECT_TRUE(vm.volumesAttached.empty());
    EXPECT_FALSE(client->UpdateVolumeAttachmentsInConfig(tenant, region, attachments, broken));
}

TEST_F(NovaWrites, InstanceConfigIsTheWholeAnswer) {
    nova.AddServer("s-1", "web");
    std::string text;
    ASSERT_TRUE(client->GetInstanceConfig(tenant, region, "ignored", "s-1", text));
    wmObject answer;
    ASSERT_TRUE(TqJson::Unserialize(text, answer));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(TqJson::Serialize(answer.at(L"server")), nova.Server("s-1"));
    EXPECT_FALSE(client->GetInstanceConfig(tenant, region, "", "gone", text));

    // Only an answer holding a server object is a configuration; the text
    // the caller had stays.
    tqtest::LogCapture log;
    Answer html = Answer::Json(200, "<html><body>Maintenance</body></html>");
    html.contentType = "text/html";
    const Answer answers[] = {html, Answer::Json(200, ""), Answer::Json(200, R"({"servers":[]})"),
                              Answer::Json(200, R"({"server":"s-1"})"), Answer::Json(200, R"([{"server":{}}])")};
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.body);
        nova.Fail("GET", "/servers/s-1", a);
        cloud.state.message.clear();
        std::string kept = "before";
        EXPECT_FALSE(client->GetInstanceConfig(tenant, region, "", "s-1", kept));
        EXPECT_EQ(kept, "before");
        EXPECT_EQ(cloud.state.message, "The answer to [/servers/s-1] holds no server");
    }
}

}  // namespace
