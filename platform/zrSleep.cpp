/*
 * Keeps the optional sleep and clock hooks in one process-wide struct behind a mutex. Each call
 * copies the current hook under the lock and runs it after releasing it, so a hook may itself
 * sleep or replace hooks without deadlock.
 */
#include "platform/zrSleep.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace tq::clock {

namespace {

struct Hooks {
    std::mutex mu;
    SleepHook sleep;
    NowHook now;
};

Hooks& H() {
    // Never freed, so hooks stay readable during static destruction.
    static Hooks* h = new Hooks();
    return *h;
}

}  // namespace

void SetSleepHook(SleepHook hook) {
    std::lock_guard<std::mutex> lock(H().mu);
    H().sleep = std::move(hook);
}

void SetNowHook(NowHook hook) {
    std::lock_guard<std::mutex> lock(H().mu);
    H().now = std::move(hook);
}

std::time_t Now() {
    NowHook hook;
    {
        std::lock_guard<std::mutex> lock(H().mu);
        hook = H().now;
    }
    return hook ? hook() : std::time(nullptr);
}

}  // namespace tq::clock

void ZRSLEEP_InTeRnAl(unsigned int milliseconds, const char* file, int line) {
    tq::clock::SleepHook hook;
    {
        std::lock_guard<std::mutex> lock(tq::clock::H().mu);
        hook = tq::clock::H().sleep;
    }
    if (hook) {
        hook(milliseconds, file, line);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
