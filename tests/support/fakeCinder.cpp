/*
 * An in-memory block-storage service answering a TestServer's /v3/<project>/... and
 * /v1/<project>/... routes. Handle checks the token and any injected failures or lost answers,
 * then Serve dispatches to the volume, snapshot, transfer, type, zone, quota or v1 job handlers.
 * Volumes, snapshots and jobs are each a Resource holding a JSON object and a queue of pending
 * entries, and every read consumes one entry through Step, so a test can script how a status moves
 * over successive polls. Test setters and request handling take the same mutex, so a test can
 * change the script while requests run.
 */
#include "tests/support/fakeCinder.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/fxString.h"
#include "platform/tqJson.h"

namespace tqtest {

namespace {

// Member under which each volume records its owning project; Find and the volume listing compare
// it with the project segment of the request path.
const char* const kVolumeProject = "os-vol-tenant-attr:tenant_id";
// Same role as kVolumeProject, for snapshots.
const char* const kSnapshotProject = "os-extended-snapshot-attributes:project_id";

std::wstring W(const std::string& text) { return FXString::ToWstring(text); }

std::string Json(const wmObject& obj) { return TqJson::Serialize(obj); }

std::string Str(const wmObject& obj, const std::string& key) { return TqJson::GetStringValue(obj, key); }

// Splits on '/' and drops empty pieces, so leading, trailing and doubled slashes vanish:
// "/v3/p/volumes/" gives ["v3", "p", "volumes"] and "" gives none. The loop runs to start == size
// so the piece after the last slash is kept.
std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Wraps obj under a single root key, the body shape every JSON answer here uses, e.g. {"volume":
// {...}}; Error uses it too, with the error kind as the key.
Answer Ok(int status, const std::string& rootKey, const wmObject& obj) {
    wmObject root;
    root[W(rootKey)] = obj;
    return Answer::Json(status, Json(root));
}

// A bodiless answer whose content type is cleared, so 202 and 200 replies to DELETE or actions
// carry no JSON type.
Answer Empty(int status) {
    Answer a = Answer::Json(status, "");
    a.contentType.clear();
    return a;
}

// One fixed timestamp for every created_at and updated_at, so serialized answers are the same from
// run to run.
const char* kCreatedAt = "2024-05-14T09:21:36.000000";

// A complete volume record with fixed defaults: size 1, not bootable, no metadata, link built from
// project and id. AddVolume merges test fields over it and CreateVolume overwrites fields from the
// request.
wmObject DefaultVolume(const std::string& project, const std::string& id, const std::string& name,
                       const std::string& status) {
    wmObject v;
    v[L"attachments"] = wmArray();
    v[L"availability_zone"] = W("nova");
    v[L"bootable"] = W("false");
    v[L"consistencygroup_id"] = wmValue();
    v[L"created_at"] = W(kCreatedAt);
    v[L"description"] = wmValue();
    v[L"encrypted"] = false;
    v[L"id"] = W(id);
    wmObject link;
    link[L"href"] = W("http://localhost/v3/" + project + "/volumes/" + id);
    link[L"rel"] = W("self");
    v[L"links"] = wmArray{wmValue(link)};
    v[L"metadata"] = wmObject();
    v[L"migration_status"] = wmValue();
    v[L"multiattach"] = false;
    v[L"name"] = W(name);
    v[L"os-vol-host-attr:host"] = W("node1@lvmdriver-1#lvmdriver-1");
    // This is the member Find checks, so a volume is only reachable from the project it was built
    // for.
    v[W(kVolumeProject)] = W(project);
    v[L"replication_status"] = wmValue();
    v[L"size"] = 1;
    v[L"snapshot_id"] = wmValue();
    v[L"source_volid"] = wmValue();
    v[L"status"] = W(status);
    v[L"updated_at"] = W(kCreatedAt);
    v[L"user_id"] = W("user");
    v[L"volume_type"] = W("lvmdriver-1");
    v[L"group_id"] = wmValue();
    v[L"provider_id"] = wmValue();
    v[L"service_uuid"] = W("3e9ac2a8-4c4e-4a6b-9a42-6b3b1b1c8e21");
    v[L"shared_targets"] = true;
    v[L"cluster_name"] = wmValue();
    v[L"volume_type_id"] = W("b7a2d8b4-0c29-4b5c-9a8b-5f0a5d1e2c3f");
    v[L"consumes_quota"] = true;
    return v;
}

std::string Status(const wmObject& obj) { return Str(obj, "status"); }

// Statuses from which both volume and snapshot DELETE proceed; any other, such as "in-use",
// "creating" or "deleting", gets a 400.
bool Deletable(const std::string& status) {
    return status == "available" || status == "error" || status == "error_restoring" || status == "error_extending" ||
           status == "error_managing";
}

// Shallow overwrite: each top-level member of from replaces the one in into whole, so extra
// {"metadata": {"a": "1"}} replaces the entire metadata object rather than adding a key.
void Merge(wmObject& into, const wmObject& from) {
    for (const auto& member : from) into[member.first] = member.second;
}

}  // namespace

// Registers both API versions for four methods; the regex requires a project segment after the
// version, and the flag passed to Handle picks HandleV1 for /v1. The routes call back into this
// object.
FakeCinder::FakeCinder(TestServer& server, const std::string& project) : server_(server), project_(project) {
    for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
        server_.Route(method, "/v3/[^/]+(/.*)?", [this](const RecordedRequest& req) { return Handle(req, false); });
        server_.Route(method, "/v1/[^/]+(/.*)?", [this](const RecordedRequest& req) { return Handle(req, true); });
    }
}

// Maps the status to the error kind used as the body's root key; any status not listed becomes
// "computeFault". Example: 404 gives {"itemNotFound": {"message": ..., "code": 404}}.
Answer FakeCinder::Error(int status, const std::string& message) {
    const char* kind = "computeFault";
    if (status == 400) kind = "badRequest";
    if (status == 401) kind = "unauthorized";
    if (status == 403) kind = "forbidden";
    if (status == 404) kind = "itemNotFound";
    if (status == 409) kind = "conflictingRequest";
    if (status == 413) kind = "overLimit";
    wmObject inner;
    inner[L"message"] = W(message);
    inner[L"code"] = status;
    return Ok(status, kind, inner);
}

// The counter fills the last UUID group, zero-padded to 12 digits: nextId_ 7 gives
// "00000000-0000-4000-8000-000000000007". One counter serves volumes, snapshots, jobs, transfers
// and upload image ids, so any of them advances the others.
std::string FakeCinder::NewId() { return FXString::Format("00000000-0000-4000-8000-%012lu", nextId_++); }

// Builds the entry Step recognizes in a status script: Http(503) is "<http 503>", which makes
// exactly one read answer 503.
std::string FakeCinder::Http(int status) { return "<http " + std::to_string(status) + ">"; }

// Consumes one scripted entry per read. An empty queue answers 200 and keeps the current status,
// so the last scripted status sticks. kGone answers 404 and the caller erases the resource;
// kWithoutId makes the next Shown drop the id; "<http N>" answers N; any other string becomes the
// new status. Example: ["creating", "available"] shows creating, then available on every later
// read.
int FakeCinder::Step(Resource& r) {
    if (r.pending.empty()) return 200;
    std::string next = r.pending.front();
    r.pending.pop_front();
    if (next == kGone) return 404;
    if (next == kWithoutId) {
        r.withoutId = true;
        return 200;
    }
    // Checks the six-character prefix; atoi then reads the digits and stops at the closing '>'.
    if (next.compare(0, 6, "<http ") == 0) {
        // This read fails; the status of the next read stays where it was.
        return std::atoi(next.c_str() + 6);
    }
    r.obj[L"status"] = W(next);
    return 200;
}

// Returns a copy so the stored object keeps its id; the flag is cleared after one use, so only
// that single answer lacks the id.
wmObject FakeCinder::Shown(Resource& r) {
    wmObject shown = r.obj;
    if (r.withoutId) shown.erase(L"id");
    r.withoutId = false;
    return shown;
}

// ---- set-up and inspection -------------------------------------------------

void FakeCinder::AddVolume(const std::string& id, const std::string& name, const std::string& status,
                           const std::string& extraJson) {
    // extraJson that does not parse is ignored and the defaults stay; the volume starts with no
    // pending script, so reads show the given status until one is set.
    wmObject v = DefaultVolume(project_, id, name, status);
    wmObject extra;
    if (TqJson::Unserialize(extraJson, extra)) Merge(v, extra);
    std::lock_guard<std::mutex> lock(mu_);
    // Replaces any volume with the same id, including its pending script.
    volumes_[id] = Resource{v, {}};
}

// Replaces, not appends to, the pending script. On an unknown id map operator[] inserts a fresh
// entry with an empty object, which HasVolume and VolumeIds then report.
void FakeCinder::SetVolumeStatuses(const std::string& id, std::vector<std::string> statuses) {
    std::lock_guard<std::mutex> lock(mu_);
    volumes_[id].pending.assign(statuses.begin(), statuses.end());
}

bool FakeCinder::HasVolume(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    return volumes_.count(id) != 0;
}

// An unknown id gives an empty string; otherwise the stored object is serialized whole, including
// any members an answer would hide.
std::string FakeCinder::VolumeJson(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = volumes_.find(id);
    return it == volumes_.end() ? std::string() : Json(it->second.obj);
}

std::string FakeCinder::VolumeField(const std::string& id, const std::string& key) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = volumes_.find(id);
    return it == volumes_.end() ? std::string() : Str(it->second.obj, key);
}

