#!/usr/bin/env bash
# The game archive on a desktop that has only what the README says a desktop
# provides: a minimal Debian root (debootstrap's minbase) with those libraries
# installed and nothing else (no fonts, no fontconfig, no ICU, no SDL), where
# the archive, unpacked read-only, is started with ./play by a player of its
# own, on an X server outside the root (Xvfb). It must show the first room and
# the texts of the sample game exactly as the engine built here shows them
# with this machine's libraries and whole fonts.
#
#   bash tools/bare-root-check.sh [ARCHIVE]
#
# ARCHIVE defaults to the sample game's, made with build/tarnwick-world
# package. Needs root (debootstrap, chroot, mounting /proc) and Debian's mirror.
# Exit status: 0 passed, 1 failed, 3 the check cannot run on this machine (no
# root, no mirror, no mounting in a container without the right): said why.
# The root is kept in build/bare-root and made again when the list of
# packages changes (BARE_ROOT_FRESH=1 makes it again anyway). Screenshots and
# logs go to build/bare-root-check/, the sample game's archive to
# build/bare-root-dist/.
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$root_dir/build
work=$build/bare-root-check
root=$build/bare-root
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

# What the README ("Giving your game to players") lists a desktop provides,
# as Debian's packages: the C library and the loader, the C++ and GCC
# runtimes, X11 and its extensions, libxcb, Wayland, libxkbcommon, Mesa's
# libgbm and libdrm, ALSA and PulseAudio, D-Bus and systemd, and what those
# load: expat, libffi, zstd, xz, lz4, libcap, libgcrypt, libgpg-error, libbsd,
# libmd, libasyncns, and libsndfile with its codecs (which libsndfile1
# brings).
desktop=(
    libc6 libstdc++6 libgcc-s1
    libx11-6 libx11-xcb1 libxext6 libxcursor1 libxi6 libxfixes3 libxrandr2 libxrender1
    libxss1 libxinerama1 libxcb1
    libwayland-client0 libwayland-cursor0 libwayland-egl1 libxkbcommon0
    libgbm1 libdrm2 libasound2 libpulse0 libdbus-1-3 libsystemd0
    libexpat1 libffi8 libzstd1 liblzma5 liblz4-1 libcap2 libgcrypt20 libgpg-error0
    libbsd0 libmd0 libasyncns0 libsndfile1
)

if [ "$(id -u)" -ne 0 ]; then
    echo "bare-root-check: cannot run here: needs root (debootstrap, chroot, mounting /proc)" >&2
    exit 3
