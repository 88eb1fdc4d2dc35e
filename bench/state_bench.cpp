// The state search of `tarnwick-world check` on its own: reads a game
// directory as check does, then runs the search over every state a player can
// reach ROUNDS times and reports what it found and how long it took.
//
//   state_bench GAME_DIR [ROUNDS]
//
// Output: one "key value" pair per line: scan_s (reading the world), the
// states searched, whether the search stopped at its bound, the softlocked
// states, the rooms no play enters, the unreachable endings, the unused parts,
// and search_wall_s / search_cpu_s, the median of the rounds.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/statesearch.hpp"
#include "common/gamedir.hpp"

namespace {

double cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wall_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarnwick::authoring;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: state_bench GAME_DIR [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    const GameDirLoad load = load_game_dir(argv[1]);
    if (!load.game) {
        std::fprintf(stderr, "%s\n", load.error.c_str());
        return 1;
    }
    const double scan_start = wall_s();
    const WorldGraph graph = scan_world(*load.game, true);
    std::printf("scan_s %.3f\n", wall_s() - scan_start);
    std::vector<double> walls, cpus;
    StateSearchReport report;
    for (int r = 0; r < rounds; ++r) {
        const double w = wall_s(), c = cpu_s();
        report = search_states(graph);
        walls.push_back(wall_s() - w);
        cpus.push_back(cpu_s() - c);
    }
    if (!report.ran) {
        std::fprintf(stderr, "the search did not run (no state, or the first room fails)\n");
        return 1;
    }
    std::printf("states %zu\n", report.states);
    std::printf("bounded %d\n", report.bounded ? 1 : 0);
    std::printf("softlocked_states %zu\n", report.softlocked_states);
    std::printf("never_entered %zu\n", report.never_entered.size());
    std::printf("unreachable_endings %zu\n", report.unreachable_endings.size());
    std::printf("unused %zu\n", report.unused.size());
    std::printf("search_wall_s %.4f\n", median(walls));
    std::printf("search_cpu_s %.4f\n", median(cpus));
    return 0;
}
