#include "engine/framelimiter.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tarnwick {
namespace {

TEST(FrameLimiter, TicksTakeAtLeastTheirPeriodsAndReportTheTimeThatPassed) {
    using Clock = std::chrono::steady_clock;
    const auto us = [](Clock::duration d) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    constexpr int kFps = 200;  // 5 ms a frame: a few ticks stay short
    constexpr long kPeriodUs = 1000000 / kFps;
    constexpr int kTicks = 6;
    // The limiter's own instants lie between these pairs of readings, so the
    // bounds below hold however long the test is kept from running between
    // any two lines of it (a loaded machine).
    const auto outer_start = Clock::now();
    FrameLimiter clock;
    const auto inner_start = Clock::now();
    long reported_ms = 0;
    Clock::time_point inner_end;
    for (int i = 0; i < kTicks; ++i) {
        if (i == kTicks - 1) {
            inner_end = Clock::now();
        }
        reported_ms += clock.tick(kFps);
    }
    const auto outer_end = Clock::now();
    // Frames are held to the rate: the ticks end no earlier than their periods.
    EXPECT_GE(us(outer_end - outer_start), kTicks * kPeriodUs);
    // Each tick reports the whole milliseconds since the one before, so together
    // they make up the time from the limiter's start to the last tick, less
    // under a millisecond a tick for the rounding down.
    EXPECT_LE(reported_ms * 1000, us(outer_end - outer_start));
    EXPECT_GE(reported_ms * 1000, us(inner_end - inner_start) - kTicks * 1000L);
}

}  // namespace
}  // namespace tarnwick
