// The real cloud that scripts/interop starts, reached directly rather than
// through the library: what a test sets up beside it (networks, servers,
// volumes, ...), what it reads back to check the library's work, and the
// removal of all of it when the test ends. Also a facade connected to that
// cloud whose waits poll in fractions of a second.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "facade/openstackWrapper.h"
#include "tests/support/facadeCloud.h"
#include "tests/support/testHooks.h"

namespace tqinterop {

std::string Env(const char* name);

// Whether the interop run serves every one of these ("nova", "cinder", ...).
bool Serves(std::initializer_list<const char*> services);

// Names made by this test process begin with this, so that a sweep takes
// them and nothing of another test: "tqi<pid>-".
std::string Prefix();

// The MD5 digest of the bytes, in lower-case hex: how Glance writes an image's checksum.
std::string Md5Hex(const char* data, std::size_t length);

struct Reply {
    int status = 0;
    boost::json::value body;  // null unless the answer was JSON
    std::string text;
    bool Ok() const { return status >= 200 && status < 300; }
};

// A request of a test's own set-up, sent again when the service answers it
// with a fault of its own (500 to 504), up to `attempts` times in all, each
// retry announced by a line on `out` naming the request and the answer.
// Real services have passing faults: Nova answers a server creation with
// 500 PortNotFoundClient when a port it pages past for its quota count is
// deleted by a test beside it. Any other answer, and whatever the library
// itself sends, is taken as it comes, so that a fault of the library still
// fails its test.
Reply RetryingServiceFaults(const std::string& what, const std::function<Reply()>& send, std::ostream& out,
                            int attempts = 3, std::chrono::milliseconds pause = std::chrono::seconds(1));

// The string at a path of object members; "" when a member is missing or not a string.
std::string Text(const boost::json::value& value, std::initializer_list<const char*> path);

// One project's view of the cloud, as the interop user. Everything made
// through it, and everything named with Prefix() in its project, is removed
// when it goes.
class RealCloud {
public:
    explicit RealCloud(const std::string& project = Env("TQ_INTEROP_PROJECT"));
    ~RealCloud();
    RealCloud(const RealCloud&) = delete;
    RealCloud& operator=(const RealCloud&) = delete;

    const std::string project;
    std::string projectId;

    // A request to "compute", "volume", "network", "image" or "identity";
    // `path` follows the service's root (for the volume service, after the project).
    Reply Call(const std::string& method, const std::string& service, const std::string& path,
               const boost::json::value& body = nullptr);
    // The same, recording a test failure when the answer is not a success.
    boost::json::value Must(const std::string& method, const std::string& service, const std::string& path,
                            const boost::json::value& body = nullptr);
    // Must for the fixtures below: a fault of the service is retried
    // (RetryingServiceFaults) before it fails the test.
    boost::json::value SetUp(const std::string& method, const std::string& service, const std::string& path,
                             const boost::json::value& body = nullptr);
    // Every element of a list under `key`, following the services' next links.
    std::vector<boost::json::value> List(const std::string& service, const std::string& path, const std::string& key);

    // Polls `done` every 0.2 s until it holds or `seconds` have passed.
    static bool WaitUntil(const std::function<bool()>& done, int seconds = 120);
    // Runs when this object goes, before what was registered earlier.
    void Later(std::function<void()> removal);

    // ---- what a cloud offers ---------------------------------------------------
    std::string FlavorId(const std::string& name);
    std::string ImageId(const std::string& name);
    std::string ExternalNetworkId();

    // ---- fixtures, each removed later --------------------------------------------
    // A network with one IPv4 subnet; removed with every port left on it.
    std::string Network(const std::string& name, const std::string& cidr, std::string* subnetId = nullptr,
                        bool shared = false);
    // A router from these subnets to the external network.
    std::string Router(const std::string& name, const std::vector<std::string>& subnetIds);
    // A port with a fixed address (and MAC when not empty), in `ownerId`'s project when given.
    std::string Port(const std::string& networkId, const std::string& subnetId, const std::string& ip,
                     const std::string& mac = "", const std::string& ownerId = "");
    std::string FloatingIp(const std::string& portId);
    std::string SecurityGroup(const std::string& name);
    std::string KeyPair(const std::string& name);
    std::string Flavor(const std::string& name, int vcpus, int ramMb, int diskGb, int ephemeralGb = 0);
    // A server of flavor m1.tiny from the boot image (or from `bootVolumeId`)
    // on the given networks, as "networks" entries ({"uuid": ...} or
    // {"port": ...}); it is being built when this returns (WaitForServer).
    std::string Server(const std::string& name, const boost::json::array& networks,
                       const std::string& bootVolumeId = "", const std::string& keyName = "");
    // A volume (from an image when given); waits until it is available.
    std::string Volume(const std::string& name, int sizeGb, const std::string& imageId = "");
    std::string Snapshot(const std::string& volumeId, const std::string& name);

    // ---- reads --------------------------------------------------------------------
    boost::json::value Server(const std::string& id);  // null when gone
    boost::json::value Volume(const std::string& id);  // null when gone
    boost::json::value Port(const std::string& id);    // null when gone
    std::vector<boost::json::value> PortsOf(const std::string& serverId);
    bool WaitForServer(const std::string& id, const std::string& status);
    bool WaitForVolume(const std::string& id, const std::string& status);
    bool WaitUntilGone(const std::string& service, const std::string& path);
    // Names of this project's volumes, snapshots and images (and servers) that begin with `prefix`.
    std::vector<std::string> Named(const std::string& prefix);

    // Deletes servers, volumes (with their snapshots), snapshots and images
    // of this project whose names begin with `prefix` (or, for snapshots,
    // "snapshot for " + `prefix`).
    void Sweep(const std::string& prefix);

private:
    struct Token {
        std::string id;
    } token_;
    std::vector<std::function<void()>> removals_;
    std::string Url(const std::string& service) const;
};

// A facade connected to the interop cloud as the interop user, whose waits
// poll every 0.2 s and whose own pauses last at most that long.
class FacadeSession {
public:
    FacadeSession();
    ~FacadeSession();
    FacadeSession(const FacadeSession&) = delete;
    FacadeSession& operator=(const FacadeSession&) = delete;

    tqtest::ScopedConfig config;
    TQOpenStackSDKWrapper facade;
    bool connected = false;
    TQOpenStackSDKWrapper::Impl& Impl() { return TQOpenStackSDKWrapperTestAccess::Of(facade); }
};

// A test against the interop cloud, as the interop user in the interop
// project: a RealCloud for fixtures and checks, and a connected facade.
class CloudTest : public ::testing::Test {
protected:
    // Skips the test unless the run serves all of these; else connects.
    void Connect(std::initializer_list<const char*> services);

    TQOpenStackSDKWrapper& Facade() { return session->facade; }

    std::optional<RealCloud> cloud;
    std::optional<FacadeSession> session;
    const std::string tenant = Env("TQ_INTEROP_PROJECT");
    const std::string region = Env("TQ_INTEROP_REGION");
    const std::string prefix = Prefix();
};

}  // namespace tqinterop
