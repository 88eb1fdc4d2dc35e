#!/usr/bin/env bash
# The author tools on big worlds. One command:
#
#   bash bench/bigworld_bench.sh [ROOMS ...]      (default: 100 1000 10000)
#
# builds tarnwick-world (Release, in build-bench/), writes for each size a game
# directory under build-bench/bigworld-work/ROOMS/: rooms on a grid in folders
# of 100 (left/right/forward/backward to the grid neighbours, every 25th room an
# "up" exit to a far room, 2-5 action zones each, every third room one "exit"
# result) and 50 distinct 1280x720 JPEGs shared between the rooms. Then it runs,
# each under /usr/bin/time -v: check, check --deep, map -o map.svg (cold: no
# thumbnail cache; warm: again; one changed: one room's exit led elsewhere,
# then again), map -o map.dot, sheet (cold: empty folder; warm: again; one changed:
# one room's descriptor edited, then again), and
# prints CPU (user + system), wall time and peak memory of each, and the growth
# factor of the CPU time for every 10x rooms. The table is also written to
# build-bench/bigworld-work/results.md. BENCH_SKIP="sheet ..." leaves out the
# named commands (check, deep, svg, dot, sheet).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}
WORK=$BUILD/bigworld-work
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(100 1000 10000)
SKIP=" ${BENCH_SKIP:-} "

for tool in /usr/bin/time python3; do
    command -v "$tool" > /dev/null || { echo "bigworld_bench: $tool is needed" >&2; exit 1; }
done
CONVERT=$(command -v convert-im6.q16 || command -v convert)

