# shellcheck shell=bash
# Sourced by the benches that draw: starts Xvfb on a free display, writing
# its log to $WORK/xvfb.log, exports DISPLAY, leaves the server's pid in XPID
# (the frame benches watch it) and stops the server when the script exits.
display=""
for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 &
XPID=$!
trap 'kill "$XPID" 2> /dev/null || true' EXIT
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
export DISPLAY=$display
