/*
 * Gives the interop tests their own HTTP path to the real OpenStack services that scripts/interop
 * names in environment variables, beside the facade under test. A RealCloud takes a project-scoped
 * token from Keystone when built and sends each request with httplib, parsing replies with
 * boost::json. Fixture methods create cloud objects and register a removal for each; the
 * destructor sweeps everything named with this process's prefix, then runs the removals newest
 * first. Polling helpers wait for a status or for deletion, FacadeSession connects the facade with
 * its sleeps shortened, and CloudTest::Connect skips unless the run serves the services named.
 */
#include "tests/interop/realCloud.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/zrSleep.h"

namespace json = boost::json;

namespace tqinterop {

namespace {

// compare stops at the end of text, so a prefix longer than the text never matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "http://localhost:1234/v2.1" -> ("http://localhost:1234", "/v2.1")
std::pair<std::string, std::string> SplitUrl(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (slash == std::string::npos) return {url, ""};
    return {url.substr(0, slash), url.substr(slash)};
}

// Any text that is not JSON, an empty body included, becomes a null value rather than an error, so
// callers simply find no members.
json::value Parse(const std::string& text) {
    boost::system::error_code error;
    json::value value = json::parse(text, error);
    return error ? json::value(nullptr) : value;
}

// Null when the value is not an object or lacks the key, which lets lookups chain over any reply.
const json::value* Member(const json::value& value, const char* key) {
    const json::object* object = value.if_object();
    return object ? object->if_contains(key) : nullptr;
}

}  // namespace

// An unset variable reads as an empty string, the same as one set to nothing.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// TQ_INTEROP_SERVICES is split on whitespace; every service asked for must appear as a whole word,
// and an empty request is always served.
bool Serves(std::initializer_list<const char*> services) {
    std::istringstream words(Env("TQ_INTEROP_SERVICES"));
    std::vector<std::string> served{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    for (const char* service : services)
        if (std::find(served.begin(), served.end(), service) == served.end()) return false;
    return true;
}

// The process id makes the prefix differ between concurrent test processes, so each one's Sweep
// touches only its own objects.
std::string Prefix() { return "tqi" + std::to_string(::getpid()) + "-"; }

// Returns the digest as lowercase hex, two characters per byte, 32 for MD5, or an empty string
// when OpenSSL fails.
std::string Md5Hex(const char* data, std::size_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr)) return "";
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High nibble first: a byte 0xa7 gives "a7".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// Follows the keys one object level at a time; a missing key, a non-object on the way or a final
// value that is not a string all give an empty string, so numeric fields cannot be read this way.
std::string Text(const json::value& value, std::initializer_list<const char*> path) {
    const json::value* at = &value;
    for (const char* key : path) {
        at = Member(*at, key);
        if (!at) return "";
    }
    const json::string* text = at->if_string();
    return text ? std::string(text->c_str()) : "";
}

// ---- requests ------------------------------------------------------------------

RealCloud::RealCloud(const std::string& projectName) : project(projectName) {
    // Password authentication scoped to the named project, with user and project both in the
    // domain whose id is "default".
    json::value body = {{"auth",
                         {{"identity",
                           {{"methods", {"password"}},
                            {"password",
                             {{"user",
                               {{"name", Env("TQ_INTEROP_USER")},
                                {"domain", {{"id", "default"}}},
                                {"password", Env("TQ_INTEROP_PASSWORD")}}}}}}},
                          {"scope", {{"project", {{"name", project}, {"domain", {{"id", "default"}}}}}}}}}};
    // The identity URL's path, such as "/v3", is kept so the token request goes to that path plus
    // "/auth/tokens" on the server part.
    const auto [base, root] = SplitUrl(Env("TQ_INTEROP_IDENTITY_URL"));
    httplib::Client client(base);
    auto answer = client.Post(root + "/auth/tokens", json::serialize(body), "application/json");
    // Keystone answers a new token with 201; on anything else the token stays empty, which also
    // makes the destructor skip all cleanup.
    if (!answer || answer->status != 201) {
        ADD_FAILURE() << "no token for project " << project;
        return;
    }
    // The token comes in the X-Subject-Token header, not the body; the project id read from the
    // body is what the volume URL needs.
    token_.id = answer->get_header_value("X-Subject-Token");
    projectId = Text(Parse(answer->body), {"token", "project", "id"});
}

RealCloud::~RealCloud() {
    // Without a token every call would be refused, so nothing is swept or removed.
    if (token_.id.empty()) return;
    // Sweeping by prefix comes before the registered removals, catching objects that a test or the
    // facade made without registering them.
    Sweep(Prefix());
    // Newest first, so dependents go before what they rest on, for example a port before its
    // network.
    for (auto removal = removals_.rbegin(); removal != removals_.rend(); ++removal) (*removal)();
}

std::string RealCloud::Url(const std::string& service) const {
    // Only the volume URL gets the project id appended; an unknown service name falls back to the
    // identity URL.
    if (service == "compute") return Env("TQ_INTEROP_COMPUTE_URL");
    if (service == "volume") return Env("TQ_INTEROP_VOLUME_URL") + "/" + projectId;
    if (service == "network") return Env("TQ_INTEROP_NETWORK_URL");
    if (service == "image") return Env("TQ_INTEROP_IMAGE_URL");
    return Env("TQ_INTEROP_IDENTITY_URL");
}

Reply RealCloud::Call(const std::string& method, const std::string& service, const std::string& path,
                      const json::value& body) {
    const auto [base, root] = SplitUrl(Url(service));
    httplib::Client client(base);
    // A 300 s read time-out lets slow operations answer before httplib gives up.
    client.set_read_timeout(300, 0);
    httplib::Request request;
    request.method = method;
    request.path = root + path;
    request.headers = {{"X-Auth-Token", token_.id}, {"Accept", "application/json"}};
    // Body and Content-Type are sent only for a non-null body; Glance's PATCH needs its JSON-patch
    // media type, every other body is plain JSON.
    if (!body.is_null()) {
        request.body = json::serialize(body);
        const bool patch = service == "image" && method == "PATCH";
        request.headers.emplace("Content-Type",
                                patch ? "application/openstack-images-v2.1-json-patch" : "application/json");
    }
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    Reply reply;
    // A transport failure leaves the status at Reply's default and puts httplib's error in the
    // text.
    if (!client.send(request, response, error)) {
        reply.text = "no answer: " + httplib::to_string(error);
        return reply;
    }
    reply.status = response.status;
    reply.text = response.body;
    // The raw text is kept beside the parsed body, which is null for answers that are not JSON.
    reply.body = Parse(response.body);
    return reply;
}

// Retries only answers from 500 to 504, sleeping the pause between tries; any other status,
// success included, returns at once. With attempts = 3 and a fault each time, send runs three
// times and the third reply is returned.
Reply RetryingServiceFaults(const std::string& what, const std::function<Reply()>& send, std::ostream& out,
                            int attempts, std::chrono::milliseconds pause) {
    for (int attempt = 1;; ++attempt) {
        Reply reply = send();
        if (reply.status < 500 || reply.status > 504 || attempt >= attempts) return reply;
        out << "[ RETRY    ] " << what << " answered " << reply.status << " (" << reply.text.substr(0, 300)
            << "): a fault of the service in the test's own set-up; attempt " << attempt + 1 << " of " << attempts
            << std::endl;
        std::this_thread::sleep_for(pause);
    }
}

// Single try: a failure is recorded with status and text, but the test goes on with whatever body
// came back.
json::value RealCloud::Must(const std::string& method, const std::string& service, const std::string& path,
                            const json::value& body) {
    Reply reply = Call(method, service, path, body);
    if (!reply.Ok()) ADD_FAILURE() << method << " " << service << path << ": " << reply.status << " " << reply.text;
    return reply.body;
}

// Like Must, but service faults are retried, so a passing fault of the cloud while building a
// test's own fixtures does not fail the test.
json::value RealCloud::SetUp(const std::string& method, const std::string& service, const std::string& path,
                             const json::value& body) {
    const std::string what = method + " " + service + path;
    Reply reply = RetryingServiceFaults(
        what, [&] { return Call(method, service, path, body); }, std::cout);
    if (!reply.Ok()) ADD_FAILURE() << what << ": " << reply.status << " " << reply.text;
    return reply.body;
}

// Gathers every item under key across all pages, following next links until none is left or 1000
// pages have been read.
std::vector<json::value> RealCloud::List(const std::string& service, const std::string& path, const std::string& key) {
    const std::string root = SplitUrl(Url(service)).second;
    // A page is asked for after the last item of the one before; when that
    // item is deleted meanwhile (by a test running beside), the service
    // answers 404 and the listing starts again.
    for (int attempt = 0;; ++attempt) {
        std::vector<json::value> all;
        std::string next = path;
        bool restart = false;
        for (int page = 0; page < 1000 && !next.empty(); ++page) {
            Reply reply = Call("GET", service, next);
            // A 404 on a later page restarts the whole listing, at most five times; the sixth pass
            // reports it as a failure. A 404 on the first page is always a failure.
            if (reply.status == 404 && page > 0 && attempt < 5) {
                restart = true;
                break;
            }
            if (!reply.Ok()) {
                ADD_FAILURE() << "GET " << service << next << ": " << reply.status << " " << reply.text;
                break;
            }
            const json::value* items = Member(reply.body, key.c_str());
            // A reply without the array ends the listing quietly with what was gathered so far.
            if (!items || !items->is_array()) break;
            for (const json::value& item : items->as_array()) all.push_back(item);
            // Nova, Cinder and Neutron link the next page absolutely; Glance relatively.
            std::string href;
            if (const json::value* links = Member(reply.body, (key + "_links").c_str()); links && links->is_array())
                for (const json::value& link : links->as_array())
                    if (Text(link, {"rel"}) == "next") href = Text(link, {"href"});
            // For images the top-level next field replaces whatever the links gave; when it is
            // absent the href is empty and the loop ends.
            if (service == "image") href = Text(reply.body, {"next"});
            if (StartsWith(href, "http")) href = SplitUrl(href).second;
            if (!root.empty() && StartsWith(href, root)) href = href.substr(root.size());
            next = href;
        }
        if (!restart) return all;
    }
}

// Polls every 200 ms until the deadline, then checks once more, so a condition that becomes true
// right at the end still counts.
bool RealCloud::WaitUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return done();
}

