// Runs the real engine (the start-up objects of tarnwick and its App) in the
// working directory, which holds config.json, images/ and the world.
//
//   frame_bench run SECONDS WARMUP X Y [XSERVER_PID]
//       Rests the pointer at (X, Y) and runs frames exactly as the main loop
//       does. After WARMUP seconds it measures for SECONDS seconds: frames,
//       mean rate, frame intervals (p50, p99, max), CPU time per frame of this
//       process and, given its pid, of the X server.
//   frame_bench sweep SECONDS WARMUP Y [XSERVER_PID]
//       The same, with the pointer moving back and forth across the whole
//       window along the row Y at 24 pixels every 1/60 s (through the edge
//       strips, the centre box and whatever zones lie on that row). The pointer
//       is moved as a mouse moves it: by a process of its own through the X
//       server's XTest input, so that neither its X requests nor its CPU time
//       count as the engine's (without XTest the bench warps the pointer
//       itself before each frame, and says so).
//   With TARNWICK_BENCH_FULL_REDRAW=1 in the environment every frame redraws
//   and presents the whole window (the engine's behaviour before it learnt to
//   redraw only what changed); with TARNWICK_BENCH_FOCUS=1 the keyboard's
//   focus rests on the first zone (Tab) while the frames run.
//   frame_bench dissolve SECONDS ROOM_A ROOM_B
//       Enters ROOM_A and ROOM_B in turn every 0.6 s for SECONDS seconds,
//       running frames as the main loop does, in a world whose world.json sets
//       a dissolve: the frame intervals (p50, p99, max) and CPU per frame while
//       the pictures dissolve into each other.
//   frame_bench visit [ROOMS...]
//       Starts the world, then enters every room file named, in turn, and
//       reports the peak resident memory (with no rooms named: the engine's
//       base, its first room shown). TARNWICK_CACHE_MB applies as in tarnwick.
//   frame_bench judge ROUNDS X Y
//       Starts the world and judges its first room again ROUNDS times in the
//       starting state, as the engine does after every change of the game
//       state (the zone tables, the exits and the picture chosen again), and
//       reports the CPU time of one judgement, how many zones the room's
//       table holds, and the CPU time of the zone scan every frame makes with
//       the pointer at (X, Y).
//
// Output: one "key value" pair per line.

#include <SDL.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifdef TARNWICK_BENCH_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/configcheck.hpp"
#include "core/interaction.hpp"
#include "engine/room.hpp"
#include "engine/startup.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of every thread of a process, in nanoseconds, from the scheduler's
// own accounting (finer than the tick-based counters of /proc/PID/stat).
double process_cpu_ns(const std::string& pid) {
    const std::string dir = "/proc/" + pid + "/task";
    double total = 0;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return -1;
    }
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        double ns = 0;
        if (in >> ns) {
            total += ns;
        }
    }
    closedir(d);
    return total;
}

long peak_rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(4096, '\n');
    }
    return -1;
}

// The engine as tarnwick starts it, without the banner lines.
struct Engine {
    tarnwick::SdlSession sdl;
    tarnwick::ResourceManager resource;
    nlohmann::json* config = nullptr;
    tarnwick::ImageMap images;
    tarnwick::WindowPtr window;
    std::unique_ptr<tarnwick::ui::UiLayer> gui;
    std::unique_ptr<tarnwick::World> world;

    bool start() {
        config = resource.load_initial_config("config.json");
        if (config == nullptr) {
            return false;
        }
        images = tarnwick::load_images(*config, resource);
        const tarnwick::Size win = tarnwick::window_size(*config);
        window.reset(SDL_CreateWindow(tarnwick::VERSION, SDL_WINDOWPOS_CENTERED,
                                      SDL_WINDOWPOS_CENTERED, win.w, win.h, 0));
        if (!window || SDL_GetWindowSurface(window.get()) == nullptr) {
            std::fprintf(stderr, "no window: %s\n", SDL_GetError());
            return false;
        }
        gui = std::make_unique<tarnwick::ui::UiLayer>(win);
        world = std::make_unique<tarnwick::World>(*config, resource);
        return world->load();
    }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// Where the sweeping pointer is at step `step` on a row `width` pixels wide.
long sweep_position(long step, int width) {
    constexpr long kStep = 24;
    const long span = std::max(1, width - 1);
    const long pos = (step * kStep) % (2 * span);
    return pos <= span ? pos : 2 * span - pos;
}

#ifdef TARNWICK_BENCH_XTEST
// The mouse of the sweep: a child process with its own X connection. It reads
// the window's origin and width from `from` and then moves the pointer along
// row y every 1/60 s until it is killed (or its parent dies).
[[noreturn]] void mover(int from, int y) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int origin[3] = {0, 0, 0};
    if (read(from, origin, sizeof origin) != static_cast<ssize_t>(sizeof origin)) {
        _exit(0);
    }
    const int width = origin[2];
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        _exit(1);
    }
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long step = 0;; ++step) {
        XTestFakeMotionEvent(dpy, -1, origin[0] + static_cast<int>(sweep_position(step, width)),
                             origin[1] + y, CurrentTime);
        XFlush(dpy);
        next.tv_nsec += 1000000000L / 60;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}
