#!/usr/bin/env bash
# Builds the engine for WebAssembly into build/web: tarnwick.js, tarnwick.wasm
# and the page (shell.html) that `tarnwick-world package --web` takes from
# there. The libraries come from tools/web-deps.sh (cached; the first build
# of them takes a while, later ones seconds).
#   tools/web-build.sh             build in build/web
#   TARNWICK_WEB_BUILD_DIR=DIR     build elsewhere
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(bash "$root/tools/web-deps.sh")
# shellcheck source=/dev/null
source "$prefix/env.sh"
build=${TARNWICK_WEB_BUILD_DIR:-$root/build/web}

mkdir -p "$build"
# A build folder configured against another set of libraries (their versions
# or this project's build of them changed) would keep the old ones' paths
# from its cache and link them: it is configured afresh.
fresh=()
if [ -f "$build/CMakeCache.txt" ] &&
    ! grep -qxF "TARNWICK_WEB_PREFIX:UNINITIALIZED=$prefix" "$build/CMakeCache.txt"; then
    echo "web-build: the web libraries changed ($prefix): configuring $build afresh" >&2
    fresh=(--fresh)
fi
nice -n 10 emcmake cmake "${fresh[@]}" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNWICK_WEB_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DTARNWICK_TESTS=OFF >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log" >&2
    exit 1
}
nice -n 10 cmake --build "$build" -j2 --target tarnwick >&2
echo "$build"
