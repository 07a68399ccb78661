/*
 * A fake networking service that answers version 2.0 requests for networks, subnets, ports,
 * floating IPs and security groups on a shared TestServer, under a path prefix. Tests seed the
 * JSON objects with the Add* methods and read the results back through Ports, Port, FloatingIp,
 * CreatedPortIds, DeletedPortIds and CreateRequests. All state sits behind mu_: the Add* and read
 * methods lock it themselves, and Handle locks it once for each request and then calls the list,
 * show, delete and create helpers, which expect it to be held. Handle first uses up any failure
 * scripted for the method and path. It then dispatches by collection and method. When SetIdentity
 * has given a FakeIdentity, the project of the caller's "X-Auth-Token" decides which ports are
 * listed and whether a chosen MAC or IP is allowed.
 */
#include "tests/support/fakeNeutron.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "platform/fxString.h"
#include "platform/tqJson.h"
#include "tests/support/fakeIdentity.h"

namespace tqtest {

namespace {

// Converts narrow text into the wide-string JSON value that the wm types hold.
wmValue Str(const std::string& text) { return wmValue(FXString::ToWstring(text)); }

std::string Text(const wmObject& obj, const char* key) { return TqJson::GetStringValue(obj, key); }

// Every stored object carries this one fixed time as both its creation and its update time, so
// answers don't change between runs.
const char* kCreated = "2025-11-20T09:14:02Z";

// Query arguments; a repeated key matches any of its values, as the service reads it.
std::map<std::string, std::vector<std::string>> ParseQuery(const std::string& query) {
    // Each key collects all of its values in the order given; for example
    // "status=ACTIVE&status=DOWN" yields status -> {ACTIVE, DOWN}.
    std::map<std::string, std::vector<std::string>> out;
    for (auto& [key, value] : QueryArguments(query)) out[key].push_back(value);
    return out;
}

// Any colon marks the text as IPv6; nothing else is checked.
bool IsIPv6(const std::string& cidr) { return cidr.find(':') != std::string::npos; }

// IPv4 CIDR text into its host-order network address (host bits cleared) and mask.
bool SplitCidr(const std::string& cidr, uint32_t& network, uint32_t& mask) {
    std::size_t slash = cidr.find('/');
    if (slash == std::string::npos) return false;
    in_addr a{};
    if (inet_pton(AF_INET, cidr.substr(0, slash).c_str(), &a) != 1) return false;
    const int prefix = std::stoi(cidr.substr(slash + 1));
    if (prefix < 0 || prefix > 32) return false;
    // A prefix of 0 is handled apart because shifting a 32-bit value by 32 is undefined; /24 gives
    // 0xFFFFFF00.
    mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    network = ntohl(a.s_addr) & mask;
    return true;
}

// Inverse of SplitCidr's byte order: takes a host-order address and writes it in dotted text.
std::string ToDotted(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof(buf));
    return buf;
}

bool InCidr(const std::string& ip, const std::string& cidr) {
    uint32_t network = 0;
    uint32_t mask = 0;
    in_addr a{};
    if (!SplitCidr(cidr, network, mask) || inet_pton(AF_INET, ip.c_str(), &a) != 1) return false;
    return ((ntohl(a.s_addr) ^ network) & mask) == 0;
}

// Builds the fixed_ips array from (subnet id, address) pairs, keeping their order.
wmArray FixedIpsArray(const std::vector<std::pair<std::string, std::string>>& fixed) {
    wmArray out;
    for (const auto& f : fixed) {
        wmObject o;
        o[L"subnet_id"] = Str(f.first);
        o[L"ip_address"] = Str(f.second);
        out.emplace_back(std::move(o));
    }
    return out;
}

wmArray StringArray(const std::vector<std::string>& items) {
    wmArray out;
    for (const auto& i : items) out.push_back(Str(i));
    return out;
}

}  // namespace

// Registers one route per method, each matching prefix + "/v2.0/" + a known collection + an
// optional id, and all of them go to Handle. The prefix is regex-escaped so its characters match
// literally, and Handle strips it by length, so routed paths always begin with it.
FakeNeutron::FakeNeutron(TestServer& server, std::string prefix) : prefix_(std::move(prefix)) {
    const std::string base = RegexEscape(prefix_) + "/v2\\.0/";
    auto handler = [this](const RecordedRequest& req) { return Handle(req); };
    for (const char* method : {"GET", "POST", "DELETE", "PUT"})
        server.Route(method, base + "(networks|subnets|ports|floatingips|security-groups)(/[^/]+)?", handler);
}

