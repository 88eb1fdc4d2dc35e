#!/usr/bin/env bash
# Times tarnwick-world on the two worlds whose cost once grew faster than
# they did. One command:
#
#   bash bench/hostile_bench.sh [ZONES ...]
#
# - check on a room with ZONES action zones (default 1000 2000 8000): random
#   rectangles, seeded, in a 1024x768 window, a third of them inside an
#   earlier, larger one (so the zone-covered findings have long lists);
# - map to SVG of a ring of RING_ROOMS rooms (default 200) where room i also
#   leads to room 7*i mod N through an "exit" result.
#
# Builds tarnwick-world (Release, in build-bench/) unless TARNWICK_WORLD names
# one, writes the worlds under build-bench/hostile-work/ and prints the
# wall-clock time of each run and the size of what it printed.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}
WORK=$BUILD/hostile-work
RING=${RING_ROOMS:-200}
if [ $# -eq 0 ]; then
    set -- 1000 2000 8000
fi

TOOL=${TARNWICK_WORLD:-}
if [ -z "$TOOL" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF > /dev/null
    cmake --build "$BUILD" --target tarnwick-world -j2 > /dev/null
    TOOL=$BUILD/tarnwick-world
fi
TOOL=$(realpath "$TOOL")

# game DIR: a game directory with the sample's images and a 1920x1080 window.
game() {
    rm -rf "$1"
    mkdir -p "$1/w"
    cp -r "$ROOT/images" "$1/images"
    cp "$ROOT/test_world/room01.jpg" "$1/w/pic.jpg"
    cat > "$1/config.json" << 'JSON'
{"window": {"size": [1920, 1080]},
 "navigation": {"indicator_size": [64, 64], "edge_margin_width": 0.08, "edge_region_breadth": 0.1,
                "forward_region_width": 0.25, "indicator_padding": 12},
 "gui": {"textbox_margin_sides": 24, "textbox_margin_bottom": 20, "textbox_height": 150},
 "world": "w", "log": {"level": "info", "file": null}}
JSON
}

# timed LABEL COMMAND...: runs it once, printing the time and output size.
timed() {
    local label=$1
    shift
    local start end
    start=$(date +%s.%N)
    "$@" > "$WORK/out.txt" 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v l="$label" -v n="$(wc -c < "$WORK/out.txt")" \
        'BEGIN { printf "%-40s %8.2f s  %10d bytes printed\n", l, b - a, n }'
}

mkdir -p "$WORK"
for zones in "$@"; do
    dir=$WORK/zones-$zones
    game "$dir"
    /usr/bin/python3 - "$dir" "$zones" << 'PY'
import json, os, random, sys
d, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(20)
actions = []
for i in range(n):
    if i > 0 and rng.random() < 1 / 3:
        # Inside an earlier zone: covered by it and by whatever covers it.
        x1, y1, x2, y2 = actions[rng.randrange(len(actions))]["rect"]
        w, h = max(2, (x2 - x1) // 3), max(2, (y2 - y1) // 3)
        rect = [x1 + w // 2, y1 + h // 2, x1 + w // 2 + w, y1 + h // 2 + h]
    else:
        x, y = rng.randrange(1920), rng.randrange(1080)
        rect = [x, y, x + rng.randrange(4, 640), y + rng.randrange(4, 360)]
    actions.append({"rect": rect, "look": {"result": "text", "contents": "z%d" % i}})
json.dump({"name": "Zones", "first_room": "a.json"}, open(os.path.join(d, "w/world.json"), "w"))
json.dump({"image": "pic.jpg", "exits": {"left": "a.json", "forward": "a.json"}, "actions": actions},
          open(os.path.join(d, "w/a.json"), "w"))
PY
    timed "check, one room of $zones zones" "$TOOL" check "$dir"
done

dir=$WORK/ring-$RING
game "$dir"
/usr/bin/python3 - "$dir" "$RING" << 'PY'
import json, os, sys
d, n = sys.argv[1], int(sys.argv[2])
name = lambda i: "r%04d.json" % (i % n)
json.dump({"name": "Ring", "first_room": name(0)}, open(os.path.join(d, "w/world.json"), "w"))
for i in range(n):
    room = {"image": "pic.jpg", "exits": {"left": name(i - 1), "right": name(i + 1)},
            "actions": [{"rect": [100, 100, 300, 300],
                         "go": {"result": "exit", "contents": name(7 * i)}}]}
    json.dump(room, open(os.path.join(d, "w", name(i)), "w"))
PY
timed "map to SVG, ring of $RING rooms" "$TOOL" map "$dir" -o "$WORK/ring.svg"
