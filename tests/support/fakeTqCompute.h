// A fake tqcompute agent on a TestServer: the node list, each guest's qemu
// block devices with their dirty bitmaps, its libvirt disks, scripted reads
// of its block jobs, and the changed-extent answer. Bitmap requests change
// the devices, so a test can add a bitmap and see it in the next device read.
// Every route can be made to fail a number of times first.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/testServer.h"

namespace tqtest {

class FakeTqCompute {
public:
    struct Bitmap {
        std::string name;
        std::string status = "active";
        uint64_t granularity = 65536;
        uint64_t count = 0;
    };
    struct Device {
        std::string device;  // qemu device name, e.g. "drive-virtio-disk0"
        std::string filename;
        std::string format = "raw";
        uint64_t virtualSize = 1073741824;
        std::vector<Bitmap> bitmaps = {};
    };
    struct Disk {
        std::string device;  // the disk's source: a path, or "pool/image" for rbd
        std::string serial;  // the volume id for a block-storage disk
        std::string targetDev = "vda";
        std::string protocol = "";  // empty for a file or block device
        std::string diskType = "block";
        std::string driverType = "raw";
        std::string targetBus = "virtio";
        std::string driverName = "qemu";
    };
    struct Job {
        std::string device;
        bool busy = true;
        std::string type = "backup";
    };
    // One answer to a read of a guest's block jobs.
    struct JobRead {
        int status = 200;  // other than 200: the read fails with an error body
        std::vector<Job> jobs;

        static JobRead Busy(const std::string& device) { return JobRead{200, {Job{device, true}}}; }
        static JobRead Idle(const std::string& device) { return JobRead{200, {Job{device, false}}}; }
        static JobRead None() { return JobRead{}; }
        static JobRead Fails(int status = 500) { return JobRead{status, {}}; }
    };

    // Registers the agent's routes under `prefix`, the path of the agent's
    // endpoint on that server ("" when it is the server's root).
    explicit FakeTqCompute(TestServer& server, std::string prefix = "");
    FakeTqCompute(const FakeTqCompute&) = delete;
    FakeTqCompute& operator=(const FakeTqCompute&) = delete;

    // The server-side path of an agent path, e.g. Path("/tqcomputenodes").
    std::string Path(const std::string& tail) const { return prefix_ + tail; }

    void SetNodes(std::vector<std::string> names);
    void AddGuest(const std::string& host, const std::string& instance, std::vector<Device> devices,
                  std::vector<Disk> disks = {});
    // The answers to the guest's block-job reads, in order; the last repeats.
    // Without a script a guest has no jobs.
    void ScriptJobs(const std::string& host, const std::string& instance, std::vector<JobRead> reads);
    // The answer to every changed-extent request (default: 200 "[]").
    void SetExtentsAnswer(Answer answer);
    // The next requests of `method` to `route` ("tqcomputenodes", "tqblock",
    // "tqjob", "tqdisks", "tqcbt", "tqbitmap") get these answers, one each,
    // before the agent answers normally again.
    void Fail(const std::string& method, const std::string& route, std::vector<Answer> answers);

    // Names of the bitmaps on a guest's device, in order; empty when unknown.
    std::vector<std::string> BitmapNames(const std::string& host, const std::string& instance,
                                         const std::string& device) const;
    // Number of block-job reads answered so far (failed ones included).
    int JobReads() const;

private:
    struct Guest {
        std::vector<Device> devices;
        std::vector<Disk> disks;
        std::deque<JobRead> jobReads;
    };
    using Key = std::pair<std::string, std::string>;

    void Add(TestServer& server, const std::string& method, const std::string& route, const std::string& rest,
             Answer (FakeTqCompute::*answer)(const RecordedRequest&, const std::vector<std::string>&));
    Answer Nodes(const RecordedRequest& req, const std::vector<std::string>& parts);
    Answer Blocks(const RecordedRequest& req, const std::vector<std::string>& parts);
    Answer Jobs(const RecordedRequest& req, const std::vector<std::string>& parts);
    Answer Disks(const RecordedRequest& req, const std::vector<std::string>& parts);
    Answer SaveExtents(const RecordedRequest& req, const std::vector<std::string>& parts);
    Answer Extents(const RecordedRequest& req, const std::vector<std::string>& parts);
    Answer AddBitmap(const RecordedRequest& req, const std::vector<std::string>& parts);
    Answer RemoveBitmap(const RecordedRequest& req, const std::vector<std::string>& parts);
    Device* FindDevice(const std::string& host, const std::string& instance, const std::string& device);

    std::string prefix_;
    mutable std::mutex mu_;
    std::vector<std::string> nodes_;
    std::map<Key, Guest> guests_;
    std::map<Key, std::deque<Answer>> failures_;  // (method, route)
    Answer extents_ = Answer::Json(200, "[]");
    int jobReads_ = 0;
};

}  // namespace tqtest