// Builds the error envelope {"NeutronError": {type, message, detail}} that every refusal here
// uses, with an empty detail.
std::string FakeNeutron::ErrorBody(const std::string& type, const std::string& message) {
    wmObject inner;
    inner[L"type"] = Str(type);
    inner[L"message"] = Str(message);
    inner[L"detail"] = Str("");
    wmObject root;
    root[L"NeutronError"] = inner;
    return TqJson::Serialize(root);
}

// ---------------------------------------------------------------------------
// State

std::string FakeNeutron::NewId(const char* kind) {
    // counter_ is shared with NewMac, so ids and MACs both move it forward. Example: with counter_
    // at 0, kind "net" gives n = 1 and 1 * 7919 = 0x1eef, so the result is
    // "net-0001-4e1a-9c2d-000000001eef".
    const unsigned n = ++counter_;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%s-%04x-4e1a-9c2d-%012x", kind, n, n * 7919u);
    return buf;
}

// The last three octets are the low 24 bits of the counter after the increment; a counter of 5
// gives "fa:16:3e:00:00:05".
std::string FakeNeutron::NewMac() {
    ++counter_;
    char buf[32];
    std::snprintf(buf, sizeof(buf), "fa:16:3e:%02x:%02x:%02x", (counter_ >> 16) & 0xFF, (counter_ >> 8) & 0xFF,
                  counter_ & 0xFF);
    return buf;
}

// Linear search on the "id" text that returns the first match, so a later object with a duplicate
// id is never found.
wmObject* FakeNeutron::Find(Collection& items, const std::string& id) {
    for (wmObject& o : items)
        if (Text(o, "id") == id) return &o;
    return nullptr;
}

const wmObject* FakeNeutron::Find(const Collection& items, const std::string& id) const {
    for (const wmObject& o : items)
        if (Text(o, "id") == id) return &o;
    return nullptr;
}

// An empty id gets a generated one, and the id returned is the one stored. The "subnets" array
// starts empty and AddSubnet appends to it.
std::string FakeNeutron::AddNetwork(const std::string& name, const std::string& tenantId, bool shared, std::string id) {
    std::lock_guard<std::mutex> lock(mu_);
    if (id.empty()) id = NewId("net");
    wmObject n;
    n[L"admin_state_up"] = true;
    n[L"availability_zone_hints"] = wmArray();
    n[L"availability_zones"] = StringArray({"nova"});
    n[L"created_at"] = Str(kCreated);
    n[L"description"] = Str("");
    n[L"id"] = Str(id);
    n[L"ipv4_address_scope"] = wmValue();
    n[L"ipv6_address_scope"] = wmValue();
    n[L"is_default"] = false;
    n[L"mtu"] = 1450;
    n[L"name"] = Str(name);
    n[L"port_security_enabled"] = true;
    n[L"project_id"] = Str(tenantId);
    n[L"provider:network_type"] = Str("vxlan");
    n[L"provider:physical_network"] = wmValue();
    n[L"provider:segmentation_id"] = 1042;
    n[L"revision_number"] = 2;
    n[L"router:external"] = false;
    n[L"shared"] = shared;
    n[L"status"] = Str("ACTIVE");
    n[L"subnets"] = wmArray();
    n[L"tags"] = wmArray();
    n[L"tenant_id"] = Str(tenantId);
    n[L"updated_at"] = Str(kCreated);
    networks_.push_back(std::move(n));
    return id;
}

