// The one wait primitive of the library, and the wall clock, each with a hook
// so that tests can run hour-long poll budgets in no time and see each sleep.
#pragma once

#include <ctime>
#include <functional>

void ZRSLEEP_InTeRnAl(unsigned int milliseconds, const char* file, int line);

namespace tq::clock {

using SleepHook = std::function<void(unsigned int milliseconds, const char* file, int line)>;
using NowHook = std::function<std::time_t()>;

// An empty hook restores the real behaviour.
void SetSleepHook(SleepHook hook);
void SetNowHook(NowHook hook);

// Seconds since the epoch, UTC; the hook's value when one is set.
std::time_t Now();

}  // namespace tq::clock