// The owner member that transfer acceptance rewrites, so tests read it to see where a volume
// moved.
std::string FakeCinder::VolumeProject(const std::string& id) const { return VolumeField(id, kVolumeProject); }

std::vector<std::string> FakeCinder::VolumeIds() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> ids;
    for (const auto& v : volumes_) ids.push_back(v.first);
    return ids;
}

// Snapshots added here always belong to the fake's own project and report progress 100%; the size
// is what CreateVolume copies when a volume request names this snapshot without a size.
void FakeCinder::AddSnapshot(const std::string& id, const std::string& name, const std::string& volumeId,
                             const std::string& status, unsigned long size) {
    wmObject s;
    s[L"id"] = W(id);
    s[L"name"] = W(name);
    s[L"volume_id"] = W(volumeId);
    s[L"status"] = W(status);
    s[L"size"] = size;
    s[L"description"] = wmValue();
    s[L"created_at"] = W(kCreatedAt);
    s[L"updated_at"] = W(kCreatedAt);
    s[L"metadata"] = wmObject();
    s[L"user_id"] = W("user");
    s[L"os-extended-snapshot-attributes:progress"] = W("100%");
    s[W(kSnapshotProject)] = W(project_);
    std::lock_guard<std::mutex> lock(mu_);
    snapshots_[id] = Resource{s, {}};
}

// As SetVolumeStatuses: replaces the script and, on an unknown id, inserts an entry.
void FakeCinder::SetSnapshotStatuses(const std::string& id, std::vector<std::string> statuses) {
    std::lock_guard<std::mutex> lock(mu_);
    snapshots_[id].pending.assign(statuses.begin(), statuses.end());
}

bool FakeCinder::HasSnapshot(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu_);
    return snapshots_.count(id) != 0;
}

std::vector<std::string> FakeCinder::SnapshotIds() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> ids;
    for (const auto& s : snapshots_) ids.push_back(s.first);
    return ids;
}

// Each setter replaces one template queue. A request later copies it into the resource it touches:
// createStatuses_ into each new volume, deleteStatuses_ on each volume DELETE, and so on.
// Resources already holding a copy keep it.
#define TQ_FAKE_SETTER(Name, member)                           \
    void FakeCinder::Name(std::vector<std::string> statuses) { \
        std::lock_guard<std::mutex> lock(mu_);                 \
        member = std::move(statuses);                          \
    }
TQ_FAKE_SETTER(SetCreateStatuses, createStatuses_)
TQ_FAKE_SETTER(SetDeleteStatuses, deleteStatuses_)
TQ_FAKE_SETTER(SetSnapshotCreateStatuses, snapshotCreateStatuses_)
TQ_FAKE_SETTER(SetSnapshotDeleteStatuses, snapshotDeleteStatuses_)
TQ_FAKE_SETTER(SetUploadStatuses, uploadStatuses_)
TQ_FAKE_SETTER(SetExtendStatuses, extendStatuses_)
#undef TQ_FAKE_SETTER

