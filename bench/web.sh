#!/usr/bin/env bash
# The web build's numbers, one command:
#
#   bash bench/web.sh
#
# Builds the engine for the web and the desktop tools, packages the sample
# world and a generated world of 2,000 rooms with `tarnwick-world package
# --web`, serves each on 127.0.0.1 (bench/web_server.py) and measures in
# headless Chromium:
#   - on a desktop page (1024x768, full speed, files sent as they are): page
#     load to first frame and to the first frame drawn with the fonts in
#     (which come after the first frame's files), the bytes downloaded by
#     the first frame, the engine's sizes,
#     and the time a room change takes in the engine (its "Loading room" line
#     to its "Finished loading room" line: the descriptor read, the picture
#     decoded and stretched) over a walk through 30 rooms, against the
#     desktop engine's on the same rooms and pictures;
#   - on Chromium's phone profile (a 390x844 page at 3 device pixels per CSS
#     pixel with touch, the CPU slowed 4 times, a 10 Mbit/s link each way
#     with 40 ms round trips), the sample world's page load to first frame
#     (and with the fonts) and the bytes downloaded by then, as sent and as
#     decoded, from a
#     server that sends files as they are and from one that compresses them
#     with gzip as static hosts do; then, on that phone page, the time from
#     a tap and from a click to the frame that shows the room they lead to.
# Prints a table (also written to build-bench/web/results.md).
#
# Settings (environment): BENCH_RUNS (default 5) page loads per world and
# profile, BENCH_WALK (default 30) rooms walked, BENCH_TAPS (default 10)
# pairs of room changes timed for taps and for clicks each, BENCH_WEB_ENGINE
# a folder with a web engine built already (tools/web-build.sh's otherwise).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${BENCH_BUILD_DIR:-$root/build-bench}/web
runs=${BENCH_RUNS:-5}
walk=${BENCH_WALK:-30}
taps=${BENCH_TAPS:-10}
log() { echo "[bench/web] $*" >&2; }

bash "$root/tools/install-deps.sh" --web
web_build=${BENCH_WEB_ENGINE:-$(bash "$root/tools/web-build.sh")}
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice -n 10 cmake --build "$build" -j2 --target tarnwick-world native_frames >/dev/null
rm -rf "$work"
mkdir -p "$work"

# ---- the generated world: 2,000 rooms in a ring, forward to the next --------
# The first rooms of the walk show pictures of their own (copies of the sample
# world's, so that neither engine finds one already decoded); the others share
# the four sample pictures.
big="$work/big"
mkdir -p "$big/world"
cp -r "$root/images" "$big/"
python3 - "$root" "$big" "$walk" <<'EOF'
import json, shutil, sys
root, big, walk = sys.argv[1], sys.argv[2], int(sys.argv[3])
config = json.load(open(root + "/config.json"))
config["world"] = "world"
config["log"]["level"] = "info"
json.dump(config, open(big + "/config.json", "w"), indent=1)
sample = config_world = json.load(open(root + "/config.json"))["world"]
pictures = ["room01.jpg", "room02.jpg", "room03.jpg", "room04.jpg"]
for p in pictures:
    shutil.copy(root + "/" + sample + "/" + p, big + "/world/" + p)
n = 2000
json.dump({"name": "Two thousand rooms", "first_room": "r0000.json"}, open(big + "/world/world.json", "w"))
for i in range(n):
    if i <= walk + 1:
        image = "p%04d.jpg" % i
        shutil.copy(big + "/world/" + pictures[i % 4], big + "/world/" + image)
    else:
        image = pictures[i % 4]
    room = {
        "image": image,
        "exits": {"forward": "r%04d.json" % ((i + 1) % n), "left": "r%04d.json" % ((i - 1) % n)},
        "actions": [{"rect": [100, 100, 300, 300],
                     "look": {"result": "text", "contents": "Room %d of %d." % (i + 1, n)}}],
    }
    json.dump(room, open(big + "/world/r%04d.json" % i, "w"))
EOF

log "packaging"
TARNWICK_WEB_ENGINE="$web_build" "$build/tarnwick-world" package --web "$root" -o "$work/sample-site" >"$work/package-sample.txt"
TARNWICK_WEB_ENGINE="$web_build" "$build/tarnwick-world" package --web "$big" -o "$work/big-site" >"$work/package-big.txt" 2>&1

# The same walk by the desktop engine.
python3 - "$walk" >"$work/walk.json" <<'EOF'
import json, sys
steps = [{"move": [512, 307]}]
for _ in range(int(sys.argv[1])):
    steps.append({"click": [512, 307]})
print(json.dumps(steps))
EOF
(cd "$big" && "$build/native_frames" "$work/walk.json" "$work" >"$work/native-walk.txt")

