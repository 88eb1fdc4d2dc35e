#!/usr/bin/env bash
# Installs what is missing, builds Tarnwick and runs it on the bundled sample
# world. Without a display it runs the engine on a virtual display (Xvfb) for a
# few seconds and saves a screenshot of the window instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target tarnwick
cd "$root"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/tarnwick
fi

echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set)."
echo "Running Tarnwick on a virtual display (Xvfb) for a few seconds..."
# Xvfb picks a free display number itself and writes it to descriptor 3 once
# it accepts connections, so the engine never starts before its server is up
# (a fixed wait once let it start too early and fall back to no window).
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
engine_pid=""
cleanup() {
    [ -n "$engine_pid" ] && kill "$engine_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$number_file"
}
trap cleanup EXIT
for _ in $(seq 200); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$number_file" ] || { echo "The virtual display (Xvfb) did not start." >&2; exit 1; }
display=":$(head -n 1 "$number_file")"

DISPLAY="$display" ./build/tarnwick &
engine_pid=$!
window=""
for _ in $(seq 100); do
    window=$(DISPLAY="$display" xdotool search --name "." 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$engine_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    wait "$engine_pid" || status=$?
    echo "The engine ended before opening its window (status ${status:-0})."
    exit "${status:-1}"
fi

# Rest the pointer in the middle of the window so an indicator shows.
DISPLAY="$display" xdotool mousemove --window "$window" 512 384 || true
sleep 2
mkdir -p screenshots
shot="$root/screenshots/tarnwick-$(date +%Y%m%d-%H%M%S).png"
DISPLAY="$display" import -window root "$shot"
echo "Screenshot of the running engine: $shot"

# SDL turns SIGTERM into a quit request: the engine shuts down normally.
kill -TERM "$engine_pid"
status=0
wait "$engine_pid" || status=$?
engine_pid=""
echo "Tarnwick ended with status $status."
exit "$status"