#endif

int run(double seconds, double warmup, int x, int y, bool sweep, const std::string& xpid) {
    bool warp_in_process = sweep;
#ifdef TARNWICK_BENCH_XTEST
    // Forked before SDL starts any thread or connection.
    int to_mover[2] = {-1, -1};
    pid_t mover_pid = -1;
    if (sweep && pipe(to_mover) == 0) {
        mover_pid = fork();
        if (mover_pid == 0) {
            close(to_mover[1]);
            mover(to_mover[0], y);
        }
        close(to_mover[0]);
        warp_in_process = mover_pid < 0;
    }
#endif
    Engine engine;
    if (!engine.start()) {
        return 1;
    }
    tarnwick::App app(engine.window.get(), *engine.config, engine.images, *engine.world,
                      *engine.gui);
    const char* full = std::getenv("TARNWICK_BENCH_FULL_REDRAW");
    app.always_full_redraw = full != nullptr && std::string(full) == "1";
    SDL_WarpMouseInWindow(engine.window.get(), x, y);
    const int width = tarnwick::window_size(*engine.config).w;
#ifdef TARNWICK_BENCH_XTEST
    if (mover_pid > 0) {
        int origin[3] = {0, 0, width};
        SDL_GetWindowPosition(engine.window.get(), &origin[0], &origin[1]);
        if (write(to_mover[1], origin, sizeof origin) != static_cast<ssize_t>(sizeof origin)) {
            std::fprintf(stderr, "the pointer mover did not start\n");
            return 1;
        }
    }
    // Ends the mover with this function, whichever way it returns.
    struct MoverGuard {
        pid_t pid;
        ~MoverGuard() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } mover_guard{mover_pid};
#endif
    long step = 0;
    long partial = 0;
    long nothing = 0;
    // One frame, with the pointer moved first when the bench moves it itself.
    const auto frame = [&] {
        if (warp_in_process) {
            SDL_WarpMouseInWindow(engine.window.get(),
                                  static_cast<int>(sweep_position(step++, width)), y);
        }
        app.frame();
    };

    const auto warm_end = Clock::now() + std::chrono::duration<double>(warmup);
    while (Clock::now() < warm_end) {
        frame();
    }
    // The keyboard's focus on the first zone, its icon shown in place of the
    // pointer's indicator, for the idle frame's cost with a focus. (Set after
    // the warm-up: the pointer's first move, as a mouse's, ends a focus.)
    const char* focus = std::getenv("TARNWICK_BENCH_FOCUS");
    if (focus != nullptr && std::string(focus) == "1") {
        SDL_Event tab{};
        tab.type = SDL_KEYDOWN;
        tab.key.keysym.sym = SDLK_TAB;
        app.handle_event(tab);
    }
    frame();  // so that the measurement starts where a frame ends
    const auto start = Clock::now();
    const double self_start = process_cpu_ns("self");
    const double x_start = xpid.empty() ? 0 : process_cpu_ns(xpid);
    std::vector<double> intervals;
    const auto end = start + std::chrono::duration<double>(seconds);
    auto last = start;
    long frames = 0;
    while (last < end) {
        frame();
        const tarnwick::RedrawPlan& plan = app.last_redraw();
        nothing += plan.nothing() ? 1 : 0;
        partial += !plan.full && !plan.nothing() ? 1 : 0;
        const auto now = Clock::now();
        intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        ++frames;
    }
    const double self_ns = process_cpu_ns("self") - self_start;
    const double x_ns = xpid.empty() ? 0 : process_cpu_ns(xpid) - x_start;
    const double elapsed = std::chrono::duration<double>(last - start).count();

    std::printf("frames %ld\n", frames);
    std::printf("fps %.3f\n", static_cast<double>(frames) / elapsed);
    std::printf("interval_p50_ms %.3f\n", percentile(intervals, 50));
    std::printf("interval_p99_ms %.3f\n", percentile(intervals, 99));
    std::printf("interval_max_ms %.3f\n", percentile(intervals, 100));
    std::printf("cpu_ms_per_frame %.4f\n", self_ns / 1e6 / static_cast<double>(frames));
    if (!xpid.empty()) {
        std::printf("x_cpu_ms_per_frame %.4f\n", x_ns / 1e6 / static_cast<double>(frames));
    }
    std::printf("indicator %s\n", app.cursor.nav ? "shown" : "none");
    std::printf("focus %s\n", app.focus() ? "shown" : "none");
    std::printf("frames_presenting_nothing %ld\n", nothing);
    std::printf("frames_presenting_part %ld\n", partial);
    std::printf("peak_rss_kb %ld\n", peak_rss_kb());
    if (sweep) {
        std::printf("pointer %s\n", warp_in_process ? "warped_in_process" : "xtest_mover");
    }
    return 0;
}