std::string FakeNeutron::AddSubnet(const std::string& networkId, const std::string& name, const std::string& cidr,
                                   std::string id) {
    std::lock_guard<std::mutex> lock(mu_);
    if (id.empty()) id = NewId("subnet");
    wmObject* network = Find(networks_, networkId);
    // The subnet takes its tenant from the network. With an unknown network the tenant is empty,
    // and the subnet is still stored but linked to nothing.
    const std::string tenantId = network ? Text(*network, "tenant_id") : "";
    const bool v6 = IsIPv6(cidr);
    wmObject s;
    wmArray pools;
    std::string gateway;
    if (v6) {
        // The IPv6 gateway is built as text by appending "1" to the prefix text, so "fd00::/64"
        // gives gateway "fd00::1" and a pool from "fd00::2" to "fd00::ffff:ffff:ffff:ffff".
        gateway = cidr.substr(0, cidr.find('/')) + "1";
        wmObject pool;
        pool[L"start"] = Str(gateway.substr(0, gateway.size() - 1) + "2");
        pool[L"end"] = Str(gateway.substr(0, gateway.size() - 1) + "ffff:ffff:ffff:ffff");
        pools.emplace_back(std::move(pool));
    } else {
        uint32_t net = 0;
        uint32_t mask = 0;
        SplitCidr(cidr, net, mask);
        const uint32_t first = net + 1;
        const uint32_t last = net | ~mask;
        gateway = ToDotted(first);
        wmObject pool;
        pool[L"start"] = Str(ToDotted(first + 1));
        pool[L"end"] = Str(ToDotted(last - 1));
        pools.emplace_back(std::move(pool));
    }
    s[L"allocation_pools"] = pools;
    s[L"cidr"] = Str(cidr);
    s[L"created_at"] = Str(kCreated);
    s[L"description"] = Str("");
    s[L"dns_nameservers"] = wmArray();
    s[L"dns_publish_fixed_ip"] = false;
    s[L"enable_dhcp"] = true;
    s[L"gateway_ip"] = Str(gateway);
    s[L"host_routes"] = wmArray();
    s[L"id"] = Str(id);
    s[L"ip_version"] = v6 ? 6 : 4;
    s[L"ipv6_address_mode"] = v6 ? Str("slaac") : wmValue();
    s[L"ipv6_ra_mode"] = v6 ? Str("slaac") : wmValue();
    s[L"name"] = Str(name);
    s[L"network_id"] = Str(networkId);
    s[L"project_id"] = Str(tenantId);
    s[L"revision_number"] = 0;
    s[L"segment_id"] = wmValue();
    s[L"service_types"] = wmArray();
    s[L"subnetpool_id"] = wmValue();
    s[L"tags"] = wmArray();
    s[L"tenant_id"] = Str(tenantId);
    s[L"updated_at"] = Str(kCreated);
    subnets_.push_back(std::move(s));
    // The network pointer stays valid after the push into subnets_, because only a different
    // vector grew.
    if (network) (*network)[L"subnets"].get_array().push_back(Str(id));
    return id;
}

// Called with mu_ held; it only builds the object. An explicit tenant wins, then the network's
// tenant, then empty. An empty deviceOwner gives an unbound port (no host, vif_type "unbound",
// status DOWN); any owner gives a port bound to "compute-01" with status ACTIVE.
wmObject FakeNeutron::MakePort(const PortSpec& spec) const {
    const wmObject* network = Find(networks_, spec.networkId);
    const std::string tenantId = !spec.tenantId.empty() ? spec.tenantId : network ? Text(*network, "tenant_id") : "";
    wmObject p;
    p[L"admin_state_up"] = spec.adminStateUp;
    p[L"allowed_address_pairs"] = wmArray();
    p[L"binding:host_id"] = Str(spec.deviceOwner.empty() ? "" : "compute-01");
    p[L"binding:profile"] = wmObject();
    p[L"binding:vif_details"] = wmObject();
    p[L"binding:vif_type"] = Str(spec.deviceOwner.empty() ? "unbound" : "ovs");
    p[L"binding:vnic_type"] = Str(spec.vnicType);
    p[L"created_at"] = Str(kCreated);
    p[L"description"] = Str("");
    p[L"device_id"] = Str(spec.deviceId);
    p[L"device_owner"] = Str(spec.deviceOwner);
    p[L"dns_assignment"] = wmArray();
    p[L"dns_name"] = Str("");
    p[L"extra_dhcp_opts"] = wmArray();
    p[L"fixed_ips"] = FixedIpsArray(spec.fixedIps);
    p[L"id"] = Str(spec.id);
    p[L"ip_allocation"] = Str("immediate");
    p[L"mac_address"] = Str(spec.macAddress);
    p[L"name"] = Str("");
    p[L"network_id"] = Str(spec.networkId);
    p[L"port_security_enabled"] = true;
    p[L"project_id"] = Str(tenantId);
    p[L"propagate_uplink_status"] = false;
    p[L"qos_network_policy_id"] = wmValue();
    p[L"qos_policy_id"] = wmValue();
    p[L"resource_request"] = wmValue();
    p[L"revision_number"] = 1;
    p[L"security_groups"] = StringArray(spec.securityGroups);
    p[L"status"] = Str(spec.deviceOwner.empty() ? "DOWN" : "ACTIVE");
    p[L"tags"] = wmArray();
    p[L"tenant_id"] = Str(tenantId);
    p[L"updated_at"] = Str(kCreated);
    return p;
}

// Fills in a missing id and MAC, then stores the port. Unlike CreatePort, it runs no checks and
// does not record the id in created_.
std::string FakeNeutron::AddPort(PortSpec spec) {
    std::lock_guard<std::mutex> lock(mu_);
    if (spec.id.empty()) spec.id = NewId("port");
    if (spec.macAddress.empty()) spec.macAddress = NewMac();
    ports_.push_back(MakePort(spec));
    return spec.id;
}

