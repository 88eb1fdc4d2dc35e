#!/usr/bin/env bash
# The web build's numbers, one command:
#
#   bash bench/web.sh
#
# Builds the engine for the web and the desktop tools, packages the sample
# world and a generated world of 2,000 rooms with `tarnwick-world package
# --web`, serves each on 127.0.0.1 and measures in headless Chromium: page
# load to first frame, the bytes downloaded by then, the engine's sizes, and
# the time a room change takes in the engine (its "Loading room" line to its
# "Finished loading room" line: the descriptor read, the picture decoded and
# stretched) over a walk through 30 rooms, against the desktop engine's on
# the same rooms and pictures. Prints a table (also written to
# build-bench/web/results.md).
#
# Settings (environment): BENCH_RUNS (default 5) page loads per world,
# BENCH_WALK (default 30) rooms walked.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${BENCH_BUILD_DIR:-$root/build-bench}/web
runs=${BENCH_RUNS:-5}
walk=${BENCH_WALK:-30}
log() { echo "[bench/web] $*" >&2; }

bash "$root/tools/install-deps.sh" --web
web_build=$(bash "$root/tools/web-build.sh")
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

serve() {
    python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$1" >"$2" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
        port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$2" | head -n 1)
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
kill "$server_pid"
log "2,000 rooms: $runs page loads and a walk through $walk rooms"
serve "$work/big-site" "$work/server-big.log"
node "$npm_dir/web_bench.mjs" "http://127.0.0.1:$port/index.html" "$runs" "$walk" >"$work/big.json"
kill "$server_pid"
server_pid=""

python3 - "$work" "$walk" <<'EOF' | tee "$work/results.md"
import json, os, re, statistics, sys
work, walk = sys.argv[1], int(sys.argv[2])
sample = json.load(open(work + "/sample.json"))
big = json.load(open(work + "/big.json"))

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
med = statistics.median
site = work + "/sample-site"
print("| measure | sample world (4 rooms) | generated world (2,000 rooms) |")
print("|---|---|---|")
print("| page load to first frame, median of %d (ms) | %d | %d |" % (
    len(sample["first_frame_ms"]), med(sample["first_frame_ms"]), med(big["first_frame_ms"])))
print("| downloaded before the first frame | %s | %s |" % (kib(med(sample["first_bytes"])), kib(med(big["first_bytes"]))))
print("| whole package on the server | %s | %s |" % (
    kib(sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(site) for f in fs)),
    kib(sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(work + "/big-site") for f in fs))))
print()
print("| engine file | size |")
print("|---|---|")
for f in ("tarnwick.wasm", "tarnwick.js"):
    print("| %s | %s |" % (f, kib(os.path.getsize(os.path.join(site, f)))))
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
