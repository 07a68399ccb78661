#include "bench/list/listCloud.h"

#include <httplib.h>

#include <ctime>
#include <stdexcept>

#include "platform/tqJson.h"

namespace tqbench {

using tqtest::Answer;
using tqtest::RecordedRequest;
using tqtest::TestServer;

// Passes every request to the server behind it and keeps each GET answer
// (by method and target); links in the answers name the front.
class ListCloud::Front {
public:
    // `insert` goes after `root` in paths that lack it: clients that leave the
    // project out of compute paths (the catalog's URL has none) reach the fake too.
    Front(TestServer& back, std::string root = "", std::string insert = "")
        : back_(back), root_(std::move(root)), insert_(std::move(insert)) {
        for (const char* method : {"GET", "POST", "PUT", "DELETE"})
            server_.Route(method, "/.*", [this](const RecordedRequest& req) { return Pass(req); });
    }
    std::string BaseUrl() const { return server_.BaseUrl(); }

private:
    Answer Pass(const RecordedRequest& req) {
        const std::string key = req.method + " " + req.Target();
        if (req.method == "GET") {
            std::lock_guard<std::mutex> lock(mu_);
            auto hit = cache_.find(key);
            if (hit != cache_.end()) return hit->second;
        }
        std::string target = req.Target();
        if (!root_.empty() && target.rfind(root_, 0) == 0 && target.compare(root_.size(), insert_.size(), insert_) != 0)
            target.insert(root_.size(), insert_);
        httplib::Client client("localhost", back_.Port());
        client.set_read_timeout(300, 0);
        httplib::Headers headers;
        for (const auto& h : req.headers)
            if (h.first == "X-Auth-Token" || h.first == "Content-Type") headers.emplace(h.first, h.second);
        httplib::Result r = req.method == "GET"    ? client.Get(target.c_str(), headers)
                            : req.method == "POST" ? client.Post(target.c_str(), headers, req.body, "application/json")
                            : req.method == "PUT"  ? client.Put(target.c_str(), headers, req.body, "application/json")
                                                   : client.Delete(target.c_str(), headers);
        if (!r) return Answer::Json(502, R"({"error":"the fake did not answer"})");
        Answer a = Answer::Json(r->status, r->body);
        // Links name the server that made them; point them at the front.
        const std::string backHost = "localhost:" + std::to_string(back_.Port());
        const std::string frontHost = "localhost:" + std::to_string(server_.Port());
        for (std::size_t at = a.body.find(backHost); at != std::string::npos; at = a.body.find(backHost, at))
            a.body.replace(at, backHost.size(), frontHost);
        if (req.method == "GET" && r->status == 200) {
            std::lock_guard<std::mutex> lock(mu_);
            cache_[key] = a;
        }
        return a;
    }

    TestServer& back_;
    const std::string root_, insert_;
    TestServer server_;
    std::mutex mu_;
    std::map<std::string, Answer> cache_;
};

namespace {

std::string Id(const char* prefix, int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s-%04x-4d2b-9a61-%012d", prefix, i & 0xffff, i);
    return buf;
}

// A time text of the identity service, `offset` seconds from now.
std::string TimeText(long offset) {
    std::time_t t = std::time(nullptr) + offset;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
    return buf;
}

}  // namespace

ListCloud::ListCloud(int count, int pageLimit) {
    // Tokens valid for a day from now, as a real service gives them; a client
    // that sees an old expiry time logs in again before every request.
    identity_.SetTokenTimes(TimeText(0), TimeText(86400));
    const std::string tenantId = tqtest::FakeIdentity::kDemoId;
    nova_ = std::make_unique<tqtest::FakeNova>(computeBack_, "/v2.1/" + tenantId);
    cinder_ = std::make_unique<tqtest::FakeCinder>(volumeBack_, tenantId);
    computeFront_ = std::make_unique<Front>(computeBack_, "/v2.1/", tenantId + "/");
    volumeFront_ = std::make_unique<Front>(volumeBack_);
    identity_.AddService("compute", computeFront_->BaseUrl() + "/v2.1", "", kRegion);
    identity_.AddService("volumev3", volumeFront_->BaseUrl() + "/v3/" + tqtest::FakeIdentity::kProjectIdPlaceholder, "",
                         kRegion);
    if (pageLimit > 0) {
        nova_->SetPaging(static_cast<std::size_t>(pageLimit));
        cinder_->SetPaging(static_cast<std::size_t>(pageLimit));
    }
    for (int i = 0; i < count; ++i) {
        nova_->AddServer(Id("4f9c5e0a", i), "backup-vm-" + std::to_string(i));
        cinder_->AddVolume(Id("a26887c6", i), "volume-" + std::to_string(i), i % 3 ? "available" : "in-use",
                           i % 2 ? R"({"bootable":"true","metadata":{"attached_mode":"rw","readonly":"False"},)"
                                   R"("volume_image_metadata":{"hw_disk_bus":"scsi","image_name":"cirros"}})"
                                 : "{}");
    }
}

ListCloud::~ListCloud() = default;

namespace {

// The pages of a list, following the "next" entries of "<key>_links".
std::vector<std::string> Pages(TestServer& server, const std::string& root, std::string path, const std::string& key) {
    std::vector<std::string> pages;
    httplib::Client client("localhost", server.Port());
    const std::string host = "http://localhost:" + std::to_string(server.Port());
    path = root + path;
    while (!path.empty()) {
        auto r = client.Get(path.c_str());
        if (!r || r->status != 200) throw std::runtime_error("no answer for " + path);
        pages.push_back(r->body);
        path.clear();
        wmObject page;
        TqJson::Unserialize(r->body, page);
        if (const wmArray* links = TqJson::FindArray(page, key + "_links"))
            for (const wmValue& link : *links)
                if (link.type() == json_spirit::obj_type && TqJson::GetStringValue(link.get_obj(), "rel") == "next")
                    path = TqJson::GetStringValue(link.get_obj(), "href").substr(host.size());
    }
    return pages;
}

}  // namespace

std::vector<std::string> ListCloud::ComputePages(const std::string& path, const std::string& key) {
    return Pages(computeBack_, "/v2.1/" + std::string(tqtest::FakeIdentity::kDemoId), path, key);
}

std::vector<std::string> ListCloud::VolumePages(const std::string& path, const std::string& key) {
    return Pages(volumeBack_, "/v3/" + std::string(tqtest::FakeIdentity::kDemoId), path, key);
}

}  // namespace tqbench