void FakeCinder::AddType(const std::string& name, const std::string& id) {
    // Types keep insertion order in the listing; KnownType accepts either the name or the id.
    std::lock_guard<std::mutex> lock(mu_);
    types_.emplace_back(name, id);
}

void FakeCinder::AddZone(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    zones_.push_back(name);
}

void FakeCinder::SetQuota(const std::string& resource, int limit, int inUse) {
    std::lock_guard<std::mutex> lock(mu_);
    // Stores (limit, in use); the quota GET shows the limit alone, or both in a detail object when
    // usage=True is asked for.
    quota_[resource] = {limit, inUse};
}

void FakeCinder::SetBootableIgnored(bool ignored) {
    std::lock_guard<std::mutex> lock(mu_);
    // When set, os-set_bootable still answers 200 but leaves the bootable flag as it was.
    bootableIgnored_ = ignored;
}

void FakeCinder::SetImageMetadataUnsupported(bool unsupported) {
    std::lock_guard<std::mutex> lock(mu_);
    // When set, os-set_image_metadata is answered with a 400 that names the action as unknown.
    imageMetadataUnsupported_ = unsupported;
}

void FakeCinder::SetJobPlan(JobPlan plan) {
    std::lock_guard<std::mutex> lock(mu_);
    // Read by each v1 volume POST: whether it creates a real volume, the job's status script and
    // the reason shown once the job reads FAIL.
    jobPlan_ = std::move(plan);
}

std::vector<std::string> FakeCinder::JobIds() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> ids;
    for (const auto& j : jobs_) ids.push_back(j.first);
    return ids;
}

// Returns a copy, accepted transfers included, since acceptance marks rather than removes them.
std::vector<FakeCinder::Transfer> FakeCinder::Transfers() const {
    std::lock_guard<std::mutex> lock(mu_);
    return transfers_;
}

// The regex must match the whole path after version and project, e.g. "/volumes/.*". A matching
// request is refused without changing any state; a negative times never reaches 0, because Handle
// only decrements positive counts, so the rule fails forever.
void FakeCinder::Fail(const std::string& method, const std::string& pathRegex, int status, int times) {
    std::lock_guard<std::mutex> lock(mu_);
    failures_.push_back(Failure{method, std::regex(pathRegex), status, times});
}

// Lets `passes` matching requests through before failing the next `times` ones, e.g. passes 2 and
// times 1 fails only the third match.
void FakeCinder::FailAfter(const std::string& method, const std::string& pathRegex, int passes, int status, int times) {
    std::lock_guard<std::mutex> lock(mu_);
    failures_.push_back(Failure{method, std::regex(pathRegex), status, times, passes});
}

// Unlike Fail, the request is still served and its state change kept; only the answer is altered.
// The count is decremented on each use, so a negative times keeps losing answers.
void FakeCinder::LoseAnswer(const std::string& method, const std::string& pathRegex, Loss loss, int passes, int times) {
    std::lock_guard<std::mutex> lock(mu_);
    losses_.push_back(LostAnswer{method, std::regex(pathRegex), loss, passes, times});
}

void FakeCinder::SetClonesHoldSnapshots(bool hold) {
    std::lock_guard<std::mutex> lock(mu_);
    // When set, deleting a snapshot that some volume names as its snapshot_id reads "deleting"
    // once and then returns to "available" instead of following snapshotDeleteStatuses_.
    clonesHoldSnapshots_ = hold;
}

// ServerError swaps the answer for a 500, Reset sets drop on an unchanged copy, and any other loss
// strips "id" from the single root object. A body that is not one object under one key, such as an
// Empty 202, is returned unchanged.
Answer FakeCinder::Lost(const Answer& answer, Loss loss) {
    if (loss == Loss::ServerError)
        return Error(500, "The server has either erred or is incapable of performing the requested operation.");
    Answer lost = answer;
    if (loss == Loss::Reset) {
        lost.drop = true;
        return lost;
    }
    wmObject root;
    if (!TqJson::Unserialize(answer.body, root) || root.size() != 1 ||
        root.begin()->second.type() != json_spirit::obj_type)
        return lost;
    root.begin()->second.get_obj().erase(L"id");
    lost.body = Json(root);
    return lost;
}

void FakeCinder::RequireToken(std::function<bool(const std::string&)> isValid) {
    std::lock_guard<std::mutex> lock(mu_);
    // When set, every request whose X-Auth-Token fails the check is answered 401 before failures,
    // losses or routing are considered.
    tokenCheck_ = std::move(isValid);
}

std::vector<RecordedRequest> FakeCinder::RequestsTo(const std::string& method, const std::string& path) const {
    return server_.RequestsTo(method, Prefix() + path);
}

void FakeCinder::SetPaging(std::size_t limit, const std::string& linkBase) {
    std::lock_guard<std::mutex> lock(mu_);
    // Sets the page size and link base Paged uses for the volume and snapshot listings.
    paging_.Set(limit, linkBase);
}

// ---- the service -----------------------------------------------------------

Answer FakeCinder::Paged(const std::string& key, const wmArray& list, const RecordedRequest& req) const {
    // Cut fails only when the request's marker is not an id in the list; the 404 wording then
    // depends on which collection was asked for.
    ListPaging::Page page;
    // The marker is read as the collection's own item, so its absence is that item's 404.
    if (!paging_.Cut(list, "id", req, page))
        return Error(404, (key == "volumes" ? "Volume " : "Snapshot ") + page.marker + " could not be found.");
    return ListPaging::Answer200(key, page);
}

// Answers null both for an unknown id and for a resource owned by another project, so a foreign
// resource looks exactly like a missing one (404). The pointer stays valid until that map entry is
// erased.
FakeCinder::Resource* FakeCinder::Find(std::map<std::string, Resource>& store, const std::string& id,
                                       const std::string& project, const char* projectKey) {
    auto it = store.find(id);
    if (it == store.end() || Str(it->second.obj, projectKey) != project) return nullptr;
    return &it->second;
}

