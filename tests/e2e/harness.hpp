#pragma once

// Drives the built engine through a real X server: a private Xvfb, the
// engine as a child process in a scratch working directory, pointer and
// keyboard input through XTest, and screenshots of its window. Xlib stays
// inside harness.cpp; its macros (None, Bool, Status...) would clash with
// GoogleTest.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// How long any wait for the engine may take before the test gives up. Frames
// come every 17 ms; the margin is for loaded machines and sanitizer builds.
constexpr double kWaitSeconds = 20.0;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
std::string to_string(Rgb c);
// Largest difference of one channel.
int distance(Rgb a, Rgb b);

struct Point {
    int x = 0, y = 0;
};

// Left, top, width, height.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    Box inset(int by) const { return {x + by, y + by, w - 2 * by, h - 2 * by}; }
};
std::string to_string(Box b);

struct Screenshot {
    int w = 0, h = 0;
    std::vector<Rgb> px;  // row by row
    bool empty() const { return px.empty(); }
    Rgb at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
    bool save_png(const std::filesystem::path& path) const;
};

// The configuration of the tests' own worlds: a 640 x 480 window whose
// shares are exact in binary, so that the region bounds are whole (ss_min_x
// 60, ss_max_x 580, ss_region_left 100, ss_region_right 540, ss_min_y 45,
// ss_max_y 435, ss_region_up 75, ss_region_down 405, centre box x 220..420,
// y 165..315, all exclusive), and debug lines on the console.
inline constexpr const char* kTestConfig = R"({
  "window": {"size": [640, 480]},
  "navigation": {"indicator_size": [40, 32], "edge_margin_width": 0.09375,
                 "edge_region_breadth": 0.15625, "forward_region_width": 0.3125,
                 "indicator_padding": 6},
  "gui": {"textbox_margin_sides": 20, "textbox_margin_bottom": 16, "textbox_height": 90},
  "world": "w",
  "log": {"level": "debug", "stdout": true, "file": null, "wait_on_critical": false}
})";

// The tests' indicator images: each one flat colour, told apart on screen.
inline const std::map<std::string, Rgb> kIndicatorColours = {
    {"chevron_left", {255, 0, 0}},
    {"chevron_right", {0, 255, 0}},
    {"chevron_up", {0, 0, 255}},
    {"chevron_down", {255, 255, 0}},
    {"arrow_forward", {255, 0, 255}},
    {"arrow_backward", {0, 255, 255}},
    {"arrow_double", {255, 128, 0}},
    {"look", {128, 0, 255}},
    {"use", {0, 128, 255}},
    {"lookuse", {255, 0, 128}},
    {"go", {128, 255, 0}},
    {"lookgo", {0, 255, 128}},
};

// Whether two screenshots hold the same pixels inside a box (tolerance per channel).
bool same_pixels(const Screenshot& a, const Screenshot& b, Box box, int tolerance = 2);

// Writes an opaque PNG of one colour.
bool write_flat_png(const std::filesystem::path& path, int w, int h, Rgb colour);

// The X server of this test process: an Xvfb started on a free display
// number, shared by every test of the process and stopped at its end.
class XServer {
  public:
    // Starts Xvfb and waits until it takes connections. On failure returns
    // the reason; the tests then fail with it.
    static std::optional<std::string> start();
    static void stop();
    static const std::string& display();  // such as ":7"
    // The code of the last X protocol error any connection met (0: none).
    static int last_error();
};

// One connection to the X server, used to find the engine's window, look at
// it and send it input.
class XClient {
  public:
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return display_ != nullptr; }
    Box screen() const;

    // The mapped top-level window whose _NET_WM_PID is pid, or 0.
    unsigned long find_window(pid_t pid);
    // _NET_WM_NAME and WM_NAME of the window ("" when unset).
    std::string net_wm_name(unsigned long window);
    std::string wm_name(unsigned long window);
    // The window's inner area in root (screen) coordinates.
    std::optional<Box> geometry(unsigned long window);
    Screenshot screenshot(unsigned long window);

    // Input as a user gives it: absolute pointer motion, buttons (1 left,
    // 3 right) and keys, each delivered to the server before returning.
    void move_pointer(int screen_x, int screen_y);
    void button(int number, bool down);
    void escape_key(bool down);
    // Presses and releases the key of an X keysym name, such as "F1".
    void tap_key(const std::string& keysym_name);
    // Presses or releases it, for keys held while another is tapped (Shift).
    void key(const std::string& keysym_name, bool down);
    // What a window manager sends when the user closes the window.
    void send_delete_window(unsigned long window);

    // Records the top-level windows mapped from now on (MapNotify on the
    // root window); maps_seen() reports them.
    void watch_maps();
    std::vector<unsigned long> maps_seen();

  private:
    void* display_ = nullptr;  // Display*
};

// The engine, run as a child process in a working directory with standard
// input closed, standard output and error captured to files there.
class Engine {
  public:
    Engine() = default;
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool start(const std::filesystem::path& work_dir);
    // Runs another program of the build (such as the authoring tool) the same
    // way, with arguments.
    bool start(const std::filesystem::path& work_dir, const std::string& program,
               const std::vector<std::string>& args);
    pid_t pid() const { return pid_; }
    bool running();

    // Console lines with the timestamp that starts log lines taken off, so
    // that "2026-01-02T03:04:05.1230 [App#info] Entering main loop." reads
    // "[App#info] Entering main loop.". Banner lines come unchanged.
    std::vector<std::string> messages() const;
    // Waits until a line equal to message appears at an index of at least
    // from; returns its index, or -1 after the timeout or when the engine
    // ended without writing it.
    int wait_message(const std::string& message, std::size_t from = 0,
                     double timeout = kWaitSeconds);
    // Waits for each of lines, in this order, from index `from` on. Returns
    // the first that did not come, with the index it was looked for from, as
    // "LINE\" after line N"; nothing when all came.
    std::optional<std::string> wait_in_order(const std::vector<std::string>& lines,
                                             std::size_t from);
    // Waits for the process to end and returns its exit status (128 + signal
    // number when a signal ended it); kills it and returns nothing on timeout.
    std::optional<int> wait_exit(double timeout = kWaitSeconds);
    void kill_now();

    std::string stdout_text() const;
    std::string stderr_text() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path dir_;
};

// A scratch directory, removed when the test passed and kept (with its path
// printed) when it failed.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void keep() { keep_ = true; }
    void write(const std::string& relative, const std::string& text) const;

  private:
    std::filesystem::path path_;
    bool keep_ = false;
};

// Waits for an engine just started to reach its main loop and map its
// window; sets the window and its top-left corner on the screen. False, with
// `why` saying what did not come, after the wait.
bool wait_for_window(Engine& engine, XClient& x, unsigned long& window, Point& origin,
                     std::string& why);

// Polls with a short pause between tries until pred() is true or the timeout
// passes; returns the last result.
template <class Pred>
bool poll_until(Pred pred, double timeout = kWaitSeconds);
void pause_ms(int ms);
double seconds_since_start();

template <class Pred>
bool poll_until(Pred pred, double timeout) {
    const double end = seconds_since_start() + timeout;
    while (true) {
        if (pred()) {
            return true;
        }
        if (seconds_since_start() > end) {
            return pred();
        }
        pause_ms(5);
    }
}

}  // namespace e2e