void RealCloud::Later(std::function<void()> removal) { removals_.push_back(std::move(removal)); }

// ---- what a cloud offers ----------------------------------------------------------

std::string RealCloud::FlavorId(const std::string& name) {
    // Fails the test and returns an empty id when no flavor has exactly that name.
    for (const json::value& flavor : List("compute", "/flavors", "flavors"))
        if (Text(flavor, {"name"}) == name) return Text(flavor, {"id"});
    ADD_FAILURE() << "no flavor " << name;
    return "";
}

std::string RealCloud::ImageId(const std::string& name) {
    // Takes the first image returned for the name filter; the name goes into the query as given.
    for (const json::value& image : List("image", "/v2/images?name=" + name, "images")) return Text(image, {"id"});
    ADD_FAILURE() << "no image " << name;
    return "";
}

std::string RealCloud::ExternalNetworkId() {
    // Among the external networks, picks the one named by TQ_INTEROP_EXTERNAL_NETWORK.
    for (const json::value& network : List("network", "/v2.0/networks?router:external=true", "networks"))
        if (Text(network, {"name"}) == Env("TQ_INTEROP_EXTERNAL_NETWORK")) return Text(network, {"id"});
    ADD_FAILURE() << "no external network";
    return "";
}

// ---- fixtures -----------------------------------------------------------------------

