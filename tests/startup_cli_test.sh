#!/usr/bin/env bash
# Runs the built engine in scratch working directories and checks its console
# lines and exit status for whole start-ups. Uses SDL's dummy video driver.
# Usage: startup_cli_test.sh <path to tarnwick> <source dir>
set -uo pipefail
engine=$1
src=$2
export SDL_VIDEODRIVER=dummy
failures=0
passed=0

fail() { echo "FAIL [$case_name]: $*"; echo "--- output:"; cat "$work/out.txt"; echo "---"; failures=$((failures + 1)); }

# A working directory with the indicator images and a one-room world.
setup() {
    case_name=$1
    work=$(mktemp -d)
    cp -r "$src/images" "$work/images"
    mkdir -p "$work/w"
    cp "$src/images/look.png" "$work/w/room.png"
    echo '{"name": "Scratch World", "first_room": "r.json"}' > "$work/w/world.json"
    echo '{"image": "room.png", "exits": {}}' > "$work/w/r.json"
    config '"info"' 'null' 'false'
}

# config LEVEL FILE WAIT
config() {
    cat > "$work/config.json" <<JSON
{"window": {"size": [320, 240]},
 "navigation": {"indicator_size": [32, 32], "edge_margin_width": 0.05, "edge_region_breadth": 0.1,
                "forward_region_width": 0.3, "indicator_padding": 4},
 "gui": {"textbox_margin_sides": 8, "textbox_margin_bottom": 8, "textbox_height": 60},
 "world": "w",
 "log": {"level": $1, "file": $2, "wait_on_critical": $3}}
JSON
}

# run [seconds before SIGTERM]: runs the engine with standard input closed.
run() {
    (cd "$work" && exec timeout --preserve-status -s TERM "${1:-20}" "$engine" < /dev/null > out.txt 2>&1)
    status=$?
}

