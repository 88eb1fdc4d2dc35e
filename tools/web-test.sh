#!/usr/bin/env bash
# The web build's test: builds the engine for WebAssembly and the desktop
# tools, packages the sample world with `tarnwick-world package --web`, serves
# it on 127.0.0.1, and plays it in headless Chromium (Debian's) through the
# DevTools protocol, comparing its frames with the desktop engine's frames of
# the same steps (tests/web/scenario.json). Prints "N passed, N failed".
#   tools/web-test.sh           everything
#   WEB_TEST_WORK=DIR           keep the package, the frames and the console there
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh" --web

web_build=$(bash "$root/tools/web-build.sh")
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice -n 10 cmake --build "$build" -j2 --target tarnwick-world native_frames >/dev/null

work=${WEB_TEST_WORK:-$(mktemp -d)}
mkdir -p "$work"
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    [ -n "${WEB_TEST_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

TARNWICK_WEB_ENGINE="$web_build" "$build/tarnwick-world" package --web "$root" -o "$work/site"
mkdir -p "$work/native"
(cd "$root" && "$build/native_frames" "$root/tests/web/scenario.json" "$work/native" >"$work/native.log")

# The DevTools client, from the npm registry at the locked version, kept in
# the cache beside the web libraries.
cache=${TARNWICK_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/web}
npm_dir="$cache/npm-$(cat "$root/tests/web/package-lock.json" | sha256sum | cut -c1-12)"
if [ ! -d "$npm_dir/node_modules/chrome-remote-interface" ]; then
    mkdir -p "$npm_dir"
    cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$npm_dir/"
    (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
# Node finds an ES module's packages beside it.
cp "$root"/tests/web/*.mjs "$npm_dir/"

python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/site" >"$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the web server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

mkdir -p "$work/browser"
node "$npm_dir/browser_test.mjs" "http://127.0.0.1:$port/index.html" \
    "$root/tests/web/scenario.json" "$work/native" "$work/browser"

# The sample game played to its end with taps alone, on a phone-sized page
# held upright, in a browser of its own (so nothing saved above is resumed).
mkdir -p "$work/browser-touch"
node "$npm_dir/browser_test.mjs" "http://127.0.0.1:$port/index.html" \
    "$root/tests/web/touch_scenario.json" "$work/native" "$work/browser-touch"

# Saved games in a page: the small state world, packaged beside the sample
# game, played, reloaded and resumed from the browser's storage.
saves_game="$work/saves-game"
rm -rf "$saves_game"
cp -r "$root/tests/data/save_world" "$saves_game"
cp -r "$root/images" "$saves_game/images"
TARNWICK_WEB_ENGINE="$web_build" "$build/tarnwick-world" package --web "$saves_game" \
    -o "$work/site/savegame" >/dev/null
node "$npm_dir/saves_test.mjs" "http://127.0.0.1:$port/savegame/index.html"
