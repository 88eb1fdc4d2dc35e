#pragma once

#include <chrono>

namespace tarnwick {

// Holds a loop to at most a given number of frames per second. Frames are
// scheduled on a fixed grid of deadlines, so the rate does not drift; a loop
// that falls more than a frame behind starts a new grid instead of bursting to
// catch up. The wait sleeps; it never spins.
class FrameLimiter {
  public:
    FrameLimiter();

    // Waits until the next frame is due, then returns the whole milliseconds
    // since the previous call (since creation on the first call).
    int tick(int fps);

    // When false, tick() does not wait (for tests and benchmarks).
    bool enabled = true;

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_;
    Clock::time_point deadline_;
};

}  // namespace tarnwick