Answer FakeCinder::Handle(const RecordedRequest& req, bool v1) {
    // all[0] is the version and all[1] the project; std::min keeps the slice start inside the
    // vector when the path has fewer than two segments.
    std::vector<std::string> all = Segments(req.path);
    // all[0] is "v3" or "v1", all[1] the project.
    Call call{req, all.size() > 1 ? all[1] : "",
              std::vector<std::string>(all.begin() + std::min<std::size_t>(2, all.size()), all.end())};
    // The rebuilt path is the part after the project, e.g. "/v3/p/volumes/x/action" gives
    // "/volumes/x/action"; Fail and LoseAnswer regexes are matched against it.
    std::string path;
    for (const std::string& s : call.seg) path += "/" + s;

    // The lock is held through routing and Serve, so each request sees and changes state
    // atomically against setters and other requests.
    std::lock_guard<std::mutex> lock(mu_);
    if (tokenCheck_ && !tokenCheck_(req.Header("X-Auth-Token")))
        return Answer::Json(401, R"({"error": {"code": 401, "title": "Unauthorized", "message": "The request you )"
                                 R"(have made requires authentication."}})");
    // Rules are tried in insertion order and only the first one that fires applies; a rule's
    // passes are spent only by requests whose method and path match it.
    for (Failure& f : failures_) {
        if (f.remaining == 0 || f.method != req.method || !std::regex_match(path, f.path)) continue;
        if (f.passes > 0) {
            --f.passes;
            continue;
        }
        if (f.remaining > 0) --f.remaining;
        return Error(f.status, "Injected failure of " + req.method + " " + path);
    }
    // Loss rules are consulted only when no failure fired for this request.
    for (LostAnswer& l : losses_) {
        if (l.remaining == 0 || l.method != req.method || !std::regex_match(path, l.path)) continue;
        if (l.passes > 0) {
            --l.passes;
            continue;
        }
        --l.remaining;
        // Serve runs first, so creations, deletions and status changes take effect even though the
        // caller gets a broken answer.
        return Lost(Serve(call, v1), l.loss);
    }
    return Serve(call, v1);
}

// All /v1 traffic goes to HandleV1; a bare "/v3/<project>" has no segment and gets 404.
Answer FakeCinder::Serve(const Call& call, bool v1) {
    const RecordedRequest& req = call.req;
    const std::vector<std::string>& seg = call.seg;
    if (seg.empty()) return Error(404, "No resource");
    if (v1) return HandleV1(call);
    const std::string& root = seg[0];
    if (root == "volumes") return HandleVolumes(call);
    if (root == "snapshots") return HandleSnapshots(call);
    if (root == "os-volume-transfer") return HandleTransfers(call);
    // The type listing ignores paging and shows every registered type as public with no specs.
    if (req.method == "GET" && root == "types" && seg.size() == 1) {
        wmArray list;
        for (const auto& t : types_) {
            wmObject type;
            type[L"name"] = W(t.first);
            type[L"id"] = W(t.second);
            type[L"description"] = wmValue();
            type[L"is_public"] = true;
            type[L"os-volume-type-access:is_public"] = true;
            type[L"extra_specs"] = wmObject();
            type[L"qos_specs_id"] = wmValue();
            list.push_back(type);
        }
        wmObject answer;
        answer[L"volume_types"] = list;
        return Answer::Json(200, Json(answer));
    }
    // Every zone added with AddZone is listed as available.
    if (req.method == "GET" && root == "os-availability-zone" && seg.size() == 1) {
        wmArray list;
        for (const auto& z : zones_) {
            wmObject zone, state;
            state[L"available"] = true;
            zone[L"zoneName"] = W(z);
            zone[L"zoneState"] = state;
            list.push_back(zone);
        }
        wmObject answer;
        answer[L"availabilityZoneInfo"] = list;
        return Answer::Json(200, Json(answer));
    }
    // seg[1] is whatever project id the caller names and is echoed as the set's id; it is not
    // compared with the request's project.
    if (req.method == "GET" && root == "os-quota-sets" && seg.size() == 2) {
        // A plain substring test, so "usage=True" anywhere in the query turns on the detail form.
        bool usage = req.query.find("usage=True") != std::string::npos;
        wmObject set;
        set[L"id"] = W(seg[1]);
        for (const auto& q : quota_) {
            if (!usage) {
                set[W(q.first)] = q.second.first;
                continue;
            }
            wmObject detail;
            detail[L"reserved"] = 0;
            detail[L"allocated"] = 0;
            detail[L"limit"] = q.second.first;
            detail[L"in_use"] = q.second.second;
            set[W(q.first)] = detail;
        }
        return Ok(200, "quota_set", set);
    }
    return Error(404, "The resource could not be found.");
}

// A volume's volume_type counts as known, so a type present only on volumes added by tests is
// accepted by create requests.
bool FakeCinder::KnownType(const std::string& nameOrId) const {
    for (const auto& type : types_)
        if (type.first == nameOrId || type.second == nameOrId) return true;
    // A type some volume has is one the service knows.
    for (const auto& v : volumes_)
        if (Str(v.second.obj, "volume_type") == nameOrId) return true;
    return false;
}

// Checks in a fixed order and stops at the first refusal, setting it and returning true: size
// below 1, snapshot not in this project, neither size nor snapshot, size smaller than the
// snapshot, empty zone string, zone not registered, unknown type. Example: size 1 from a 2 GB
// snapshot gives 400 "cannot be smaller than the snapshot size 2GB".
bool FakeCinder::RefuseVolume(const std::string& project, const wmObject& in, Answer& refusal) {
    const wmValue* size = TqJson::FindMember(in, "size");
    // Only an integer size is range-checked here.
    if (size && size->type() == json_spirit::int_type && size->get_int64() < 1) {
        refusal = Error(400, "Invalid input for field/attribute size. Value: " + std::to_string(size->get_int64()) +
                                 ". " + std::to_string(size->get_int64()) + " is less than the minimum of 1");
        return true;
    }
    unsigned long snapshotSize = 0;
    const std::string snapshotId = Str(in, "snapshot_id");
    if (!snapshotId.empty()) {
        Resource* snapshot = Find(snapshots_, snapshotId, project, kSnapshotProject);
        if (!snapshot) {
            refusal = Error(404, "Snapshot " + snapshotId + " could not be found.");
            return true;
        }
        snapshotSize = static_cast<unsigned long>(TqJson::GetUInt64Value(snapshot->obj, "size"));
    }
    if (!size && snapshotId.empty()) {
        refusal = Error(400, "Invalid input received: Volume size 'None' must be an integer and greater than 0");
        return true;
    }
    if (size && TqJson::GetUInt64Value(in, "size") < snapshotSize) {
        refusal =
            Error(400, "Invalid input received: Volume size '" + std::to_string(TqJson::GetUInt64Value(in, "size")) +
                           "'GB cannot be smaller than the snapshot size " + std::to_string(snapshotSize) +
                           "GB. They must be >= original snapshot size.");
        return true;
    }
    const std::string zone = Str(in, "availability_zone");
    const wmValue* zoneMember = TqJson::FindMember(in, "availability_zone");
    // An absent zone is allowed, but a zone given as an empty string is refused.
    if (zoneMember && zoneMember->type() == json_spirit::str_type && zone.empty()) {
        refusal = Error(400, "Invalid input for field/attribute availability_zone. Value: . '' is too short");
        return true;
    }
    // With no zones registered, any non-empty zone is accepted.
    if (!zone.empty() && !zones_.empty() && std::find(zones_.begin(), zones_.end(), zone) == zones_.end()) {
        refusal = Error(400, "Availability zone '" + zone + "' is invalid.");
        return true;
    }
    const std::string type = Str(in, "volume_type");
    if (!type.empty() && !KnownType(type)) {
        refusal = Error(404, "Volume type with name " + type + " could not be found.");
        return true;
    }
    return false;
}

