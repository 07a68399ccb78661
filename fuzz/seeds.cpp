// Writes the first corpus of every parser target: the fake cloud's own
// answers, fetched as the library fetches them. Usage: fuzz_seeds DIR
// (one folder per target below DIR).
#include <httplib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/facadeCloud.h"

namespace {

using tqtest::FacadeCloud;
using tqtest::TestServer;

// The output root, taken from argv before the first Save.
std::string gDir;
// Counts Save calls; it is printed at the end.
int gCount = 0;

// Writes DIR/target/name.json. mkdir's result is ignored, so an existing folder is no error.
// Binary mode keeps the bytes as received.
void Save(const std::string& target, const std::string& name, const std::string& body) {
    const std::string folder = gDir + "/" + target;
    ::mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/" + name + ".json", std::ios::binary) << body;
    ++gCount;
}

// Fetches from the fake service on localhost. A transport failure or any status other than 200
// ends the process with status 1 rather than saving an error body.
std::string Get(TestServer& server, const std::string& path) {
    httplib::Client client("localhost", server.Port());
    auto result = client.Get(path.c_str());
    if (!result || result->status != 200) {
        std::fprintf(stderr, "fuzz_seeds: GET %s failed\n", path.c_str());
        std::exit(1);
    }
    return result->body;
}

}  // namespace

