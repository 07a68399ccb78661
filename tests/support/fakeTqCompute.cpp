/*
 * Answers the agent's routes on a TestServer from in-memory state. The constructor registers each
 * route through Add, whose wrapper takes mu_, returns any queued failure for the (method, route)
 * pair, or else pulls the path's captures and calls the member handler. The handlers read or
 * change nodes_, guests_, extents_ and jobReads_ while that lock is held, so none of them locks
 * again; the setters take the lock themselves. Block-job reads come from each guest's script, and
 * bitmaps added or removed by requests show in later block reads.
 */
#include "tests/support/fakeTqCompute.h"

#include <algorithm>
#include <regex>

#include "foundation/tqWmObject.h"
#include "platform/tqJson.h"

namespace tqtest {

namespace {

// Every error body has the same shape, {"error": message}, with the status chosen by the caller.
Answer Error(int status, const std::string& message) {
    TqWmObject body;
    body["error"] = message;
    return Answer::Json(status, TqJson::Serialize(body.getObj()));
}

Answer Ok(TqWmObject& body) { return Answer::Json(200, TqJson::Serialize(body.getObj())); }

// Reads the members of a JSON body that must all be strings; `missing` names the first that is not.
bool ReadBody(const std::string& text, const std::vector<std::string>& keys, std::map<std::string, std::string>& out,
              std::string& missing) {
    wmObject body;
    if (!TqJson::Unserialize(text, body)) {
        missing = "body";
        return false;
    }
    // Keys are checked in the order of `keys`, so `missing` names the first absent or non-string
    // member; text that does not parse reports "body". Values read before a failing key stay in
    // `out`.
    for (const auto& key : keys) {
        const wmValue* v = TqJson::FindMember(body, key);
        if (!v || v->type() != json_spirit::str_type) {
            missing = key;
            return false;
        }
        out[key] = TqJson::GetStringValue(body, key);
    }
    return true;
}

// Both extent routes require all six members, although only the host, instance and disk name are
// ever looked up.
const std::vector<std::string> kBitmapKeys = {"bitmap_name", "disk_name", "hypervisor_name", "instance_name"};
const std::vector<std::string> kExtentKeys = {"bitmap_name",     "disk_guid",     "disk_name",
                                              "hypervisor_name", "instance_name", "last_bitmap_name"};

}  // namespace

FakeTqCompute::FakeTqCompute(TestServer& server, std::string prefix) : prefix_(std::move(prefix)) {
    // Each seg captures one path segment. With prefix "/a", the tqblock pattern is
    // "/a/tqblock/([^/]+)/([^/]+)", and "/a/tqblock/h1/vm1" gives parts {"h1", "vm1"}: host first,
    // then instance.
    const std::string seg = "/([^/]+)";
    Add(server, "GET", "tqcomputenodes", "", &FakeTqCompute::Nodes);
    Add(server, "GET", "tqblock", seg + seg, &FakeTqCompute::Blocks);
    Add(server, "GET", "tqjob", seg + seg + seg + seg, &FakeTqCompute::Jobs);
    Add(server, "GET", "tqdisks", seg + seg, &FakeTqCompute::Disks);
    Add(server, "POST", "tqjob", "", &FakeTqCompute::SaveExtents);
    Add(server, "POST", "tqcbt", "", &FakeTqCompute::Extents);
    Add(server, "POST", "tqbitmap", "", &FakeTqCompute::AddBitmap);
    Add(server, "DELETE", "tqbitmap", seg + seg + seg + seg, &FakeTqCompute::RemoveBitmap);
}

void FakeTqCompute::Add(TestServer& server, const std::string& method, const std::string& route,
                        const std::string& rest,
                        Answer (FakeTqCompute::*answer)(const RecordedRequest&, const std::vector<std::string>&)) {
    // The prefix is escaped so that its dots and other regex characters match literally. The same
    // pattern routes the request on the server and, kept here, extracts the captures.
    std::string pattern = RegexEscape(prefix_) + "/" + route + rest;
    std::regex parts(pattern);
    server.Route(method, pattern, [this, method, route, parts, answer](const RecordedRequest& req) {
        // The lock is held through the handler call, which is why the handlers below touch guests_
        // and jobReads_ without locking.
        std::lock_guard<std::mutex> lock(mu_);
        // Failures are keyed by method and route only, not by captures, so a queued failure
        // answers the next request of that kind for any guest. Each is used once and never
        // repeats, and a failed block-job read still counts in JobReads.
        auto failing = failures_.find({method, route});
        if (failing != failures_.end() && !failing->second.empty()) {
            Answer a = failing->second.front();
            failing->second.pop_front();
            if (route == "tqjob" && method == "GET") ++jobReads_;
            return a;
        }
        std::smatch m;
        // The server chose this handler because this same pattern matched, so m holds one capture
        // per seg.
        std::regex_match(req.path, m, parts);
        std::vector<std::string> captures;
        for (std::size_t i = 1; i < m.size(); ++i) captures.push_back(m[i].str());
        return (this->*answer)(req, captures);
    });
}

void FakeTqCompute::SetNodes(std::vector<std::string> names) {
    std::lock_guard<std::mutex> lock(mu_);
    nodes_ = std::move(names);
}

void FakeTqCompute::AddGuest(const std::string& host, const std::string& instance, std::vector<Device> devices,
                             std::vector<Disk> disks) {
    std::lock_guard<std::mutex> lock(mu_);
    // operator[] creates the guest when it is new; for an existing guest it replaces the devices
    // and disks but keeps the job script.
    Guest& guest = guests_[{host, instance}];
    guest.devices = std::move(devices);
    guest.disks = std::move(disks);
}

void FakeTqCompute::ScriptJobs(const std::string& host, const std::string& instance, std::vector<JobRead> reads) {
    std::lock_guard<std::mutex> lock(mu_);
    // Replaces any earlier script. Calling this before AddGuest creates the guest with no devices,
    // which AddGuest fills in later.
    guests_[{host, instance}].jobReads = std::deque<JobRead>(reads.begin(), reads.end());
}

void FakeTqCompute::SetExtentsAnswer(Answer answer) {
    std::lock_guard<std::mutex> lock(mu_);
    extents_ = std::move(answer);
}

void FakeTqCompute::Fail(const std::string& method, const std::string& route, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(mu_);
    auto& queue = failures_[{method, route}];
    // Appends, so failures queued by separate calls are answered in the order of those calls.
    queue.insert(queue.end(), answers.begin(), answers.end());
}

std::vector<std::string> FakeTqCompute::BitmapNames(const std::string& host, const std::string& instance,
                                                    const std::string& device) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> names;
    auto guest = guests_.find({host, instance});
    if (guest == guests_.end()) return names;
    for (const Device& d : guest->second.devices)
        if (d.device == device)
            for (const Bitmap& b : d.bitmaps) names.push_back(b.name);
    return names;
}