fi
bash "$root_dir/tools/install-deps.sh" debootstrap
mkdir -p "$work"
rm -f "$work"/*.png "$work"/*.txt

# The build and the archive are made as the user who ran sudo, so that no
# file of build/ outside the check's own folders becomes root's.
as_user() {
    if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
        sudo -u "$SUDO_USER" -- "$@"
    else
        "$@"
    fi
}
archive=${1:-}
if [ -z "$archive" ]; then
    as_user cmake -S "$root_dir" -B "$build" >/dev/null
    as_user cmake --build "$build" -j"$(nproc)" --target tarnwick tarnwick-world >/dev/null
    rm -rf "$build/bare-root-dist"
    as_user "$build/tarnwick-world" package "$root_dir" -o "$build/bare-root-dist" \
        --maintainer "Bare Root <bare@example.org>"
    archive=$(ls "$build"/bare-root-dist/*.tar.gz)
fi
archive=$(realpath "$archive")
echo "bare-root-check: $archive ($(stat -c %s "$archive") bytes)"

# The root, kept between runs while its list of packages is the same.
wanted="$suite ${desktop[*]}"
if [ "${BARE_ROOT_FRESH:-0}" = 1 ] || [ "$(cat "$root/.tarnwick-bare-root" 2>/dev/null)" != "$wanted" ]; then
    rm -rf "$root"
    echo "bare-root-check: debootstrap --variant=minbase $suite ($mirror)"
    debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.txt" 2>&1 || {
        tail -20 "$work/debootstrap.txt" >&2
        echo "bare-root-check: cannot run here: debootstrap failed (above)" >&2
        rm -rf "$root"
        exit 3
    }
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    echo "bare-root-check: installing the desktop's libraries (${#desktop[@]} packages)"
    chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${desktop[@]}" >"$work/apt.txt" 2>&1 || {
        tail -20 "$work/apt.txt" >&2
        echo "bare-root-check: cannot run here: the root's packages did not install (above)" >&2
        rm -rf "$root"
        exit 3
    }
    chroot "$root" apt-get clean
    chroot "$root" useradd --create-home --uid 4242 player
    echo "$wanted" >"$root/.tarnwick-bare-root"
fi
# Nothing the archive brings may come from the root instead.
for absent in fonts-dejavu-core fontconfig-config libfontconfig1 libicu72 libsdl2-2.0-0 libfreetype6; do
    if chroot "$root" dpkg-query -W -f='${Status}' "$absent" 2>/dev/null | grep -q "ok installed"; then
        echo "bare-root-check: FAIL: the root has $absent, which the archive must bring" >&2
        exit 1
    fi
done

# The archive, read-only, owned by root; the player's own folder is theirs.
rm -rf "$root/opt/game"
mkdir -p "$root/opt/game"
tar -xzf "$archive" -C "$root/opt/game"
chmod -R a-w "$root/opt/game"
top=$(ls "$root/opt/game")
rm -rf "$root/home/player/.local" "$root/home/player/.cache"

# The X server outside the root. The engine in the root reaches it through
# its abstract socket (which belongs to no folder), so nothing of this
# machine's files is mounted into the root; only the kernel's /proc is, as on
# every Linux system (the loader finds $ORIGIN there).
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
engine_pid=""
proc_mounted=""
cleanup() {
    [ -z "$engine_pid" ] || kill "$engine_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    [ -z "$proc_mounted" ] || umount "$root/proc" 2>/dev/null || umount -l "$root/proc" || true
    rm -f "$number_file"
}
trap cleanup EXIT
for _ in $(seq 200); do
    [ -s "$number_file" ] && break
    sleep 0.1
done
[ -s "$number_file" ] || { echo "bare-root-check: Xvfb did not start" >&2; exit 1; }
display=":$(head -n 1 "$number_file")"
export DISPLAY=$display
mount -t proc proc "$root/proc" ||
    { echo "bare-root-check: cannot run here: /proc cannot be mounted in the root" >&2; exit 3; }
proc_mounted=1

# Starts a program (the rest of the line) in folder DIR in the background
# and waits for its window, whose id it leaves in $window.
start_and_find() {
    local dir=$1
    shift
    (cd "$dir" && exec "$@") >"$work/console-$label.txt" 2>&1 &
    engine_pid=$!
    window=""
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --pid "$engine_pid" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        kill -0 "$engine_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        echo "bare-root-check: FAIL: $label: no window; its console:" >&2
        cat "$work/console-$label.txt" >&2
        exit 1
    fi
}

# The window once it has not changed for half a second, into NAME.png.
settle() {
    local window=$1 name=$2 previous="" current
    for _ in $(seq 100); do
        sleep 0.25
        import -window "$window" "$work/$name.png" 2>/dev/null || continue
        current=$(md5sum <"$work/$name.png")
        [ "$current" = "$previous" ] && return 0
        previous=$current
    done
    echo "bare-root-check: FAIL: $label: the window does not settle" >&2
    exit 1
}

click() {
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.1
    xdotool click 1
    sleep 0.1
    xdotool mousemove --window "$1" 160 300 # on no zone and in no edge region
}

# The first room, the painting's text, and the study's map with its notes.
play_through() {
    local window=$1
    xdotool mousemove --window "$window" 160 300
    settle "$window" "$label-room"
    click "$window" 245 335
    settle "$window" "$label-painting"
    click "$window" 160 300
    settle "$window" "$label-closed"
    click "$window" 1010 384
    settle "$window" "$label-study"
    click "$window" 787 250
    settle "$window" "$label-map"
    kill "$engine_pid"
    wait "$engine_pid" 2>/dev/null || true
    engine_pid=""
}

# The engine built here, on this machine's libraries and fonts.
label=built
scratch=$(mktemp -d)
cp -r "$root_dir/config.json" "$root_dir/images" "$root_dir/test_world" "$scratch/"
start_and_find "$scratch" env -u TARNWICK_FONT -u FONTCONFIG_FILE "$build/tarnwick"
play_through "$window"
rm -rf "$scratch"

# The archive in the bare root.
label=archive
start_and_find / chroot --userspec=4242:4242 "$root" \
    env -i HOME=/home/player DISPLAY="$display" PATH=/usr/bin:/bin "/opt/game/$top/play"
play_through "$window"

failures=0
for shot in room painting map; do
    differ=$(compare -metric AE "$work/built-$shot.png" "$work/archive-$shot.png" "$work/diff-$shot.png" 2>&1 || true)
    if [ "$differ" = 0 ]; then
        echo "bare-root-check: $shot: the same pixels"
    else
        echo "bare-root-check: FAIL: $shot: $differ pixels differ (see $work/diff-$shot.png)"
        failures=$((failures + 1))
    fi
done
# The bare root has no sound card: that the game plays silently is said, and
# is all that may be.
if grep -E '#(warn|error|critical)\]' "$work/console-archive.txt" |
    grep -v '\[Sound#warn\] No sound: the audio device did not start'; then
    echo "bare-root-check: FAIL: the archive's engine warned (above)"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "bare-root-check: passed"
