/*
 * Runs end-to-end tests of an engine executable on a private Xvfb display. XServer::start forks
 * Xvfb, learns the display number it picked through a pipe and stores it in g_display; XClient's
 * constructor and Engine::start both read that value, so the server must be started first. XClient
 * sends XTest input and reads window properties, geometry and pixels, while Engine forks the
 * program with DISPLAY pointed at the server and captures its output into files that the wait
 * functions poll. Scratch supplies the working directory, and wait_for_window ties an engine to
 * its window.
 */
#include "harness.hpp"

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef TARNWICK_ENGINE
#error "TARNWICK_ENGINE must name the engine executable"
#endif

// The process environment, copied by child_environment so that children inherit everything except
// the variables being changed.
extern char** environ;

namespace e2e {

namespace {

// display_ is stored untyped; this restores the Xlib type for each call.
Display* dpy(void* p) {
    return static_cast<Display*>(p);
}

// Set during static initialization; seconds_since_start measures from it, so every deadline here
// is a plain number of seconds.
const auto g_start = std::chrono::steady_clock::now();

// Pid of the forked Xvfb, or -1 when none runs; stop resets it, so later stop calls do nothing.
pid_t g_xvfb = -1;
// Takes the form ":N" once start succeeds and stays empty until then.
std::string g_display;

// A window can vanish between listing it and asking about it; the default
// handler would end the test process for that.
int g_last_x_error = 0;
// Returning 0 lets Xlib carry on after the failed request; only the most recent error code is
// kept, for XServer::last_error.
int ignore_x_error(Display*, XErrorEvent* error) {
    g_last_x_error = error->error_code;
    return 0;
}

// Returns the whole file as raw bytes; a missing file gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tries each PATH entry in order and returns the first executable match; an empty entry means the
// current directory, and "" means nothing was found.
std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// Builds the environment of a child: the current one with the given
// variables replaced or (value nullptr) removed.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, const char*>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& change : changes) {
            // Comparing against "NAME=" rather than just NAME keeps a change to DISPLAY from also
            // dropping a variable such as DISPLAY_X.
            if (entry.compare(0, change.first.size() + 1, change.first + "=") == 0) {
                replaced = true;
            }
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    // New values go after the copied entries; a change with value nullptr was only filtered out
    // above and adds nothing.
    for (const auto& change : changes) {
        if (change.second != nullptr) {
            env.push_back(change.first + "=" + change.second);
        }
    }
    return env;
}

// The pointers refer into the strings themselves, so the vector must outlive them and stay
// unchanged; the trailing nullptr ends the list as exec requires.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Follows the shell convention: a normal exit gives its code and death by signal N gives 128 + N,
// so SIGKILL (9) gives 137; any other state gives -1.
int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return -1;
}

// Counts the trailing zero bits so a masked channel can be shifted down to bit 0, e.g. 0xff0000
// gives 16; a zero mask gives 0.
int mask_shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

