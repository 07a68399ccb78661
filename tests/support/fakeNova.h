// A compute service of the base microversion (2.1) on a TestServer: it keeps
// servers, flavors, extra specs, key pairs, zones, volume attachments and
// security groups, answers with the service's own shapes, and lets a test
// script what successive reads of a server show and inject failures.
//
// Its routes live under a prefix, the path of the compute endpoint on that
// server (for a catalog URL ".../v2.1" the library appends the tenant id, so
// the prefix is "/v2.1/<tenant id>"). Any number of services can share one
// TestServer as long as their prefixes differ.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/jsonSpirit.h"
#include "tests/support/fakePaging.h"
#include "tests/support/testServer.h"

namespace tqtest {

class FakeNova {
public:
    FakeNova(TestServer& server, std::string prefix);
    FakeNova(const FakeNova&) = delete;
    FakeNova& operator=(const FakeNova&) = delete;

    // Objects in the service's shapes, for tests to adjust before adding.
    // A server booted from an image, ACTIVE, no task, one network, flavor "1".
    static std::string ServerJson(const std::string& id, const std::string& name);
    static std::string FlavorJson(const std::string& id, const std::string& name);
    static std::string KeyPairJson(const std::string& name, const std::string& userId);

    // State. Objects are JSON texts of one server, flavor or key pair object.
    void AddServer(const std::string& serverJson);
    void AddServer(const std::string& id, const std::string& name) { AddServer(ServerJson(id, name)); }
    void RemoveServer(const std::string& id);
    bool HasServer(const std::string& id) const;
    // The stored server object as JSON text; "" when there is none.
    std::string Server(const std::string& id) const;
    // Replaces (or adds) one member of a stored server; the value is JSON text.
    void SetServerMember(const std::string& id, const std::string& key, const std::string& valueJson);
    // One member of a stored server as JSON text; "" when absent.
    std::string ServerMember(const std::string& id, const std::string& key) const;

    void AddFlavor(const std::string& flavorJson);
    void AddFlavor(const std::string& id, const std::string& name) { AddFlavor(FlavorJson(id, name)); }
    void SetExtraSpecs(const std::string& flavorId, const std::string& extraSpecsJson);
    void AddKeyPair(const std::string& keyPairJson);
    void SetZones(const std::vector<std::string>& zoneNames);
    // An attachment of a volume; also listed in the server's attached volumes.
    void AddAttachment(const std::string& serverId, const std::string& volumeId, const std::string& device);
    void SetSecurityGroups(const std::string& serverId, const std::string& groupsArrayJson);

    // What successive reads of a server by id show: each GET of
    // /servers/<id> takes the next value, the last one repeats. A task of ""
    // is sent as null, as the service does when no task runs.
    void ScriptStatus(const std::string& id, std::vector<std::string> statuses);
    void ScriptTask(const std::string& id, std::vector<std::string> tasks);

    // Lists (servers, flavors) come in pages of `limit` items (1000 unless
    // set, the service's own limit), linked as the service links them, the
    // links naming `linkBase` as the service's address when it is given
    // (see ListPaging).
    void SetPaging(std::size_t limit, const std::string& linkBase = "");

    // Writes. A launch (POST /servers or /os-volumes_boot) creates a server
    // that reads BUILD, then ACTIVE, and answers with its id (new-1, new-2,
    // ... unless set) and an admin password. The service's own checks are
    // kept: an empty zone, a missing flavor or image, or an unknown flavor or
    // key pair is refused with 400; so is a body that lacks a required member
    // or holds one the schema does not know, with the server quoted back as
    // Python's repr. "createImage", "os-stop", "os-start" and a volume
    // attachment are refused with 409 while a task runs or when the server's
    // status does not allow them.
    void SetNextServerId(const std::string& id);
    // Members of a launch body this deployment does not know, beyond those
    // the base microversion lacks (older releases let an operator turn off
    // the extensions that add "OS-DCF:diskConfig" or "config_drive"): its
    // schema check refuses them as unknown.
    void SetUnknownServerMembers(std::vector<std::string> names);
    void SetLaunchStatuses(std::vector<std::string> statuses);
    // The "fault" a server shows once it reads ERROR (by default the
    // scheduler's "No valid host was found. ...", code 500).
    void SetErrorFault(const std::string& message, int code);
    // Reads of a server in ERROR that show no fault yet: the scheduler saves
    // the state before the fault. Default 0.
    void SetFaultLag(int reads);
    // The tasks that the reads after a "createImage" show; "" ends them.
    void SetSnapshotTasks(std::vector<std::string> tasks);
    // The statuses the reads after "os-stop" or "os-start" show.
    void SetActionStatuses(const std::string& action, std::vector<std::string> statuses);
    // After DELETE /servers/<id>, this many reads still show the server
    // (task "deleting") before it answers 404. Default 1.
    void SetDeleteLinger(int reads);
    // Reads of the server before an attached volume shows in its list, and
    // while a detached one still shows (with its attachment). Default 0.
    void SetAttachLag(int reads);
    void SetDetachLag(int reads);
    // The (address, fixed_address) pairs of the "addFloatingIp" requests.
    std::vector<std::pair<std::string, std::string>> FloatingIps(const std::string& serverId) const;