std::string RealCloud::Network(const std::string& name, const std::string& cidr, std::string* subnetId, bool shared) {
    const std::string id =
        Text(SetUp("POST", "network", "/v2.0/networks", {{"network", {{"name", name}, {"shared", shared}}}}),
             {"network", "id"});
    // An empty id means creation failed and was already reported, so no removal is registered.
    if (id.empty()) return id;
    // Registered before the subnet is made, so the network is removed even if the subnet fails;
    // ports left on it are deleted before the network itself.
    Later([this, id] {
        for (const json::value& port : List("network", "/v2.0/ports?network_id=" + id, "ports"))
            Call("DELETE", "network", "/v2.0/ports/" + Text(port, {"id"}));
        Call("DELETE", "network", "/v2.0/networks/" + id);
    });
    // DHCP is off, so Neutron adds no DHCP port to the network.
    const std::string subnet = Text(SetUp("POST", "network", "/v2.0/subnets",
                                          {{"subnet",
                                            {{"network_id", id},
                                             {"name", name + "-v4"},
                                             {"ip_version", 4},
                                             {"cidr", cidr},
                                             {"enable_dhcp", false}}}}),
                                    {"subnet", "id"});
    // subnetId is optional; when the subnet fails it receives an empty string.
    if (subnetId) *subnetId = subnet;
    return id;
}

