// Saved games: how large a save is, what saving costs the main thread, how
// long the writer thread takes to put a save safely on the disk, and what
// reading one back costs at start-up.
//
//   save_bench DIR [N]   N saves (default 2000) into the folder DIR, one
//                        change per save
//
// Two worlds: the small state world of tests/data/save_world (one flag, one
// item) and the largest a world may declare, 256 flags and 256 items with
// names of 24 characters, every flag set and every item carried. The main
// thread's cost is SaveWriter::put(), what the engine calls after a change:
// a copy into the queue. Each put comes 1/60 s after the one before, as
// changes come at most once a frame, so the writer keeps up as in a game.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "engine/saves.hpp"

namespace {

using namespace tarnwick;  // NOLINT: a bench program
using Clock = std::chrono::steady_clock;

double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

struct BenchWorld {
    const char* name;
    SaveSettings settings;
    std::shared_ptr<StateDeclarations> names = std::make_shared<StateDeclarations>();
    GameState state;
};

BenchWorld make_world(const char* name, int flags, int items) {
    BenchWorld w;
    w.name = name;
    nlohmann::json doc = {{"name", "Bench World"}, {"version", "1.0"}, {"first_room", "a.json"}};
    doc["flags"] = nlohmann::json::object();
    doc["items"] = nlohmann::json::object();
    char buf[32];
    for (int i = 0; i < flags; ++i) {
        std::snprintf(buf, sizeof buf, "flag_number_%012d", i);
        doc["flags"][buf] = false;
    }
    for (int i = 0; i < items; ++i) {
        std::snprintf(buf, sizeof buf, "item_number_%012d", i);
        doc["items"][buf] = {{"name", buf}, {"icon", "i.png"}};
    }
    (void)read_save_settings(doc, w.settings);
    (void)read_state_declarations(doc, *w.names);
    for (int i = 0; i < flags; ++i) {
        w.state.flags[static_cast<std::size_t>(i)] = true;
    }
    for (int i = 0; i < items; ++i) {
        w.state.items[static_cast<std::size_t>(i)] = true;
    }
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: save_bench DIR [N]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int n = argc > 2 ? std::atoi(argv[2]) : 2000;
    const BenchWorld worlds[] = {make_world("small (1 flag, 1 item)", 1, 1),
                                 make_world("largest (256 flags, 256 items)", 256, 256)};
    std::printf(
        "| world | save bytes | put() p50 us | put() p99 us | put() max us | put() CPU p99 us "
        "| write p50 ms | write p99 ms | read back us |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
    for (const BenchWorld& w : worlds) {
        const SavedGame game{"a_room_of_the_world.json", w.state};
        const std::string text = save_text(w.settings, *w.names, game);
        SaveFolder folder(dir);
        if (!folder.ok()) {
            std::fprintf(stderr, "save_bench: %s: %s\n", dir.c_str(), folder.error().c_str());
            return 1;
        }
        // The writer's own time per save: the fresh file, fsync, rename, fsync.
        std::vector<double> write_ms;
        for (int i = 0; i < std::min(n, 200); ++i) {
            const auto t0 = Clock::now();
            if (const auto error = folder.write("bench.json", text)) {
                std::fprintf(stderr, "save_bench: %s\n", error->c_str());
                return 1;
            }
            write_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        std::vector<double> put_us;
        std::vector<double> put_cpu_us;
        {
            SaveWriter writer(folder, w.settings, w.names);
            SavedGame changing = game;
            for (int i = 0; i < n; ++i) {
                changing.room = i % 2 ? "a.json" : "b.json";
                const double c0 = thread_cpu_us();
                const auto t0 = Clock::now();
                writer.put(kSaveFile, changing);
                put_us.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                put_cpu_us.push_back(thread_cpu_us() - c0);
                std::this_thread::sleep_for(std::chrono::microseconds(16667));
            }
            writer.flush();
        }
        std::vector<double> read_us;
        for (int i = 0; i < 200; ++i) {
            std::string got;
            std::string why;
            const auto t0 = Clock::now();
            folder.read(kSaveFile, got, why);
            const SaveRead read =
                read_save_text(got, w.settings, *w.names, [](const std::string&) { return true; });
            read_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            if (read.fault) {
                std::fprintf(stderr, "save_bench: %s\n", read.fault->c_str());
                return 1;
            }
        }
        std::printf("| %s | %zu | %.2f | %.2f | %.2f | %.2f | %.3f | %.3f | %.1f |\n", w.name,
                    text.size(), percentile(put_us, 0.5), percentile(put_us, 0.99),
                    percentile(put_us, 1.0), percentile(put_cpu_us, 0.99),
                    percentile(write_ms, 0.5), percentile(write_ms, 0.99),
                    percentile(read_us, 0.5));
    }
    return 0;
}
