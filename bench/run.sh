#!/usr/bin/env bash
# Tarnwick's benchmarks side by side with their pygame baselines. One command:
#
#   bash bench/run.sh
#
# builds the engine and the bench programs (Release, in build-bench/), makes the
# test pictures and worlds, starts its own Xvfb on a free display, runs every
# comparison with A and B alternating, and prints the results table (also
# written to build-bench/bench-work/results.md). Needs the packages of
# tools/install-deps.sh and tools/install-bench-deps.sh.
#
# Settings (environment): BENCH_ROUNDS (default 5) alternations per comparison,
# BENCH_FRAME_SECONDS (default 5) measured seconds per frame-cost run,
# BENCH_BUILD_DIR (default build-bench).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}
WORK=$BUILD/bench-work
ROUNDS=${BENCH_ROUNDS:-5}
FRAME_SECONDS=${BENCH_FRAME_SECONDS:-5}
PY=/usr/bin/python3  # Debian's python3, which python3-pygame installs into
BASELINES=$ROOT/bench/baselines

for tool in Xvfb convert compare cmake; do
    command -v "$tool" > /dev/null || { echo "missing $tool: run tools/install-bench-deps.sh" >&2; exit 1; }
done
PYGAME_HIDE_SUPPORT_PROMPT=1 "$PY" -c 'import pygame' 2> /dev/null ||
    { echo "missing pygame: run tools/install-bench-deps.sh" >&2; exit 1; }

log() { echo "[bench] $*" >&2; }
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- build -----------------------------------------------------------------
log "building in $BUILD"
mkdir -p "$BUILD"
cmake -B "$BUILD" -S "$ROOT" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF > "$BUILD/bench-cmake.log" 2>&1 ||
    { cat "$BUILD/bench-cmake.log" >&2; exit 1; }
cmake --build "$BUILD" --target tarnwick bench_all -j2 > "$BUILD/bench-build.log" 2>&1 ||
    { tail -30 "$BUILD/bench-build.log" >&2; exit 1; }
BIN=$BUILD/bench
mkdir -p "$WORK"

# ---- the X server ------------------------------------------------------------
display=""
for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 &
XPID=$!
cleanup() { kill "$XPID" 2> /dev/null || true; }
trap cleanup EXIT
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
export DISPLAY=$display
# The baselines get no sound device, so pygame.init() does not probe for one.
export SDL_AUDIODRIVER=dummy PYGAME_HIDE_SUPPORT_PROMPT=1
log "Xvfb on $display (pid $XPID)"

# ---- helpers -----------------------------------------------------------------
# value KEY FILE: the value of a "key value" line.
value() { awk -v k="$1" '$1 == k { print $2; exit }' "$2"; }
# Appends a sample to a named series.
sample() { echo "$2" >> "$WORK/series.$1"; }
stat() {
    "$PY" - "$@" << 'EOF'
import statistics, sys
def series(name):
    with open(sys.argv[2] + "/series." + name) as f:
        return [float(x) for x in f if x.strip()]
op, work, args = sys.argv[1], sys.argv[2], sys.argv[3:]
if op == "median":
    print("%.3f" % statistics.median(series(args[0])))
elif op == "median2":
    print("%.2f" % statistics.median(series(args[0])))
elif op == "mb":
    print("%.1f MB" % (statistics.median(series(args[0])) / 1024.0))
elif op == "ratio":
    print("%.3f" % (statistics.median(series(args[0])) / statistics.median(series(args[1]))))
EOF
}
median() { stat median "$WORK" "$1"; }
median2() { stat median2 "$WORK" "$1"; }
median_mb() { stat mb "$WORK" "$1"; }
ratio() { stat ratio "$WORK" "$1" "$2"; }
# compare exits with 1 when the pictures differ at all, which they do.
psnr() { { compare -metric PSNR "$1" "$2" null: 2>&1 || true; } | awk '{ printf "%.2f", $1 }'; }
verdict() { "$PY" -c "import sys; print('met' if float(sys.argv[1]) $2 float(sys.argv[3]) else 'NOT met')" "$1" "$2" "$3"; }
rm -f "$WORK"/series.*

# ---- 1. cold room picture load ----------------------------------------------------
PICS=$WORK/pictures
if [ ! -f "$PICS/photo_4000x3000.png" ]; then
    log "generating the test pictures"
    mkdir -p "$PICS"
    "$BIN/load_bench" gen "$PICS"