std::string RealCloud::Router(const std::string& name, const std::vector<std::string>& subnetIds) {
    // The gateway is on the external network, which is looked up afresh on each call.
    const std::string id =
        Text(SetUp("POST", "network", "/v2.0/routers",
                   {{"router", {{"name", name}, {"external_gateway_info", {{"network_id", ExternalNetworkId()}}}}}}),
             {"router", "id"});
    if (id.empty()) return id;
    for (const std::string& subnet : subnetIds)
        SetUp("PUT", "network", "/v2.0/routers/" + id + "/add_router_interface", {{"subnet_id", subnet}});
    // Interfaces are detached before the router is deleted; the subnet ids are copied into the
    // removal, as the caller's vector may be gone when it runs.
    Later([this, id, subnetIds] {
        for (const std::string& subnet : subnetIds)
            Call("PUT", "network", "/v2.0/routers/" + id + "/remove_router_interface", {{"subnet_id", subnet}});
        Call("DELETE", "network", "/v2.0/routers/" + id);
    });
    return id;
}

std::string RealCloud::Port(const std::string& networkId, const std::string& subnetId, const std::string& ip,
                            const std::string& mac, const std::string& ownerId) {
    // One fixed address in the given subnet; MAC and owning project are sent only when given.
    json::object port{{"network_id", networkId}, {"fixed_ips", {{{"subnet_id", subnetId}, {"ip_address", ip}}}}};
    if (!mac.empty()) port["mac_address"] = mac;
    if (!ownerId.empty()) port["project_id"] = ownerId;
    const std::string id = Text(SetUp("POST", "network", "/v2.0/ports", {{"port", port}}), {"port", "id"});
    if (!id.empty()) Later([this, id] { Call("DELETE", "network", "/v2.0/ports/" + id); });
    return id;
}

std::string RealCloud::FloatingIp(const std::string& portId) {
    const std::string id =
        Text(SetUp("POST", "network", "/v2.0/floatingips",
                   {{"floatingip", {{"floating_network_id", ExternalNetworkId()}, {"port_id", portId}}}}),
             {"floatingip", "id"});
    if (!id.empty()) Later([this, id] { Call("DELETE", "network", "/v2.0/floatingips/" + id); });
    return id;
}

std::string RealCloud::SecurityGroup(const std::string& name) {
    const std::string id =
        Text(SetUp("POST", "network", "/v2.0/security-groups", {{"security_group", {{"name", name}}}}),
             {"security_group", "id"});
    if (!id.empty()) Later([this, id] { Call("DELETE", "network", "/v2.0/security-groups/" + id); });
    return id;
}