// Returns 2 on wrong usage, 1 on a failed fetch and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    gDir = argv[1];
    ::mkdir(gDir.c_str(), 0755);

    // Each answer reflects the fake services' state when it is fetched, so every Add or Set call
    // comes before the fetches of its service.
    FacadeCloud fc;
    auto& cloud = fc.cloud;

    fc.nova.AddServer("4f9c5e0a-0001-4d2b-9a61-7c3e2f1b8d90", "web-1");
    // The name is given as UTF-8 bytes, so the seeds carry multibyte text.
    fc.nova.AddServer("4f9c5e0a-0002-4d2b-9a61-7c3e2f1b8d90", "caf\xC3\xA9");
    // The metadata mixes an array, a real and empty strings, so the metadata parsers see more than
    // plain strings.
    fc.nova.SetServerMember("4f9c5e0a-0002-4d2b-9a61-7c3e2f1b8d90", "metadata",
                            R"({"owner":"ops","list":["a",""],"n":1.5,"e":""})");
    fc.nova.AddFlavor("1", "m1.small");
    fc.nova.AddKeyPair(tqtest::FakeNova::KeyPairJson("key-1", "user"));
    fc.nova.SetZones({"nova", "zone-b"});
    fc.nova.AddAttachment("4f9c5e0a-0001-4d2b-9a61-7c3e2f1b8d90", "vol-1", "/dev/vdb");
    // Builds the compute path through cloud.Path and fetches it from the compute server; it is
    // used again for the neutron configuration seed.
    const auto nova = [&](const std::string& path) { return Get(cloud.Compute(), cloud.Path("compute", path)); };
    Save("nova", "servers", nova("/servers/detail"));
    Save("nova", "server", nova("/servers/4f9c5e0a-0002-4d2b-9a61-7c3e2f1b8d90"));
    Save("nova", "flavors", nova("/flavors/detail"));
    Save("nova", "keypairs", nova("/os-keypairs"));
    Save("nova", "zones", nova("/os-availability-zone"));
    Save("nova", "attachments", nova("/servers/4f9c5e0a-0001-4d2b-9a61-7c3e2f1b8d90/os-volume_attachments"));

    // The extra members line up with volume record fields: bootable, metadata's attached_mode, and
    // hw_disk_bus in the image metadata.
    fc.cinder.AddVolume("vol-1", "data", "in-use", R"({"bootable":"true","metadata":{"attached_mode":"rw"},
        "volume_image_metadata":{"hw_disk_bus":"scsi","image_name":"cirros"}})");
    fc.cinder.AddVolume("vol-2", "caf\xC3\xA9", "available");
    fc.cinder.AddSnapshot("snap-1", "s", "vol-1");
    fc.cinder.AddType("ssd", "type-1");
    fc.cinder.SetQuota("volumes", 10, 2);
    const auto cinder = [&](const std::string& path) { return Get(cloud.Volume(), cloud.Path("volume", path)); };
    Save("cinder", "volumes", cinder("/volumes/detail"));
    Save("cinder", "volume", cinder("/volumes/vol-1"));
    Save("cinder", "snapshots", cinder("/snapshots"));
    Save("cinder", "types", cinder("/types"));
    Save("cinder", "quota", cinder(std::string("/os-quota-sets/") + tqtest::FakeCloud::kTenantId + "?usage=true"));

    // block_device_mapping is JSON text held inside a string, hence the escaped quotes.
    fc.glance.AddImage(R"({"name":"cirros","os_distro":"cirros","hw_disk_bus":"scsi","bdm_v2":"True",
        "block_device_mapping":"[{\"boot_index\":0,\"source_type\":\"snapshot\",\"volume_size\":1}]"})");
    fc.glance.AddImage(R"({"name":"caf\u00e9","tags":["a","b"]})");
    Save("glance", "images", Get(cloud.Image(), "/v2/images"));

    // The ids returned here chain the records: the subnet on the network, the port on both, and
    // the floating IP on the port.
    const std::string net = fc.neutron.AddNetwork("private", tqtest::FakeCloud::kTenantId);
    const std::string subnet = fc.neutron.AddSubnet(net, "private-v4", "10.0.0.0/24");
    tqtest::FakeNeutron::PortSpec spec;
    spec.networkId = net;
    spec.fixedIps = {{subnet, "10.0.0.5"}};
    spec.deviceOwner = "compute:nova";
    const std::string port = fc.neutron.AddPort(spec);
    fc.neutron.AddFloatingIp("172.24.4.10", port, "10.0.0.5");
    fc.neutron.AddSecurityGroup("default", tqtest::FakeCloud::kTenantId);
    for (const char* kind : {"networks", "subnets", "ports", "floatingips", "security-groups"})
        Save("neutron", kind, Get(cloud.Network(), fc.neutron.Path(std::string("/v2.0/") + kind)));
    // The neutron target also reads its input as a saved configuration, so it gets a server answer
    // as a seed.
    Save("neutron", "config", nova("/servers/4f9c5e0a-0002-4d2b-9a61-7c3e2f1b8d90"));

    fc.agent.SetNodes({"compute-01", "compute-02"});
    tqtest::FakeTqCompute::Device device{
        "drive-virtio-disk0", "/var/lib/disk0", "qcow2", 1073741824, {{"bitmap-0", "active", 65536, 12}}};
    tqtest::FakeTqCompute::Disk disk{"volumes/volume-1", "vol-1"};
    fc.agent.AddGuest("compute-01", "instance-1", {device}, {disk});
    fc.agent.ScriptJobs("compute-01", "instance-1", {tqtest::FakeTqCompute::JobRead::Busy("drive-virtio-disk0")});
    const auto agent = [&](const std::string& path) { return Get(cloud.Agent(), fc.agent.Path(path)); };
    Save("tqcompute", "nodes", agent("/tqcomputenodes"));
    Save("tqcompute", "blocks", agent("/tqblock/compute-01/instance-1"));
    Save("tqcompute", "jobs", agent("/tqjob/compute-01/instance-1/_/_"));
    Save("tqcompute", "disks", agent("/tqdisks/compute-01/instance-1"));
    // Written literally rather than fetched.
    Save("tqcompute", "extents", R"([{"start":0,"length":65536},{"start":131072,"length":4096}])");

    // Unlike Get, a failed post here only skips its seed, and the status is not checked.
    httplib::Client identity("localhost", cloud.Identity().Server().Port());
    const std::string login =
        std::string(R"({"auth":{"identity":{"methods":["password"],"password":{"user":{"name":")") +
        tqtest::FakeCloud::kUser + R"(","domain":{"name":"Default"},"password":")" + tqtest::FakeCloud::kPassword +
        R"("}}}}})";
    if (auto r = identity.Post("/v3/auth/tokens", login, "application/json")) Save("keystone", "token", r->body);
    if (auto r =
            identity.Post("/v2.0/tokens",
                          std::string(R"({"auth":{"passwordCredentials":{"username":")") + tqtest::FakeCloud::kUser +
                              R"(","password":")" + tqtest::FakeCloud::kPassword + R"("},"tenantName":"demo"}})",
                          "application/json"))
        Save("keystone", "access", r->body);
    // Written literally rather than fetched.
    Save("keystone", "projects", R"({"projects":[{"id":"p1","name":"demo","enabled":true,"description":"d"}]})");

    // The reader's own corpus: every answer above.
    for (const char* target : {"nova", "cinder", "glance", "neutron", "tqcompute", "keystone"}) {
        // The shell copy discards its error output; a nonzero status is only reported, not fatal.
        const std::string cmd = "cp " + gDir + "/" + target + "/*.json " + gDir + "/json/ 2>/dev/null";
        ::mkdir((gDir + "/json").c_str(), 0755);
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "fuzz_seeds: no %s seeds\n", target);
    }
    // A string the parser hands over in pieces, a character cut between them.
    std::string piecewise = "\\n" + std::string(4093, 'a');
    // The escape and 4093 letters make 4095 bytes, followed by eight three-byte characters, 24
    // bytes in all.
    for (int i = 0; i < 8; ++i) piecewise += "\xE6\x97\xA5";
    // The same long text serves as both a key and a string value, next to a real with many
    // significant digits.
    Save("json", "pieces", "{\"" + piecewise + "\":[\"" + piecewise + "\",2.0000000009e+107]}");
    Save("json", "infinite", "[-960e8000000,1e400,-0.0,4.9e-324,0e733]");  // reals past a double's range write as null
    // The count covers Save calls only, not the files copied into json.
    std::printf("fuzz_seeds: %d answers in %s\n", gCount, gDir.c_str());
    return 0;
}