fi
LOAD_CASES=("photo_3840x2160.jpg 1920 1080 4K JPEG to 1920x1080"
            "photo_1920x1080.jpg 1024 768 1080p JPEG to 1024x768"
            "photo_4000x3000.png 1280 720 4000x3000 PNG to 1280x720")
load_rows=""
for i in "${!LOAD_CASES[@]}"; do
    read -r file w h label <<< "${LOAD_CASES[$i]}"
    log "load: $label"
    for r in $(seq "$ROUNDS"); do
        order="A B"
        [ $((r % 2)) -eq 0 ] && order="B A"
        for who in $order; do
            # Three cold loads per process; the first round also keeps the result.
            args=("$PICS/$file" "$w" "$h" 3)
            [ "$r" -eq 1 ] && args+=("$WORK/load$i.$who.png")
            if [ "$who" = A ]; then
                "$BIN/load_bench" load "${args[@]}" > "$WORK/out.txt"
            else
                "$PY" "$BASELINES/load_baseline.py" "${args[@]}" > "$WORK/out.txt"
            fi
            awk '{ print $4 }' "$WORK/out.txt" >> "$WORK/series.load$i.$who.cpu"
            awk '{ print $2 }' "$WORK/out.txt" >> "$WORK/series.load$i.$who.wall"
        done
    done
    convert "$PICS/$file" -filter Lanczos -resize "${w}x${h}!" "$WORK/ref$i.png"
    convert "$PICS/$file" -filter Lanczos -resize "${w}x${h}!" -depth 16 "$WORK/ref$i.16.png"
    load_rows+="| $label | $(median load$i.A.cpu) | $(median load$i.B.cpu) | **$(ratio load$i.A.cpu load$i.B.cpu)** | $(ratio load$i.A.wall load$i.B.wall) | $(psnr "$WORK/load$i.A.png" "$WORK/ref$i.png") / $(psnr "$WORK/load$i.B.png" "$WORK/ref$i.png") | $(psnr "$WORK/load$i.A.png" "$WORK/ref$i.16.png") / $(psnr "$WORK/load$i.B.png" "$WORK/ref$i.16.png") |"$'\n'
done

# ---- worlds ---------------------------------------------------------------------
# make_world DIR W H PICTURE: a two-room world whose rooms show PICTURE, each
# with a left exit (the pointer rests on its chevron) and no action zones.
make_world() {
    local dir=$1 w=$2 h=$3 picture=$4
    rm -rf "$dir"
    mkdir -p "$dir/world"
    cp -r "$ROOT/images" "$dir/"
    ln "$picture" "$dir/world/a.jpg" 2> /dev/null || cp "$picture" "$dir/world/a.jpg"
    echo '{"name": "Bench", "first_room": "a.json"}' > "$dir/world/world.json"
    echo '{"image": "a.jpg", "exits": {"left": "b.json"}, "actions": []}' > "$dir/world/a.json"
    echo '{"image": "a.jpg", "exits": {"left": "a.json"}, "actions": []}' > "$dir/world/b.json"
    "$PY" - "$ROOT/config.json" "$dir/config.json" "$w" "$h" << 'EOF'
import json, sys
config = json.load(open(sys.argv[1]))
config["window"]["size"] = [int(sys.argv[3]), int(sys.argv[4])]
config["world"] = "world"
config["log"] = {"level": "warn", "stdout": True, "file": None}
json.dump(config, open(sys.argv[2], "w"), indent=4)
EOF
}

