// A block-storage service on a TestServer, answering in the shapes of the
// version-3 API, with the version-1 volume creation and job interface of a
// FusionCloud deployment beside it. It keeps volumes, snapshots, volume
// types, transfers and jobs; every read of a volume, snapshot or job takes
// the next step of that resource's scripted status sequence (the last step
// stays), so a test decides what each poll sees.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "platform/jsonSpirit.h"
#include "tests/support/fakePaging.h"
#include "tests/support/testServer.h"

namespace tqtest {

class FakeCinder {
public:
    // A status step after which the resource no longer exists: the read
    // answers 404 and the resource is removed.
    static constexpr const char* kGone = "<gone>";
    // A status step whose read fails with this HTTP status; the resource stays.
    static std::string Http(int status);
    // A status step whose read answers 200 with the resource lacking its
    // "id", as a broken gateway may pass it on; the status stays as it was.
    static constexpr const char* kWithoutId = "<without id>";

    // Serves "/v3/<project id>/..." and the version-1 creation and job reads
    // under "/v1/<project id>/...". Each volume and snapshot belongs to one
    // project and is seen only through that project's paths (the volume list
    // with "all_tenants=1" aside); set-up calls put them in `project`.
    FakeCinder(TestServer& server, const std::string& project);
    FakeCinder(const FakeCinder&) = delete;
    FakeCinder& operator=(const FakeCinder&) = delete;

    // Volumes. `extraJson` is an object whose members replace the defaults,
    // e.g. {"bootable":"true","volume_image_metadata":{...}}.
    void AddVolume(const std::string& id, const std::string& name, const std::string& status = "available",
                   const std::string& extraJson = "{}");
    // The project a volume belongs to ("" when there is no such volume).
    std::string VolumeProject(const std::string& id) const;
    // The statuses the next reads of the volume show, one per read.
    void SetVolumeStatuses(const std::string& id, std::vector<std::string> statuses);
    bool HasVolume(const std::string& id) const;
    // The stored volume object as JSON text ("" when there is none).
    std::string VolumeJson(const std::string& id) const;
    std::string VolumeField(const std::string& id, const std::string& key) const;
    std::vector<std::string> VolumeIds() const;

    // Snapshots.
    void AddSnapshot(const std::string& id, const std::string& name, const std::string& volumeId,
                     const std::string& status = "available", unsigned long size = 1);
    void SetSnapshotStatuses(const std::string& id, std::vector<std::string> statuses);
    bool HasSnapshot(const std::string& id) const;
    std::vector<std::string> SnapshotIds() const;

    // The statuses a new resource passes through after its creation answer,
    // and a deleted one after its DELETE (defaults: creating, available;
    // deleting, gone). An upload passes through uploading, an extension
    // through extending, each then available.
    void SetCreateStatuses(std::vector<std::string> statuses);
    void SetDeleteStatuses(std::vector<std::string> statuses);
    void SetSnapshotCreateStatuses(std::vector<std::string> statuses);
    void SetSnapshotDeleteStatuses(std::vector<std::string> statuses);
    void SetUploadStatuses(std::vector<std::string> statuses);
    void SetExtendStatuses(std::vector<std::string> statuses);

    void AddType(const std::string& name, const std::string& id);
    // A zone of the zone list; once one is added, creating a volume in a
    // zone not added is refused (the service knows no fallback by default).
    void AddZone(const std::string& name);
    // One resource of the quota set read with usage.
    void SetQuota(const std::string& resource, int limit, int inUse);

    // Behaviours of the volume actions.
    void SetBootableIgnored(bool ignored);               // the flag stays as it was
    void SetImageMetadataUnsupported(bool unsupported);  // 400, as services without the action answer

    // The version-1 road: how the next created job goes.
    struct JobPlan {
        std::vector<std::string> statuses = {"SUCCESS"};  // one per job read; the last stays
        std::string failReason;
        bool createsVolume = true;  // whether "entities" names a new volume
    };
    void SetJobPlan(JobPlan plan);
    std::vector<std::string> JobIds() const;

    struct Transfer {
        std::string id;
        std::string volumeId;
        std::string authKey;
        std::string project;  // the one that created it
        bool accepted = false;
    };
    std::vector<Transfer> Transfers() const;

    // Lists (volumes, snapshots) come in pages of `limit` items (1000 unless
    // set, the service's osapi_max_limit), linked as the service links them,
    // the links naming `linkBase` as the service's address when it is given
    // (see ListPaging).
    void SetPaging(std::size_t limit, const std::string& linkBase = "");

    // Every request whose "X-Auth-Token" the check refuses is answered 401,
    // as the service's token middleware does.
    void RequireToken(std::function<bool(const std::string&)> isValid);

