/*
 * These tests check that annotating a saved compute-server JSON with the vnic types of its ports
 * adds or replaces a "binding_vnic_type" member in address entries and changes nothing else.
 * Described parses a configuration into networks and assigns each fixed entry a type by its MAC.
 * _UpdateJsonConfigPortProperties writes those types into the text, and the parser reads them
 * back. Saved puts text into the layout TqJson writes, so the expected text can be built from it
 * by plain string replacement. Text in another layout must stay byte for byte unless something
 * changes, and unusable input is refused and left as it was.
 */
#include <gtest/gtest.h>

#include "network/neutronWrapper.h"
#include "platform/tqJson.h"

namespace {

using namespace OpenStackSDKWrapper;

// A server object of the compute service (microversion 2.79) as a backup
// keeps it: a dual-stack interface with a floating IP, a second interface,
// and the members around them that the annotation must not touch.
const char* kServer = R"({
  "OS-DCF:diskConfig": "MANUAL",
  "OS-EXT-AZ:availability_zone": "nova",
  "OS-EXT-SRV-ATTR:host": "compute-01",
  "OS-EXT-SRV-ATTR:hostname": "web-1",
  "OS-EXT-SRV-ATTR:hypervisor_hostname": "compute-01.example.org",
  "OS-EXT-SRV-ATTR:instance_name": "instance-0000002a",
  "OS-EXT-SRV-ATTR:kernel_id": "",
  "OS-EXT-SRV-ATTR:launch_index": 0,
  "OS-EXT-SRV-ATTR:ramdisk_id": "",
  "OS-EXT-SRV-ATTR:reservation_id": "r-3fhpjulh",
  "OS-EXT-SRV-ATTR:root_device_name": "/dev/vda",
  "OS-EXT-SRV-ATTR:user_data": null,
  "OS-EXT-STS:power_state": 1,
  "OS-EXT-STS:task_state": null,
  "OS-EXT-STS:vm_state": "active",
  "OS-SRV-USG:launched_at": "2025-11-20T09:20:11.000000",
  "OS-SRV-USG:terminated_at": null,
  "accessIPv4": "",
  "accessIPv6": "",
  "addresses": {
    "private": [
      {"OS-EXT-IPS-MAC:mac_addr": "fa:16:3e:4d:1a:2b", "OS-EXT-IPS:type": "fixed", "addr": "10.0.0.5", "version": 4},
      {"OS-EXT-IPS-MAC:mac_addr": "fa:16:3e:4d:1a:2b", "OS-EXT-IPS:type": "fixed",
       "addr": "fd00:1234::f816:3eff:fe4d:1a2b", "version": 6},
      {"OS-EXT-IPS-MAC:mac_addr": "fa:16:3e:4d:1a:2b", "OS-EXT-IPS:type": "floating", "addr": "172.24.4.228",
       "version": 4}
    ],
    "storage": [
      {"OS-EXT-IPS-MAC:mac_addr": "fa:16:3e:77:00:02", "OS-EXT-IPS:type": "fixed", "addr": "192.168.50.7",
       "version": 4}
    ]
  },
  "config_drive": "",
  "created": "2025-11-20T09:19:58Z",
  "description": null,
  "flavor": {"disk": 20, "ephemeral": 0, "extra_specs": {"hw:cpu_policy": "dedicated", "hw_rng:allowed": "True"},
             "original_name": "m1.small", "ram": 2048, "swap": 0, "vcpus": 1},
  "hostId": "2091634baaccdc4c5a1d57069c833e402921df696b7f970791b12ec6",
  "host_status": "UP",
  "id": "5e3898d7-e2f9-4e1a-8f3a-3f0d2a6f1f6b",
  "image": {"id": "70a599e0-31e7-49b7-b260-868f441e862b",
            "links": [{"href": "http://localhost:8774/images/70a599e0-31e7-49b7-b260-868f441e862b",
                       "rel": "bookmark"}]},
  "key_name": "ops-key",
  "links": [{"href": "http://localhost:8774/v2.1/servers/5e3898d7-e2f9-4e1a-8f3a-3f0d2a6f1f6b", "rel": "self"}],
  "locked": false,
  "locked_reason": null,
  "metadata": {"backup": "nightly", "owner": "Zoë Ångström", "weight": "1.5"},
  "name": "web-1",
  "os-extended-volumes:volumes_attached": [{"delete_on_termination": false,
                                            "id": "59f2d4ab-2a0b-4c41-9b2e-1f3c2b61a7f0"}],
  "progress": 0,
  "security_groups": [{"name": "default"}, {"name": "web"}],
  "server_groups": [],
  "status": "ACTIVE",
  "tags": ["prod"],
  "tenant_id": "p-1",
  "trusted_image_certificates": null,
  "updated": "2025-11-20T09:20:11Z",
  "user_id": "u-1"
})";

// The text as the compute client stores it: the object written back.
std::string Saved(const std::string& text) {
    wmObject obj;
    EXPECT_TRUE(TqJson::Unserialize(text, obj));
    return TqJson::Serialize(obj);
}

// Only the first occurrence is replaced. The ASSERT inside this void helper ends only the helper,
// not the calling test.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

class ConfigAnnotation : public ::testing::Test {
protected:
    // The client is given the address of the fixture's own error state, which lives as long as the
    // client.
    ConfigAnnotation() : client(&state) {}