std::string RealCloud::KeyPair(const std::string& name) {
    // Key pairs go by name: the name in the reply is returned and the removal deletes by the
    // requested name.
    const std::string made =
        Text(SetUp("POST", "compute", "/os-keypairs", {{"keypair", {{"name", name}}}}), {"keypair", "name"});
    if (!made.empty()) Later([this, name] { Call("DELETE", "compute", "/os-keypairs/" + name); });
    return made;
}

// The ephemeral disk size goes in Nova's OS-FLV-EXT-DATA extension field.
std::string RealCloud::Flavor(const std::string& name, int vcpus, int ramMb, int diskGb, int ephemeralGb) {
    const std::string id = Text(SetUp("POST", "compute", "/flavors",
                                      {{"flavor",
                                        {{"name", name},
                                         {"vcpus", vcpus},
                                         {"ram", ramMb},
                                         {"disk", diskGb},
                                         {"OS-FLV-EXT-DATA:ephemeral", ephemeralGb}}}}),
                                {"flavor", "id"});
    if (!id.empty()) Later([this, id] { Call("DELETE", "compute", "/flavors/" + id); });
    return id;
}

std::string RealCloud::Server(const std::string& name, const json::array& networks, const std::string& bootVolumeId,
                              const std::string& keyName) {
    // Always the m1.tiny flavor; without a boot volume the server boots from the image named by
    // TQ_INTEROP_BOOT_IMAGE.
    json::object server{{"name", name}, {"flavorRef", FlavorId("m1.tiny")}, {"networks", networks}};
    if (bootVolumeId.empty()) {
        server["imageRef"] = ImageId(Env("TQ_INTEROP_BOOT_IMAGE"));
    } else {
        // The volume is kept when the server is deleted, so it goes through its own removal or the
        // sweep.
        server["block_device_mapping_v2"] = {{{"boot_index", 0},
                                              {"uuid", bootVolumeId},
                                              {"source_type", "volume"},
                                              {"destination_type", "volume"},
                                              {"delete_on_termination", false}}};
    }
    if (!keyName.empty()) server["key_name"] = keyName;
    const std::string id = Text(SetUp("POST", "compute", "/servers", {{"server", server}}), {"server", "id"});
    if (id.empty()) return id;
    // Waiting until the server is gone lets volumes attached to it, registered earlier and so
    // removed later, detach first.
    Later([this, id] {
        Call("DELETE", "compute", "/servers/" + id);
        WaitUntilGone("compute", "/servers/" + id);
    });
    return id;
}

std::string RealCloud::Volume(const std::string& name, int sizeGb, const std::string& imageId) {
    json::object volume{{"name", name}, {"size", sizeGb}};
    // With an image id the volume is created from that image.
    if (!imageId.empty()) volume["imageRef"] = imageId;
    const std::string id = Text(SetUp("POST", "volume", "/volumes", {{"volume", volume}}), {"volume", "id"});
    if (id.empty()) return id;
    // cascade=true deletes the volume's snapshots with it.
    Later([this, id] {
        Call("DELETE", "volume", "/volumes/" + id + "?cascade=true");
        WaitUntilGone("volume", "/volumes/" + id);
    });
    // The wait comes after the removal is registered, so a volume that never becomes available is
    // still removed.
    EXPECT_TRUE(WaitForVolume(id, "available")) << name;
    return id;
}

std::string RealCloud::Snapshot(const std::string& volumeId, const std::string& name) {
    const std::string id =
        Text(SetUp("POST", "volume", "/snapshots", {{"snapshot", {{"volume_id", volumeId}, {"name", name}}}}),
             {"snapshot", "id"});
    if (id.empty()) return id;
    Later([this, id] {
        Call("DELETE", "volume", "/snapshots/" + id);
        WaitUntilGone("volume", "/snapshots/" + id);
    });
    // Waits for the available status with WaitUntil's default time-out, recording a failure named
    // after the snapshot otherwise.
    EXPECT_TRUE(WaitUntil([&] {
        return Text(Call("GET", "volume", "/snapshots/" + id).body, {"snapshot", "status"}) == "available";
    })) << name;
    return id;
}