// Assumes RefuseVolume has passed. display_name wins over name, and the volume starts "creating"
// with its own copy of createStatuses_. Without a size it takes the snapshot's; imageRef sets
// fixed image metadata and bootable "true"; an explicit volume_image_metadata then replaces that
// metadata whole. bootable false in the request leaves the default.
std::string FakeCinder::CreateVolume(const std::string& project, const wmObject& in) {
    std::string id = NewId();
    std::string name = Str(in, "display_name");
    if (name.empty()) name = Str(in, "name");
    wmObject v = DefaultVolume(project, id, name, "creating");
    v[L"size"] = static_cast<unsigned long>(TqJson::GetUInt64Value(in, "size"));
    // Without a size the volume takes its snapshot's.
    auto snapshot = snapshots_.find(Str(in, "snapshot_id"));
    if (!TqJson::FindMember(in, "size") && snapshot != snapshots_.end())
        v[L"size"] = static_cast<unsigned long>(TqJson::GetUInt64Value(snapshot->second.obj, "size"));
    std::string zone = Str(in, "availability_zone");
    if (!zone.empty()) v[L"availability_zone"] = W(zone);
    if (TqJson::FindMember(in, "volume_type")) v[L"volume_type"] = W(Str(in, "volume_type"));
    if (TqJson::FindMember(in, "snapshot_id")) v[L"snapshot_id"] = W(Str(in, "snapshot_id"));
    if (const wmObject* metadata = TqJson::FindObject(in, "metadata")) v[L"metadata"] = *metadata;
    std::string image = Str(in, "imageRef");
    if (!image.empty()) {
        wmObject imageMetadata;
        imageMetadata[L"image_id"] = W(image);
        imageMetadata[L"image_name"] = W("image");
        imageMetadata[L"container_format"] = W("bare");
        imageMetadata[L"disk_format"] = W("qcow2");
        v[L"volume_image_metadata"] = imageMetadata;
        v[L"bootable"] = W("true");
    }
    if (const wmObject* imageMetadata = TqJson::FindObject(in, "volume_image_metadata"))
        v[L"volume_image_metadata"] = *imageMetadata;
    if (TqJson::GetBoolValue(in, "bootable")) v[L"bootable"] = W("true");
    volumes_[id] = Resource{v, std::deque<std::string>(createStatuses_.begin(), createStatuses_.end())};
    return id;
}

// Handles list, create, read, delete, action and metadata routes for volumes; every route but the
// listing and create first resolves the volume through Find, so another project's volume gives
// 404.
Answer FakeCinder::HandleVolumes(const Call& call) {
    const RecordedRequest& req = call.req;
    const std::vector<std::string>& seg = call.seg;
    const std::string& m = req.method;
    if (m == "GET" && seg.size() == 2 && seg[1] == "detail") {
        // all_tenants=1 lists every project's volumes; otherwise only those of the request's
        // project are listed.
        const bool allTenants = req.query.find("all_tenants=1") != std::string::npos;
        wmArray list;
        for (const auto& v : volumes_)
            if (allTenants || Str(v.second.obj, kVolumeProject) == call.project) list.push_back(v.second.obj);
        return Paged("volumes", list, req);
    }
    if (m == "POST" && seg.size() == 1) {
        wmObject body;
        const wmObject* inner = TqJson::Unserialize(req.body, body) ? TqJson::FindObject(body, "volume") : nullptr;
        if (!inner) return Error(400, "Missing required element 'volume' in request body.");
        Answer refusal;
        if (RefuseVolume(call.project, *inner, refusal)) return refusal;
        std::string id = CreateVolume(call.project, *inner);
        // The answer shows "creating"; the pending script only starts moving on the first GET.
        return Ok(202, "volume", volumes_[id].obj);
    }
    if (seg.size() < 2) return Error(404, "The resource could not be found.");
    const std::string& id = seg[1];
    Resource* found = Find(volumes_, id, call.project, kVolumeProject);
    if (!found) return Error(404, "Volume " + id + " could not be found.");
    Resource& volume = *found;

    if (m == "GET" && seg.size() == 2) {
        // Each GET consumes one scripted step; on kGone the volume is erased so every later
        // request gets 404.
        int status = Step(volume);
        if (status == 404) volumes_.erase(id);
        if (status != 200) return Error(status, "Volume " + id + " could not be read.");
        return Ok(200, "volume", Shown(volume));
    }
    if (m == "DELETE" && seg.size() == 2) {
        // A snapshot holds its volume until the snapshot is gone, "deleting" included.
        const bool hasSnapshots = std::any_of(snapshots_.begin(), snapshots_.end(),
                                              [&](const auto& s) { return Str(s.second.obj, "volume_id") == id; });
        if (!Deletable(Status(volume.obj)) || hasSnapshots)
            return Error(400,
                         "Invalid volume: Volume status must be available or error or error_restoring or "
                         "error_extending or error_managing and must not be migrating, attached, belong to a "
                         "group, have snapshots, awaiting a transfer, or be disassociated from snapshots after "
                         "volume transfer.");
        // The delete script replaces any remaining one, and a volume is only removed when that
        // script yields kGone; with an empty deleteStatuses_ it stays "deleting" for good.
        volume.obj[L"status"] = W("deleting");
        volume.pending.assign(deleteStatuses_.begin(), deleteStatuses_.end());
        return Empty(202);
    }
    wmObject body;
    // An empty body becomes an empty object; only the action and metadata routes below use it.
    if (!req.body.empty() && !TqJson::Unserialize(req.body, body)) return Error(400, "Malformed request body");
    if (m == "POST" && seg.size() == 3 && seg[2] == "action") return HandleVolumeAction(id, body);
    if (seg.size() >= 3 && seg[2] == "metadata") {
        wmObject* metadata = nullptr;
        auto mit = volume.obj.find(L"metadata");
        // Missing or non-object metadata is replaced by an empty object, so both metadata routes
        // always work on an object.
        if (mit == volume.obj.end() || mit->second.type() != json_spirit::obj_type)
            volume.obj[L"metadata"] = wmObject();
        metadata = &volume.obj[L"metadata"].get_obj();
        // POST merges the given keys shallowly and answers with the whole resulting metadata;
        // other methods on this path fall through to 404.
        if (m == "POST" && seg.size() == 3) {
            const wmObject* items = TqJson::FindObject(body, "metadata");
            if (!items) return Error(400, "Malformed request body");
            Merge(*metadata, *items);
            return Ok(200, "metadata", *metadata);
        }
        // Deleting a key that is not present answers 404 and changes nothing.
        if (m == "DELETE" && seg.size() == 4) {
            if (metadata->erase(W(seg[3])) == 0) return Error(404, "Metadata key " + seg[3] + " could not be found.");
            return Empty(200);
        }
    }
    return Error(404, "The resource could not be found.");
}

