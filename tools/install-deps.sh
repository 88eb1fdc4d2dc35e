#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs to build, run and test.
# Idempotent: packages already present are left alone; apt runs only when something is missing.
# Extra package names given as arguments are installed the same way.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev fonts-dejavu-core
    libraqm-dev libfreetype-dev libfontconfig-dev libicu-dev
    fonts-noto-cjk fonts-noto-color-emoji fonts-lohit-deva
    nlohmann-json3-dev libgtest-dev libjpeg62-turbo-dev libpng-dev libdeflate-dev libtiff-dev
    libwebp-dev libturbojpeg0-dev
    xvfb xdotool x11-utils imagemagick libx11-dev libxtst-dev
    graphviz libgraphviz-dev libexpat1-dev libxml2-dev
    python3-jsonschema
    clang-14 libclang-rt-14-dev
    dpkg-dev file lintian desktop-file-utils patchelf zlib1g-dev
    "$@"
)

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
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