// ---- reads ----------------------------------------------------------------------------

json::value RealCloud::Server(const std::string& id) {
    // Reads return the inner object, or null when the call fails or lacks it, so Text on the
    // result gives an empty string.
    Reply reply = Call("GET", "compute", "/servers/" + id);
    const json::value* server = reply.Ok() ? Member(reply.body, "server") : nullptr;
    return server ? *server : json::value(nullptr);
}

json::value RealCloud::Volume(const std::string& id) {
    Reply reply = Call("GET", "volume", "/volumes/" + id);
    const json::value* volume = reply.Ok() ? Member(reply.body, "volume") : nullptr;
    return volume ? *volume : json::value(nullptr);
}

json::value RealCloud::Port(const std::string& id) {
    Reply reply = Call("GET", "network", "/v2.0/ports/" + id);
    const json::value* port = reply.Ok() ? Member(reply.body, "port") : nullptr;
    return port ? *port : json::value(nullptr);
}

std::vector<json::value> RealCloud::PortsOf(const std::string& serverId) {
    return List("network", "/v2.0/ports?device_id=" + serverId, "ports");
}

bool RealCloud::WaitForServer(const std::string& id, const std::string& status) {
    std::string now;
    const bool reached = WaitUntil([&] {
                             now = Text(Server(id), {"status"});
                             // An ERROR status ends the wait early unless ERROR is the status
                             // sought; checking now after WaitUntil tells such an early stop from
                             // success.
                             return now == status || (now == "ERROR" && status != "ERROR");
                         }) &&
                         now == status;
    // Why, when Nova has saved its fault by now (it does so just after the status).
    if (!reached)
        ADD_FAILURE() << "server " << id << " is " << now << ", not " << status << "; fault: ["
                      << Text(Server(id), {"fault", "message"}) << "]";
    return reached;
}

bool RealCloud::WaitForVolume(const std::string& id, const std::string& status) {
    std::string now;
    const bool reached = WaitUntil([&] {
                             now = Text(Volume(id), {"status"});
                             // Any status beginning with "error", such as "error_deleting", ends
                             // the wait early unless the status sought also begins with "error".
                             return now == status || (now.rfind("error", 0) == 0 && status.rfind("error", 0) != 0);
                         }) &&
                         now == status;
    if (!reached) ADD_FAILURE() << "volume " << id << " is " << now << ", not " << status;
    return reached;
}

bool RealCloud::WaitUntilGone(const std::string& service, const std::string& path) {
    // Only a 404 counts as gone; other answers keep the poll going until the time-out.
    return WaitUntil([&] { return Call("GET", service, path).status == 404; });
}

// Collects names of servers, volumes, snapshots and images that start with the prefix, or with
// "snapshot for " and the prefix, sorted so that callers can compare them regardless of listing
// order.
std::vector<std::string> RealCloud::Named(const std::string& prefix) {
    std::vector<std::string> names;
    auto take = [&](const std::vector<json::value>& items) {
        for (const json::value& item : items) {
            const std::string name = Text(item, {"name"});
            if (StartsWith(name, prefix) || StartsWith(name, "snapshot for " + prefix)) names.push_back(name);
        }
    };
    take(List("compute", "/servers", "servers"));
    take(List("volume", "/volumes", "volumes"));
    take(List("volume", "/snapshots", "snapshots"));
    take(List("image", "/v2/images", "images"));
    std::sort(names.begin(), names.end());
    return names;
}