# TARNWICK_WORLD=path/to/tarnwick-world times an existing build instead.
TOOL=${TARNWICK_WORLD:-}
if [ -z "$TOOL" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF > /dev/null
    cmake --build "$BUILD" --target tarnwick-world -j2 > /dev/null
    TOOL=$BUILD/tarnwick-world
fi
TOOL=$(realpath "$TOOL")
mkdir -p "$WORK/pics"

# 50 distinct pictures, made once.
for i in $(seq -w 0 49); do
    [ -s "$WORK/pics/p$i.jpg" ] || "$CONVERT" -size 1280x720 -seed "1$i" plasma:fractal \
        -quality 85 "$WORK/pics/p$i.jpg"
done

make_world() {
    local dir=$1 rooms=$2
    rm -rf "$dir"
    mkdir -p "$dir/world/pics"
    cp -r "$ROOT/images" "$dir/images"
    cp "$WORK"/pics/*.jpg "$dir/world/pics/"
    python3 - "$dir" "$rooms" << 'PY'
import json, math, os, random, sys
work, rooms = sys.argv[1], int(sys.argv[2])
random.seed(rooms)
config = {
    "window": {"size": [1280, 720]},
    "navigation": {"indicator_size": [64, 64], "edge_margin_width": 0.08,
                   "edge_region_breadth": 0.1, "forward_region_width": 0.25,
                   "indicator_padding": 12},
    "gui": {"textbox_margin_sides": 24, "textbox_margin_bottom": 20, "textbox_height": 150},
    "world": "world",
    "log": {"level": "info", "file": None},
}
json.dump(config, open(os.path.join(work, "config.json"), "w"), indent=2)
world = os.path.join(work, "world")
json.dump({"name": "Big", "first_room": "f000/r00000.json"},
          open(os.path.join(world, "world.json"), "w"))
side = int(math.ceil(math.sqrt(rooms)))
def name(i):
    return "f%03d/r%05d.json" % (i // 100, i)
def at(x, y):
    return y * side + x
for i in range(rooms):
    x, y = i % side, i // side
    exits = {}
    for key, (nx, ny) in (("left", (x - 1, y)), ("right", (x + 1, y)),
                          ("forward", (x, y + 1)), ("backward", (x, y - 1))):
        if 0 <= nx < side and 0 <= ny and at(nx, ny) < rooms:
            exits[key] = name(at(nx, ny))
    if i % 25 == 7:
        exits["up"] = name(random.randrange(rooms))
    actions = []
    for k in range(2 + i % 4):
        x0 = 80 + 260 * k
        actions.append({"rect": [x0, 200, x0 + 200, 420],
                        "look": {"result": "text",
                                 "contents": "Room %d, thing %d: worn stone and old wood." % (i, k)}})
    if i % 3 == 0:
        actions[0]["go"] = {"result": "exit", "contents": name(random.randrange(rooms))}
    room = {"image": "pics/p%02d.jpg" % (i % 50), "exits": exits, "actions": actions}
    path = os.path.join(world, name(i))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    json.dump(room, open(path, "w"), indent=2)
PY
}

RESULTS=$WORK/results.md
declare -A CPU WALL MEM
# measure NAME ROOMS COMMAND...: runs it in the world's folder under time -v.
measure() {
    local name=$1 rooms=$2
    shift 2
    local log="$WORK/$rooms/time-$name.txt"
    (cd "$WORK/$rooms" && /usr/bin/time -v "$@" > "$WORK/$rooms/out-$name.txt" 2> "$log") || true
    CPU[$name,$rooms]=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.2f", u + s}' "$log")
    WALL[$name,$rooms]=$(awk -F'): ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); t = 0; for (i = 1; i <= n; i++) t = t * 60 + p[i]; printf "%.2f", t}' "$log")
    MEM[$name,$rooms]=$(awk -F': ' '/Maximum resident/ {printf "%.0f", $2 / 1024}' "$log")
    local status
    status=$(awk -F': ' '/Exit status/ {print $2}' "$log")
    printf '%-14s %6d rooms: %8s s CPU %8s s wall %6s MiB (exit %s)\n' "$name" "$rooms" \
        "${CPU[$name,$rooms]}" "${WALL[$name,$rooms]}" "${MEM[$name,$rooms]}" "$status"
}

NAMES=()
for rooms in "${SIZES[@]}"; do
    make_world "$WORK/$rooms" "$rooms"
    if [[ $SKIP != *" check "* ]]; then
        measure check "$rooms" "$TOOL" check
    fi
    if [[ $SKIP != *" deep "* ]]; then
        measure check-deep "$rooms" "$TOOL" check --deep
    fi
    if [[ $SKIP != *" svg "* ]]; then
        rm -rf "$WORK/$rooms/out-map"
        measure map-svg-cold "$rooms" "$TOOL" map -o out-map/map.svg
        measure map-svg-warm "$rooms" "$TOOL" map -o out-map/map.svg
        # One room's exit led elsewhere: laid out again, thumbnails from the
        # cache. (Renaming an exit would change nothing drawn past 300 edges,
        # whose labels are left out.)
        sed -i 's|"right": "f000/r00003.json"|"right": "f000/r00099.json"|' \
            "$WORK/$rooms/world/f000/r00002.json"
        measure map-svg-1-changed "$rooms" "$TOOL" map -o out-map/map.svg
    fi
    if [[ $SKIP != *" dot "* ]]; then
        rm -rf "$WORK/$rooms/out-dot"
        measure map-dot "$rooms" "$TOOL" map -o out-dot/map.dot
    fi
    if [[ $SKIP != *" sheet "* ]]; then
        rm -rf "$WORK/$rooms/sheets"
        measure sheet-cold "$rooms" "$TOOL" sheet -o sheets
        measure sheet-warm "$rooms" "$TOOL" sheet -o sheets
        sed -i 's/worn stone/cold stone/' "$WORK/$rooms/world/f000/r00001.json"
        measure sheet-1-changed "$rooms" "$TOOL" sheet -o sheets
    fi
done

{
    echo "| command | rooms | CPU s | wall s | peak MiB | CPU growth per 10x |"
    echo "|---|---:|---:|---:|---:|---:|"
    for name in check check-deep map-svg-cold map-svg-warm map-svg-1-changed map-dot sheet-cold sheet-warm \
        sheet-1-changed; do
        prev=""
        for rooms in "${SIZES[@]}"; do
            [ -n "${CPU[$name,$rooms]:-}" ] || continue
            growth=""
            if [ -n "$prev" ]; then
                growth=$(awk -v a="${CPU[$name,$prev]}" -v b="${CPU[$name,$rooms]}" -v ra="$prev" -v rb="$rooms" \
                    'BEGIN { if (a > 0.05) printf "%.1f", (b / a) ^ (1 / (log(rb / ra) / log(10))); else print "-" }')
            fi
            echo "| $name | $rooms | ${CPU[$name,$rooms]} | ${WALL[$name,$rooms]} | ${MEM[$name,$rooms]} | $growth |"
            prev=$rooms
        done
    done
} | tee "$RESULTS"
