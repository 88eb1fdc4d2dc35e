#!/usr/bin/env bash
# Room changes with and without read-ahead: a walk through a chain of rooms
# seen for the first time, plain and photo in turn (photos: 1920x1080 JPEGs
# and 4000x3000 PNGs, each room its own file), the player looking at each room
# for 300 ms before clicking forward. Times each click to the first frame of
# the new room on the X server (bench_roomchange, XDamage) and prints the
# percentiles of the photo rooms with TARNWICK_PREFETCH=1 and =0, run after
# run in turn.
#
#   bash bench/readahead.sh          CHANGES=100 ROUNDS=2 DWELL_MS=300 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
CHANGES=${CHANGES:-100}
ROUNDS=${ROUNDS:-2}
DWELL_MS=${DWELL_MS:-300}
build=${BUILD:-$root/build-bench}
work=$build/readahead-work

bash "$root/tools/install-bench-deps.sh" >&2
for tool in Xvfb convert cmake python3; do
    if ! command -v "$tool" > /dev/null; then
        echo "readahead.sh: $tool is missing: run tools/install-bench-deps.sh first" >&2
        exit 1
    fi
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j"$(nproc)" --target tarnwick bench_roomchange > /dev/null
if [ ! -x "$build/bench/bench_roomchange" ]; then
    echo "readahead.sh: bench_roomchange was not built (X11/XDamage/XTest headers: tools/install-bench-deps.sh)" >&2
    exit 1
fi

rm -rf "$work"
mkdir -p "$work/game/world"
cp -r "$root/images" "$work/game/"
convert -size 1920x1080 plasma:fractal -quality 90 "$work/photo.jpg"
convert -size 4000x3000 plasma:fractal "PNG24:$work/photo.png"
convert -size 64x48 xc:'#6a3d9a' "PNG24:$work/game/world/plain.png"
# Room 0 is plain, odd rooms are photos (JPEG and PNG in turn), even rooms
# plain; every photo room has a copy of its own, so nothing is shared.
rooms=$((CHANGES + 1))
for i in $(seq 0 $((rooms - 1))); do
    next="room$((i + 1)).json"
    [ "$i" -eq $((rooms - 1)) ] && next="room0.json"
    if [ $((i % 2)) -eq 1 ]; then
        ext=jpg
        [ $((i % 4)) -eq 3 ] && ext=png
        cp "$work/photo.$ext" "$work/game/world/photo$i.$ext"
        image="photo$i.$ext"
    else
        image="plain.png"
    fi
    echo "{\"image\": \"$image\", \"exits\": {\"forward\": \"$next\"}, \"actions\": []}" > "$work/game/world/room$i.json"
done
echo '{"name": "Read-ahead", "first_room": "room0.json"}' > "$work/game/world/world.json"
python3 - "$root/config.json" "$work/game/config.json" << 'PY'
import json, sys
config = json.load(open(sys.argv[1]))
config["window"]["size"] = [1920, 1080]
config["world"] = "world"
config["log"] = {"level": "warn", "stdout": True, "file": None}
json.dump(config, open(sys.argv[2], "w"), indent=4)
PY

display=90
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 > /dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2> /dev/null' EXIT
sleep 1
export DISPLAY=":$display"

for r in $(seq "$ROUNDS"); do
    for prefetch in 1 0; do
        TARNWICK_PREFETCH=$prefetch ROOMCHANGE_WALK=$CHANGES ROOMCHANGE_DWELL_MS=$DWELL_MS \
            "$build/bench/bench_roomchange" "$work/game" "$build/tarnwick" \
            > "$work/walk-$prefetch-$r.txt" 2> "$work/walk-$prefetch-$r.err" || true
    done
done

python3 - "$work" "$ROUNDS" << 'PY'
import glob, sys
work, rounds = sys.argv[1], int(sys.argv[2])
def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]
print("| read-ahead | photo room changes | p50 ms | p90 ms | p99 ms | max ms |")
print("|---|---|---|---|---|---|")
for prefetch, label in (("1", "on"), ("0", "off (TARNWICK_PREFETCH=0)")):
    photo = []
    for r in range(1, rounds + 1):
        lines = [l.split()[1] for l in open(f"{work}/walk-{prefetch}-{r}.txt") if l.startswith("walk_ms")]
        # Even changes (0, 2, ...) enter photo rooms.
        photo += [float(v) for i, v in enumerate(lines) if i % 2 == 0]
    if not photo:
        print(f"| {label} | none measured (see {work}/walk-{prefetch}-*.err) | | | | |")
        continue
    print(f"| {label} | {len(photo)} | {pct(photo, 50):.1f} | {pct(photo, 90):.1f} | "
          f"{pct(photo, 99):.1f} | {max(photo):.1f} |")
PY