int dissolve(double seconds, const std::string& a, const std::string& b) {
    Engine engine;
    if (!engine.start()) {
        return 1;
    }
    tarnwick::App app(engine.window.get(), *engine.config, engine.images, *engine.world,
                      *engine.gui);
    // Both pictures decoded first: the dissolve is measured, not the loads.
    engine.world->change_room(a);
    engine.world->change_room(b);
    for (int i = 0; i < 30; ++i) {
        app.frame();
    }
    std::vector<double> intervals;
    const auto start = Clock::now();
    const double self_start = process_cpu_ns("self");
    auto last = start;
    auto next_change = start;
    bool to_a = true;
    long changes = 0;
    while (last < start + std::chrono::duration<double>(seconds)) {
        if (last >= next_change) {
            engine.world->change_room(to_a ? a : b);
            to_a = !to_a;
            ++changes;
            next_change = last + std::chrono::milliseconds(600);
        }
        app.frame();
        const auto now = Clock::now();
        intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    const double self_ns = process_cpu_ns("self") - self_start;
    std::printf("frames %zu\n", intervals.size());
    std::printf("room_changes %ld\n", changes);
    std::printf("interval_p50_ms %.3f\n", percentile(intervals, 50));
    std::printf("interval_p99_ms %.3f\n", percentile(intervals, 99));
    std::printf("interval_max_ms %.3f\n", percentile(intervals, 100));
    std::printf("cpu_ms_per_frame %.4f\n", self_ns / 1e6 / static_cast<double>(intervals.size()));
    return 0;
}

int visit(const std::vector<std::string>& rooms) {
    Engine engine;
    if (!engine.start()) {
        return 1;
    }
    for (const std::string& room : rooms) {
        if (!engine.world->change_room(room)) {
            std::fprintf(stderr, "room %s failed\n", room.c_str());
            return 1;
        }
    }
    std::printf("rooms %zu\n", rooms.size());
    std::printf("cached_items %zu\n", engine.resource.resources.size());
    std::printf("picture_kb %zu\n", engine.resource.picture_bytes() / 1024);
    std::printf("peak_rss_kb %ld\n", peak_rss_kb());
    return 0;
}

int judge(long rounds, int x, int y) {
    Engine engine;
    if (!engine.start()) {
        return 1;
    }
    tarnwick::Room& room = *engine.world->room;
    const double start = process_cpu_ns("self");
    for (long i = 0; i < rounds; ++i) {
        room.judge(engine.world->state);
    }
    const double ns = process_cpu_ns("self") - start;
    // The zone scan every frame makes, with the pointer at (x, y).
    const tarnwick::Point at{x, y};
    long claimed = 0;
    const double scan_start = process_cpu_ns("self");
    for (long i = 0; i < rounds * 10; ++i) {
        claimed += tarnwick::scan_zones(room.zones, at).outcome == tarnwick::ScanOutcome::claimed;
    }
    const double scan_ns = process_cpu_ns("self") - scan_start;
    std::printf("rounds %ld\n", rounds);
    std::printf("zones %zu\n", room.zones.size());
    std::printf("item_zones %zu\n", room.item_zones.size());
    std::printf("judge_us %.3f\n", ns / 1e3 / static_cast<double>(rounds));
    std::printf("scan_us %.4f\n", scan_ns / 1e3 / static_cast<double>(rounds * 10));
    std::printf("scan_claimed %s\n", claimed > 0 ? "yes" : "no");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // As tarnwick's start-up does.
    setenv("SDL_VIDEO_CENTERED", "1", 1);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && (argc == 6 || argc == 7)) {
        return run(std::atof(argv[2]), std::atof(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                   false, argc == 7 ? argv[6] : "");
    }
    if (mode == "sweep" && (argc == 5 || argc == 6)) {
        return run(std::atof(argv[2]), std::atof(argv[3]), 0, std::atoi(argv[4]), true,
                   argc == 6 ? argv[5] : "");
    }
    if (mode == "dissolve" && argc == 5) {
        return dissolve(std::atof(argv[2]), argv[3], argv[4]);
    }
    if (mode == "judge" && argc == 5) {
        return judge(std::atol(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (mode == "visit") {
        return visit(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr,
                 "usage: frame_bench run SECONDS WARMUP X Y [XSERVER_PID] | sweep SECONDS WARMUP Y "
                 "[XSERVER_PID] | dissolve SECONDS ROOM_A ROOM_B | visit ROOMS... | judge ROUNDS X Y\n");
    return 2;
}