# ---- 2. frame cost ------------------------------------------------------------------
frame_rows=""
for size in "1280 720 photo_1920x1080.jpg" "1920 1080 photo_3840x2160.jpg"; do
    read -r w h pic <<< "$size"
    dir=$WORK/frames_${w}x${h}
    make_world "$dir" "$w" "$h" "$PICS/$pic"
    px=$((w / 20))
    py=$((h / 2))
    log "frame cost at ${w}x${h}"
    variants=(T D F Z)  # Tarnwick, pygame default, pygame tuned, floor
    for r in $(seq "$ROUNDS"); do
        # Rotate the order each round so no variant always follows another.
        for k in 0 1 2 3; do
            v=${variants[$(((k + r) % 4))]}
            case $v in
                T) (cd "$dir" && "$BIN/frame_bench" run "$FRAME_SECONDS" 1 "$px" "$py" "$XPID") > "$WORK/out.txt" 2>&1 ;;
                D) (cd "$dir" && "$PY" "$BASELINES/frame_baseline.py" world/a.jpg images/chevron_left.png "$w" "$h" "$FRAME_SECONDS" 1 "$XPID") > "$WORK/out.txt" 2>&1 ;;
                F) (cd "$dir" && SDL_FRAMEBUFFER_ACCELERATION=0 "$PY" "$BASELINES/frame_baseline.py" world/a.jpg images/chevron_left.png "$w" "$h" "$FRAME_SECONDS" 1 "$XPID") > "$WORK/out.txt" 2>&1 ;;
                Z) "$BIN/bench_floor" "$w" "$h" "$FRAME_SECONDS" 1 "$XPID" > "$WORK/out.txt" 2>&1 ;;
            esac
            self=$(value cpu_ms_per_frame "$WORK/out.txt")
            x=$(value x_cpu_ms_per_frame "$WORK/out.txt")
            [ -n "$self" ] || { cat "$WORK/out.txt" >&2; exit 1; }
            sample "frame$w.$v" "$("$PY" -c "print($self + $x)")"
            sample "frame$w.$v.self" "$self"
            sample "frame$w.$v.x" "$x"
            sample "frame$w.$v.fps" "$(value fps "$WORK/out.txt")"
            if [ "$v" = T ]; then
                [ "$(value indicator "$WORK/out.txt")" = shown ] || { echo "no indicator under the pointer" >&2; exit 1; }
                sample "frame$w.T.p99" "$(value interval_p99_ms "$WORK/out.txt")"
            fi
        done
    done
    t_T=$(median "frame$w.T")
    t_D=$(median "frame$w.D")
    t_F=$(median "frame$w.F")
    t_Z=$(median "frame$w.Z")
    frame_rows+="| ${w}x${h} | $(median frame$w.T.self) + $(median frame$w.T.x) = **$t_T** | $t_D | $t_F | $t_Z | **$(ratio frame$w.T frame$w.D)** | **$(ratio frame$w.T frame$w.F)** | **$(ratio frame$w.T frame$w.Z)** | $(median2 "frame$w.T.fps") |"$'\n'
done

# ---- 3. start-up and 5. memory of the sample world -----------------------------------
SAMPLE=$WORK/sample
rm -rf "$SAMPLE"
mkdir -p "$SAMPLE"
cp -r "$ROOT/images" "$ROOT/config.json" "$SAMPLE/"
world_dir=$("$PY" -c "import json; print(json.load(open('$ROOT/config.json'))['world'])")
if [ -f "$ROOT/$world_dir/world.json" ]; then
    cp -r "$ROOT/$world_dir" "$SAMPLE/$world_dir"
    sample_note="the sample world $world_dir"
else
    # The sample world is not there yet: a stand-in with a generated picture.
    log "no sample world in $ROOT/$world_dir: using a stand-in"
    make_world "$WORK/standin" 1 1 "$PICS/photo_1920x1080.jpg"
    cp -r "$WORK/standin/world" "$SAMPLE/$world_dir"
    sample_note="a stand-in world (the sample world was missing)"
fi
read -r first_picture win_w win_h <<< "$("$PY" - "$SAMPLE" "$world_dir" << 'EOF'
import json, sys
base, world = sys.argv[1], sys.argv[2]
config = json.load(open(base + "/config.json"))
first = json.load(open("%s/%s/world.json" % (base, world)))["first_room"]
image = json.load(open("%s/%s/%s" % (base, world, first)))["image"]
print("%s/%s" % (world, image), *config["window"]["size"])
EOF
)"
log "start-up on $sample_note"
for r in $(seq "$ROUNDS"); do
    order="A B"
    [ $((r % 2)) -eq 0 ] && order="B A"
    for who in $order; do
        if [ "$who" = A ]; then
            "$BIN/bench_firstframe" "$SAMPLE" 0.5 "$BUILD/tarnwick" > "$WORK/out.txt" 2> "$WORK/err.txt"
        else
            "$BIN/bench_firstframe" "$SAMPLE" 0.5 "$PY" "$BASELINES/startup_baseline.py" "$first_picture" "$win_w" "$win_h" > "$WORK/out.txt" 2> "$WORK/err.txt"
        fi
        ms=$(value startup_ms "$WORK/out.txt")
        [ -n "$ms" ] || { cat "$WORK/err.txt" >&2; exit 1; }
        sample "start.$who" "$ms"
        sample "rss.$who" "$(value peak_rss_kb "$WORK/out.txt")"
    done