// An empty portId gives an unassociated address: port_id and router_id are null and the status is
// DOWN. An empty fixedIp makes fixed_ip_address null.
std::string FakeNeutron::AddFloatingIp(const std::string& address, const std::string& portId,
                                       const std::string& fixedIp, const std::string& tenantId, std::string id) {
    std::lock_guard<std::mutex> lock(mu_);
    if (id.empty()) id = NewId("fip");
    wmObject f;
    f[L"created_at"] = Str(kCreated);
    f[L"description"] = Str("");
    f[L"dns_domain"] = Str("");
    f[L"dns_name"] = Str("");
    f[L"fixed_ip_address"] = fixedIp.empty() ? wmValue() : Str(fixedIp);
    f[L"floating_ip_address"] = Str(address);
    f[L"floating_network_id"] = Str("ext-net-0001");
    f[L"id"] = Str(id);
    f[L"port_details"] = wmValue();
    f[L"port_forwardings"] = wmArray();
    f[L"port_id"] = portId.empty() ? wmValue() : Str(portId);
    f[L"project_id"] = Str(tenantId);
    f[L"qos_policy_id"] = wmValue();
    f[L"revision_number"] = 1;
    f[L"router_id"] = portId.empty() ? wmValue() : Str("router-0001");
    f[L"status"] = Str(portId.empty() ? "DOWN" : "ACTIVE");
    f[L"tags"] = wmArray();
    f[L"tenant_id"] = Str(tenantId);
    f[L"updated_at"] = Str(kCreated);
    floatingIps_.push_back(std::move(f));
    return id;
}

// The group id is generated before the rule id, so each group uses two counter values when no id
// is given. Each group starts with a single egress IPv4 rule that leaves protocol, ports and
// remote unset.
std::string FakeNeutron::AddSecurityGroup(const std::string& name, const std::string& tenantId, std::string id) {
    std::lock_guard<std::mutex> lock(mu_);
    if (id.empty()) id = NewId("sg");
    wmObject rule;
    rule[L"direction"] = Str("egress");
    rule[L"ethertype"] = Str("IPv4");
    rule[L"id"] = Str(NewId("rule"));
    rule[L"port_range_max"] = wmValue();
    rule[L"port_range_min"] = wmValue();
    rule[L"protocol"] = wmValue();
    rule[L"remote_group_id"] = wmValue();
    rule[L"remote_ip_prefix"] = wmValue();
    rule[L"security_group_id"] = Str(id);
    rule[L"tenant_id"] = Str(tenantId);
    wmObject g;
    g[L"created_at"] = Str(kCreated);
    g[L"description"] = Str(name == "default" ? "Default security group" : "");
    g[L"id"] = Str(id);
    g[L"name"] = Str(name);
    g[L"project_id"] = Str(tenantId);
    g[L"revision_number"] = 1;
    g[L"security_group_rules"] = wmArray{wmValue(rule)};
    g[L"stateful"] = true;
    g[L"tags"] = wmArray();
    g[L"tenant_id"] = Str(tenantId);
    g[L"updated_at"] = Str(kCreated);
    securityGroups_.push_back(std::move(g));
    return id;
}

// The pointer is not owned and is dereferenced on each port list and port create, so it must
// outlive the requests. A null pointer turns off visibility filtering.
void FakeNeutron::SetIdentity(const FakeIdentity* identity) {
    std::lock_guard<std::mutex> lock(mu_);
    identity_ = identity;
}

// Admins are kept in a vector and checked by linear search; duplicates do no harm.
void FakeNeutron::GrantAdmin(const std::string& projectId) {
    std::lock_guard<std::mutex> lock(mu_);
    adminProjects_.push_back(projectId);
}

// Statuses are queued per (method, path), where the path is taken after the prefix, such as
// "/v2.0/ports" or "/v2.0/ports/<id>". A status of 0 uses up a turn but lets the request through,
// so {0, 500} passes the first request and fails the second.
void FakeNeutron::FailNext(const std::string& method, const std::string& path, std::vector<int> statuses) {
    std::lock_guard<std::mutex> lock(mu_);
    auto& queue = failures_[{method, path}];
    queue.insert(queue.end(), statuses.begin(), statuses.end());
}

// Returns copies taken under the lock, so a test can inspect them while server threads keep
// answering.
std::vector<wmObject> FakeNeutron::Ports() const {
    std::lock_guard<std::mutex> lock(mu_);
    return ports_;
}