int FakeTqCompute::JobReads() const {
    std::lock_guard<std::mutex> lock(mu_);
    return jobReads_;
}

FakeTqCompute::Device* FakeTqCompute::FindDevice(const std::string& host, const std::string& instance,
                                                 const std::string& device) {
    // Returns the first device with that name. The pointer stays valid only until the guest's
    // devices vector is replaced or grows.
    auto guest = guests_.find({host, instance});
    if (guest == guests_.end()) return nullptr;
    for (Device& d : guest->second.devices)
        if (d.device == device) return &d;
    return nullptr;
}

Answer FakeTqCompute::Nodes(const RecordedRequest&, const std::vector<std::string>&) {
    std::vector<wmValue> nodes;
    // The answer is {"tqcomputenodes": [{"name": ...}, ...]}, with an empty array when SetNodes
    // was never called.
    for (const auto& name : nodes_) {
        TqWmObject node;
        node["name"] = name;
        nodes.push_back(node.getObj());
    }
    TqWmObject body;
    body["tqcomputenodes"] = nodes;
    return Ok(body);
}

// The hypervisor's reply to its block query, device by device.
Answer FakeTqCompute::Blocks(const RecordedRequest&, const std::vector<std::string>& parts) {
    auto guest = guests_.find({parts[0], parts[1]});
    if (guest == guests_.end()) return Error(404, "Domain not found: " + parts[1]);
    std::vector<wmValue> devices;
    for (const Device& d : guest->second.devices) {
        TqWmObject image;
        image["filename"] = d.filename;
        image["format"] = d.format;
        image["virtual-size"] = static_cast<unsigned long>(d.virtualSize);
        image["dirty-flag"] = false;
        TqWmObject inserted;
        inserted["image"] = image;
        inserted["file"] = d.filename;
        inserted["drv"] = d.format;
        inserted["ro"] = false;
        inserted["encrypted"] = false;
        inserted["backing_file_depth"] = 0;
        inserted["detect_zeroes"] = "off";
        std::vector<wmValue> bitmaps;
        for (const Bitmap& b : d.bitmaps) {
            TqWmObject bitmap;
            bitmap["name"] = b.name;
            bitmap["status"] = b.status;
            bitmap["granularity"] = static_cast<unsigned long>(b.granularity);
            bitmap["count"] = static_cast<unsigned long>(b.count);
            // recording is derived from status, so a Bitmap given any status other than "active"
            // reads as not recording.
            bitmap["recording"] = b.status == "active";
            bitmap["busy"] = false;
            bitmap["persistent"] = false;
            bitmaps.push_back(bitmap.getObj());
        }
        TqWmObject device;
        device["device"] = d.device;
        device["io-status"] = "ok";
        device["locked"] = false;
        device["removable"] = false;
        device["type"] = "unknown";
        // The text after the first '-' names the peripheral: "drive-virtio-disk0" gives
        // "/machine/peripheral/virtio-disk0/virtio-backend". A name without '-' is used whole,
        // because npos + 1 wraps to 0.
        device["qdev"] = "/machine/peripheral/" + d.device.substr(d.device.find('-') + 1) + "/virtio-backend";
        device["inserted"] = inserted;
        device["dirty-bitmaps"] = bitmaps;
        devices.push_back(device.getObj());
    }
    TqWmObject body;
    body["return"] = devices;
    return Ok(body);
}

