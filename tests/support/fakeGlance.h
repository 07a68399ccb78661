// An image service (API v2) on a loopback TestServer, answering in the
// shapes a real one uses: flat image objects with custom properties at the
// top level, nulls for what an image in "queued" does not have yet, list
// pages with a relative "next" link that is present whenever a page is full
// (so a full last page is followed by an empty one, which has no "next"),
// HTML error bodies, and JSON-patch updates that apply all or nothing.
//
// It keeps its images so that a test can set them up and check them, and
// lets a test script the statuses an image shows and inject failures.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "platform/jsonSpirit.h"
#include "tests/support/testServer.h"

namespace tqtest {

class FakeGlance {
public:
    // Registers the routes on `server`. `prefix` is the path of the image
    // endpoint on that server: "" when the catalog names the server's root.
    explicit FakeGlance(TestServer& server, std::string prefix = "");
    FakeGlance(const FakeGlance&) = delete;
    FakeGlance& operator=(const FakeGlance&) = delete;

    // Adds an image: the members of `json` (an object text) replace those of
    // a freshly created, queued image. Returns its id (a given "id" is kept).
    // Later images are newer and come first in the list.
    std::string AddImage(const std::string& json);
    // The same, already uploaded: "active", with size and checksums.
    std::string AddActiveImage(const std::string& json);

    bool Has(const std::string& id) const;
    // The image as the service shows it, "" when there is none.
    std::string ImageJson(const std::string& id) const;
    // One member of the image, null when absent.
    wmValue Member(const std::string& id, const std::string& key) const;
    std::size_t Count() const;

    // Page size when the request has no "limit" (the service's default is
    // 25); no page holds more than 1000, the service's api_limit_max.
    void SetDefaultLimit(std::size_t limit);
    // Each read of the image by id shows the next of these statuses; the last
    // one stays. "active" also fills size and checksums.
    void SetStatusSequence(const std::string& id, std::vector<std::string> statuses);
    // After a DELETE the image is read this many more times with status
    // "pending_delete" before it is gone (0, the default: gone at once).
    void SetPendingDeleteReads(const std::string& id, int reads);
    // Creating a public image is refused with 403, as for a user whom the
    // policy does not allow to publicize images.
    void SetPublicForbidden(bool forbidden);
    // Project id written as "owner" of created images.
    void SetOwner(const std::string& owner);

    // The next `times` requests with this method whose path below the prefix,
    // with "?" and the raw query when there is one, matches `targetRegex` get
    // `answer` instead, without any effect, after the first `passes` of them
    // went through.
    void Fail(const std::string& method, const std::string& targetRegex, Answer answer, int times = 1, int passes = 0);

    // The service's error page with this explanation; a request that accepts
    // JSON alone gets it as the service's flat JSON error.
    static Answer Error(int status, const std::string& explanation);

private:
    struct Stored {
        wmObject image;
        long sequence = 0;
        std::vector<std::string> statuses;  // shown by the next reads
        int pendingDeleteReads = 0;
        bool deleted = false;
    };
    struct Failure {
        std::string method;
        std::regex target;
        Answer answer;
        int times;
        int passes;
    };

    Answer Handle(const RecordedRequest& req);
    Answer Create(const RecordedRequest& req);
    Answer List(const RecordedRequest& req);
    Answer Show(const std::string& id);
    Answer Patch(const RecordedRequest& req, const std::string& id);
    Answer Remove(const std::string& id);
    std::string AddLocked(const std::string& json, bool active);
    static void Activate(wmObject& image);
    static Answer Shown(int status, const wmObject& image);
    static Answer NotAllowed(const RecordedRequest& req, const std::string& allowed);

    mutable std::mutex mu_;
    std::string prefix_;
    std::map<std::string, Stored> images_;
    std::vector<Failure> failures_;
    long nextSequence_ = 1;
    std::size_t defaultLimit_ = 25;
    bool publicForbidden_ = false;
    std::string owner_ = "3c5e4a9b0f6d4c1e8a7b2d9f0e1c3a5b";
};

}  // namespace tqtest
