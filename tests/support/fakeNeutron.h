// A fake network service on a TestServer: networks, subnets, ports,
// floating IPs and security groups kept in memory and answered in the real
// "/v2.0" shapes, with the service's own checks on port creation (its
// default policy on choosing a MAC or IP, address and MAC conflicts, subnets
// of another network) and its error body, which carries "type", "message"
// and "detail" but no "code". Failures can be injected per method and path.
//
// Attach it to any TestServer (a FakeCloud's network server included): the
// prefix is the path of the network endpoint on that server ("" when the
// endpoint is the server's root). The fake must outlive the requests sent
// to it.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/jsonSpirit.h"
#include "tests/support/fakePaging.h"
#include "tests/support/testServer.h"

namespace tqtest {

class FakeIdentity;

class FakeNeutron {
public:
    struct PortSpec {
        std::string id;  // made up when empty
        std::string networkId;
        std::string macAddress;                                     // made up when empty
        std::vector<std::pair<std::string, std::string>> fixedIps;  // subnet id, address
        std::string deviceOwner;                                    // "" for a port nothing uses
        std::string deviceId;
        bool adminStateUp = true;
        std::string vnicType = "normal";
        std::vector<std::string> securityGroups;  // ids
        std::string tenantId;                     // the network's when empty
    };

    FakeNeutron(TestServer& server, std::string prefix = "");
    FakeNeutron(const FakeNeutron&) = delete;
    FakeNeutron& operator=(const FakeNeutron&) = delete;

    // Each Add returns the resource's id (made up when `id` is empty).
    std::string AddNetwork(const std::string& name, const std::string& tenantId, bool shared = false,
                           std::string id = "");
    // The IP version follows the CIDR: an IPv6 CIDR makes an IPv6 subnet.
    std::string AddSubnet(const std::string& networkId, const std::string& name, const std::string& cidr,
                          std::string id = "");
    std::string AddPort(PortSpec spec);
    std::string AddFloatingIp(const std::string& address, const std::string& portId = "",
                              const std::string& fixedIp = "", const std::string& tenantId = "", std::string id = "");
    std::string AddSecurityGroup(const std::string& name, const std::string& tenantId, std::string id = "");

    // Lists come in pages of `limit` items (1000 unless set; the service
    // pages once pagination_max_limit is set) with its "next" and "previous"
    // links, which name `linkBase` as its address when it is given (see
    // ListPaging).
    void SetPaging(std::size_t limit, const std::string& linkBase = "");

    // Who is calling, as the service's default policy sees it: the project
    // of the request's token, read from this identity service. Only an admin
    // or the network's owner may choose a port's "mac_address" or a fixed
    // "ip_address" (403 otherwise). The port list shows an admin every port,
    // and any other project its own and those on networks it owns, not
    // another project's port on a network shared with it. Without an
    // identity no caller owns a network, and the list shows every port.
    // Tokens scoped to a project granted admin carry the admin role.
    void SetIdentity(const FakeIdentity* identity);
    void GrantAdmin(const std::string& projectId);

    // The next answers to one method and path (below the prefix, query
    // ignored, e.g. "POST", "/v2.0/ports"), in order: a status of 0 lets the
    // fake answer as usual, any other status fails with the service's error
    // body for it.
    void FailNext(const std::string& method, const std::string& path, std::vector<int> statuses);

    // The full path of a service path on the server (prefix + path).
    std::string Path(const std::string& path) const { return prefix_ + path; }

    // State as the service would show it.
    std::vector<wmObject> Ports() const;
    std::optional<wmObject> Port(const std::string& id) const;
    std::optional<wmObject> FloatingIp(const std::string& id) const;
    // Ids of the ports created and deleted through the API, in order.
    std::vector<std::string> CreatedPortIds() const;
    std::vector<std::string> DeletedPortIds() const;
    // Bodies of the creation requests that reached the fake, in order.
    std::vector<wmObject> CreateRequests() const;

    // The error body of the network service.
    static std::string ErrorBody(const std::string& type, const std::string& message);

private:
    using Collection = std::vector<wmObject>;

    Answer Handle(const RecordedRequest& req);
    Answer List(const std::string& key, const Collection& items, const RecordedRequest& req) const;
    Answer CreatePort(const RecordedRequest& req);
    // The project of the request's token ("" without an identity).
    std::string CallerProject(const RecordedRequest& req) const;
    bool IsAdmin(const std::string& project) const;
    // The ports the caller's project may see.
    Collection VisiblePorts(const RecordedRequest& req) const;
    // The 403 of the default policy when the caller may not choose the
    // addresses the body asks for; nothing when it may.
    std::optional<Answer> RefusedByPolicy(const RecordedRequest& req, const wmObject& network,
                                          const wmObject& body) const;
    Answer DeletePort(const std::string& id);
    Answer ShowPort(const std::string& id) const;
    Answer Failure(int status, const std::string& method, const std::string& path) const;

    std::string NewId(const char* kind);
    std::string NewMac();
    wmObject* Find(Collection& items, const std::string& id);
    const wmObject* Find(const Collection& items, const std::string& id) const;
    wmObject MakePort(const PortSpec& spec) const;
    bool AddressTaken(const std::string& subnetId, const std::string& ip) const;
    std::string FreeAddress(const wmObject& subnet) const;

    std::string prefix_;
    mutable std::mutex mu_;
    Collection networks_, subnets_, ports_, floatingIps_, securityGroups_;
    std::map<std::pair<std::string, std::string>, std::deque<int>> failures_;
    std::vector<std::string> created_, deleted_;
    std::vector<wmObject> createRequests_;
    const FakeIdentity* identity_ = nullptr;
    std::vector<std::string> adminProjects_;
    unsigned counter_ = 0;
    ListPaging paging_{ListPaging::Style::Network};
};

}  // namespace tqtest
