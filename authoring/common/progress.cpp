/*
 * Draws and clears the progress line on stderr, redrawn by a background thread that the
 * constructor starts. run() waits out delay_ before it sets shown_, then redraws every 250 ms;
 * phase(), restart() and print() change the shared fields under mutex_ and draw at once through
 * redraw(), while advance() only bumps an atomic. finish() stops and joins the thread and erases
 * the line; the destructor calls it, so a line still shown is erased when the object goes.
 */
#include "common/progress.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tarnwick::authoring {

namespace {

std::string seconds(double s) {
    // Rounds to whole seconds first, so 59.6 gives "1 min 0 s" and 125.4 gives "2 min 5 s".
    const long t = std::lround(s);
    if (t < 60) {
        return std::to_string(t) + " s";
    }
    return std::to_string(t / 60) + " min " + std::to_string(t % 60) + " s";
}

}  // namespace

bool Progress::wanted() {
    const char* env = std::getenv("TARNWICK_PROGRESS");
    // Only the exact value "0" turns the line off; any other value leaves it to whether stderr is
    // a terminal.
    if (env != nullptr && std::string(env) == "0") {
        return false;
    }
    return isatty(STDERR_FILENO) == 1;
}

Progress::Progress(std::string tool, std::string unit, std::size_t total)
    : tool_(std::move(tool)),
      unit_(std::move(unit)),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      delay_(1000) {
    // No thread starts and shown_ stays false, so every later redraw() and finish() draws nothing.
    if (!wanted()) {
        return;
    }
    // TARNWICK_PROGRESS_DELAY_MS: how long a run goes before the line shows
    // (the tests show it at once).
    if (const char* env = std::getenv("TARNWICK_PROGRESS_DELAY_MS")) {
        // strtol gives 0 for text that is no number, so such a value shows the line at once, as 0
        // or a negative delay does.
        delay_ = std::chrono::milliseconds(std::strtol(env, nullptr, 10));
    }
    if (delay_.count() <= 0) {
        // Drawn before the thread exists, so no lock is needed yet; run() then finds its zero wait
        // already over.
        shown_ = true;
        std::fprintf(stderr, "\r%s\033[K", line(0).c_str());
        std::fflush(stderr);
    }
    thread_ = std::thread([this] { run(); });
}

Progress::~Progress() {
    finish();
}

void Progress::phase(const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex_);
    phase_ = what;
    redraw();
}

void Progress::print(const std::string& message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "%s%s\n", shown_ ? "\r\033[K" : "", message.c_str());
    std::fflush(stderr);
    redraw();
}

void Progress::restart(const std::string& unit, std::size_t total) {
    const std::lock_guard<std::mutex> lock(mutex_);
    unit_ = unit;
    total_ = total;
    phase_.clear();
    done_.store(0, std::memory_order_relaxed);
    redraw();
}

void Progress::redraw() {
    // Before the delay has passed or after finish() the line itself is not drawn, though print()
    // still writes its message.
    if (!shown_ || stop_) {
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Carriage return, the line, then clear what an earlier, longer line
    // left to its right.
    std::fprintf(stderr, "\r%s\033[K", line(elapsed).c_str());
    std::fflush(stderr);
}

std::string Progress::line(double elapsed) const {
    const std::size_t done = done_.load(std::memory_order_relaxed);
    std::string text = tool_ + ": ";
    if (!phase_.empty()) {
        text += phase_ + ", " + seconds(elapsed);
        return text;
    }
    if (total_ == 0) {
        return text + std::to_string(done) + " " + unit_ + ", " + seconds(elapsed);
    }
    text += std::to_string(done) + " of " + std::to_string(total_) + " " + unit_ + ", " +
            seconds(elapsed);
    // The estimate assumes the rest goes at the rate so far: 120 of 1000 after 3 s gives 3 × 880 /
    // 120 = 22 s. It needs done above 0 to divide, and below total_ so the unsigned difference
    // cannot wrap.
    if (done > 0 && done < total_) {
        text += ", about " +
                seconds(elapsed * static_cast<double>(total_ - done) / static_cast<double>(done)) +
                " left";
    }
    return text;
}

void Progress::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting releases mutex_, so the other members can take it; a stop before the delay ends
    // returns with the line never shown.
    if (wake_.wait_for(lock, delay_, [this] { return stop_; })) {
        return;
    }
    shown_ = true;
    while (!stop_) {
        redraw();
        // Redraws four times a second so the elapsed time moves on even while advance() is not
        // called.
        wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; });
    }
}

void Progress::finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so run() cannot miss it between checking its predicate and going back
        // to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    // A second call, as from the destructor after an explicit finish(), finds the thread already
    // joined and shown_ false and does nothing.
    if (thread_.joinable()) {
        thread_.join();
    }
    if (shown_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }
}

}  // namespace tarnwick::authoring
