#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs to build, run and test.
# Idempotent: packages already present are left alone; apt runs only when something is missing.
# Extra package names given as arguments are installed the same way.
# --web adds what the WebAssembly build and its browser test need, and a
# deb-src entry for Debian's archive, from which tools/web-deps.sh takes the
# sources of the libraries it builds for the web.
set -euo pipefail

web=()
if [ "${1:-}" = "--web" ]; then
    shift
    web=(emscripten dpkg-dev icu-devtools ninja-build chromium nodejs python3)
    # A Node.js from elsewhere brings its own npm and conflicts with Debian's.
    command -v npm >/dev/null || web+=(npm)
fi

packages=(
    build-essential cmake pkg-config
    libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsndfile1-dev fonts-dejavu-core
    libraqm-dev libfreetype-dev libfontconfig-dev libicu-dev icu-devtools
    fonts-noto-cjk fonts-noto-color-emoji fonts-lohit-deva
    nlohmann-json3-dev libgtest-dev libjpeg62-turbo-dev libpng-dev libdeflate-dev libtiff-dev
    libwebp-dev libturbojpeg0-dev libspeechd-dev
    xvfb xdotool x11-utils imagemagick libx11-dev libxtst-dev
    graphviz libgraphviz-dev libexpat1-dev libxml2-dev
    python3-jsonschema
    sox
    clang-14 libclang-rt-14-dev
    dpkg-dev file lintian desktop-file-utils patchelf zlib1g-dev
    "${web[@]}" "$@"
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# apt-get source needs deb-src entries: one for each Debian archive that the
# deb entries already use, added once.
if [ ${#web[@]} -gt 0 ] && ! apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | grep -qx Sources; then
    src_list=/etc/apt/sources.list.d/tarnwick-deb-src.sources
    entries=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' 2>/dev/null |
        awk '$3 == "deb" && $1 ~ /debian/ { print $1, $2 }' | sort -u)
    if [ -n "$entries" ]; then
        echo "Adding deb-src entries for Debian's archive: $src_list"
        while read -r uri suite; do
            printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n' \
                "$uri" "$suite"
        done <<<"$entries" | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
        "${sudo_cmd[@]}" apt-get update -q
    fi
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
