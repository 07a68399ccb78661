// RAII helpers that point the platform hooks at a test and put them back.
#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/evEvent.h"
#include "platform/tqPlatformInfo.h"
#include "platform/zrSleep.h"

namespace tqtest {

// Configuration values under "VirtualServer" for the life of the object.
class ScopedConfig {
public:
    ScopedConfig() = default;
    ScopedConfig(std::initializer_list<std::pair<std::string, std::string>> values) {
        for (const auto& v : values) Set(v.first, v.second);
    }
    ~ScopedConfig() {
        for (const auto& k : keys_) TQPlatformInfo::RemoveOverride("VirtualServer", k);
    }
    void Set(const std::string& key, const std::string& value) {
        TQPlatformInfo::SetOverride("VirtualServer", key, value);
        keys_.push_back(key);
    }

private:
    std::vector<std::string> keys_;
};

// Replaces every sleep with a record and an advance of a fake clock, so a
// poll budget of an hour runs at once. The clock starts at a fixed time.
class FakeTime {
public:
    explicit FakeTime(std::time_t start = 1765000000) : nowMs_(static_cast<long long>(start) * 1000) {
        tq::clock::SetSleepHook([this](unsigned int ms, const char* file, int line) {
            std::lock_guard<std::mutex> lock(mu_);
            sleeps_.push_back(Sleep{ms, file ? file : "", line});
            nowMs_ += ms;
        });
        tq::clock::SetNowHook([this] {
            std::lock_guard<std::mutex> lock(mu_);
            return static_cast<std::time_t>(nowMs_ / 1000);
        });
    }
    ~FakeTime() {
        tq::clock::SetSleepHook(nullptr);
        tq::clock::SetNowHook(nullptr);
    }
    struct Sleep {
        unsigned int ms;
        std::string file;
        int line;
    };
    std::vector<Sleep> Sleeps() const {
        std::lock_guard<std::mutex> lock(mu_);
        return sleeps_;
    }
    std::size_t SleepCount() const { return Sleeps().size(); }
    unsigned long long TotalSleptMs() const {
        unsigned long long total = 0;
        for (const auto& s : Sleeps()) total += s.ms;
        return total;
    }
    void Advance(long long seconds) {
        std::lock_guard<std::mutex> lock(mu_);
        nowMs_ += seconds * 1000;
    }
    std::time_t Now() const {
        std::lock_guard<std::mutex> lock(mu_);
        return static_cast<std::time_t>(nowMs_ / 1000);
    }

private:
    mutable std::mutex mu_;
    long long nowMs_;
    std::vector<Sleep> sleeps_;
};

// Captures every log line (all levels) for the life of the object.
class LogCapture {
public:
    LogCapture() { tq::log::StartCapture(); }
    ~LogCapture() { tq::log::StopCapture(); }
    std::string Text() const { return tq::log::CapturedText(); }
    std::vector<tq::log::Record> Records() const { return tq::log::Captured(); }
    bool Contains(const std::string& needle) const { return Text().find(needle) != std::string::npos; }
    std::string Errors() const {
        std::string out;
        for (const auto& r : Records())
            if (r.severity == tq::log::Severity::Error) out += r.text + "\n";
        return out;
    }
};

}  // namespace tqtest