std::string to_string(Rgb c) {
    return "rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// Per-channel maximum difference, not a sum: (10, 20, 30) against (12, 15, 30) gives max(2, 5, 0)
// = 5.
int distance(Rgb a, Rgb b) {
    const int dr = std::abs(a.r - b.r);
    const int dg = std::abs(a.g - b.g);
    const int db = std::abs(a.b - b.b);
    return std::max(dr, std::max(dg, db));
}

std::string to_string(Box b) {
    return "(x " + std::to_string(b.x) + ", y " + std::to_string(b.y) + ", " + std::to_string(b.w) +
           " x " + std::to_string(b.h) + ")";
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double seconds_since_start() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

// Copies pixel by pixel into a packed RGB24 surface; rows start at multiples of pitch, which can
// be larger than 3 * w.
bool Screenshot::save_png(const std::filesystem::path& path) const {
    if (empty()) {
        return false;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    if (s == nullptr) {
        return false;
    }
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch;
        for (int x = 0; x < w; ++x) {
            const Rgb c = at(x, y);
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
        }
    }
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

// Every pixel in the box must be within tolerance on each channel; the box must lie inside both
// screenshots, and an empty box gives true.
bool same_pixels(const Screenshot& a, const Screenshot& b, Box box, int tolerance) {
    for (int y = box.y; y < box.y + box.h; ++y) {
        for (int x = box.x; x < box.x + box.w; ++x) {
            if (distance(a.at(x, y), b.at(x, y)) > tolerance) {
                return false;
            }
        }
    }
    return true;
}

// Fills the whole image with one colour at full alpha.
bool write_flat_png(const std::filesystem::path& path, int w, int h, Rgb colour) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (s == nullptr) {
        return false;
    }
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, colour.r, colour.g, colour.b, 255));
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

// ---------------------------------------------------------------------------
// XServer

std::optional<std::string> XServer::start() {
    // Installed process-wide before any connection opens, so every later XClient call gets the
    // lenient handler.
    XSetErrorHandler(ignore_x_error);
    const std::string xvfb = find_in_path("Xvfb");
    if (xvfb.empty()) {
        return std::string(
            "Xvfb is not installed, so the end-to-end tests cannot open a display "
            "(Debian package xvfb; tools/install-deps.sh installs it)");
    }
    // Xvfb writes its display number into the write end of this pipe.
    int fds[2];
    if (pipe(fds) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    // Only the read end is marked close-on-exec: Xvfb must inherit the write end, whose number it
    // is given.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const char* tmp = std::getenv("TMPDIR");
    // The parent's pid in the name keeps parallel test processes from sharing one log file.
    const std::string log_path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                                 "/tarnwick-e2e-xvfb-" + std::to_string(getpid()) + ".log";
    const std::string fd_text = std::to_string(fds[1]);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        return std::string("fork: ") + std::strerror(errno);
    }
    if (pid == 0) {
        // The server goes when the test process goes, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died between fork and prctl, the death signal would never arrive, so the
        // child gives up instead.
        if (getppid() != parent) {
            _exit(1);
        }
        const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null_in = open("/dev/null", O_RDONLY);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        if (null_in >= 0) {
            dup2(null_in, 0);
        }
        // -displayfd: the server takes the first free display number itself
        // (it checks the sockets and lock files atomically) and writes it here
        // once it accepts connections, so parallel test processes never race.
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24",
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only when execl fails.
        _exit(127);
    }
    // Closing the parent's copy of the write end makes read return 0 once Xvfb exits, which ends
    // the loop below.
    close(fds[1]);
    g_xvfb = pid;
    std::string number;
    const double end = seconds_since_start() + kWaitSeconds;
    bool complete = false;
    // Reads one byte at a time until a newline: "12\n" gives number "12" and display ":12"; a bare
    // newline does not count as complete.
    while (!complete && seconds_since_start() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // The 100 ms poll lets the deadline be checked again even if the server writes nothing.
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        const ssize_t got = read(fds[0], &c, 1);
        if (got <= 0) {
            break;  // the server ended without naming a display
        }
        if (c == '\n') {
            complete = !number.empty();
        } else {
            number += c;
        }
    }
    close(fds[0]);
    if (!complete) {
        // Stops the half-started server before reporting; the log is kept for the message and
        // removed only on success.
        stop();
        return "Xvfb did not start (" + xvfb + "); its output:\n" + read_file(log_path);
    }
    std::remove(log_path.c_str());
    g_display = ":" + number;
    Display* probe = nullptr;
    // A test connection confirms the server really accepts clients before start reports success.
    poll_until([&] { return (probe = XOpenDisplay(g_display.c_str())) != nullptr; });
    if (probe == nullptr) {
        stop();
        return "Xvfb started on " + g_display + " but refuses connections";
    }
    XCloseDisplay(probe);
    return std::nullopt;
}

void XServer::stop() {
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        int status = 0;
        // Asks politely first and allows 5 seconds, then forces SIGKILL and waits without a
        // timeout, so the child is always reaped.
        if (!poll_until([&] { return waitpid(g_xvfb, &status, WNOHANG) == g_xvfb; }, 5.0)) {
            kill(g_xvfb, SIGKILL);
            waitpid(g_xvfb, &status, 0);
        }
        g_xvfb = -1;
    }
}

const std::string& XServer::display() {
    return g_display;
}

int XServer::last_error() {
    return g_last_x_error;
}

// ---------------------------------------------------------------------------
// XClient

XClient::XClient() {
    // Connects to the display chosen by XServer::start; the destructor closes it only if the
    // connection opened.
    display_ = XOpenDisplay(g_display.c_str());
}

XClient::~XClient() {
    if (display_ != nullptr) {
        XCloseDisplay(dpy(display_));
    }
}

Box XClient::screen() const {
    Display* d = dpy(display_);
    return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

// Searches only the direct children of the root that are viewable and returns the first one whose
// _NET_WM_PID equals pid, or 0 if none does.
unsigned long XClient::find_window(pid_t pid) {
    Display* d = dpy(display_);
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(d, children[i], &attrs) == 0 || attrs.map_state != IsViewable) {
            continue;
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Asks for a single 32-bit item; Xlib hands format-32 data back as longs, which is why it
        // is read as unsigned long below.
        if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr) {
            if (format == 32 && items == 1 &&
                *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
                found = children[i];
            }
            XFree(data);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// The length is counted in 32-bit units while format-8 items are bytes, so the title is assigned
// from items bytes; if the property is absent or not UTF8_STRING, the result is empty.
std::string XClient::net_wm_name(unsigned long window) {
    Display* d = dpy(display_);
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, window, name, 0, 4096, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 8) {
            out.assign(reinterpret_cast<char*>(data), items);
        }
        XFree(data);
    }
    return out;
}

