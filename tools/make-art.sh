#!/usr/bin/env bash
# Builds tools/make_art in its own build directory and regenerates the indicator
# icons (images/) and the sample world's pictures (test_world/*.jpg, key.png).
#   tools/make-art.sh            # build directory: build-art
#   BUILD_DIR=/tmp/art tools/make-art.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-art}"

cmake -S "$root/tools" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target make_art -j2
"$build_dir/make_art" "$root"
