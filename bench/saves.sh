#!/usr/bin/env bash
# Saved games: a save's size and what saving costs (bench/save_bench.cpp),
# then the engine's start-up with a save to resume against without one, run
# after run in turn: from the logger's first line to "Entering main loop."
# in the engine's own timestamps, on the small state world of
# tests/data/save_world with SDL's dummy video driver.
#
#   bash bench/saves.sh          RUNS=20 SAVES=2000 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-20}
SAVES=${SAVES:-2000}
build=${BUILD:-$root/build-bench}
work=$build/saves-work

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j"$(nproc)" --target tarnwick save_bench > /dev/null
rm -rf "$work"
mkdir -p "$work/folder"
"$build/bench/save_bench" "$work/folder" "$SAVES"

cp -r "$root/tests/data/save_world" "$work/game"
cp -r "$root/images" "$work/game/images"
save='{"format":1,"world":"Save Fixture","version":"1.0","room":"attic.json","flags":{"lamp_lit":true},"items":["key"]}'

# start_ms: one start-up, in ms, from the engine's log timestamps.
start_ms() {
    (cd "$work/game" && SDL_VIDEODRIVER=dummy exec "$build/tarnwick" < /dev/null > out.txt 2>&1) &
    local pid=$!
    while ! grep -qF "Entering main loop." "$work/game/out.txt" 2>/dev/null; do sleep 0.01; done
    kill -TERM "$pid"
    wait "$pid" || true
    python3 - "$work/game/out.txt" <<'PY'
import re, sys
from datetime import datetime
stamps = {}
for line in open(sys.argv[1]):
    m = re.match(r"(\S+)T(\d\d):(\d\d):(\d\d\.\d+)\S* \[(\S+)\] (.*)", line)
    if m:
        seconds = int(m.group(2)) * 3600 + int(m.group(3)) * 60 + float(m.group(4))
        stamps.setdefault(m.group(6), seconds)
print("%.3f" % ((stamps["Entering main loop."] - stamps["Finished initializing logger."]) * 1000))
PY
}

with=()
without=()
for _ in $(seq "$RUNS"); do
    rm -f "$work/game/save.json"*
    without+=("$(start_ms)")
    printf '%s' "$save" > "$work/game/save.json"
    with+=("$(start_ms)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
echo
echo "| start-up, logger to main loop | without a save ms | with a save ms |"
echo "|---|---|---|"
echo "| median of $RUNS | $(median "${without[@]}") | $(median "${with[@]}") |"