std::optional<wmObject> FakeNeutron::Port(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    const wmObject* p = Find(ports_, id);
    return p ? std::optional<wmObject>(*p) : std::nullopt;
}

std::optional<wmObject> FakeNeutron::FloatingIp(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    const wmObject* f = Find(floatingIps_, id);
    return f ? std::optional<wmObject>(*f) : std::nullopt;
}

std::vector<std::string> FakeNeutron::CreatedPortIds() const {
    std::lock_guard<std::mutex> lock(mu_);
    return created_;
}

std::vector<std::string> FakeNeutron::DeletedPortIds() const {
    std::lock_guard<std::mutex> lock(mu_);
    return deleted_;
}

std::vector<wmObject> FakeNeutron::CreateRequests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return createRequests_;
}

// ---------------------------------------------------------------------------
// Requests

Answer FakeNeutron::Handle(const RecordedRequest& req) {
    // The prefix is cut by length before locking. The failure key uses this stripped path, so it
    // has to match a script given to FailNext exactly, including any id.
    const std::string path = req.path.substr(prefix_.size());
    std::lock_guard<std::mutex> lock(mu_);
    auto failure = failures_.find({req.method, path});
    // One queued status is popped for each matching request, in FIFO order. An empty queue left in
    // the map is simply skipped.
    if (failure != failures_.end() && !failure->second.empty()) {
        const int status = failure->second.front();
        failure->second.pop_front();
        if (status != 0) return Failure(status, req.method, path);
    }

    // Splits the path into a collection name and an optional single id segment.
    static const std::regex shape(R"(/v2\.0/([a-z-]+)(?:/([^/]+))?)");
    std::smatch m;
    if (!std::regex_match(path, m, shape))
        return Answer::Json(404, ErrorBody("HTTPNotFound", "The resource could not be found."));
    const std::string collection = m[1];
    const std::string id = m[2];

    // Only ports support show and delete. Any other collection addressed with an id falls through
    // to 405.
    if (collection == "ports" && !id.empty()) {
        if (req.method == "GET") return ShowPort(id);
        if (req.method == "DELETE") return DeletePort(id);
    }
    if (id.empty() && req.method == "GET") {
        if (collection == "networks") return List("networks", networks_, req);
        if (collection == "subnets") return List("subnets", subnets_, req);
        // Ports are first cut down to what the caller may see, and the query filters in List then
        // apply to that subset only.
        if (collection == "ports") return List("ports", VisiblePorts(req), req);
        if (collection == "floatingips") return List("floatingips", floatingIps_, req);
        // The collection appears as "security-groups" in the URL but under the key
        // "security_groups" in the JSON.
        if (collection == "security-groups") return List("security_groups", securityGroups_, req);
    }
    // Creation is supported for ports only. Any other POST, and every PUT, ends in 405.
    if (id.empty() && req.method == "POST" && collection == "ports") return CreatePort(req);
    return Answer::Json(405, ErrorBody("HTTPMethodNotAllowed", "The method is not allowed for this resource."));
}

// Builds the body for a scripted status. A 403 names a rule chosen by method: create_port for
// POST, delete_port for DELETE, get_port for any other method. Statuses without a case keep their
// number but use the internal-server-error type and text.
Answer FakeNeutron::Failure(int status, const std::string& method, const std::string& path) const {
    switch (status) {
        case 401:
            return Answer::Json(401,
                                ErrorBody("HTTPUnauthorized", "The request you have made requires authentication."));
        case 403:
            return Answer::Json(
                403, ErrorBody("PolicyNotAuthorized",
                               method == "POST"
                                   ? "(rule:create_port and rule:create_port:mac_address) is disallowed by policy"
                                   : "rule:" + std::string(method == "DELETE" ? "delete" : "get") +
                                         "_port is disallowed by policy"));
        case 404:
            return Answer::Json(404, ErrorBody("HTTPNotFound", "The resource could not be found at " + path + "."));
        case 409: return Answer::Json(409, ErrorBody("Conflict", "A conflict occurred at " + path + "."));
        default:
            return Answer::Json(status,
                                ErrorBody("HTTPInternalServerError",
                                          "Request Failed: internal server error while processing your request."));
    }
}

