#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

// A progress line for a long run: "map: 120 of 1000 rooms, 3 s, about 22 s
// left", rewritten in place on stderr. It is shown only when stderr is a
// terminal, and only once the run has taken about a second, so quick runs,
// pipes, files and machine-read output get nothing extra. A thread of its own
// redraws it a few times a second, so the time goes on while one step (a
// layout) takes long.

namespace tarnwick::authoring {

class Progress {
  public:
    // tool: "map"; unit: "rooms". Nothing is shown when stderr is no terminal.
    Progress(std::string tool, std::string unit, std::size_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // n more done; safe from any thread.
    void advance(std::size_t n = 1) { done_.fetch_add(n, std::memory_order_relaxed); }
    // What is being done now, shown instead of the count ("laying out").
    void phase(const std::string& what);
    // A new stage counted from 0 in its own unit ("rooms checked"); a total of
    // 0 is one not known in advance, shown as a count without an estimate.
    void restart(const std::string& unit, std::size_t total);
    // Writes one line of its own to stderr (a newline is added): the progress
    // line, when shown, is cleared first and drawn again below it.
    void print(const std::string& message);
    // Clears the line (if it was shown) and stops; the destructor does too.
    void finish();

    // Whether a progress line goes to stderr: it is a terminal, and
    // TARNWICK_PROGRESS is not "0".
    static bool wanted();

  private:
    void run();
    // Draws the line again at once when it is shown; under mutex_.
    void redraw();
    std::string line(double elapsed) const;

    std::string tool_;
    std::string unit_;   // under mutex_
    std::size_t total_;  // under mutex_
    std::atomic<std::size_t> done_{0};
    std::string phase_;  // under mutex_
    std::chrono::steady_clock::time_point start_;
    std::chrono::milliseconds delay_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;   // under mutex_
    bool shown_ = false;  // under mutex_ while the thread runs
    std::thread thread_;
};

}  // namespace tarnwick::authoring