done

# ---- 4. frame pacing over 10 s -----------------------------------------------------------
log "frame pacing, 10 s"
(cd "$SAMPLE" && "$BIN/frame_bench" run 10 1 20 $((win_h / 2))) > "$WORK/pacing.txt" 2>&1
# Two decimals: over 10 s the wake-up jitter of the first and last frame alone
# moves the rate by a few thousandths of a frame per second.
pace_fps=$(printf '%.2f' "$(value fps "$WORK/pacing.txt")")
pace_p99=$(value interval_p99_ms "$WORK/pacing.txt")
pace_max=$(value interval_max_ms "$WORK/pacing.txt")

# ---- 5. memory of a 100-room world -------------------------------------------------------
BIG=$WORK/world100
if [ ! -f "$BIG/world/room100.json" ]; then
    log "generating the 100-room world"
    make_world "$BIG" 1920 1080 "$PICS/photo_3840x2160.jpg"
    rm -f "$BIG/world/"*.json "$BIG/world/a.jpg"
    for n in $(seq -w 1 100); do
        next=$(printf "%03d" $(((10#$n % 100) + 1)))
        # One file per room, so that each is decoded and cached on its own.
        ln "$PICS/photo_3840x2160.jpg" "$BIG/world/room$n.jpg" 2> /dev/null || cp "$PICS/photo_3840x2160.jpg" "$BIG/world/room$n.jpg"
        echo "{\"image\": \"room$n.jpg\", \"exits\": {\"forward\": \"room$next.json\"}, \"actions\": []}" > "$BIG/world/room$n.json"
    done
    echo '{"name": "Hundred rooms", "first_room": "room001.json"}' > "$BIG/world/world.json"
fi
log "memory: visiting 100 rooms"
(cd "$BIG" && "$BIN/frame_bench" visit $(seq -f "room%03g.json" 2 100)) > "$WORK/visit.txt" 2>&1
big_rss=$(value peak_rss_kb "$WORK/visit.txt")

# ---- the table -----------------------------------------------------------------------------
start_ratio=$(ratio start.A start.B)
{
    echo "## Tarnwick against pygame 2 baselines"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores; load average before the run: $LOAD_BEFORE; $ROUNDS alternating rounds; medians."
    echo
    echo "### 1. Cold room picture load (decode + stretch), ms of CPU per load"
    echo
    echo "| picture | Tarnwick | pygame | ratio (CPU) | ratio (wall) | PSNR vs Lanczos, 8-bit ref: T / pygame (dB) | PSNR vs Lanczos, 16-bit ref: T / pygame (dB) |"
    echo "|---|---|---|---|---|---|---|"
    printf '%s' "$load_rows"
    echo
    echo "### 2. Frame cost at 60 fps, pointer on an indicator: CPU ms per frame, engine process + X server"
    echo
    echo "| window | Tarnwick (process + X) | pygame default | pygame tuned | floor | T / default (target <= 0.2) | T / tuned (target <= 1.0) | T / floor (target <= 1.5) | Tarnwick fps |"
    echo "|---|---|---|---|---|---|---|---|---|"
    printf '%s' "$frame_rows"
    echo
    echo "### 3. Start-up, exec to first presented frame ($sample_note, window ${win_w}x${win_h})"
    echo
    echo "| Tarnwick ms | pygame ms | ratio (target <= 0.2) |"
    echo "|---|---|---|"
    echo "| $(median start.A) | $(median start.B) | **$start_ratio** ($(verdict "$start_ratio" '<=' 0.2)) |"
    echo
    echo "### 4. Frame pacing over 10 s ($sample_note)"
    echo
    echo "| mean rate (target 59.5-60 fps) | p99 interval (target <= 18 ms) | longest interval |"
    echo "|---|---|---|"
    echo "| $pace_fps fps | $pace_p99 ms | $pace_max ms |"
    echo
    echo "### 5. Peak resident memory"
    echo
    echo "| case | Tarnwick | pygame |"
    echo "|---|---|---|"
    echo "| $sample_note, first frame + 0.5 s | $(median_mb rss.A) | $(median_mb rss.B) |"
    echo "| 100 rooms at 1920x1080, every room visited | $(awk -v k="$big_rss" 'BEGIN { printf "%.1f MB", k / 1024 }') | - |"
} > "$WORK/results.md"
cat "$WORK/results.md"