    // The next `times` requests of this method to this path (below the
    // prefix, query ignored) get this answer instead of the service's,
    // after the first `passes` of them went through.
    void Fail(const std::string& method, const std::string& path, Answer answer, int times = 1, int passes = 0);
    // Fixed answers for a path below the prefix (TestServer::Script).
    void Script(const std::string& method, const std::string& path, std::vector<Answer> answers);

    std::string Path(const std::string& path) const { return prefix_ + path; }
    std::vector<RecordedRequest> Requests(const std::string& method, const std::string& path) const;

    static Answer NotFound(const std::string& message);

private:
    Answer Handle(const RecordedRequest& req);
    Answer HandleGet(const std::string& path, const RecordedRequest& req);
    Answer GetServer(const std::string& id);
    Answer ListServers(const RecordedRequest& req);
    // The page of `list` the request asks for, under `key`.
    Answer Paged(const std::string& key, const wmArray& list, const RecordedRequest& req) const;
    Answer Launch(const std::string& body, bool fromVolume);
    std::optional<Answer> RefusedBySchema(const std::string& body, const wmObject& server) const;
    Answer Action(const std::string& id, const std::string& body);
    Answer HandleDelete(const std::string& path);
    Answer HandlePost(const std::string& path, const std::string& body);
    // Unlocked state changes shared by the test setters and the routes.
    wmObject Attach(wmObject& server, const std::string& volumeId, const std::string& device);
    void Detach(const std::string& serverId, const std::string& volumeId);
    void SetStatusScript(const std::string& id, const std::vector<std::string>& statuses);
    wmObject* FindServer(const std::string& id);
    const wmObject* FindServer(const std::string& id) const;

    // Objects by key, listed in the order they were first added.
    struct Collection {
        std::vector<std::string> order;
        std::map<std::string, wmObject> items;
        void Put(const std::string& key, wmObject obj);
        void Erase(const std::string& key);
    };
    void AddTo(Collection& collection, const char* keyMember, const std::string& json);

    TestServer& server_;
    std::string prefix_;

    mutable std::mutex mu_;
    Collection servers_;
    Collection flavors_;
    std::map<std::string, wmObject> extraSpecs_;
    Collection keyPairs_;
    std::vector<std::string> zones_{"nova"};
    ListPaging paging_{ListPaging::Style::Compute};
    std::map<std::string, std::vector<wmObject>> attachments_;
    std::map<std::string, wmArray> securityGroups_;
    std::map<std::string, std::deque<std::string>> statusScripts_;
    std::map<std::string, std::deque<std::string>> taskScripts_;
    struct Failure {
        Answer answer;
        int remaining;
        int passes;
    };
    std::map<std::pair<std::string, std::string>, std::deque<Failure>> failures_;

    int launched_ = 0;
    std::string nextServerId_;
    std::set<std::string> unknownServerMembers_;
    std::vector<std::string> launchStatuses_{"BUILD", "ACTIVE"};
    std::vector<std::string> snapshotTasks_{"image_snapshot", "image_pending_upload", ""};
    std::map<std::string, std::vector<std::string>> actionStatuses_{{"os-stop", {"ACTIVE", "SHUTOFF"}},
                                                                    {"os-start", {"SHUTOFF", "ACTIVE"}}};
    std::pair<std::string, int> errorFault_{"No valid host was found. There are not enough hosts available.", 500};
    int faultLag_ = 0;
    std::map<std::string, int> faultPending_;  // server id -> reads left
    int deleteLinger_ = 1;
    std::map<std::string, int> deleting_;  // server id -> reads left
    int attachLag_ = 0;
    int detachLag_ = 0;
    // (server id, volume id) -> reads left
    std::map<std::pair<std::string, std::string>, int> attaching_;
    std::map<std::pair<std::string, std::string>, int> detaching_;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> floatingIps_;
};

}  // namespace tqtest
