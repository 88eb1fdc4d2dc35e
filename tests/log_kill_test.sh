#!/usr/bin/env bash
# Kills the running engine with SIGKILL at several points of its start-up and
# run, and checks that its log file lost nothing: every log line the engine had
# written to the console before the kill is in the file too (the very last one
# may have been cut off between the console and the file), in the same order,
# and the file holds only whole lines.
# Uses SDL's dummy video driver.
# Usage: log_kill_test.sh <path to tarnwick> <source dir>
set -uo pipefail
engine=$1
src=$2
export SDL_VIDEODRIVER=dummy
failures=0

fail() { echo "FAIL [kill after $threshold lines]: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src/images" "$work/images"
mkdir -p "$work/w"
cp "$src/images/look.png" "$work/w/room.png"
echo '{"name": "Kill World", "first_room": "r.json"}' > "$work/w/world.json"
echo '{"image": "room.png", "exits": {"left": "r.json"}}' > "$work/w/r.json"
cat > "$work/config.json" <<'JSON'
{"window": {"size": [320, 240]},
 "navigation": {"indicator_size": [32, 32], "edge_margin_width": 0.05, "edge_region_breadth": 0.1,
                "forward_region_width": 0.3, "indicator_padding": 4},
 "gui": {"textbox_margin_sides": 8, "textbox_margin_bottom": 8, "textbox_height": 60},
 "world": "w",
 "log": {"level": "debug", "stdout": true, "file": "run.log"}}
JSON

line_re='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{6})?-?[0-9]+ \[[A-Za-z]+#(debug|info|warn|error|critical)\] .+$'
messages() { grep -E "$line_re" "$1" | sed -E 's/^[^ ]+ //'; }
lines_in() { [ -f "$1" ] && wc -l < "$1" || echo 0; }

# The last threshold is never reached: the kill then lands in the run loop.
for threshold in 1 2 5 10 20 30 1000; do
    rm -f "$work/run.log" "$work/out.txt"
    (cd "$work" && exec "$engine" < /dev/null > out.txt 2>&1) &
    pid=$!
    # Waits (up to 10 s, which only a broken engine takes) until the file holds
    # the lines wanted or the console shows the run loop.
    reached=no
    deadline=$((SECONDS + 10))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if [ "$(lines_in "$work/run.log")" -ge "$threshold" ] ||
            grep -qF "Entering main loop." "$work/out.txt" 2>/dev/null; then
            reached=yes
            break
        fi
        sleep 0.005
    done
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    if [ "$reached" = no ]; then
        # Lines that were never written cannot be lost: an empty file next to an
        # empty console proves nothing, so a run that wrote nothing fails.
        fail "neither the file nor the console got its log lines within 10 s"
        continue
    fi

    log="$work/run.log"
    if [ ! -s "$log" ]; then
        # Killed before the log file was opened: the console has no log line either.
        [ -z "$(messages "$work/out.txt")" ] || fail "console has log lines but there is no log file"
        continue
    fi
    [ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || fail "the file ends inside a line"
    bad=$(grep -cvE "$line_re" "$log")
    [ "$bad" -eq 0 ] || fail "$bad lines of the file are not whole log lines"
    in_file=$(messages "$log")
    on_console=$(messages "$work/out.txt")
    without_last=$(printf '%s\n' "$on_console" | sed '$d')
    if [ "$in_file" != "$on_console" ] && [ "$in_file" != "$without_last" ]; then
        fail "the file differs from what the console showed"
        diff <(printf '%s\n' "$on_console") <(printf '%s\n' "$in_file") | head -n 10
    fi
done

echo "log_kill: $failures failed checks"
[ "$failures" -eq 0 ]