// The hypervisor's reply to its block-job query, from the guest's script.
Answer FakeTqCompute::Jobs(const RecordedRequest&, const std::vector<std::string>& parts) {
    // Counted before the script is consulted, so reads of unknown or unscripted guests count too.
    ++jobReads_;
    JobRead read;
    auto guest = guests_.find({parts[0], parts[1]});
    // The front is popped only while more answers remain, so the last scripted read repeats. With
    // no script, `read` keeps its defaults: status 200 and no jobs.
    if (guest != guests_.end() && !guest->second.jobReads.empty()) {
        read = guest->second.jobReads.front();
        if (guest->second.jobReads.size() > 1) guest->second.jobReads.pop_front();
    }
    if (read.status != 200) return Error(read.status, "Unable to query block jobs");
    std::vector<wmValue> jobs;
    for (const Job& j : read.jobs) {
        TqWmObject job;
        job["type"] = j.type;
        job["device"] = j.device;
        job["len"] = 1073741824ul;
        // A busy job reports a quarter done (offset 268435456 of len 1073741824). An idle one
        // reports full, ready and concluded.
        job["offset"] = j.busy ? 268435456ul : 1073741824ul;
        job["busy"] = j.busy;
        job["pause"] = false;
        job["speed"] = 0;
        job["io-status"] = "ok";
        job["ready"] = !j.busy;
        job["status"] = j.busy ? "running" : "concluded";
        jobs.push_back(job.getObj());
    }
    TqWmObject body;
    body["return"] = jobs;
    return Ok(body);
}