// An item is kept only if, for every query key other than the paging keys, its text value equals
// one of that key's values. For example, "?network_id=A&device_owner=x" keeps only items with
// both. The "fields" key is skipped, and the whole objects are returned.
Answer FakeNeutron::List(const std::string& key, const Collection& items, const RecordedRequest& req) const {
    const auto filters = ParseQuery(req.query);
    wmArray out;
    for (const wmObject& item : items) {
        bool match = true;
        for (const auto& f : filters) {
            if (f.first == "fields" || f.first == "limit" || f.first == "marker" || f.first == "page_reverse") continue;
            const std::string value = Text(item, f.first.c_str());
            if (std::find(f.second.begin(), f.second.end(), value) == f.second.end()) match = false;
        }
        if (match) out.emplace_back(item);
    }
    ListPaging::Page page;
    // A successful cut answers with the page. Otherwise page.marker holds the marker that was
    // refused, and it is used below.
    if (paging_.Cut(out, "id", req, page)) return ListPaging::Answer200(key, page);
    // Subnets and security groups are listed through the service's object
    // layer, which takes a marker that names no item for no marker at all:
    // the first page comes again.
    if (key == "subnets" || key == "security_groups") {
        // Rebuilds the query without the marker and cuts again from the start, ignoring whether
        // that second cut succeeds.
        RecordedRequest unmarked = req;
        std::vector<std::pair<std::string, std::string>> args;
        for (auto& a : QueryArguments(req.query))
            if (a.first != "marker") args.push_back(std::move(a));
        unmarked.query = QueryString(args);
        paging_.Cut(out, "id", unmarked, page);
        return ListPaging::Answer200(key, page);
    }
    // Elsewhere the marker is read as the collection's item, whose absence is its own 404.
    struct NotFound {
        const char* type;
        const char* before;
        const char* after;
    };
    static const std::map<std::string, NotFound> kNotFound = {
        {"networks", {"NetworkNotFound", "Network ", " could not be found."}},
        {"ports", {"PortNotFound", "Port ", " could not be found."}},
        {"floatingips", {"FloatingIPNotFound", "Floating IP ", " could not be found"}},
    };
    // Only networks, ports and floatingips can get here, because subnets and security groups
    // returned above, so at() always finds a key.
    const NotFound& notFound = kNotFound.at(key);
    return Answer::Json(404, ErrorBody(notFound.type, notFound.before + page.marker + notFound.after));
}

// One limit and one link base apply to every collection listed.
void FakeNeutron::SetPaging(std::size_t limit, const std::string& linkBase) {
    std::lock_guard<std::mutex> lock(mu_);
    paging_.Set(limit, linkBase);
}

// Runs under Handle's lock. It shows any stored port, whatever the caller's project.
Answer FakeNeutron::ShowPort(const std::string& id) const {
    const wmObject* p = Find(ports_, id);
    if (!p) return Answer::Json(404, ErrorBody("PortNotFound", "Port " + id + " could not be found."));
    wmObject root;
    root[L"port"] = *p;
    return Answer::Json(200, TqJson::Serialize(root));
}

// Removes the first port with the id, with no project check, and records the id for
// DeletedPortIds. The 204 answer has an empty body.
Answer FakeNeutron::DeletePort(const std::string& id) {
    auto it = std::find_if(ports_.begin(), ports_.end(), [&](const wmObject& p) { return Text(p, "id") == id; });
    if (it == ports_.end()) return Answer::Json(404, ErrorBody("PortNotFound", "Port " + id + " could not be found."));
    ports_.erase(it);
    deleted_.push_back(id);
    // The service disassociates a floating IP whose port goes away.
    for (wmObject& f : floatingIps_) {
        if (Text(f, "port_id") != id) continue;
        f[L"port_id"] = wmValue();
        f[L"fixed_ip_address"] = wmValue();
        f[L"router_id"] = wmValue();
        f[L"status"] = Str("DOWN");
    }
    Answer a = Answer::Json(204, "");
    // The content type is cleared so the empty 204 carries no JSON content type.
    a.contentType.clear();
    return a;
}

// Linear scan over every port's fixed_ips for an exact (subnet, address) pair. Entries that aren't
// objects are ignored.
bool FakeNeutron::AddressTaken(const std::string& subnetId, const std::string& ip) const {
    for (const wmObject& p : ports_) {
        const wmArray* fixed = TqJson::FindArray(p, "fixed_ips");
        if (!fixed) continue;
        for (const wmValue& f : *fixed)
            if (f.type() == json_spirit::obj_type && Text(f.get_obj(), "subnet_id") == subnetId &&
                Text(f.get_obj(), "ip_address") == ip)
                return true;
    }
    return false;
}

