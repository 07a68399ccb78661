/*
 * Keeps the time budget of a long-running operation. SetPollParameters clamps the interval and
 * count, and PollStart turns them into a deadline in whole seconds. PollWait sleeps one interval
 * and counts it, and PollCheck compares the slept time with that deadline, recording a time-out
 * once it is spent.
 */
#include "foundation/openstackOperations.h"

#include <algorithm>

#include "platform/fxString.h"
#include "platform/zrSleep.h"

void TQOpenStackOperations::SetPollParameters(unsigned long intervalMs, unsigned long count) {
    pollIntervalMs = std::min(intervalMs, kMaxPollIntervalMs);
    pollCount = std::min(count, kMaxPollCount);
}

void TQOpenStackOperations::PollStart(TQOpenStackPollState& state, const std::string& name) {
    state.attempt = 1;
    state.elapsedMs = 0;
    state.name = name;
    state.startTime = tq::clock::Now();
    // 120 polls of 5000 ms give 600 s, logged as 10 minutes. The division truncates, so 3 polls of
    // 300 ms give a budget of 0 s.
    state.deadline = state.startTime + static_cast<std::time_t>((pollCount * pollIntervalMs) / 1000);
    logger.DebugLvl(TQ_ORIGIN, 2, "Maximum estimated time to poll for %s would be [%lu] minutes", name.c_str(),
                    static_cast<unsigned long>((state.deadline - state.startTime) / 60));
}

void TQOpenStackOperations::PollWait(TQOpenStackPollState& state) {
    logger.DebugLvl(TQ_ORIGIN, 2, "[%lu] Continue to wait for %s for %lu seconds",
                    static_cast<unsigned long>(state.attempt), state.name.c_str(),
                    static_cast<unsigned long>(pollIntervalMs / 1000));
    ZRSLEEP_InTeRnAl(static_cast<unsigned int>(pollIntervalMs), "openstackOperations", __LINE__);
    state.elapsedMs += pollIntervalMs;
    state.attempt += 1;
}

bool TQOpenStackOperations::PollCheck(TQOpenStackPollState& state) {
    // With a 600 s budget at 5000 ms this is true after 119 waits (595 s) and false after the
    // 120th. A 0 s budget fails before any wait.
    if (state.elapsedMs / 1000 < static_cast<uint64_t>(state.deadline - state.startTime)) return true;
    const std::string message = FXString::Format("Timed out for polling of %s after [%lu] seconds", state.name.c_str(),
                                                 static_cast<unsigned long>(state.elapsedMs / 1000));
    logger.Error(TQ_ORIGIN, "%s", message.c_str());
    SetErrorWithoutStatus(message);
    return false;
}
