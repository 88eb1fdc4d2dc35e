/*
 * Paces a loop on a grid of deadlines one period apart, and reports the whole milliseconds between
 * calls.
 */
#include "engine/framelimiter.hpp"

#include <thread>

namespace tarnwick {

FrameLimiter::FrameLimiter() : last_(Clock::now()), deadline_(last_) {}

int FrameLimiter::tick(int fps) {
    if (enabled && fps > 0) {
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::nanoseconds(1000000000LL / fps));
        deadline_ += period;
        const auto now = Clock::now();
        // At 60 fps the period is about 16.7 ms; waking 40 ms past the deadline resets the grid to
        // now.
        if (now > deadline_ + period) {
            deadline_ = now;  // fell behind: start a new grid rather than burst
        } else if (now < deadline_) {
            std::this_thread::sleep_until(deadline_);
        }
    }
    const auto now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_);
    last_ = now;
    return static_cast<int>(elapsed.count());
}

}  // namespace tarnwick