    // The interfaces of the configuration with the vnic types their ports have.
    std::vector<SNetworkInfoLib> Described(const std::string& config) {
        std::vector<SNetworkInfoLib> networks;
        TQNeutronParser parser;
        EXPECT_TRUE(parser.GetNetworkInfoListFromConfig(config, networks));
        for (SNetworkInfoLib& n : networks)
            for (SIPAddressInfoLib& a : n.addresses)
                if (a.type == "fixed") a.bindingVnicType = a.macAddr == "fa:16:3e:4d:1a:2b" ? "direct" : "normal";
        return networks;
    }

    TQOpenStackErrorState state;
    TQNeutronWrapper client;
};

TEST_F(ConfigAnnotation, RoundTripChangesNothingButTheAnnotation) {
    const std::string saved = Saved(kServer);
    std::string config = saved;
    ASSERT_TRUE(client._UpdateJsonConfigPortProperties(Described(saved), config));

    // Every entry of an interface gets the type of the interface's first
    // entry: the floating and IPv6 entries of the first interface included.
    std::string expected = saved;
    for (const char* addr : {"10.0.0.5", "fd00:1234::f816:3eff:fe4d:1a2b", "172.24.4.228"})
        Replace(expected, std::string("\"addr\":\"") + addr + "\",",
                std::string("\"addr\":\"") + addr + "\",\"binding_vnic_type\":\"direct\",");
    // In the expected text, the new member sits directly after "addr" and before "version" in each
    // entry.
    Replace(expected, "\"addr\":\"192.168.50.7\",", "\"addr\":\"192.168.50.7\",\"binding_vnic_type\":\"normal\",");
    EXPECT_EQ(config, expected);

    // Read back, the annotation is what the next restore asks for.
    TQNeutronParser parser;
    std::vector<SNetworkInfoLib> again;
    ASSERT_TRUE(parser.GetNetworkInfoListFromConfig(config, again));
    ASSERT_EQ(again.size(), 2u);
    // addresses[2] is the floating entry, which Described left without a type; it reads back as
    // "direct", taken from the interface's first entry.
    EXPECT_EQ(again[0].addresses[2].bindingVnicType, "direct");
    EXPECT_EQ(again[1].addresses[0].bindingVnicType, "normal");

    // A second annotation with the same types leaves the text as it is.
    const std::string once = config;
    // Running the annotation again with the same types must be a no-op on the text.
    ASSERT_TRUE(client._UpdateJsonConfigPortProperties(Described(saved), config));
    EXPECT_EQ(config, once);
}

TEST_F(ConfigAnnotation, KeepsWhatItDoesNotAnnotate) {
    // The input mixes an array entry that is not an object, a network given as a bare string, a
    // network given as an object, and an entry whose MAC is unknown. Only the first entry, the one
    // with a known MAC, may change.
    const std::string saved = Saved(R"({"addresses":{
        "private":[{"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:4d:1a:2b","addr":"10.0.0.5","binding_vnic_type":"macvtap"},
                   "a note",
                   {"OS-EXT-IPS-MAC:mac_addr":"fa:16:3e:99:99:99","addr":"10.0.0.99"}],
        "legacy":"10.9.9.9",
        "other":{"addr":"10.8.8.8"}},
      "id":"srv-1"})");
    // A single record with one address, matched by MAC alone, is enough to annotate.
    std::vector<SNetworkInfoLib> networks(1);
    networks[0].addresses.resize(1);
    networks[0].addresses[0].macAddr = "fa:16:3e:4d:1a:2b";
    networks[0].addresses[0].bindingVnicType = "direct";

    std::string config = saved;
    ASSERT_TRUE(client._UpdateJsonConfigPortProperties(networks, config));
    std::string expected = saved;
    Replace(expected, "\"binding_vnic_type\":\"macvtap\"", "\"binding_vnic_type\":\"direct\"");
    EXPECT_EQ(config, expected);

    // A record entry without a vnic type still writes it, replacing the old one.
    networks[0].addresses[0].bindingVnicType.clear();
    ASSERT_TRUE(client._UpdateJsonConfigPortProperties(networks, config));
    // An empty type is still written, as an empty string.
    Replace(expected, "\"binding_vnic_type\":\"direct\"", "\"binding_vnic_type\":\"\"");
    EXPECT_EQ(config, expected);
}

TEST_F(ConfigAnnotation, TextIsUntouchedWithoutAChange) {
    // Not in the stored layout: only a real change rewrites it.
    std::string config =
        R"({ "addresses" : { "private" : [ { "OS-EXT-IPS-MAC:mac_addr" : "m1", "addr" : "10.0.0.5" } ] },
                              "metadata" : { "b" : "1.50", "a" : 1.50 } })";
    const std::string original = config;
    std::vector<SNetworkInfoLib> unrelated(1);
    unrelated[0].addresses.resize(1);
    unrelated[0].addresses[0].macAddr = "other";
    // A MAC found in no entry still counts as success, with nothing to change.
    ASSERT_TRUE(client._UpdateJsonConfigPortProperties(unrelated, config));
    EXPECT_EQ(config, original);

    // The three inputs are text that is not JSON, an object without "addresses", and "addresses"
    // given as an array; each is refused, and the text is kept.
    for (const char* bad : {"not json", R"({"id":"srv-1"})", R"({"addresses":[]})"}) {
        std::string text = bad;
        EXPECT_FALSE(client._UpdateJsonConfigPortProperties(unrelated, text)) << bad;
        EXPECT_EQ(text, bad);
    }
}

}  // namespace