// The service's schema of the upload action (its base version).
bool FakeCinder::RefuseUpload(const wmObject& upload, Answer& refusal) {
    // Refuses in order: a key other than the four allowed, a missing image_name, a non-string or
    // empty image_name, a disk_format outside the list, and a container_format that is neither
    // string nor null. Example: {"image_name": "x", "disk_format": "iso"} gives 400 "'iso' is not
    // one of [...]".
    static const std::vector<std::string> kDiskFormats = {"raw", "vmdk", "vdi", "qcow2", "vhd", "vhdx", "ploop"};
    // Always returns true, so each check can return its result directly.
    auto invalid = [&](const std::string& field, const std::string& value, const std::string& why) {
        refusal = Error(400, "Invalid input for field/attribute " + field + ". Value: " + value + ". " + why);
        return true;
    };
    for (const auto& member : upload) {
        const std::string key = FXString::ToString(member.first);
        if (key != "image_name" && key != "force" && key != "disk_format" && key != "container_format")
            return invalid("os-volume_upload_image", "",
                           "Additional properties are not allowed ('" + key + "' was unexpected)");
    }
    const wmValue* name = TqJson::FindMember(upload, "image_name");
    if (!name) return invalid("os-volume_upload_image", "", "'image_name' is a required property");
    // A non-string name gets the same "too short" message as an empty one.
    if (name->type() != json_spirit::str_type || name->get_str().empty())
        return invalid("image_name", Str(upload, "image_name"), "'' is too short");
    if (const wmValue* format = TqJson::FindMember(upload, "disk_format")) {
        const std::string value = Str(upload, "disk_format");
        if (format->type() != json_spirit::str_type ||
            std::find(kDiskFormats.begin(), kDiskFormats.end(), value) == kDiskFormats.end())
            return invalid("disk_format", value,
                           "'" + value + "' is not one of ['raw', 'vmdk', 'vdi', 'qcow2', 'vhd', 'vhdx', 'ploop']");
    }
    if (const wmValue* container = TqJson::FindMember(upload, "container_format"))
        if (container->type() != json_spirit::str_type && container->type() != json_spirit::null_type)
            return invalid("container_format", "", "is not of type 'string', 'null'");
    return false;
}

Answer FakeCinder::HandleVolumeAction(const std::string& id, const wmObject& body) {
    // Handle reached this only after Find succeeded, so the entry already exists.
    Resource& volume = volumes_[id];
    const std::string status = Status(volume.obj);
    // The size check comes before the status check. Example: size 2, new_size 2 gives the 400 even
    // on an available volume; new_size 3 on an available volume sets size 3 at once, status
    // "extending" and the extendStatuses_ script.
    if (const wmObject* extend = TqJson::FindObject(body, "os-extend")) {
        const uint64_t size = TqJson::GetUInt64Value(volume.obj, "size");
        const uint64_t newSize = TqJson::GetUInt64Value(*extend, "new_size");
        if (newSize <= size)
            return Error(400,
                         "Invalid input received: New size for extend must be greater than current size. "
                         "(current: " +
                             std::to_string(size) + ", extended: " + std::to_string(newSize) + ").");
        if (status != "available")
            return Error(400, "Invalid volume: Volume " + id +
                                  " status must be '{'status': 'available'}' to extend, "
                                  "currently " +
                                  status + ".");
        volume.obj[L"size"] = static_cast<unsigned long>(newSize);
        volume.obj[L"status"] = W("extending");
        volume.pending.assign(extendStatuses_.begin(), extendStatuses_.end());
        return Empty(202);
    }
    // The schema is checked before the status, so a malformed request on an in-use volume reports
    // the schema error.
    if (const wmObject* upload = TqJson::FindObject(body, "os-volume_upload_image")) {
        Answer refusal;
        if (RefuseUpload(*upload, refusal)) return refusal;
        // "force" would let an in-use volume through, but deployments leave
        // enable_force_upload off, and then the service ignores it.
        if (status != "available") return Error(400, "Invalid volume: Volume " + id + " status must be available");
        volume.obj[L"status"] = W("uploading");
        volume.pending.assign(uploadStatuses_.begin(), uploadStatuses_.end());
        wmObject answer;
        std::string container = Str(*upload, "container_format");
        std::string disk = Str(*upload, "disk_format");
        // Absent formats default to "bare" and "raw" in the answer; the image_id is a fresh NewId,
        // which also advances the counter used for volume ids.
        answer[L"container_format"] = W(container.empty() ? "bare" : container);
        answer[L"disk_format"] = W(disk.empty() ? "raw" : disk);
        answer[L"display_description"] = wmValue();
        answer[L"id"] = W(id);
        answer[L"image_id"] = W(NewId());
        answer[L"image_name"] = W(Str(*upload, "image_name"));
        answer[L"protected"] = false;
        answer[L"size"] = static_cast<unsigned long>(TqJson::GetUInt64Value(volume.obj, "size"));
        answer[L"status"] = W("uploading");
        answer[L"updated_at"] = W(kCreatedAt);
        answer[L"visibility"] = W("private");
        answer[L"volume_type"] = wmValue();
        return Ok(202, "os-volume_upload_image", answer);
    }
    if (const wmObject* bootable = TqJson::FindObject(body, "os-set_bootable")) {
        if (!bootableIgnored_)
            volume.obj[L"bootable"] = W(TqJson::GetBoolValue(*bootable, "bootable") ? "true" : "false");
        return Empty(200);
    }
    // Merges shallowly into volume_image_metadata, creating it when missing or not an object, and
    // answers with the whole result.
    if (const wmObject* image = TqJson::FindObject(body, "os-set_image_metadata")) {
        if (imageMetadataUnsupported_) return Error(400, "There is no such action: os-set_image_metadata");
        const wmObject* items = TqJson::FindObject(*image, "metadata");
        if (!items) return Error(400, "Malformed request body");
        auto mit = volume.obj.find(L"volume_image_metadata");
        if (mit == volume.obj.end() || mit->second.type() != json_spirit::obj_type)
            volume.obj[L"volume_image_metadata"] = wmObject();
        wmObject& merged = volume.obj[L"volume_image_metadata"].get_obj();
        Merge(merged, *items);
        return Ok(200, "metadata", merged);
    }
    // Action keys are tried in the order extend, upload, bootable, image metadata, so the first
    // one present wins; a body with none of them gets 400.
    return Error(400, "There is no such action");
}