// Reads the older WM_NAME property; returns empty if it is not set.
std::string XClient::wm_name(unsigned long window) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(dpy(display_), window, &name) != 0 && name != nullptr) {
        out = name;
        XFree(name);
    }
    return out;
}

// The size comes from the attributes, and the position from translating the window's origin into
// root coordinates; failure of either call gives nullopt.
std::optional<Box> XClient::geometry(unsigned long window) {
    Display* d = dpy(display_);
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, window, &attrs) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    if (XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) == 0) {
        return std::nullopt;
    }
    return Box{x, y, attrs.width, attrs.height};
}

// Grabs the whole window; if the window or the image cannot be read, the Screenshot stays empty.
Screenshot XClient::screenshot(unsigned long window) {
    Display* d = dpy(display_);
    Screenshot shot;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, window, &attrs) == 0) {
        return shot;
    }
    // ZPixmap with AllPlanes makes XGetPixel return the full pixel value, which the channel masks
    // then split.
    XImage* image = XGetImage(d, window, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return shot;
    }
    // Each channel is masked and shifted to bit 0; on the 24-bit screen Xvfb is started with, each
    // mask is 8 bits wide and fits the uint8 cast.
    const int rs = mask_shift(image->red_mask);
    const int gs = mask_shift(image->green_mask);
    const int bs = mask_shift(image->blue_mask);
    shot.w = image->width;
    shot.h = image->height;
    shot.px.resize(static_cast<std::size_t>(shot.w) * shot.h);
    for (int y = 0; y < shot.h; ++y) {
        for (int x = 0; x < shot.w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            shot.px[static_cast<std::size_t>(y) * shot.w + x] =
                Rgb{static_cast<std::uint8_t>((p & image->red_mask) >> rs),
                    static_cast<std::uint8_t>((p & image->green_mask) >> gs),
                    static_cast<std::uint8_t>((p & image->blue_mask) >> bs)};
        }
    }
    XDestroyImage(image);
    return shot;
}

void XClient::move_pointer(int screen_x, int screen_y) {
    // Screen -1 means the current screen; the XSync that follows makes sure the server has the
    // event before the call returns.
    XTestFakeMotionEvent(dpy(display_), -1, screen_x, screen_y, CurrentTime);
    XSync(dpy(display_), False);
}

void XClient::button(int number, bool down) {
    XTestFakeButtonEvent(dpy(display_), static_cast<unsigned int>(number), down ? True : False,
                         CurrentTime);
    XSync(dpy(display_), False);
}

void XClient::escape_key(bool down) {
    Display* d = dpy(display_);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), down ? True : False, CurrentTime);
    XSync(d, False);
}

// Press and release are sent back to back, then flushed together with one XSync.
void XClient::tap_key(const std::string& keysym_name) {
    Display* d = dpy(display_);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym_name.c_str()));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

void XClient::key(const std::string& keysym_name, bool down) {
    Display* d = dpy(display_);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym_name.c_str()));
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
}

// Sends the WM_DELETE_WINDOW client message a window manager would send on close; with no event
// mask, the event goes to the client that created the window.
void XClient::send_delete_window(unsigned long window) {
    Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
}

// SubstructureNotify on the root reports maps of its children; this must be called before the
// action whose maps are to be seen.
void XClient::watch_maps() {
    Display* d = dpy(display_);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
}

// Syncs, then drains every queued event and keeps only the MapNotify windows; other events are
// discarded, so each call reports only what happened since the last one.
std::vector<unsigned long> XClient::maps_seen() {
    Display* d = dpy(display_);
    XSync(d, False);
    std::vector<unsigned long> mapped;
    while (XPending(d) > 0) {
        XEvent event{};
        XNextEvent(d, &event);
        if (event.type == MapNotify) {
            mapped.push_back(event.xmap.window);
        }
    }
    return mapped;
}

// ---------------------------------------------------------------------------
// Engine

Engine::~Engine() {
    kill_now();
}

bool Engine::start(const std::filesystem::path& work_dir) {
    // Runs the program named at build time with no extra arguments.
    return start(work_dir, TARNWICK_ENGINE, {});
}

