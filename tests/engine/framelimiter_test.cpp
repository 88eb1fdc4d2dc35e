#include "engine/framelimiter.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tarnwick {
namespace {

TEST(FrameLimiter, TicksTakeAtLeastTheirPeriodsAndReportTheTimeThatPassed) {
    using Clock = std::chrono::steady_clock;
    constexpr int kFps = 200;  // 5 ms a frame: a few ticks stay short
    constexpr long kPeriodUs = 1000000 / kFps;
    constexpr int kTicks = 6;
    const auto start = Clock::now();
    FrameLimiter clock;
    long reported_ms = 0;
    for (int i = 0; i < kTicks; ++i) {
        reported_ms += clock.tick(kFps);
    }
    const long passed_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    // Frames are held to the rate: the ticks end no earlier than their periods.
    EXPECT_GE(passed_us, kTicks * kPeriodUs);
    // Each tick reports the whole milliseconds since the one before, so together
    // they make up the time that passed, less under a millisecond a tick for
    // the rounding down (and a period's slack for the moments around them).
    EXPECT_LE(reported_ms * 1000, passed_us);
    EXPECT_GE(reported_ms * 1000, passed_us - kTicks * 1000L - kPeriodUs);
}

}  // namespace
}  // namespace tarnwick
