#!/usr/bin/env bash
# Runs the built `tarnwick-world check` over small worlds, one mistake an
# author really makes in each, and checks that the finding is said at the
# right place with a way to fix it (and that nothing else is said).
# Usage: checker_cli_test.sh <path to tarnwick-world> <source dir>
set -uo pipefail
tool=$(realpath "$1")
src=$(realpath "$2")
failures=0
passed=0

fail() {
    echo "FAIL [$case_name]: $*"
    echo "--- stdout:"; head -c 4000 "$work/out.txt"
    echo "--- stderr:"; head -c 4000 "$work/err.txt"; echo "---"
    failures=$((failures + 1))
}

# A clean two-room world at the window's size: a.json (first) and b.json lead
# to each other. Each case then changes what it needs.
setup() {
    case_name=$1
    failures_before=$failures
    work=$(mktemp -d)
    cp -r "$src/images" "$work/images"
    mkdir -p "$work/w"
    cp "$src/test_world/room01.jpg" "$work/w/pic.jpg"
    cat > "$work/config.json" <<'JSON'
{"window": {"size": [1024, 768]},
 "navigation": {"indicator_size": [64, 64], "edge_margin_width": 0.08, "edge_region_breadth": 0.1,
                "forward_region_width": 0.25, "indicator_padding": 12},
 "gui": {"textbox_margin_sides": 24, "textbox_margin_bottom": 20, "textbox_height": 270},
 "world": "w",
 "log": {"level": "info", "file": null}}
JSON
    echo '{"name": "T", "first_room": "a.json"}' > "$work/w/world.json"
    echo '{"image": "pic.jpg", "exits": {"right": "b.json"}}' > "$work/w/a.json"
    echo '{"image": "pic.jpg", "exits": {"left": "a.json"}}' > "$work/w/b.json"
}

# write FILE TEXT: FILE under the game directory gets TEXT (printf escapes).
write() { mkdir -p "$(dirname "$work/$1")"; printf "$2" > "$work/$1"; }

# check [ARGS...]: runs the checker in the game directory.
check() {
    (cd "$work" && exec timeout -k 5 -s KILL 60 "$tool" check "$@" < /dev/null > out.txt 2> err.txt)
    status=$?
}

expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1"; }
# The findings, the summary line left out, are exactly these lines.
expect_findings() {
    local want got
    want=$(printf '%s\n' "$@")
    got=$(grep -v '^checked ' "$work/out.txt")
    [ "$got" = "$want" ] || fail "findings differ:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
}
expect_summary() { grep -qxF -- "$1" "$work/out.txt" || fail "missing summary: $1"; }
expect_err() { grep -qxF -- "$1" "$work/err.txt" || fail "missing stderr line: $1"; }
finish() {
    rm -rf "$work"
    [ "$failures" -ne "$failures_before" ] || passed=$((passed + 1))
}

patch() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# --- links that name something that is no room descriptor -------------------

setup "an exit and an \"exit\" result naming a picture, a directory and an empty name"
mkdir "$work/w/hall"
write w/a.json '{"image": "pic.jpg",\n "exits": {"right": "b.json", "backward": "pic.jpg", "up": "hall", "down": ""},\n "actions": [{"rect": [10, 10, 90, 90], "go": {"result": "exit", "contents": "pic.jpg"}}]}\n'
check
expect_status 1
expect_findings \
    'w/a.json:2:43: error: exits.backward names "pic.jpg", a picture, not a room descriptor: name the room'"'"'s .json file [broken-link]' \
    'w/a.json:2:60: error: exits.up names "hall", a directory, not a room descriptor: name the room'"'"'s .json file [broken-link]' \
    'w/a.json:2:76: error: exits.down names "", an empty name, not a room descriptor: name the room'"'"'s .json file [broken-link]' \
    'w/a.json:3:78: error: actions[0].go.contents names "pic.jpg", a picture, not a room descriptor: name the room'"'"'s .json file [broken-link]'
expect_summary "checked 2 rooms and 1 picture: 4 errors, 0 warnings, 0 notes"
finish