// Lists, creates, reads and deletes snapshots. The listing has no all_tenants form and shows only
// the request's project.
Answer FakeCinder::HandleSnapshots(const Call& call) {
    const RecordedRequest& req = call.req;
    const std::vector<std::string>& seg = call.seg;
    const std::string& m = req.method;
    if (m == "GET" && seg.size() == 1) {
        wmArray list;
        for (const auto& s : snapshots_)
            if (Str(s.second.obj, kSnapshotProject) == call.project) list.push_back(s.second.obj);
        return Paged("snapshots", list, req);
    }
    if (m == "POST" && seg.size() == 1) {
        wmObject body;
        const wmObject* inner = TqJson::Unserialize(req.body, body) ? TqJson::FindObject(body, "snapshot") : nullptr;
        if (!inner) return Error(400, "Missing required element 'snapshot' in request body.");
        std::string volumeId = Str(*inner, "volume_id");
        Resource* volume = Find(volumes_, volumeId, call.project, kVolumeProject);
        if (!volume) return Error(404, "Volume " + volumeId + " could not be found.");
        const std::string volumeStatus = Status(volume->obj);
        const bool force = TqJson::GetBoolValue(*inner, "force");
        // Without force only "available" is accepted; with force "in-use" is accepted too. The
        // message names the accepted statuses to match.
        if (volumeStatus != "available" && !(force && volumeStatus == "in-use"))
            return Error(400, "Invalid volume: Volume " + volumeId + " status must be " +
                                  (force ? "available, in-use" : "available") +
                                  ", but current status is: " + volumeStatus + ".");
        std::string id = NewId();
        std::string name = Str(*inner, "display_name");
        if (name.empty()) name = Str(*inner, "name");
        wmObject s;
        s[L"id"] = W(id);
        s[L"name"] = W(name);
        s[L"volume_id"] = W(volumeId);
        s[L"status"] = W("creating");
        // The snapshot's size is copied from its volume, which RefuseVolume later uses as the
        // floor for volumes made from it.
        s[L"size"] = static_cast<unsigned long>(TqJson::GetUInt64Value(volume->obj, "size"));
        s[L"description"] = W(Str(*inner, "description"));
        s[L"created_at"] = W(kCreatedAt);
        s[L"updated_at"] = wmValue();
        const wmObject* metadata = TqJson::FindObject(*inner, "metadata");
        s[L"metadata"] = metadata ? *metadata : wmObject();
        s[W(kSnapshotProject)] = W(call.project);
        snapshots_[id] =
            Resource{s, std::deque<std::string>(snapshotCreateStatuses_.begin(), snapshotCreateStatuses_.end())};
        return Ok(202, "snapshot", s);
    }
    // Item routes take exactly two segments, so any sub-path of a snapshot is 404.
    if (seg.size() != 2) return Error(404, "The resource could not be found.");
    const std::string& id = seg[1];
    Resource* snapshot = Find(snapshots_, id, call.project, kSnapshotProject);
    if (!snapshot) return Error(404, "Snapshot " + id + " could not be found.");
    if (m == "GET") {
        // Same stepping as a volume GET: kGone erases the snapshot, and the next request for it
        // gets 404.
        int status = Step(*snapshot);
        if (status == 404) snapshots_.erase(id);
        if (status != 200) return Error(status, "Snapshot " + id + " could not be read.");
        return Ok(200, "snapshot", Shown(*snapshot));
    }
    if (m == "DELETE") {
        if (!Deletable(Status(snapshot->obj)))
            return Error(400,
                         "Invalid snapshot: Snapshot status must be available or error and must not be part "
                         "of a group.");
        snapshot->obj[L"status"] = W("deleting");
        // Any volume in any project that names this snapshot holds it, and only when
        // clonesHoldSnapshots_ is set.
        const bool held = clonesHoldSnapshots_ && std::any_of(volumes_.begin(), volumes_.end(), [&](const auto& v) {
                              return Str(v.second.obj, "snapshot_id") == id;
                          });
        if (held)
            snapshot->pending.assign({"deleting", "available"});
        else
            snapshot->pending.assign(snapshotDeleteStatuses_.begin(), snapshotDeleteStatuses_.end());
        return Empty(202);
    }
    return Error(404, "The resource could not be found.");
}

