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

# What the benchmarks need on top of the engine's own packages (the X damage
# and test extensions' headers, pygame, ImageMagick): installed when missing,
# before anything is measured, so that a run never ends half-way for lack of one.
bash "$ROOT/tools/install-bench-deps.sh" >&2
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
# shellcheck source=bench/xvfb.sh
source "$ROOT/bench/xvfb.sh"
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
# with left, right and forward exits (the idle pointer rests on the left
# chevron) and one action zone right of the centre.
make_world() {
    local dir=$1 w=$2 h=$3 picture=$4
    rm -rf "$dir"
    mkdir -p "$dir/world"
    cp -r "$ROOT/images" "$dir/"
    ln "$picture" "$dir/world/a.jpg" 2> /dev/null || cp "$picture" "$dir/world/a.jpg"
    echo '{"name": "Bench", "first_room": "a.json"}' > "$dir/world/world.json"
    # The frame-cost sweep crosses the left strip, the centre box, the zone
    # and the right strip along the window's middle row.
    local zone
    zone=$(printf '[%d, %d, %d, %d]' $((w * 62 / 100)) $((h * 40 / 100)) $((w * 78 / 100)) $((h * 60 / 100)))
    for room in a b; do
        other=$([ "$room" = a ] && echo b || echo a)
        echo "{\"image\": \"a.jpg\", \"exits\": {\"left\": \"$other.json\", \"right\": \"$other.json\", \"forward\": \"$other.json\"}, \"actions\": [{\"rect\": $zone, \"look\": {\"result\": \"text\", \"contents\": \"A zone.\"}}]}" > "$dir/world/$room.json"
    done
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
still_rows=""
for size in "1280 720 photo_1920x1080.jpg" "1920 1080 photo_3840x2160.jpg"; do
    read -r w h pic <<< "$size"
    dir=$WORK/frames_${w}x${h}
    make_world "$dir" "$w" "$h" "$PICS/$pic"
    px=$((w / 20))
    py=$((h / 2))
    log "frame cost at ${w}x${h}"
    # Tarnwick idle (pointer resting on an indicator), Tarnwick idle redrawing
    # the whole window every frame, Tarnwick with the pointer sweeping, pygame
    # default, pygame tuned, floor.
    variants=(T U S D F Z L)
    for r in $(seq "$ROUNDS"); do
        # Rotate the order each round so no variant always follows another.
        for k in $(seq 0 $((${#variants[@]} - 1))); do
            v=${variants[$(((k + r) % ${#variants[@]}))]}
            case $v in
                T) (cd "$dir" && "$BIN/frame_bench" run "$FRAME_SECONDS" 1 "$px" "$py" "$XPID") > "$WORK/out.txt" 2>&1 ;;
                U) (cd "$dir" && TARNWICK_BENCH_FULL_REDRAW=1 "$BIN/frame_bench" run "$FRAME_SECONDS" 1 "$px" "$py" "$XPID") > "$WORK/out.txt" 2>&1 ;;
                S) (cd "$dir" && "$BIN/frame_bench" sweep "$FRAME_SECONDS" 1 "$py" "$XPID") > "$WORK/out.txt" 2>&1 ;;
                D) (cd "$dir" && "$PY" "$BASELINES/frame_baseline.py" world/a.jpg images/chevron_left.png "$w" "$h" "$FRAME_SECONDS" 1 "$XPID") > "$WORK/out.txt" 2>&1 ;;
                F) (cd "$dir" && SDL_FRAMEBUFFER_ACCELERATION=0 "$PY" "$BASELINES/frame_baseline.py" world/a.jpg images/chevron_left.png "$w" "$h" "$FRAME_SECONDS" 1 "$XPID") > "$WORK/out.txt" 2>&1 ;;
                Z) "$BIN/bench_floor" "$w" "$h" "$FRAME_SECONDS" 1 "$XPID" > "$WORK/out.txt" 2>&1 ;;
                L) BENCH_FLOOR_LOOP_ONLY=1 "$BIN/bench_floor" "$w" "$h" "$FRAME_SECONDS" 1 "$XPID" > "$WORK/out.txt" 2>&1 ;;
            esac
            self=$(value cpu_ms_per_frame "$WORK/out.txt")
            x=$(value x_cpu_ms_per_frame "$WORK/out.txt")
            [ -n "$self" ] || { cat "$WORK/out.txt" >&2; exit 1; }
            sample "frame$w.$v" "$("$PY" -c "print($self + $x)")"
            sample "frame$w.$v.self" "$self"
            sample "frame$w.$v.x" "$x"
            sample "frame$w.$v.fps" "$(value fps "$WORK/out.txt")"
            if [ "$v" = T ] || [ "$v" = U ]; then
                [ "$(value indicator "$WORK/out.txt")" = shown ] || { echo "no indicator under the pointer" >&2; exit 1; }
            fi
            if [ "$v" = T ] || [ "$v" = U ] || [ "$v" = S ]; then
                sample "frame$w.$v.p99" "$(value interval_p99_ms "$WORK/out.txt")"
            fi
        done
    done
    t_T=$(median "frame$w.T")
    t_D=$(median "frame$w.D")
    t_F=$(median "frame$w.F")
    t_Z=$(median "frame$w.Z")
    frame_rows+="| ${w}x${h} | $(median frame$w.T.self) + $(median frame$w.T.x) = **$t_T** | $t_D | $t_F | $t_Z | **$(ratio frame$w.T frame$w.D)** | **$(ratio frame$w.T frame$w.F)** | **$(ratio frame$w.T frame$w.Z)** | $(median2 "frame$w.T.fps") |"$'\n'
    idle_ratio=$(ratio frame$w.T frame$w.Z)
    sweep_ratio=$(ratio frame$w.S frame$w.Z)
    loop_ratio=$(ratio frame$w.L frame$w.Z)
    still_rows+="| ${w}x${h} | $t_Z | $(median frame$w.L) (**$loop_ratio**) | $(median frame$w.U.self) + $(median frame$w.U.x) = $(median frame$w.U) | $(median frame$w.T.self) + $(median frame$w.T.x) = **$t_T** | **$idle_ratio** ($(verdict "$idle_ratio" '<=' 0.1)) | $(median frame$w.S.self) + $(median frame$w.S.x) = **$(median frame$w.S)** | **$sweep_ratio** ($(verdict "$sweep_ratio" '<=' 0.5)) | $(median2 frame$w.T.fps) / $(median2 frame$w.S.fps) | $(median frame$w.T.p99) / $(median frame$w.S.p99) |"$'\n'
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
if [ ! -f "$BIG/world/room100.json" ] || [ "$(stat -c %h "$BIG/world/room001.jpg")" != 1 ]; then
    log "generating the 100-room world"
    make_world "$BIG" 1920 1080 "$PICS/photo_3840x2160.jpg"
    rm -f "$BIG/world/"*.json "$BIG/world/a.jpg"
    for n in $(seq -w 1 100); do
        next=$(printf "%03d" $(((10#$n % 100) + 1)))
        # One file per room, so that each is decoded and cached on its own: a
        # copy, since hard links are one file and share one decoded picture.
        cp "$PICS/photo_3840x2160.jpg" "$BIG/world/room$n.jpg"
        echo "{\"image\": \"room$n.jpg\", \"exits\": {\"forward\": \"room$next.json\"}, \"actions\": []}" > "$BIG/world/room$n.json"
    done
    echo '{"name": "Hundred rooms", "first_room": "room001.json"}' > "$BIG/world/world.json"
fi
log "memory: visiting 100 rooms"
(cd "$BIG" && "$BIN/frame_bench" visit $(seq -f "room%03g.json" 2 100)) > "$WORK/visit.txt" 2>&1
big_rss=$(value peak_rss_kb "$WORK/visit.txt")
log "memory: visiting 100 rooms within TARNWICK_CACHE_MB=256"
(cd "$BIG" && TARNWICK_CACHE_MB=256 "$BIN/frame_bench" visit $(seq -f "room%03g.json" 2 100)) > "$WORK/visit256.txt" 2>&1
budget_rss=$(value peak_rss_kb "$WORK/visit256.txt")
(cd "$BIG" && "$BIN/frame_bench" visit) > "$WORK/visit0.txt" 2>&1
base_rss=$(value peak_rss_kb "$WORK/visit0.txt")
budget_ok=$(verdict "$budget_rss" '<=' $((256 * 1024 + base_rss)))

# ---- 6. room change latency ---------------------------------------------------------------
# A world of two rooms, a flat-coloured one and the picture under test, each
# leading forward to the other; bench_roomchange clicks the forward region and
# times each click to the first frame of the new room on the X server.
change_rows=""
if [ -x "$BIN/bench_roomchange" ]; then
    for i in "${!LOAD_CASES[@]}"; do
        read -r file w h label <<< "${LOAD_CASES[$i]}"
        dir=$WORK/change$i
        rm -rf "$dir"
        mkdir -p "$dir/world"
        cp -r "$ROOT/images" "$dir/"
        ext=${file##*.}
        ln "$PICS/$file" "$dir/world/photo.$ext" 2> /dev/null || cp "$PICS/$file" "$dir/world/photo.$ext"
        convert -size 64x48 xc:'#6a3d9a' "PNG24:$dir/world/plain.png"
        echo '{"name": "Change", "first_room": "plain.json"}' > "$dir/world/world.json"
        echo '{"image": "plain.png", "exits": {"forward": "photo.json"}, "actions": []}' > "$dir/world/plain.json"
        echo "{\"image\": \"photo.$ext\", \"exits\": {\"forward\": \"plain.json\"}, \"actions\": []}" > "$dir/world/photo.json"
        "$PY" - "$ROOT/config.json" "$dir/config.json" "$w" "$h" << 'EOF2'
import json, sys
config = json.load(open(sys.argv[1]))
config["window"]["size"] = [int(sys.argv[3]), int(sys.argv[4])]
config["world"] = "world"
config["log"] = {"level": "warn", "stdout": True, "file": None}
json.dump(config, open(sys.argv[2], "w"), indent=4)
EOF2
        log "room change: $label"
        for r in $(seq "$ROUNDS"); do
            order="A B"
            [ $((r % 2)) -eq 0 ] && order="B A"
            for who in $order; do
                if [ "$who" = A ]; then
                    "$BIN/bench_roomchange" "$dir" "$BUILD/tarnwick" > "$WORK/out.txt" 2> "$WORK/err.txt"
                else
                    "$BIN/bench_roomchange" "$dir" "$PY" "$BASELINES/roomchange_baseline.py" world/plain.png "world/photo.$ext" "$w" "$h" > "$WORK/out.txt" 2> "$WORK/err.txt"
                fi
                first=$(value first_visit_ms "$WORK/out.txt")
                if [ -z "$first" ]; then
                    # A side that misses the probe's time limits (a very busy
                    # machine) loses that round; the row says how many it kept.
                    log "room change round failed ($who): $(tail -1 "$WORK/err.txt")"
                    continue
                fi
                sample "change$i.$who.first" "$first"
                sample "change$i.$who.return" "$(value return_visit_ms "$WORK/out.txt")"
            done
        done
        if [ -s "$WORK/series.change$i.A.first" ] && [ -s "$WORK/series.change$i.B.first" ]; then
            kept="$(wc -l < "$WORK/series.change$i.A.first") / $(wc -l < "$WORK/series.change$i.B.first") of $ROUNDS"
            change_rows+="| $label | $(median change$i.A.first) | $(median change$i.B.first) | **$(ratio change$i.A.first change$i.B.first)** | $(median change$i.A.return) | $(median change$i.B.return) | **$(ratio change$i.A.return change$i.B.return)** | $kept |"$'\n'
        else
            change_rows+="| $label | - | - | - | - | - | - | a side failed every round |"$'\n'
        fi
    done
fi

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
    echo "### 2b. Frames that change nothing: CPU ms per frame, engine process + X server, against the floor"
    echo
    echo "Idle: the pointer rests on the left chevron. Sweep: the pointer moves 24 px every 1/60 s back and forth along the middle row, through the edge strips, the centre box and a zone, moved by a separate process through XTest as a mouse moves it (the X server's share includes handling that motion). The bare loop: the floor program pumping events and sleeping to the next frame without presenting (the part of every frame no engine that keeps handling events at 60 fps avoids), and its share of the floor."
    echo
    echo "| window | floor | bare loop (/ floor) | idle, full redraw every frame | idle | idle / floor (target <= 0.1) | sweep | sweep / floor (target <= 0.5) | fps idle / sweep | p99 interval ms idle / sweep (target <= 18) |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    printf '%s' "$still_rows"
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
    echo "| the same walk with TARNWICK_CACHE_MB=256 (target <= 256 MB + the base: $budget_ok) | $(awk -v k="$budget_rss" 'BEGIN { printf "%.1f MB", k / 1024 }') | - |"
    echo "| the base: the engine started on that world, first room shown | $(awk -v k="$base_rss" 'BEGIN { printf "%.1f MB", k / 1024 }') | - |"
    echo
    echo "### 6. Room change, left click on the forward region to the first frame of the new room on the X server, ms"
    echo
    echo "First visit: the picture is decoded and stretched; return visit: it comes from the cache. One frame is 16.7 ms; target for the first visit of the 1080p JPEG: <= 2 frames (33.3 ms)."
    echo
    echo "| picture | first visit: Tarnwick | pygame | ratio | return visit: Tarnwick | pygame | ratio | rounds kept T / pygame |"
    echo "|---|---|---|---|---|---|---|---|"
    printf '%s' "$change_rows"
} > "$WORK/results.md"
cat "$WORK/results.md"
