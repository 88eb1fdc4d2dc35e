#!/usr/bin/env bash
# What conditions cost the engine per frame. One command:
#
#   bash bench/gated_frame.sh
#
# builds the engine's bench programs (Release, in build-bench/), starts its own
# Xvfb on a free display, and measures, at 1280x720 with the pointer resting on
# the left chevron (idle) and sweeping along the middle row (as bench/run.sh
# does), the CPU time per frame of frame_bench (the real App) plus that of the
# X server on three worlds whose room has the same exits and picture:
#
#   gated  200 action zones, in a world with state (16 flags, 8 items):
#          every zone has a condition on its record and on its kinds (names,
#          "!name", not, all, any), some a "with" and text variants; the
#          room's exits and picture have conditions too. In the starting
#          state every condition holds, so the engine's zone table holds the
#          same 200 zones as the plain room's;
#   plain  the same room and zones in a world without state;
#   one    the same room with only its first zone, without state (the room
#          of bench/run.sh's frame costs);
#
# against the bare loop (bench_floor with BENCH_FLOOR_LOOP_ONLY=1: events
# pumped, the sleep to the next frame, nothing presented) and the floor
# (bench_floor presenting an unchanged window). The variants rotate each round;
# medians are printed, and written to build-bench/gated-work/results.md. It also
# times one judgement of each room (frame_bench judge: what a change of the
# game state costs once, the zone tables and exits taken again) and the zone
# scan each frame makes with the pointer where the idle runs rest it.
#
# Settings (environment): BENCH_ROUNDS (default 5), BENCH_FRAME_SECONDS
# (default 5), BENCH_BUILD_DIR (default build-bench). Needs Xvfb and the
# packages of tools/install-deps.sh (libxtst-dev for the sweep's pointer mover;
# without it frame_bench moves the pointer itself and says so).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${BENCH_BUILD_DIR:-$ROOT/build-bench}")
WORK=$BUILD/gated-work
ROUNDS=${BENCH_ROUNDS:-5}
SECONDS_EACH=${BENCH_FRAME_SECONDS:-5}
W=1280
H=720

command -v Xvfb > /dev/null || { echo "gated_frame: Xvfb is needed" >&2; exit 1; }
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF > /dev/null
cmake --build "$BUILD" --target frame_bench bench_floor -j2 > /dev/null
BIN=$BUILD/bench
rm -rf "$WORK"
mkdir -p "$WORK"

# ---- the worlds ----------------------------------------------------------------
python3 - "$ROOT" "$WORK" "$W" "$H" << 'PY'
import json, os, shutil, sys
root, work, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
flags = ["f%02d" % n for n in range(16)]
items = ["i%02d" % n for n in range(8)]
# Flags f08..f15 start set; no item is carried: every condition below holds.
start = {f: n >= 8 for n, f in enumerate(flags)}

def zones(gated):
    out = []
    for n in range(200):
        col, row = n % 20, n // 20
        x, y = 160 + col * 48, 60 + row * 56
        record = {"rect": [x + 4, y + 4, x + 44, y + 52],
                  "look": {"result": "text", "contents": "Thing %d." % n}}
        if n % 3 == 0:
            record["use"] = {"result": "text", "contents": "You touch thing %d." % n}
        if gated:
            a, b, i = flags[n % 8], flags[8 + n % 8], items[n % 8]
            forms = [
                "!" + a,
                {"all": ["!" + a, b]},
                {"any": [a, b]},
                {"not": {"all": [a, i]}},
                {"all": ["!" + i, {"any": [b, "!" + a]}]},
            ]
            record["id"] = "thing-%d" % n
            record["when"] = forms[n % 5]
            record["look"]["when"] = forms[(n + 1) % 5]
            record["look"]["variants"] = [{"when": a, "contents": "Thing %d, moved." % n}]
            if "use" in record:
                record["use"]["when"] = {"not": i}
            if n % 4 == 0:
                record["with"] = {i: {"result": "text", "contents": "It fits.", "set": [a]}}
        out.append(record)
    return out

def room(gated, other, count):
    exits = {"left": other, "right": other, "forward": other}
    if gated:
        exits["forward"] = {"to": other, "when": {"all": ["f08", "!f00"]},
                            "else": "It is shut."}
        exits["left"] = {"to": other, "when": {"not": "i00"}}
    d = {"image": "a.jpg", "exits": exits, "actions": zones(gated)[:count]}
    if gated:
        d["variants"] = [{"when": "f00", "image": "b.jpg"}]
    return d