setup "first_room naming the room's picture, whose descriptor has the same stem"
cp "$work/w/pic.jpg" "$work/w/a.jpg"
write w/a.json '{"image": "a.jpg", "exits": {"right": "b.json"}}'
write w/world.json '{"name": "T", "first_room": "a.jpg"}'
check
expect_status 1
expect_findings \
    'w/world.json:1:29: error: first_room names "a.jpg", a picture, not a room descriptor: did you mean "a.json"? [broken-link]' \
    'w/world.json:1:29: note: rooms that nothing reaches from first_room are not reported while first_room names "a.jpg", a picture: it might lead to them; fix it and check again [unreached-held-back]'
finish

# --- duplicate keys ----------------------------------------------------------

setup "a key written twice"
write w/a.json '{"image": "pic.jpg", "exits": {"right": "b.json"},\n "actions": [{"rect": [10, 10, 90, 90],\n   "look": {"result": "text", "contents": "A clock."},\n   "look": {"result": "text", "contents": "A door."}}]}\n'
check --werror
expect_status 1
expect_findings 'w/a.json:4:4: error: actions[0].look is written twice in one object (first at line 3): the engine keeps only this later one, so the first is lost; merge them or remove one [duplicate-key]'
finish

# --- traps -------------------------------------------------------------------

setup "a one-way exit into two rooms with no way back"
write w/a.json '{"image": "pic.jpg",\n "exits": {"right": "b.json", "down": "c.json"}}'
write w/c.json '{"image": "pic.jpg", "exits": {"left": "d.json"}}'
write w/d.json '{"image": "pic.jpg", "exits": {"right": "c.json"}}'
check --werror
expect_status 1
expect_findings 'w/a.json:2:39: error: exits.down leads into "c.json" and "d.json", from where no way leads back to first_room "a.json": once there, the player is stuck; add a way back, or mark a room that ends the game with "ending": true [trap]'
finish

setup "a room whose only exit leads to itself"
write w/a.json '{"image": "pic.jpg", "exits": {"right": "b.json"},\n "actions": [{"rect": [10, 10, 90, 90], "go": {"result": "exit", "contents": "s.json"}}]}'
write w/s.json '{"image": "pic.jpg", "exits": {"up": "s.json"}}'
check
expect_status 0
expect_findings \
    'w/a.json:2:78: warning: actions[0].go.contents leads into "s.json", from which no way leads back to first_room "a.json": once there, the player is stuck; add a way back, or mark a room that ends the game with "ending": true [trap]' \
    'w/s.json:1:38: note: exits.up leads back to this same room [self-link]'
finish

setup "an ending room, and the rooms that lead only to it, are no trap"
write w/a.json '{"image": "pic.jpg", "exits": {"right": "b.json", "down": "c.json"}}'
write w/c.json '{"image": "pic.jpg", "exits": {"down": "end.json"}}'
write w/end.json '{"image": "pic.jpg", "exits": {}, "ending": true}'
check --werror
expect_status 0
expect_findings
finish

setup "an \"exit\" result is a way back"
write w/b.json '{"image": "pic.jpg", "exits": {},\n "actions": [{"rect": [10, 10, 90, 90], "use": {"result": "exit", "contents": "a.json"}}]}'
check --werror
expect_status 0
expect_findings
finish

# --- unknown keys in action records and kind entries -------------------------

setup "unknown keys inside a record and a kind entry"
write w/a.json '{"image": "pic.jpg", "exits": {"right": "b.json"},\n "actions": [{"rect": [10, 10, 90, 90], "read": {"result": "text", "contents": "A clock."},\n   "look": {"result": "Exit", "content": "b.json"}, "colour": "red", "_note": "mine"}]}'
check
expect_status 0
expect_findings \
    'w/a.json:2:41: warning: actions[0].read is not a key the engine reads, so it is ignored: did you mean "look", "use" or "go"? Those are the kinds a record performs [unknown-key]' \
    'w/a.json:3:23: warning: actions[0].look.result is "Exit", which does nothing when performed: did you mean "exit"? [result-value]' \
    'w/a.json:3:31: warning: actions[0].look.content is not a key the engine reads, so it is ignored: did you mean "contents"? [unknown-key]' \
    'w/a.json:3:53: warning: actions[0].colour is not a key the engine reads, so it is ignored; the keys here are rect, look, use and go (start a note of your own with "_") [unknown-key]'
finish

# --- unreached rooms held back -----------------------------------------------