// The guest's disks as its libvirt domain lists them: a top-level array.
Answer FakeTqCompute::Disks(const RecordedRequest&, const std::vector<std::string>& parts) {
    auto guest = guests_.find({parts[0], parts[1]});
    if (guest == guests_.end()) return Error(404, "Domain not found: " + parts[1]);
    wmArray disks;
    for (const Disk& d : guest->second.disks) {
        TqWmObject disk;
        disk["disk_type"] = d.diskType;
        disk["protocol"] = d.protocol;
        disk["driver_type"] = d.driverType;
        disk["target_bus"] = d.targetBus;
        disk["driver_name"] = d.driverName;
        disk["device"] = d.device;
        disk["target_dev"] = d.targetDev;
        disk["serial"] = d.serial;
        disks.push_back(disk.getObj());
    }
    // Unlike the other routes, this answer is a bare JSON array rather than an object.
    return Answer::Json(200, TqJson::Serialize(disks));
}

Answer FakeTqCompute::SaveExtents(const RecordedRequest& req, const std::vector<std::string>&) {
    std::map<std::string, std::string> body;
    std::string missing;
    // Missing members give 400 before the device is looked up, and an unknown device gives 404.
    // Nothing is stored; a valid request always gets {"status": "started"}.
    if (!ReadBody(req.body, kExtentKeys, body, missing)) return Error(400, "Missing " + missing);
    if (!FindDevice(body["hypervisor_name"], body["instance_name"], body["disk_name"]))
        return Error(404, "Device not found: " + body["disk_name"]);
    TqWmObject answer;
    answer["status"] = "started";
    return Ok(answer);
}

Answer FakeTqCompute::Extents(const RecordedRequest& req, const std::vector<std::string>&) {
    std::map<std::string, std::string> body;
    std::string missing;
    // The body is only checked for its members. The answer is whatever SetExtentsAnswer set last,
    // for any guest or disk.
    if (!ReadBody(req.body, kExtentKeys, body, missing)) return Error(400, "Missing " + missing);
    return extents_;
}

Answer FakeTqCompute::AddBitmap(const RecordedRequest& req, const std::vector<std::string>&) {
    std::map<std::string, std::string> body;
    std::string missing;
    if (!ReadBody(req.body, kBitmapKeys, body, missing)) return Error(400, "Missing " + missing);
    Device* device = FindDevice(body["hypervisor_name"], body["instance_name"], body["disk_name"]);
    if (!device) return Error(404, "Device not found: " + body["disk_name"]);
    // A duplicate name answers 409 and leaves the device unchanged.
    for (const Bitmap& b : device->bitmaps)
        if (b.name == body["bitmap_name"]) return Error(409, "Bitmap already exists: " + b.name);
    // The new bitmap takes the Bitmap defaults, so the next block read shows it active with count
    // 0.
    device->bitmaps.push_back(Bitmap{body["bitmap_name"]});
    TqWmObject answer;
    answer["return"] = wmObject();
    return Ok(answer);
}

Answer FakeTqCompute::RemoveBitmap(const RecordedRequest&, const std::vector<std::string>& parts) {
    // parts are the host, instance, device and bitmap name, taken from the four captured segments
    // of the DELETE path.
    Device* device = FindDevice(parts[0], parts[1], parts[2]);
    if (!device) return Error(404, "Device not found: " + parts[2]);
    auto it = std::find_if(device->bitmaps.begin(), device->bitmaps.end(),
                           [&](const Bitmap& b) { return b.name == parts[3]; });
    if (it == device->bitmaps.end()) return Error(404, "Dirty bitmap '" + parts[3] + "' not found");
    // Only the first bitmap with that name is removed.
    device->bitmaps.erase(it);
    TqWmObject answer;
    answer["return"] = wmObject();
    return Ok(answer);
}

}  // namespace tqtest