# Messages without their timestamps.
messages() { sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+-?[0-9]+ //' "$work/out.txt"; }

expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1"; }
expect_line() { messages | grep -qxF -- "$1" || fail "missing line: $1"; }
expect_no_line() { ! messages | grep -qF -- "$1" || fail "unexpected line: $1"; }
expect_lines_in_order() {
    local got
    got=$(messages | grep -xF -f <(printf '%s\n' "$@"))
    [ "$got" = "$(printf '%s\n' "$@")" ] || fail "lines out of order or missing; got:
$got"
}
finish() { rm -rf "$work"; passed=$((passed + 1)); }

setup "missing config"
rm "$work/config.json"
run
expect_status 2
expect_lines_in_order "Welcome to Tarnwick PreAlpha." "Starting up..." "Loading configuration..." \
    "[config#critical] Could not open tarnwick config file: config.json"
expect_no_line "Initializing logger..."
finish

setup "invalid json"
echo '{"window": {"size": [320, 240]},}' > "$work/config.json"
run
expect_status 2
expect_line "[config#critical] JSON error from tarnwick config file: config.json"
finish

setup "config is a directory"
rm "$work/config.json" && mkdir "$work/config.json"
run
expect_status 2
expect_line "[config#critical] Could not open tarnwick config file: config.json"
finish

setup "config missing a key"
sed -i 's/"textbox_height": 60//; s/"textbox_margin_bottom": 8,/"textbox_margin_bottom": 8/' "$work/config.json"
run
expect_status 2
expect_line "[config#critical] Invalid tarnwick config file: config.json: gui.textbox_height is missing"
expect_no_line "Initializing logger..."
finish

setup "invalid level, broken world"
config '"verbose"' 'null' 'false'
echo '{}' > "$work/w/world.json"
run
expect_status 5
expect_lines_in_order "Initializing logger..." \
    '[logger#error] Invalid log level in config, defaulting to "debug".' \
    "[logger#info] Finished initializing logger." \
    "[Tarnwick#info] Loading required images..." \
    "[Tarnwick#info] Finished loading required images." \
    "[Tarnwick#info] Initializing game world..." \
    "[World#critical] Unable to load game world: w"
finish

setup "one indicator missing"
rm "$work/images/go.png"
config '"info"' 'null' 'true'   # waits on critical: a closed input must not hang
run
expect_status 4
[ "$(messages | grep -c '^\[Resource#info\] Loading image file: images/')" -eq 11 ] || fail "expected 11 loaded images"
expect_lines_in_order "[Resource#info] Finished loading image file: images/use.png" \
    "[Resource#info] Finished loading image file: images/lookuse.png" \
    "[Resource#error] Could not load image file: images/go.png" \
    "[Resource#info] Loading image file: images/lookgo.png, at scale: [32, 32]" \
    "[Resource#info] Finished loading image file: images/lookgo.png" \
    "[Tarnwick#critical] Unable to load required images."
grep -qF "Press Enter Key to Continue..." "$work/out.txt" || fail "no Enter prompt"
expect_no_line "Finished loading required images."
finish

setup "first room picture missing, log file kept"
config '"info"' '"run.log"' 'false'
rm "$work/w/room.png"
run
expect_status 5
expect_lines_in_order "[World#info] Finished loading game world: w (Scratch World)" \
    "[Room#info] Loading room: r.json" \
    "[Resource#error] Could not load image file: w/room.png" \
    "[Room#error] Unable to load room image: room.png"
grep -qF "[Room#error] Unable to load room image: room.png" "$work/run.log" || fail "log file lacks the last line"
grep -qF "Welcome to" "$work/run.log" && fail "banner in log file"
finish

setup "no display"
(cd "$work" && SDL_VIDEODRIVER=x11 DISPLAY= WAYLAND_DISPLAY= exec "$engine" < /dev/null > out.txt 2>&1)
status=$?
expect_status 3
messages | grep -q '^\[Tarnwick#critical\] Unable to start the video system: .' || fail "no clear video line"
expect_no_line "Initializing game world..."
finish

# With no display SDL falls back on a driver that draws into memory alone: a
# run nobody can see and only a signal can end. Asked for by name, it is kept.
setup "no display, no driver asked for"
(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
    timeout -s KILL 20 "$engine" < /dev/null > out.txt 2>/dev/null)
status=$?
expect_status 3
messages | grep -qE '^\[Tarnwick#critical\] Unable to start the video system: no display was found \(SDL fell back to its "(offscreen|dummy)" video driver' || fail "no clear no-display line"
expect_no_line "Entering main loop."
finish

setup "no display, offscreen driver asked for"
(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen \
    timeout --preserve-status -s TERM 3 "$engine" < /dev/null > out.txt 2>&1)
status=$?
expect_status 0
expect_line "[App#info] Entering main loop."
finish

setup "good start-up, ended by SIGTERM"
run 3
expect_status 0
expect_lines_in_order "Welcome to Tarnwick PreAlpha." "Starting up..." "Loading configuration..." \
    "Initializing logger..." "[logger#info] Finished initializing logger." \
    "[Tarnwick#info] Loading required images..." \
    "[Resource#info] Loading image file: images/chevron_left.png, at scale: [32, 32]" \
    "[Resource#info] Finished loading image file: images/chevron_left.png" \
    "[Resource#info] Loading image file: images/lookgo.png, at scale: [32, 32]" \
    "[Resource#info] Finished loading image file: images/lookgo.png" \
    "[Tarnwick#info] Finished loading required images." \
    "[Tarnwick#info] Initializing game world..." \
    "[Resource#info] Loading JSON file: w/world.json" \
    "[Resource#info] Finished loading JSON file: w/world.json" \
    "[World#info] Finished loading game world: w (Scratch World)" \
    "[Room#info] Loading room: r.json" \
    "[Resource#info] Loading JSON file: w/r.json" \
    "[Resource#info] Finished loading JSON file: w/r.json" \
    "[Resource#info] Loading image file: w/room.png, at scale: [320, 240]" \
    "[Resource#info] Finished loading image file: w/room.png" \
    "[Room#info] Finished loading room: r.json" \
    "[App#info] Entering main loop." \
    "[Tarnwick#info] Shutting down..."
finish

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