# ---- the browser ----------------------------------------------------------------
cache=${TARNWICK_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/web}
npm_dir="$cache/npm-$(sha256sum <"$root/tests/web/package-lock.json" | cut -c1-12)"
if [ ! -d "$npm_dir/node_modules/chrome-remote-interface" ]; then
    mkdir -p "$npm_dir"
    cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$npm_dir/"
    (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
cp "$root"/tests/web/chromium.mjs "$root"/bench/web_bench.mjs "$npm_dir/"

# serve DIR LOG [--gzip]: the folder on a free port of 127.0.0.1, in $port.
serve() {
    python3 -u "$root/bench/web_server.py" "$1" ${3:-} >"$2" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
        port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$2" | head -n 1)
        [ -n "$port" ] && return 0
        sleep 0.1
    done
    return 1
}
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT

log "sample world: $runs page loads"
serve "$work/sample-site" "$work/server-sample.log"
node "$npm_dir/web_bench.mjs" "http://127.0.0.1:$port/index.html" "$runs" 0 >"$work/sample.json"
log "sample world on the phone profile: $runs page loads"
node "$npm_dir/web_bench.mjs" "http://127.0.0.1:$port/index.html" "$runs" 0 phone >"$work/phone.json"
kill "$server_pid"
log "sample world on the phone profile, compressed: $runs page loads, $taps pairs of taps and of clicks"
serve "$work/sample-site" "$work/server-gzip.log" --gzip
node "$npm_dir/web_bench.mjs" "http://127.0.0.1:$port/index.html" "$runs" 0 phone "$taps" >"$work/phone-gzip.json"
kill "$server_pid"
log "2,000 rooms: $runs page loads and a walk through $walk rooms"
serve "$work/big-site" "$work/server-big.log"
node "$npm_dir/web_bench.mjs" "http://127.0.0.1:$port/index.html" "$runs" "$walk" >"$work/big.json"
kill "$server_pid"
server_pid=""

python3 - "$work" "$walk" "$runs" <<'EOF' | tee "$work/results.md"
import gzip, json, math, os, re, statistics, sys
work, walk, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
sample = json.load(open(work + "/sample.json"))
big = json.load(open(work + "/big.json"))
phone = json.load(open(work + "/phone.json"))
phone_gz = json.load(open(work + "/phone-gzip.json"))

def room_times(lines):
    started, times = {}, {}
    for line in lines:
        m = re.match(r"\d{4}-\d\d-\d\dT(\d\d):(\d\d):(\d\d)(?:\.(\d+))?", line)
        if not m:
            continue
        t = ((int(m[1]) * 60 + int(m[2])) * 60 + int(m[3]) + float("0." + (m[4] or "0"))) * 1000
        a = re.search(r"Loading room: (\S+)", line)
        b = re.search(r"Finished loading room: (\S+)", line)
        if a:
            started[a[1]] = t
        elif b and b[1] in started:
            times[b[1]] = t - started[b[1]]
    return times

native = room_times(open(work + "/native-walk.txt").read().splitlines())
web = big["room_ms"]
common = sorted(set(native) & set(web) - {"r0000.json"})
kib = lambda b: "%.0f KiB" % (b / 1024)
mb = lambda b: "%.2f MB" % (b / 1e6)
med = statistics.median

def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, math.ceil(0.95 * len(ordered)) - 1))]

site = work + "/sample-site"
cols = [sample, big, phone, phone_gz]
print("| measure | sample world, desktop | 2,000 rooms, desktop | sample world, phone profile | sample world, phone profile, gzip server |")
print("|---|---|---|---|---|")
print("| page load to first frame, median of %d (ms) | %s |" % (
    runs, " | ".join("%d" % med(c["first_frame_ms"]) for c in cols)))
print("| page load to first frame, slowest (ms) | %s |" % " | ".join("%d" % max(c["first_frame_ms"]) for c in cols))
print("| page load to the first frame with the fonts in, median (ms) | %s |" % " | ".join(
    "%d" % med(c["text_frame_ms"]) for c in cols))
print("| downloaded before the first frame, on the wire | %s |" % " | ".join(mb(med(c["wire_bytes"])) for c in cols))
print("| the same, as the browser decoded them (the .gz copies the page inflates itself counted as sent) | %s |" % " | ".join(mb(med(c["raw_bytes"])) for c in cols))
print("| whole package on the server | %s | %s | %s | %s |" % (
    kib(sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(site) for f in fs)),
    kib(sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(work + "/big-site") for f in fs)),
    "as the first", "as the first"))
print()
print("| phone profile (gzip server): from the acting press to the frame with the new room (ms) | median | p95 | slowest | n | median from the release |")
print("|---|---|---|---|---|---|")
for how in ("tap", "click"):
    t = phone_gz[how + "_ms"]
    if t:
        print("| %s | %.1f | %.1f | %.1f | %d | %.1f |" % (
            how, med(t), p95(t), max(t), len(t), med(phone_gz[how + "_release_ms"])))
print()
print("| file of the sample world's package | size | gzip-compressed (level 6) | its .gz copy in the package |")
print("|---|---|---|---|")
icu = sorted(f for f in os.listdir(site + "/icu") if not f.endswith(".gz"))
for f in ["tarnwick.wasm", "tarnwick.js"] + ["icu/" + f for f in icu]:
    data = open(os.path.join(site, f), "rb").read()
    copy = os.path.join(site, f + ".gz")
    print("| %s | %s | %s | %s |" % (f, kib(len(data)), kib(len(gzip.compress(data, 6))),
                                    kib(os.path.getsize(copy)) if os.path.exists(copy) else "none"))
print()
if common:
    n = [native[r] for r in common]
    w = [web[r] for r in common]
    print("| room change in the engine (%d rooms, each picture decoded once) | median (ms) | mean (ms) |" % len(common))
    print("|---|---|---|")
    print("| desktop engine | %.1f | %.1f |" % (med(n), statistics.mean(n)))
    print("| in Chromium | %.1f | %.1f |" % (med(w), statistics.mean(w)))
    print("| ratio, browser to desktop | %.2f | %.2f |" % (med(w) / med(n), statistics.mean(w) / statistics.mean(n)))
else:
    print("(no room change measured in both engines)")
EOF