// Deletes in dependency order: servers first, waiting until each is gone, then volumes, then
// snapshots, then images.
void RealCloud::Sweep(const std::string& prefix) {
    auto named = [&](const json::value& item) {
        const std::string name = Text(item, {"name"});
        return StartsWith(name, prefix) || StartsWith(name, "snapshot for " + prefix);
    };
    std::vector<std::string> gone;
    for (const json::value& server : List("compute", "/servers", "servers"))
        if (named(server)) {
            Call("DELETE", "compute", "/servers/" + Text(server, {"id"}));
            gone.push_back("/servers/" + Text(server, {"id"}));
        }
    for (const std::string& path : gone) WaitUntilGone("compute", path);
    gone.clear();
    for (const json::value& volume : List("volume", "/volumes", "volumes"))
        if (named(volume)) {
            const std::string id = Text(volume, {"id"});
            // Detached only once its server has gone.
            WaitUntil([&] { return Text(Volume(id), {"status"}) != "in-use"; }, 60);
            Call("DELETE", "volume", "/volumes/" + id + "?cascade=true");
            gone.push_back("/volumes/" + id);
        }
    for (const std::string& path : gone) WaitUntilGone("volume", path);
    gone.clear();
    for (const json::value& snapshot : List("volume", "/snapshots", "snapshots"))
        if (named(snapshot)) {
            Call("DELETE", "volume", "/snapshots/" + Text(snapshot, {"id"}));
            gone.push_back("/snapshots/" + Text(snapshot, {"id"}));
        }
    for (const std::string& path : gone) WaitUntilGone("volume", path);
    // Protected images are unprotected with a JSON patch first; image deletions are not waited
    // for.
    for (const json::value& image : List("image", "/v2/images", "images"))
        if (named(image)) {
            const std::string id = Text(image, {"id"});
            if (const json::value* isProtected = Member(image, "protected");
                isProtected && isProtected->is_bool() && isProtected->as_bool())
                Call("PATCH", "image", "/v2/images/" + id,
                     {{{"op", "replace"}, {"path", "/protected"}, {"value", false}}});
            Call("DELETE", "image", "/v2/images/" + id);
        }
}

// ---- facade ----------------------------------------------------------------------------

FacadeSession::FacadeSession()
    : config{{"nNOVALPOLLINTERVAL", "200"}, {"nNOVALRETRYCT", "600"},       {"nCINDERPOLLINTERVAL", "200"},
             {"nCINDERRETRYCT", "600"},     {"nGLANCEPOLLINTERVAL", "200"}, {"nGLANCERETRYCT", "600"}} {
    // The facade's own pauses (10 s between attach polls and image lookups)
    // are made for a cloud under load; these services answer in seconds.
    tq::clock::SetSleepHook([](unsigned int milliseconds, const char*, int) {
        // Each facade sleep is capped at 200 ms: a requested 10000 ms sleeps 200 ms, while a 50 ms
        // sleep is kept as is.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 200u)));
    });
    // Connect runs only after a successful Init, and connected records whether both succeeded.
    connected = facade.Init() &&
                facade.Connect(Env("TQ_INTEROP_IDENTITY_URL"), Env("TQ_INTEROP_USER"), Env("TQ_INTEROP_PASSWORD"));
    if (!connected) ADD_FAILURE() << "Connect: " << facade.GetLastErrorMsg();
}

// Clears the sleep hook when the session ends, so facade sleeps are no longer capped.
FacadeSession::~FacadeSession() { tq::clock::SetSleepHook(nullptr); }

// Skips the test unless every service named is served, listing them in the message.
void CloudTest::Connect(std::initializer_list<const char*> services) {
    if (!Serves(services)) {
        std::string names;
        for (const char* service : services) names += std::string(" ") + service;
        GTEST_SKIP() << "the interop run serves not all of" << names << " (run scripts/interop)";
    }
    // The raw cloud is built, and takes its token, before the facade session; the assertion stops
    // the test when the facade could not connect.
    cloud.emplace();
    session.emplace();
    ASSERT_TRUE(session->connected);
}

}  // namespace tqinterop
