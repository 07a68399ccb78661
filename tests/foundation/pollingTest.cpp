#include <gtest/gtest.h>

#include "foundation/openstackOperations.h"
#include "tests/support/testHooks.h"

namespace {

// The waiting pattern every service uses, over a resource that never
// reaches the awaited state: returns how many polls were made.
int WaitForever(TQOpenStackOperations& ops, const char* name) {
    TQOpenStackPollState state;
    ops.PollStart(state, name);
    int polls = 0;
    while (true) {
        ++polls;  // the query of the resource
        ops.PollWait(state);
        if (!ops.PollCheck(state)) return polls;
    }
}

TEST(Polling, BudgetIsExactlyTheCountOfIntervals) {
    struct Case {
        unsigned long intervalMs, count;
        int polls;
        const char* minutes;
    } cases[] = {
        {10000, 360, 360, "[60] minutes"},
        {5000, 360, 360, "[30] minutes"},
        {500, 1, 1, "[0] minutes"},  // deadline equals start: the first check fails
        {10000, 0, 1, "[0] minutes"},
    };
    for (const auto& c : cases) {
        tqtest::FakeTime time;
        tqtest::LogCapture log;
        TQOpenStackErrorState errors;
        TQOpenStackOperations ops(&errors, nullptr, nullptr, nullptr);
        ops.SetPollParameters(c.intervalMs, c.count);
        EXPECT_EQ(WaitForever(ops, "volume [v1] to become available"), c.polls) << c.intervalMs << "/" << c.count;
        EXPECT_EQ(time.SleepCount(), static_cast<std::size_t>(c.polls));
        EXPECT_EQ(time.Sleeps().at(0).ms, c.intervalMs);
        EXPECT_EQ(time.Sleeps().at(0).file, "openstackOperations");
        EXPECT_TRUE(log.Contains("Maximum estimated time to poll for volume [v1] to become available would be " +
                                 std::string(c.minutes)));
        EXPECT_TRUE(log.Contains("Timed out for polling of volume [v1] to become available after"));
    }
}

TEST(Polling, StateCountsAttemptsAndSleptTime) {
    tqtest::FakeTime time;
    TQOpenStackErrorState errors;
    TQOpenStackOperations ops(&errors, nullptr, nullptr, nullptr);
    ops.SetPollParameters(2000, 3);
    TQOpenStackPollState state;
    ops.PollStart(state, "x");
    EXPECT_EQ(state.attempt, 1u);
    EXPECT_EQ(state.deadline - state.startTime, 6);
    ops.PollWait(state);
    ops.PollWait(state);
    EXPECT_EQ(state.attempt, 3u);
    EXPECT_EQ(state.elapsedMs, 4000u);
    EXPECT_TRUE(ops.PollCheck(state));
    ops.PollWait(state);
    EXPECT_FALSE(ops.PollCheck(state));
}

TEST(Polling, HugeSettingsAreClampedSoTheBudgetCannotWrap) {
    TQOpenStackErrorState errors;
    TQOpenStackOperations ops(&errors, nullptr, nullptr, nullptr);
    ops.SetPollParameters(~0ul, ~0ul);
    EXPECT_EQ(ops.PollIntervalMs(), TQOpenStackOperations::kMaxPollIntervalMs);
    EXPECT_EQ(ops.PollCount(), TQOpenStackOperations::kMaxPollCount);
    tqtest::FakeTime time;
    TQOpenStackPollState state;
    ops.PollStart(state, "x");
    EXPECT_GT(state.deadline - state.startTime, 3600 * 24 * 365);  // long, never a wrapped short budget
}

}  // namespace