setup "unreached rooms held back while a room on the way does not load"
write w/b.json '{"image": "pic.jpg", "exits": {"left": "a.json"},}'
write w/attic.json '{"image": "pic.jpg", "exits": {"down": "a.json"}}'
check
expect_status 1
expect_findings \
    'w/b.json:1:50: error: not valid JSON: parse error at line 1, column 50: syntax error while parsing object key - unexpected '"'}'"'; expected string literal; the room will not load [json-syntax]' \
    'w/a.json:1:41: note: rooms that nothing reaches from first_room are not reported while exits.right leads to w/b.json, which does not load: it might lead to them; fix it and check again [unreached-held-back]'
finish

# --- messages that point at the fix ------------------------------------------

while IFS='|' read -r name text where; do
    setup "a comment: $name"
    write w/b.json "$text"
    check
    expect_status 1
    expect_findings "w/b.json:$where: error: JSON has no comments: remove it; the room will not load [json-syntax]"
    finish
done <<'CASES'
line comment|{"image": "pic.jpg",\n  // the hall\n  "exits": {"left": "a.json"}}|2:3
block comment|{"image": "pic.jpg", /* é */ "exits": {"left": "a.json"}}|1:22
CASES

setup "a descriptor saved as UTF-16"
printf '{"image": "pic.jpg", "exits": {"left": "a.json"}}' | iconv -f UTF-8 -t UTF-16 > "$work/w/b.json"
check
expect_status 1
expect_findings 'w/b.json:1:1: error: not UTF-8: the file is saved as UTF-16 (or another encoding of two bytes a character); save it as UTF-8; the room will not load [json-syntax]'
finish

setup "a descriptor saved as Latin-1"
write w/b.json '{"image": "pic.jpg",\n "exits": {"left": "a.json"},\n "actions": [{"rect": [10, 10, 90, 90], "look": {"result": "text", "contents": "caf\351"}}]}'
check
expect_status 1
expect_findings 'w/b.json:3:84: error: not UTF-8: the byte 0xE9 here is no UTF-8 (the file is saved in another encoding, such as Latin-1 or Windows-1252); save it as UTF-8; the room will not load [json-syntax]'
grep -q $'\351' "$work/out.txt" && fail "a raw byte that is no UTF-8 reached the terminal"
finish

setup "names with spaces at their ends, and absolute names"
cp "$work/w/pic.jpg" "$work/w/hall.jpg"
write w/a.json '{"image": "hall.jpg ", "exits": {"right": " b.json", "left": "/home/ann/game/w/b.json", "up": "/tmp/x.json"}}'
check
expect_status 1
expect_findings \
    'w/a.json:1:11: error: image names "hall.jpg ", but w/hall.jpg  does not exist: the name has spaces at its start or end; did you mean "hall.jpg"? [picture-missing]' \
    'w/a.json:1:43: error: exits.right names " b.json", but w/ b.json does not exist: the name has spaces at its start or end; did you mean "b.json"? [broken-link]' \
    'w/a.json:1:62: error: exits.left names "/home/ann/game/w/b.json", but w//home/ann/game/w/b.json does not exist: names are relative to the world directory "w", so an absolute path cannot work: did you mean "b.json"? [broken-link]' \
    'w/a.json:1:62: note: rooms that nothing reaches from first_room are not reported while exits.left names "/home/ann/game/w/b.json", which does not exist: it might lead to them; fix it and check again [unreached-held-back]' \
    'w/a.json:1:95: error: exits.up names "/tmp/x.json", but w//tmp/x.json does not exist: names are relative to the world directory "w", so an absolute path cannot work [broken-link]'
finish

setup "a TGA under another name"
(cd "$work/w" && convert -size 1024x768 xc:gray tga:pic.png) || fail "could not make the TGA"
write w/b.json '{"image": "pic.png", "exits": {"left": "a.json"}}'
check
expect_status 1
expect_findings 'w/b.json:1:11: error: image w/pic.png holds a TGA picture, but a TGA is recognised only by its .tga name: rename the file to "pic.tga" and image with it [picture-refused]'
finish

setup "a picture within the limit per side but not in all"
cp "$src/images/go.png" "$work/w/big.png"
patch "$work/w/big.png" 16 '\x00\x00\x4e\x20\x00\x00\x4e\x20'   # IHDR width, height: 20000
write w/b.json '{"image": "big.png", "exits": {"left": "a.json"}}'
check
expect_status 1
expect_findings 'w/b.json:1:11: error: image w/big.png cannot be loaded: the picture declares 20000x20000 pixels, 400 million in all, beyond the limit of 80 million pixels in all [picture-refused]'
finish

# --- run in the wrong directory ----------------------------------------------

setup "run in the world directory"
(cd "$work/w" && exec "$tool" check < /dev/null > ../out.txt 2> ../err.txt)
status=$?
expect_status 2
expect_err "tarnwick-world check: this is a world directory; the game directory is the one that holds config.json: run the check in .., or give it: tarnwick-world check .."
finish

setup "run two folders below the game directory"
mkdir -p "$work/w/x/y"
(cd "$work/w/x" && exec "$tool" check y < /dev/null > ../../out.txt 2> ../../err.txt)
status=$?
expect_status 2
expect_err "tarnwick-world check: the game directory is the one that holds config.json: run the check in ../.., or give it: tarnwick-world check ../.."
finish

# --- the summary counts rooms and pictures apart -----------------------------

setup "rooms and pictures counted apart, in text and JSON"
cp "$work/w/pic.jpg" "$work/w/other.jpg"
write w/b.json '{"image": "other.jpg", "exits": {"left": "a.json", "up": "pic.jpg", "down": "c.json"}}'
write w/c.json '{"image": "gone.jpg", "exits": {"left": "a.json"}}'
check
expect_status 1
expect_summary "checked 3 rooms and 2 pictures: 2 errors, 0 warnings, 0 notes"
check --format json
python3 - "$work/out.txt" <<'PY' || fail "JSON summary"
import json, sys
summary = json.load(open(sys.argv[1]))["summary"]
assert summary == {"rooms": 3, "pictures": 2, "errors": 2, "warnings": 0, "notes": 0}, summary
PY
finish

# --- players' saves against the next version ----------------------------------

setup "saves: what each would lose, by the engine's own reader"
write w/world.json '{"name": "T", "first_room": "a.json", "flags": {"lamp": false, "bell": true},\n "renames": {"old.json": "b.json", "gone.json": "nowhere.json"}}'
write saves/save.json '{"format": 1, "world": "T", "room": "old.json",\n "flags": {"lamp": true, "gone": true}, "items": ["rope"]}'
write saves/save-1.json '{"format": 1, "world": "T", "room": "attic.json", "flags": {"lamp": false, "bell": false}, "items": []}'
write saves/save-2.json '{"format": 2, "world": "T"}'
write saves/notes.txt 'not a save'
check --saves saves
expect_status 0
expect_findings \
    "w/world.json:1:49: warning: flags.lamp is declared but no condition reads it [state-unused]" \
    "w/world.json:1:64: warning: flags.bell is declared but no condition reads it [state-unused]" \
    "w/world.json:2:49: warning: renames.gone.json leads to \"nowhere.json\", which is no room file of the world: a save in \"gone.json\" goes on in the first room instead [broken-rename]" \
    "saves/save-1.json:1:29: warning: room 'attic.json' is gone and no rename leads on: the game goes on in the first room, 'a.json' [save-room-gone]" \
    "saves/save-2.json: warning: the engine refuses this save: it was written in a newer format (2) than this engine reads (1); it is moved aside and the game starts anew [save-refused]" \
    "saves/save.json:1:29: note: room 'old.json' is gone: the renames lead to 'b.json' [save-room-renamed]" \
    "saves/save.json:2:2: note: flag 'bell' is new: it starts set [save-flag-new]" \
    "saves/save.json:2:26: warning: flag 'gone' is no longer declared: dropped (it was set) [save-dropped]" \
    "saves/save.json:2:51: warning: item 'rope' is no longer declared: dropped (it was carried) [save-dropped]"
expect_summary "checked 2 rooms, 1 picture and 3 saves: 0 errors, 7 warnings, 2 notes"
[ -f "$work/saves/save-2.json" ] || fail "the check moved a save"
check --saves saves --werror
expect_status 1
check --saves nowhere
expect_status 2
expect_err "tarnwick-world check: --saves nowhere: no such folder"
finish

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