// Creates, accepts and cancels volume transfers; a transfer moves its volume to
// "awaiting-transfer", which volume DELETE then refuses.
Answer FakeCinder::HandleTransfers(const Call& call) {
    const RecordedRequest& req = call.req;
    const std::vector<std::string>& seg = call.seg;
    const std::string& m = req.method;
    wmObject body;
    if (!req.body.empty() && !TqJson::Unserialize(req.body, body)) return Error(400, "Malformed request body");
    if (m == "POST" && seg.size() == 1) {
        const wmObject* inner = TqJson::FindObject(body, "transfer");
        if (!inner) return Error(400, "Missing required element 'transfer' in request body.");
        std::string volumeId = Str(*inner, "volume_id");
        Resource* volume = Find(volumes_, volumeId, call.project, kVolumeProject);
        if (!volume) return Error(404, "Volume " + volumeId + " could not be found.");
        if (Status(volume->obj) != "available") return Error(400, "Invalid volume: Status of volume must be available");
        volume->obj[L"status"] = W("awaiting-transfer");
        Transfer t;
        t.id = NewId();
        t.volumeId = volumeId;
        t.project = call.project;
        // nextId_ has just advanced in NewId, so each transfer gets a different 16-hex-digit key.
        t.authKey = FXString::Format("%016lx", 0x9266c59563c84664UL + nextId_);
        transfers_.push_back(t);
        wmObject answer;
        answer[L"id"] = W(t.id);
        answer[L"created_at"] = W(kCreatedAt);
        answer[L"name"] = W(Str(*inner, "name"));
        answer[L"volume_id"] = W(volumeId);
        answer[L"auth_key"] = W(t.authKey);
        answer[L"links"] = wmArray();
        return Ok(202, "transfer", answer);
    }
    if (seg.size() < 2) return Error(404, "The resource could not be found.");
    Transfer* transfer = nullptr;
    // Accepted transfers stay in transfers_ but are skipped here, so accepting or cancelling one a
    // second time gets 404.
    for (Transfer& t : transfers_)
        if (t.id == seg[1] && !t.accepted) transfer = &t;
    if (!transfer) return Error(404, "Transfer " + seg[1] + " could not be found.");
    auto v = volumes_.find(transfer->volumeId);
    // Any project that knows the key may accept; only the owner may cancel.
    if (m == "POST" && seg.size() == 3 && seg[2] == "accept") {
        const wmObject* accept = TqJson::FindObject(body, "accept");
        if (!accept || Str(*accept, "auth_key") != transfer->authKey)
            return Error(400, "Invalid auth key: Attempt to transfer " + transfer->id + " with invalid auth key.");
        transfer->accepted = true;
        if (v != volumes_.end()) {
            v->second.obj[L"status"] = W("available");
            v->second.obj[W(kVolumeProject)] = W(call.project);
        }
        wmObject answer;
        answer[L"id"] = W(transfer->id);
        answer[L"name"] = W("transfer");
        answer[L"volume_id"] = W(transfer->volumeId);
        answer[L"links"] = wmArray();
        return Ok(202, "transfer", answer);
    }
    if (m == "DELETE" && seg.size() == 2) {
        // A foreign project gets the same 404 as an unknown id; the owner's cancel returns the
        // volume to available and removes the transfer.
        if (transfer->project != call.project) return Error(404, "Transfer " + seg[1] + " could not be found.");
        if (v != volumes_.end()) v->second.obj[L"status"] = W("available");
        std::string id = transfer->id;
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it)
            if (it->id == id) {
                transfers_.erase(it);
                break;
            }
        return Empty(202);
    }
    return Error(404, "The resource could not be found.");
}

// Serves only a job-based volume POST and job reads. The POST answers 200 with a job id even when
// the plan creates no volume; when it does, CreateVolume runs without RefuseVolume's checks. The
// job starts "INIT" with jobPlan_.statuses as its script.
Answer FakeCinder::HandleV1(const Call& call) {
    const RecordedRequest& req = call.req;
    const std::vector<std::string>& seg = call.seg;
    if (req.method == "POST" && seg.size() == 1 && seg[0] == "volumes") {
        wmObject body;
        const wmObject* inner = TqJson::Unserialize(req.body, body) ? TqJson::FindObject(body, "volume") : nullptr;
        if (!inner) return Error(400, "Missing required element 'volume' in request body.");
        Job job;
        std::string jobId = NewId();
        wmObject entities;
        if (jobPlan_.createsVolume) {
            std::string volumeId = CreateVolume(call.project, *inner);
            entities[L"volume_id"] = W(volumeId);
            entities[L"name"] = W(Str(*inner, "name"));
            entities[L"size"] = static_cast<unsigned long>(TqJson::GetUInt64Value(*inner, "size"));
        }
        wmObject& obj = job.resource.obj;
        obj[L"job_id"] = W(jobId);
        obj[L"job_type"] = W("createVolume");
        obj[L"status"] = W("INIT");
        obj[L"entities"] = entities;
        obj[L"begin_time"] = W("2024-05-14T09:21:36.104Z");
        obj[L"end_time"] = wmValue();
        obj[L"error_code"] = wmValue();
        obj[L"fail_reason"] = wmValue();
        job.resource.pending.assign(jobPlan_.statuses.begin(), jobPlan_.statuses.end());
        job.failReason = jobPlan_.failReason;
        jobs_[jobId] = job;
        wmObject answer;
        answer[L"job_id"] = W(jobId);
        return Answer::Json(200, Json(answer));
    }
    if (req.method == "GET" && seg.size() == 2 && seg[0] == "jobs") {
        auto it = jobs_.find(seg[1]);
        if (it == jobs_.end()) return Error(404, "Job " + seg[1] + " could not be found.");
        Job& job = it->second;
        int status = Step(job.resource);
        // A kGone entry answers 404 here, but the job is not erased, so the next read goes on with
        // the script.
        if (status != 200) return Error(status, "Job " + seg[1] + " could not be read.");
        wmObject& obj = job.resource.obj;
        // Once the script reaches "FAIL", each read fills in the planned reason and a fixed error
        // code; the job object is returned bare, without a root key.
        if (Str(obj, "status") == "FAIL") {
            obj[L"fail_reason"] = W(job.failReason);
            obj[L"error_code"] = W("EVS.2024");
        }
        return Answer::Json(200, Json(obj));
    }
    return Error(404, "The resource could not be found.");
}

}  // namespace tqtest
