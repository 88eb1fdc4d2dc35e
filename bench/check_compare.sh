#!/usr/bin/env bash
# `tarnwick-world check` of two builds on one game directory, alternating
# (A B, then B A, ...), each run under /usr/bin/time -v. One command:
#
#   bash bench/check_compare.sh TOOL_A TOOL_B GAME_DIR [ROUNDS]
#
# TOOL_A and TOOL_B are tarnwick-world programs (for instance this build and
# one of an older commit built from a `git worktree` of its own); GAME_DIR a
# game folder such as the 10,000-room world of bench/bigworld_bench.sh
# (build-bench/bigworld-work/10000). ROUNDS defaults to 7. Prints each run's
# CPU (user + system) and wall clock, the medians, and the ratios B / A. Both
# must print the same report, or the comparison says so and fails.
set -euo pipefail

[ $# -ge 3 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
A=$(realpath "$1")
B=$(realpath "$2")
DIR=$(realpath "$3")
ROUNDS=${4:-7}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# one TOOL TAG: a run, its CPU and wall seconds appended to $OUT/TAG.cpu/.wall.
one() {
    (cd "$DIR" && /usr/bin/time -v "$1" check > "$OUT/$2.out" 2> "$OUT/time.txt") || true
    awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.3f\n", u + s}' "$OUT/time.txt" >> "$OUT/$2.cpu"
    awk -F'): ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); t = 0; for (i = 1; i <= n; i++) t = t * 60 + p[i]; printf "%.3f\n", t}' "$OUT/time.txt" >> "$OUT/$2.wall"
    echo "$2: $(tail -1 "$OUT/$2.cpu") s CPU, $(tail -1 "$OUT/$2.wall") s wall" >&2
}

for r in $(seq "$ROUNDS"); do
    if [ $((r % 2)) -eq 1 ]; then
        one "$A" A
        one "$B" B
    else
        one "$B" B
        one "$A" A
    fi
done
if ! cmp -s "$OUT/A.out" "$OUT/B.out"; then
    echo "the two builds report differently:" >&2
    diff "$OUT/A.out" "$OUT/B.out" | head -20 >&2
    exit 1
fi
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "report: $(tail -1 "$OUT/A.out")"
echo "A $A: median $(median "$OUT/A.cpu") s CPU, $(median "$OUT/A.wall") s wall ($ROUNDS runs; CPU $(sort -n "$OUT/A.cpu" | head -1) to $(sort -n "$OUT/A.cpu" | tail -1))"
echo "B $B: median $(median "$OUT/B.cpu") s CPU, $(median "$OUT/B.wall") s wall ($ROUNDS runs; CPU $(sort -n "$OUT/B.cpu" | head -1) to $(sort -n "$OUT/B.cpu" | tail -1))"
awk -v a="$(median "$OUT/A.cpu")" -v b="$(median "$OUT/B.cpu")" -v aw="$(median "$OUT/A.wall")" \
    -v bw="$(median "$OUT/B.wall")" 'BEGIN { printf "B / A: CPU %.3f, wall %.3f\n", b / a, bw / aw }'
