#!/usr/bin/env bash
# The world checker's search over game states, on generated worlds with state.
# One command:
#
#   bash bench/state_bench.sh
#
# builds tarnwick-world and state_bench (Release, in build-bench/), and for every
# size of a grid writes a game directory under build-bench/state-work/ with
# bench/make_state_world.py: R rooms, F flags and I items wired into a puzzle
# that can be finished (gated exits, levers that set flags, items given and used
# on locks, an ending; the rooms in regions whose gates open when the region's
# steps are done, in any order). On each it runs
# `tarnwick-world check --werror` under /usr/bin/time -v (wall clock, CPU,
# peak memory: the whole check) and `state_bench` (the states searched, and
# the search's own CPU time). It prints a table, also written to
# build-bench/state-work/results.md, with the growth of the check's CPU time
# per step of the grid.
#
# Settings (environment): BENCH_ROOMS (default "50 200 1000"), BENCH_FLAGS
# (default "4 8 16"), BENCH_ITEMS (default "2 4 8"), BENCH_REGIONS (default 4),
# BENCH_STRESS (default "200:16:8:2 200:16:8:1 1000:16:8:2": rooms, flags,
# items and regions of extra worlds with more of their state independent;
# "" for none). TARNWICK_WORLD=path and STATE_BENCH=path time existing builds.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${BENCH_BUILD_DIR:-$ROOT/build-bench}")
WORK=$BUILD/state-work
read -r -a ROOMS <<< "${BENCH_ROOMS:-50 200 1000}"
read -r -a FLAGS <<< "${BENCH_FLAGS:-4 8 16}"
read -r -a ITEMS <<< "${BENCH_ITEMS:-2 4 8}"
REGIONS=${BENCH_REGIONS:-4}
read -r -a STRESS <<< "${BENCH_STRESS-200:16:8:2 200:16:8:1 1000:16:8:2}"

for tool in /usr/bin/time python3; do
    command -v "$tool" > /dev/null || { echo "state_bench: $tool is needed" >&2; exit 1; }
done

TOOL=${TARNWICK_WORLD:-}
SEARCH=${STATE_BENCH:-}
if [ -z "$TOOL" ] || [ -z "$SEARCH" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF > /dev/null
    cmake --build "$BUILD" --target tarnwick-world state_bench -j2 > /dev/null
    TOOL=${TOOL:-$BUILD/tarnwick-world}
    SEARCH=${SEARCH:-$BUILD/bench/state_bench}
fi
TOOL=$(realpath "$TOOL")
SEARCH=$(realpath "$SEARCH")
mkdir -p "$WORK"

value() { awk -v k="$1" '$1 == k { print $2; exit }' "$2"; }

ROWS=()
# run R F I S: one world, one row.
run() {
    local r=$1 f=$2 i=$3 s=$4
    local dir=$WORK/w${r}_${f}_${i}_$s
    python3 "$ROOT/bench/make_state_world.py" "$dir" "$r" "$f" "$i" "$s"
    (cd "$dir" && /usr/bin/time -v "$TOOL" check --werror > "$dir/check.txt" 2> "$dir/time.txt") || true
    "$SEARCH" "$dir" 1 > "$dir/search.txt"
    local cpu wall mem status summary
    cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.2f", u + s}' "$dir/time.txt")
    wall=$(awk -F'): ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); t = 0; for (i = 1; i <= n; i++) t = t * 60 + p[i]; printf "%.2f", t}' "$dir/time.txt")
    mem=$(awk -F': ' '/Maximum resident/ {printf "%.0f", $2 / 1024}' "$dir/time.txt")
    status=$(awk -F': ' '/Exit status/ {print $2}' "$dir/time.txt")
    summary=$(tail -1 "$dir/check.txt" | sed 's/^checked //')
    local states bounded search_cpu
    states=$(value states "$dir/search.txt")
    bounded=$(value bounded "$dir/search.txt")
    search_cpu=$(value search_cpu_s "$dir/search.txt")
    [ "$bounded" = 1 ] && states="$states (bound)"
    ROWS+=("| $r | $f | $i | $s | $states | $wall | $cpu | $search_cpu | $mem | $status | $summary |")
    printf '%5d rooms %2d flags %2d items %d regions: %s states, check %s s wall %s s CPU (search %s s), %s MiB, exit %s\n' \
        "$r" "$f" "$i" "$s" "$states" "$wall" "$cpu" "$search_cpu" "$mem" "$status" >&2
}

for r in "${ROOMS[@]}"; do
    for f in "${FLAGS[@]}"; do
        for i in "${ITEMS[@]}"; do
            run "$r" "$f" "$i" "$REGIONS"
        done
    done
done
for world in "${STRESS[@]}"; do
    IFS=: read -r r f i s <<< "$world"
    run "$r" "$f" "$i" "$s"
done

{
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    echo "| rooms | flags | items | regions | states searched | check wall s | check CPU s | search CPU s | peak MiB | exit | check's summary |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
    printf '%s\n' "${ROWS[@]}"
} | tee "$WORK/results.md"