    // The next `times` requests (every one when negative) whose method
    // matches and whose path under the prefix matches `pathRegex` get an
    // error answer of that status in the service's error shape.
    void Fail(const std::string& method, const std::string& pathRegex, int status, int times = -1);
    // The same, after the first `passes` matching requests went through.
    void FailAfter(const std::string& method, const std::string& pathRegex, int passes, int status, int times = 1);
    // How the answer to a request that the service carried out may be lost
    // on its way back: the service's own 500 (an error after its work was
    // done, or a gateway's), a connection closed in the middle of the
    // answer, or an answer whose record lacks its "id".
    enum class Loss { ServerError, Reset, WithoutId };
    // The next `times` matching requests, after the first `passes`, take
    // effect as usual, and then their answer is lost so.
    void LoseAnswer(const std::string& method, const std::string& pathRegex, Loss loss, int passes = 0, int times = 1);

    // A back-end whose volumes made from a snapshot are clones of it: the
    // service accepts the deletion of a snapshot that such a volume still
    // depends on, and the back-end refuses it, so the snapshot passes
    // through "deleting" and is "available" again, as the volume manager
    // leaves it after "deleting snapshot ... that has dependent volumes".
    void SetClonesHoldSnapshots(bool hold);

    // "/v3/<project>" and "/v1/<project>" of the set-up project.
    std::string Prefix() const { return "/v3/" + project_; }
    std::string V1Prefix() const { return "/v1/" + project_; }
    // Requests to one path under Prefix(), in arrival order.
    std::vector<RecordedRequest> RequestsTo(const std::string& method, const std::string& path) const;

    // The error body the service sends with a status.
    static Answer Error(int status, const std::string& message);

private:
    struct Resource {
        wmObject obj;
        std::deque<std::string> pending;  // statuses of the next reads
        bool withoutId = false;           // the read being answered hides the id
    };
    struct Job {
        Resource resource;
        std::string failReason;
    };
    struct Failure {
        std::string method;
        std::regex path;
        int status;
        int remaining;
        int passes = 0;
    };
    struct LostAnswer {
        std::string method;
        std::regex path;
        Loss loss;
        int passes;
        int remaining;
    };

    // One request: the project of its path and the path under that project.
    struct Call {
        const RecordedRequest& req;
        std::string project;
        std::vector<std::string> seg;
    };
    Answer Handle(const RecordedRequest& req, bool v1);
    Answer Serve(const Call& call, bool v1);
    // The answer as it arrives after `loss`.
    static Answer Lost(const Answer& answer, Loss loss);
    Answer HandleVolumes(const Call& call);
    Answer HandleVolumeAction(const std::string& id, const wmObject& body);
    Answer HandleSnapshots(const Call& call);
    Answer HandleTransfers(const Call& call);
    Answer HandleV1(const Call& call);
    // The page of `list` the request asks for, under `key`.
    Answer Paged(const std::string& key, const wmArray& list, const RecordedRequest& req) const;
    std::string CreateVolume(const std::string& project, const wmObject& volume);
    // What the service refuses of a volume's creation: a size below 1, none
    // without a snapshot, one below the snapshot's, a zone it does not know,
    // a snapshot or volume type it does not know. True with the refusal's
    // answer.
    bool RefuseVolume(const std::string& project, const wmObject& volume, Answer& refusal);
    bool KnownType(const std::string& nameOrId) const;
    // What the schema of the upload action refuses (an empty or unknown
    // disk format, a missing or empty image name, any other member).
    static bool RefuseUpload(const wmObject& upload, Answer& refusal);
    // The resource when it exists and belongs to the project, else null.
    Resource* Find(std::map<std::string, Resource>& store, const std::string& id, const std::string& project,
                   const char* projectKey);
    // Takes the next scripted status: 200, or the status the read fails
    // with (404 when the resource is gone now).
    static int Step(Resource& r);
    // The object a read that Step let through answers with.
    static wmObject Shown(Resource& r);
    std::string NewId();

    TestServer& server_;
    std::string project_;

    mutable std::mutex mu_;
    std::map<std::string, Resource> volumes_;
    std::map<std::string, Resource> snapshots_;
    std::map<std::string, Job> jobs_;
    std::vector<Transfer> transfers_;
    std::vector<std::pair<std::string, std::string>> types_;
    std::vector<std::string> zones_;
    std::map<std::string, std::pair<int, int>> quota_;
    std::vector<Failure> failures_;
    std::vector<LostAnswer> losses_;
    bool clonesHoldSnapshots_ = false;
    std::function<bool(const std::string&)> tokenCheck_;
    std::vector<std::string> createStatuses_ = {"creating", "available"};
    std::vector<std::string> deleteStatuses_ = {"deleting", kGone};
    std::vector<std::string> snapshotCreateStatuses_ = {"creating", "available"};
    std::vector<std::string> snapshotDeleteStatuses_ = {"deleting", kGone};
    std::vector<std::string> uploadStatuses_ = {"uploading", "available"};
    std::vector<std::string> extendStatuses_ = {"extending", "available"};
    bool bootableIgnored_ = false;
    bool imageMetadataUnsupported_ = false;
    JobPlan jobPlan_;
    unsigned long nextId_ = 1;
    ListPaging paging_{ListPaging::Style::BlockStorage};
};

}  // namespace tqtest