bool Engine::start(const std::filesystem::path& work_dir, const std::string& program,
                   const std::vector<std::string>& args) {
    dir_ = work_dir;
    // argv[0] holds only the file name of the program.
    std::vector<std::string> argv_text = {std::filesystem::path(program).filename().string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = c_strings(argv_text);
    // Clearing the old status keeps running() from reporting a previous run's exit.
    status_.reset();
    // Points the child at the Xvfb display, forces SDL onto X11, and drops WAYLAND_DISPLAY so it
    // cannot reach a Wayland session.
    std::vector<std::string> env = child_environment({
        {"DISPLAY", g_display.c_str()},
        {"SDL_VIDEODRIVER", "x11"},
        {"WAYLAND_DISPLAY", nullptr},
    });
    // argv and envp are built before fork, so the child only opens files, duplicates descriptors
    // and execs.
    std::vector<char*> envp = c_strings(env);
    const std::string out = (work_dir / "stdout.txt").string();
    const std::string err = (work_dir / "stderr.txt").string();
    const std::string dir = work_dir.string();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // Exit 126 marks a setup failure and 127 a failed execve, so status_of can tell them apart
        // from the engine's own codes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent || chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) {
            _exit(126);
        }
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    pid_ = pid;
    return true;
}

// Reaps the child without blocking and caches its status; once status_ is set, it returns false at
// once and never waits on the reaped pid again.
bool Engine::running() {
    if (pid_ <= 0 || status_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status_of(status);
        return false;
    }
    return true;
}

// Rereads the whole stdout file on every call and drops the timestamp prefix up to the first
// space, so callers compare only the message text.
std::vector<std::string> Engine::messages() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir_ / "stdout.txt"));
    std::string line;
    while (std::getline(in, line)) {
        // A log line starts with a timestamp such as 2026-01-02T03:04:05.120-5000.
        const bool stamped = line.size() > 20 &&
                             std::isdigit(static_cast<unsigned char>(line[0])) && line[4] == '-' &&
                             line[7] == '-' && line[10] == 'T';
        if (stamped) {
            const auto space = line.find(' ');
            line = space == std::string::npos ? "" : line.substr(space + 1);
        }
        lines.push_back(line);
    }
    return lines;
}

// Each line must appear after the previous one was found: if A is at index 3, B is searched from
// 4. On failure, the text names the missing line and the index the search started from.
std::optional<std::string> Engine::wait_in_order(const std::vector<std::string>& lines,
                                                 std::size_t from) {
    std::size_t at = from;
    for (const std::string& line : lines) {
        const int found = wait_message(line, at);
        if (found < 0) {
            return line + "\" after line " + std::to_string(at);
        }
        at = static_cast<std::size_t>(found) + 1;
    }
    return std::nullopt;
}

// Needs an exact whole-line match at index from or later; it stops early if the engine exits and
// returns -1 if nothing matches.
int Engine::wait_message(const std::string& message, std::size_t from, double timeout) {
    int found = -1;
    auto look = [&] {
        const std::vector<std::string> lines = messages();
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i] == message) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    };
    poll_until([&] { return look() || !running(); }, timeout);
    if (found < 0) {
        look();  // lines written just before the process ended
    }
    return found;
}

// An engine that was never started returns its empty status; on timeout the engine is killed and
// nullopt is returned, although status_ now holds 137.
std::optional<int> Engine::wait_exit(double timeout) {
    if (pid_ <= 0) {
        return status_;
    }
    if (!poll_until([&] { return !running(); }, timeout)) {
        kill_now();
        return std::nullopt;
    }
    return status_;
}

// Acts only while the child runs; the blocking waitpid reaps it and records status 137.
void Engine::kill_now() {
    if (running()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = status_of(status);
    }
}

std::string Engine::stdout_text() const {
    return read_file(dir_ / "stdout.txt");
}
std::string Engine::stderr_text() const {
    return read_file(dir_ / "stderr.txt");
}

// ---------------------------------------------------------------------------
// Scratch

Scratch::Scratch() {
    // mkdtemp replaces the XXXXXX in place; if it fails, path_ stays empty and the destructor does
    // nothing.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarnwick-e2e-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

Scratch::~Scratch() {
    if (path_.empty()) {
        return;
    }
    // keep_ leaves the directory in place and prints its path for inspection.
    if (keep_) {
        std::printf("Kept the failed test's working directory: %s\n", path_.c_str());
        return;
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

// Creates any missing parent directories, so relative may name a file in a subdirectory.
void Scratch::write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The order matters: first the main-loop log line, then a viewable window carrying the engine's
// pid, then its geometry. On failure, why says which step failed and false is returned; on success
// origin holds the window's top-left corner in screen coordinates.
bool wait_for_window(Engine& engine, XClient& x, unsigned long& window, Point& origin,
                     std::string& why) {
    if (engine.wait_message("[App#info] Entering main loop.") < 0) {
        why = "the engine did not reach its main loop";
        return false;
    }
    if (!poll_until([&] { return (window = x.find_window(engine.pid())) != 0; })) {
        why = "no mapped window with the engine's _NET_WM_PID";
        return false;
    }
    const auto geometry = x.geometry(window);
    if (!geometry) {
        why = "the window's place on the screen cannot be read";
        return false;
    }
    origin = {geometry->x, geometry->y};
    return true;
}

}  // namespace e2e
