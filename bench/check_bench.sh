#!/usr/bin/env bash
# Times `tarnwick-world check` on a generated world of 2,000 rooms. One command:
#
#   bash bench/check_bench.sh [ROOMS]
#
# builds tarnwick-world (Release, in build-bench/), writes a game directory with
# ROOMS rooms (default 2000) under build-bench/check-work/: each room has three
# exits, four zones (two of them with a text) and its own picture file (hard
# links to one 1024x768 JPEG, so every picture is a separate path that the
# checker probes), then runs the check BENCH_ROUNDS times (default 5) and
# prints the wall-clock time of each run and the median. The world is clean:
# the check prints only its summary line.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}
WORK=$BUILD/check-work
ROOMS=${1:-2000}
ROUNDS=${BENCH_ROUNDS:-5}

# TARNWICK_WORLD=path/to/tarnwick-world times an existing build instead.
TOOL=${TARNWICK_WORLD:-}
if [ -z "$TOOL" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF > /dev/null
    cmake --build "$BUILD" --target tarnwick-world -j2 > /dev/null
    TOOL=$BUILD/tarnwick-world
fi
TOOL=$(realpath "$TOOL")

rm -rf "$WORK"
mkdir -p "$WORK/world"
cp -r "$ROOT/images" "$WORK/images"
cp "$ROOT/test_world/room01.jpg" "$WORK/world/picture.jpg"
/usr/bin/python3 - "$WORK" "$ROOMS" << 'PY'
import json, os, sys
work, rooms = sys.argv[1], int(sys.argv[2])
config = {
    "window": {"size": [1024, 768]},
    "navigation": {"indicator_size": [64, 64], "edge_margin_width": 0.08,
                   "edge_region_breadth": 0.1, "forward_region_width": 0.25,
                   "indicator_padding": 12},
    "gui": {"textbox_margin_sides": 24, "textbox_margin_bottom": 20, "textbox_height": 150},
    "world": "world",
    "log": {"level": "info", "file": None},
}
json.dump(config, open(os.path.join(work, "config.json"), "w"), indent=2)
world = os.path.join(work, "world")
json.dump({"name": "Bench", "first_room": "r0000.json"}, open(os.path.join(world, "world.json"), "w"))
def name(i):
    return "r%04d.json" % (i % rooms)
for i in range(rooms):
    picture = "p%04d.jpg" % i
    os.link(os.path.join(world, "picture.jpg"), os.path.join(world, picture))
    text = "A shelf of old books, their spines faded to the colour of weak tea. Room %d." % i
    room = {
        "image": picture,
        "exits": {"forward": name(i + 1), "backward": name(i - 1), "left": name(i * 7 + 3)},
        "actions": [
            {"rect": [150, 150, 300, 400], "look": {"result": "text", "contents": text}},
            {"rect": [700, 150, 850, 400], "use": {"result": "text", "contents": "Locked."}},
            {"rect": [420, 520, 600, 640], "go": {"result": "exit", "contents": name(i + 2)}},
            {"rect": [900, 600, 980, 700], "look": {"result": "text", "contents": "Dust."},
             "go": {"result": "exit", "contents": name(i + 3)}},
        ],
    }
    json.dump(room, open(os.path.join(world, name(i)), "w"), indent=2)
os.remove(os.path.join(world, "picture.jpg"))
PY

cd "$WORK"
"$TOOL" check --werror
times=()
for _ in $(seq "$ROUNDS"); do
    start=$(date +%s.%N)
    "$TOOL" check > /dev/null
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
done
printf '%s\n' "${times[@]}" | sort -n | awk -v rooms="$ROOMS" '
    { t[NR] = $1; printf "run: %.2f s\n", $1 }
    END { printf "median of %d runs, %d rooms: %.2f s\n", NR, rooms, t[int((NR + 1) / 2)] }'
