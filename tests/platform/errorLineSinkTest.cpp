// The last error line of one thread, as an owner running several components
// on its caller's thread collects it to say why an operation failed.
#include <gtest/gtest.h>

#include <thread>

#include "platform/evEvent.h"
#include "tests/support/testHooks.h"

namespace {

TEST(ErrorLineSink, KeepsThisThreadsLastErrorLineRedactedAndNothingElse) {
    tqtest::LogCapture quiet;
    EvEvent log;
    tq::log::ErrorLineSink sink;
    tq::log::ErrorLineSink* before = tq::log::SetThreadErrorLineSink(&sink);

    log.Error("origin", "first %d", 1);
    log.Debug("origin", "a debug line");
    log.Warning("origin", "a warning");
    std::thread([] { EvDebug::Error("elsewhere", "another thread's error"); }).join();
    EXPECT_EQ(sink.line, "first 1");
    EXPECT_EQ(sink.count, 1u);

    log.Error("origin", "{\"password\":\"hunter2\"}\n");
    EXPECT_EQ(sink.count, 2u);
    EXPECT_EQ(sink.line.find("hunter2"), std::string::npos) << sink.line;
    EXPECT_NE(sink.line.back(), '\n');

    // A clean-up's lines leave the sink as it was.
    {
        const tq::log::ErrorLinesKept kept;
        log.Error("origin", "clean-up failed");
        EXPECT_EQ(sink.line, "clean-up failed");
    }
    EXPECT_EQ(sink.count, 2u);
    EXPECT_EQ(sink.line.find("hunter2"), std::string::npos);

    EXPECT_EQ(tq::log::SetThreadErrorLineSink(before), &sink);
    log.Error("origin", "after");
    EXPECT_EQ(sink.count, 2u);
}

}  // namespace