config = json.load(open(os.path.join(root, "config.json")))
config["window"]["size"] = [w, h]
config["world"] = "world"
config["log"] = {"level": "warn", "stdout": True, "file": None}
for name, gated, count in (("gated", True, 200), ("plain", False, 200), ("one", False, 1)):
    d = os.path.join(work, name)
    os.makedirs(os.path.join(d, "world"))
    shutil.copytree(os.path.join(root, "images"), os.path.join(d, "images"))
    shutil.copy(os.path.join(root, "test_world", "room01.jpg"), os.path.join(d, "world", "a.jpg"))
    shutil.copy(os.path.join(root, "test_world", "room02.jpg"), os.path.join(d, "world", "b.jpg"))
    shutil.copy(os.path.join(root, "test_world", "key.png"), os.path.join(d, "world", "item.png"))
    world = {"name": "Gated", "first_room": "a.json"}
    if gated:
        world["flags"] = start
        world["items"] = {i: {"name": i, "icon": "item.png"} for i in items}
    json.dump(world, open(os.path.join(d, "world", "world.json"), "w"))
    for r, other in (("a", "b.json"), ("b", "a.json")):
        json.dump(room(gated, other, count), open(os.path.join(d, "world", r + ".json"), "w"), indent=1)
    json.dump(config, open(os.path.join(d, "config.json"), "w"), indent=2)
PY

# ---- the X server ----------------------------------------------------------------
# shellcheck source=bench/xvfb.sh
source "$ROOT/bench/xvfb.sh"
export SDL_AUDIODRIVER=dummy

value() { awk -v k="$1" '$1 == k { print $2; exit }' "$2"; }
median() { sort -n "$WORK/series.$1" | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }

px=$((W / 20))
py=$((H / 2))

# ---- judging each room once, and its zone scan ------------------------------------------
for name in gated plain one; do
    (cd "$WORK/$name" && "$BIN/frame_bench" judge 20000 "$px" "$py") > "$WORK/judge.$name.txt"
done

# ---- frames -------------------------------------------------------------------------
variants=(G P O g p L Z)
for r in $(seq "$ROUNDS"); do
    for k in $(seq 0 $((${#variants[@]} - 1))); do
        v=${variants[$(((k + r) % ${#variants[@]}))]}
        case $v in
            G) (cd "$WORK/gated" && "$BIN/frame_bench" run "$SECONDS_EACH" 1 "$px" "$py" "$XPID") ;;
            P) (cd "$WORK/plain" && "$BIN/frame_bench" run "$SECONDS_EACH" 1 "$px" "$py" "$XPID") ;;
            O) (cd "$WORK/one" && "$BIN/frame_bench" run "$SECONDS_EACH" 1 "$px" "$py" "$XPID") ;;
            g) (cd "$WORK/gated" && "$BIN/frame_bench" sweep "$SECONDS_EACH" 1 "$py" "$XPID") ;;
            p) (cd "$WORK/plain" && "$BIN/frame_bench" sweep "$SECONDS_EACH" 1 "$py" "$XPID") ;;
            L) BENCH_FLOOR_LOOP_ONLY=1 "$BIN/bench_floor" "$W" "$H" "$SECONDS_EACH" 1 "$XPID" ;;
            Z) "$BIN/bench_floor" "$W" "$H" "$SECONDS_EACH" 1 "$XPID" ;;
        esac > "$WORK/out.txt" 2>&1
        self=$(value cpu_ms_per_frame "$WORK/out.txt")
        x=$(value x_cpu_ms_per_frame "$WORK/out.txt")
        [ -n "$self" ] || { cat "$WORK/out.txt" >&2; exit 1; }
        if [ "$v" = G ] || [ "$v" = P ] || [ "$v" = O ]; then
            [ "$(value indicator "$WORK/out.txt")" = shown ] ||
                { echo "no indicator under the pointer ($v)" >&2; exit 1; }
        fi
        echo "$self" >> "$WORK/series.$v.self"
        echo "$x" >> "$WORK/series.$v.x"
        awk -v a="$self" -v b="$x" 'BEGIN { print a + b }' >> "$WORK/series.$v"
        value fps "$WORK/out.txt" >> "$WORK/series.$v.fps"
        echo "round $r $v: $self + $x ms" >&2
    done
done

row() {
    local v=$1 label=$2
    echo "| $label | $(median "$v.self") + $(median "$v.x") = **$(median "$v")** | $(awk -v a="$(median "$v")" -v b="$(median L)" 'BEGIN { printf "%.2f", a / b }') | $(median "$v.fps") |"
}
{
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg); ${W}x${H}; $ROUNDS rounds of $SECONDS_EACH s; medians"
    echo
    echo "| frames | CPU ms per frame, process + X server | / bare loop | fps |"
    echo "|---|---|---:|---:|"
    row G "gated room, idle (pointer on the left chevron)"
    row P "plain room, idle"
    row O "one-zone room, idle"
    row g "gated room, sweep"
    row p "plain room, sweep"
    row L "bare loop (events pumped, sleep, nothing presented)"
    row Z "floor (an unchanged window presented)"
    echo
    echo "| room | zones in the table | item zones | one judgement, CPU us | zone scan at the idle pointer, CPU us |"
    echo "|---|---:|---:|---:|---:|"
    for name in gated plain one; do
        echo "| $name | $(value zones "$WORK/judge.$name.txt") | $(value item_zones "$WORK/judge.$name.txt") | $(value judge_us "$WORK/judge.$name.txt") | $(value scan_us "$WORK/judge.$name.txt") |"
    done
} | tee "$WORK/results.md"