std::string FakeNeutron::FreeAddress(const wmObject& subnet) const {
    uint32_t network = 0;
    uint32_t mask = 0;
    const std::string cidr = Text(subnet, "cidr");
    // IPv6: the address the service derives from the MAC (EUI-64) on a SLAAC subnet.
    if (IsIPv6(cidr)) return cidr.substr(0, cidr.find('/')) + "f816:3eff:fe00:" + std::to_string(counter_);
    if (!SplitCidr(cidr, network, mask)) return "";
    for (uint32_t a = network + 2; a < (network | ~mask); ++a)
        if (!AddressTaken(Text(subnet, "id"), ToDotted(a))) return ToDotted(a);
    return "";
}

// Empty when no identity is set. Otherwise it is the project of the token in the "X-Auth-Token"
// header, which is empty for unscoped or unknown tokens.
std::string FakeNeutron::CallerProject(const RecordedRequest& req) const {
    return identity_ ? identity_->ProjectOfToken(req.Header("X-Auth-Token")) : "";
}

bool FakeNeutron::IsAdmin(const std::string& project) const {
    return std::find(adminProjects_.begin(), adminProjects_.end(), project) != adminProjects_.end();
}

FakeNeutron::Collection FakeNeutron::VisiblePorts(const RecordedRequest& req) const {
    if (!identity_) return ports_;
    // get_port: an admin sees every port, a project its own and those on
    // the networks it owns; another project's port on a network shared with
    // it stays hidden.
    const std::string project = CallerProject(req);
    // An admin project, or no identity at all, sees every port; the result is always a copy.
    if (IsAdmin(project)) return ports_;
    Collection visible;
    for (const wmObject& p : ports_) {
        const wmObject* network = Find(networks_, Text(p, "network_id"));
        // The port is kept if the project owns it or owns its network.
        if (Text(p, "tenant_id") == project || (network && Text(*network, "tenant_id") == project))
            visible.push_back(p);
    }
    return visible;
}

std::optional<Answer> FakeNeutron::RefusedByPolicy(const RecordedRequest& req, const wmObject& network,
                                                   const wmObject& body) const {
    // Any non-empty mac_address counts as a chosen MAC. Any fixed_ips object with an ip_address
    // member counts as a chosen IP, whatever its value.
    const bool chosenMac = !Text(body, "mac_address").empty();
    bool chosenIp = false;
    if (const wmArray* fixed = TqJson::FindArray(body, "fixed_ips"))
        for (const wmValue& f : *fixed)
            if (f.type() == json_spirit::obj_type && TqJson::FindMember(f.get_obj(), "ip_address")) chosenIp = true;
    if (!chosenMac && !chosenIp) return std::nullopt;
    // create_port:mac_address and create_port:fixed_ips:ip_address default
    // to "rule:context_is_advsvc or rule:admin_or_network_owner".
    const std::string project = CallerProject(req);
    // Only an admin or the owner of the network may choose. An empty project, which comes from no
    // identity or a token not scoped to a project, is refused whenever a MAC or IP is chosen.
    if (!project.empty() && (IsAdmin(project) || project == Text(network, "tenant_id"))) return std::nullopt;
    // The texts of the service (Zed), which nests the two rules differently when both apply.
    const char* rule =
        !chosenIp ? "(rule:create_port and rule:create_port:mac_address)"
        : !chosenMac
            ? "(rule:create_port and (rule:create_port:fixed_ips and (rule:create_port:fixed_ips:subnet_id and "
              "rule:create_port:fixed_ips:ip_address)))"
            : "((rule:create_port and rule:create_port:mac_address) and (rule:create_port:fixed_ips and "
              "(rule:create_port:fixed_ips:ip_address and rule:create_port:fixed_ips:subnet_id)))";
    return Answer::Json(403, ErrorBody("PolicyNotAuthorized", std::string(rule) + " is disallowed by policy"));
}

// Checks run in this order: body (400), network (404), policy (403), MAC (409), fixed IPs
// (400/409), then security groups (404). Nothing is stored in ports_ or created_ until all of them
// pass.
Answer FakeNeutron::CreatePort(const RecordedRequest& req) {
    wmObject root;
    const wmObject* body = nullptr;
    if (!TqJson::Unserialize(req.body, root) || !(body = TqJson::FindObject(root, "port")))
        return Answer::Json(400, ErrorBody("HTTPBadRequest", "Resource body required"));
    // The body is recorded before any other check, so CreateRequests also holds refused attempts,
    // though not bodies that fail to parse.
    createRequests_.push_back(*body);

    PortSpec spec;
    spec.networkId = Text(*body, "network_id");
    const wmObject* network = Find(networks_, spec.networkId);
    if (!network)
        return Answer::Json(404, ErrorBody("NetworkNotFound", "Network " + spec.networkId + " could not be found."));
    if (auto refused = RefusedByPolicy(req, *network, *body)) return *refused;
    spec.tenantId = Text(*body, "tenant_id");
    // The vnic type defaults to "normal", and admin_state_up defaults to true when it is absent.
    spec.vnicType = TqJson::FindMember(*body, "binding:vnic_type") ? Text(*body, "binding:vnic_type") : "normal";
    spec.adminStateUp = !TqJson::FindMember(*body, "admin_state_up") || TqJson::GetBoolValue(*body, "admin_state_up");

    spec.macAddress = Text(*body, "mac_address");
    // MAC uniqueness is checked only within the port's network, so the same MAC on another network
    // is accepted.
    if (!spec.macAddress.empty()) {
        for (const wmObject& p : ports_)
            if (Text(p, "network_id") == spec.networkId && Text(p, "mac_address") == spec.macAddress)
                return Answer::Json(
                    409, ErrorBody("MacAddressInUse", "Unable to complete operation for network " + spec.networkId +
                                                          ". The mac address " + spec.macAddress + " is in use."));
    } else {
        // A generated MAC moves counter_ forward even if a later check refuses the request.
        spec.macAddress = NewMac();
    }

    const wmArray* fixed = TqJson::FindArray(*body, "fixed_ips");
    std::vector<const wmObject*> v4Subnets;
    if (fixed) {
        for (const wmValue& f : *fixed) {
            // Entries that aren't objects are skipped without an error.
            if (f.type() != json_spirit::obj_type) continue;
            const std::string subnetId = Text(f.get_obj(), "subnet_id");
            const wmObject* subnet = Find(subnets_, subnetId);
            // Each subnet must exist and belong to the port's network. A missing subnet_id is
            // looked up as empty text and fails here.
            if (!subnet || Text(*subnet, "network_id") != spec.networkId)
                return Answer::Json(
                    400, ErrorBody("InvalidInput", "Invalid input for operation: Failed to create port on network " +
                                                       spec.networkId + ", because fixed_ips included invalid subnet " +
                                                       subnetId + "."));
            std::string ip = Text(f.get_obj(), "ip_address");
            if (!ip.empty()) {
                if (!InCidr(ip, Text(*subnet, "cidr")))
                    return Answer::Json(400,
                                        ErrorBody("InvalidIpForSubnet",
                                                  "IP address " + ip + " is not a valid IP for the specified subnet."));
                // The request is refused if another stored port already holds this address on this
                // subnet.
                if (AddressTaken(subnetId, ip))
                    return Answer::Json(409,
                                        ErrorBody("IpAddressAlreadyAllocated",
                                                  "IP address " + ip + " already allocated in subnet " + subnetId));
            } else {
                // An entry that names only a subnet gets the next free address on it.
                ip = FreeAddress(*subnet);
                if (ip.empty())
                    return Answer::Json(409,
                                        ErrorBody("IpAddressGenerationFailure",
                                                  "No more IP addresses available on network " + spec.networkId + "."));
            }
            spec.fixedIps.emplace_back(subnetId, ip);
        }
    } else {
        // When fixed_ips is absent, only the first subnet of the network gets an address. A
        // network with no subnets gives a port with no fixed IPs.
        for (const wmObject& s : subnets_)
            if (Text(s, "network_id") == spec.networkId) {
                spec.fixedIps.emplace_back(Text(s, "id"), FreeAddress(s));
                break;
            }
    }

    // Each entry must be a string naming a stored group. An entry that isn't a string becomes
    // empty text and is looked up as such.
    if (const wmArray* groups = TqJson::FindArray(*body, "security_groups")) {
        for (const wmValue& g : *groups) {
            const std::string id = g.type() == json_spirit::str_type ? FXString::ToString(g.get_str()) : "";
            if (!Find(securityGroups_, id))
                return Answer::Json(404,
                                    ErrorBody("SecurityGroupNotFound", "Security group " + id + " does not exist"));
            spec.securityGroups.push_back(id);
        }
    } else {
        // Without a choice the service gives the project's default group.
        for (const wmObject& g : securityGroups_)
            if (Text(g, "name") == "default" && Text(g, "tenant_id") == spec.tenantId)
                spec.securityGroups.push_back(Text(g, "id"));
    }

    // The port id is taken only after every check has passed, so a refused request leaves no port
    // and no entry in created_.
    spec.id = NewId("port");
    wmObject port = MakePort(spec);
    // The same object is stored and returned inside {"port": ...} with status 201.
    ports_.push_back(port);
    created_.push_back(spec.id);
    wmObject answer;
    answer[L"port"] = port;
    return Answer::Json(201, TqJson::Serialize(answer));
}

}  // namespace tqtest
