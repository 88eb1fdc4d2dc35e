#!/usr/bin/env bash
# Saved games through the built engine, with SDL's dummy video driver: the
# save written at the start and on SIGTERM, the resume on the next start,
# saves that cannot be used refused, kept aside and the game started anew,
# saves read back after the author's edits, worlds without state left
# alone, a read-only or full save folder reported once.
# Usage: saves_cli_test.sh <path to tarnwick> <source dir>
set -uo pipefail
engine=$1
src=$2
export SDL_VIDEODRIVER=dummy
failures=0

fail() { echo "FAIL [$case_name]: $*"; echo "--- output:"; cat "$work/out.txt"; echo "---"; failures=$((failures + 1)); }

# A working directory with the indicator images and the small state world:
# hall.json (lamp and key zones) between cellar.json and attic.json.
setup() {
    case_name=$1
    work=$(mktemp -d)
    cp -r "$src/images" "$work/images"
    cp -r "$src/tests/data/save_world/." "$work/"
}

# run: starts the engine, waits for its main loop, ends it with SIGTERM.
run() {
    (cd "$work" && exec "$engine" < /dev/null > out.txt 2>&1) &
    local pid=$!
    local deadline=$((SECONDS + 20))
    while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null &&
        ! grep -qF "Entering main loop." "$work/out.txt" 2>/dev/null; do
        sleep 0.02
    done
    sleep 0.2  # a few frames: the save at the start is queued and written
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
}

messages() { sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+-?[0-9]+ //' "$work/out.txt"; }
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1"; }
expect_line() { messages | grep -qxF -- "$1" || fail "missing line: $1"; }
expect_no_line() { ! messages | grep -qF -- "$1" || fail "unexpected line: $1"; }
expect_count() { [ "$(messages | grep -cF -- "$2")" -eq "$1" ] || fail "expected $1 lines with: $2"; }
# The save holds what python's expression says about it (d is the document).
expect_save() {
    python3 - "$work/${3:-save.json}" "$1" <<'PY' || fail "save: $2"
import json, sys
d = json.load(open(sys.argv[1]))
sys.exit(0 if eval(sys.argv[2]) else 1)
PY
}
write_save() { printf '%s' "$1" > "$work/save.json"; }
finish() { rm -rf "$work"; }

good='{"format":1,"world":"Save Fixture","version":"1.0","room":"attic.json","flags":{"lamp_lit":true},"items":["key"]}'

setup "a fresh game saves itself, and the next start resumes it"
run
expect_status 0
expect_no_line "[Saves#"
expect_save 'd == {"format": 1, "world": "Save Fixture", "version": "1.0", "room": "hall.json", "flags": {"lamp_lit": False}, "items": []}' "the first room at the start"
write_save "$good"
run
expect_status 0
expect_line "[Saves#info] Resuming the saved game save.json in attic.json"
expect_line "[Room#info] Finished loading room: attic.json"
expect_no_line "Loading room: hall.json"
expect_save 'd["room"] == "attic.json" and d["flags"]["lamp_lit"] and d["items"] == ["key"]' "kept as it was"
[ -z "$(ls -A "$work" | grep -F .tmp)" ] || fail "a temporary file is left"
finish

setup "saves in the folder config.json names"
python3 - "$work/config.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1])); d["saves"] = "state/saves"; json.dump(d, open(sys.argv[1], "w"))
PY
run
expect_status 0
[ -f "$work/state/saves/save.json" ] || fail "no save in state/saves"
[ ! -e "$work/save.json" ] || fail "a save in the working directory"
finish

# Each save the engine cannot use: refused with its reason, kept aside as
# save.json.refused with its bytes, and a new game saved in its place.
huge=$(mktemp)
python3 -c 'import sys; sys.stdout.write("{\"format\":1,\"pad\":\"" + "x" * (5 * 1024 * 1024) + "\"}")' > "$huge"
while IFS='|' read -r name content why; do
    setup "refused: $name"
    case "$content" in
        @huge) cp "$huge" "$work/save.json" ;;
        @truncated) write_save "${good:0:50}" ;;
        @empty) : > "$work/save.json" ;;
        *) write_save "$content" ;;
    esac
    cp "$work/save.json" "$work/original"
    run
    expect_status 0
    expect_line "[Saves#error] Refused the saved game save.json: $why; it is kept as save.json.refused, and the game starts anew"
    cmp -s "$work/original" "$work/save.json.refused" || fail "the refused save was not kept as it was"
    expect_line "[Room#info] Finished loading room: hall.json"
    expect_save 'd["room"] == "hall.json" and not d["flags"]["lamp_lit"]' "a new game"
    finish
done <<'CASES'
corrupt|{"format":1,"world":"Save Fixture",,}|it is not valid JSON (parse error at line 1, column 36: syntax error while parsing object key - unexpected ','; expected string literal)
truncated|@truncated|it is not valid JSON (parse error at line 1, column 51: syntax error while parsing object - unexpected end of input; expected '}')
empty|@empty|it is empty
huge|@huge|it is larger than 4 MiB
wrong type|{"format":1,"world":"Save Fixture","room":"attic.json","flags":{"lamp_lit":"yes"},"items":[]}|flags 'lamp_lit' must be true or false
another world's|{"format":1,"world":"Tarnwick Sample House","room":"room01.json","flags":{},"items":[]}|it is a save of another world, 'Tarnwick Sample House'
a newer format|{"format":2,"world":"Save Fixture","room":"attic.json","flags":{},"items":[]}|it was written in a newer format (2) than this engine reads (1)
a room outside the world|{"format":1,"world":"Save Fixture","room":"../config.json","flags":{},"items":[]}|room '../config.json' is not a room file of the world
CASES
rm -f "$huge"

setup "refused: a link, and a name already taken aside"
ln -s "$work/w/world.json" "$work/save.json"
echo "an earlier refused save" > "$work/save.json.refused"
run
expect_status 0
expect_line "[Saves#error] Refused the saved game save.json: it is a link, not a file; it is kept as save.json.refused-2, and the game starts anew"
[ "$(cat "$work/save.json.refused")" = "an earlier refused save" ] || fail "the earlier refused save was overwritten"
[ -L "$work/save.json.refused-2" ] || fail "the link was not kept aside"
expect_save 'd["room"] == "hall.json"' "a new game"
finish

setup "refused: a folder named save.json"
mkdir "$work/save.json"
run
expect_status 0
expect_line "[Saves#error] Refused the saved game save.json: it is not a regular file; it is kept as save.json.refused, and the game starts anew"
[ -d "$work/save.json.refused" ] || fail "the folder was not kept aside"
expect_save 'd["room"] == "hall.json"' "a new game"
finish

# The author's next version: the same save, read after each edit.
while IFS='|' read -r name edit room line resumed_in; do
    setup "after the author's edit: $name"
    write_save "$good"
    (cd "$work/w" && eval "$edit")
    run
    expect_status 0
    [ -z "$line" ] || expect_line "$line"
    expect_line "[Saves#info] Resuming the saved game save.json in ${resumed_in:-$room}"
    expect_line "[Room#info] Finished loading room: $room"
    expect_save "d['room'] == '$room'" "saved again in $room"
    finish
done <<'CASES'
flag removed|python3 -c 'import json; d=json.load(open("world.json")); del d["flags"]["lamp_lit"]; json.dump(d, open("world.json","w"))'; sed -i 's/"when": "lamp_lit", //; s/"when": "!lamp_lit",//; s/, "set": \["lamp_lit"\]//' hall.json; sed -i 's/"variants": \[[^]]*\],//' hall.json|attic.json|[Saves#warn] Saved game save.json: flag 'lamp_lit' is no longer declared: dropped (it was set)
flag added|python3 -c 'import json; d=json.load(open("world.json")); d["flags"]["bell"]=True; json.dump(d, open("world.json","w"))'|attic.json|[Saves#warn] Saved game save.json: flag 'bell' is new: it starts set
item removed|python3 -c 'import json; d=json.load(open("world.json")); d["items"]={}; json.dump(d, open("world.json","w"))'; sed -i 's/"when": "!key",//; s/, "give": \["key"\]//' hall.json|attic.json|[Saves#warn] Saved game save.json: item 'key' is no longer declared: dropped (it was carried)
room renamed|mv attic.json loft.json; sed -i 's/attic.json/loft.json/' hall.json; python3 -c 'import json; d=json.load(open("world.json")); d["renames"]={"attic.json":"loft.json"}; json.dump(d, open("world.json","w"))'|loft.json|[Saves#warn] Saved game save.json: room 'attic.json' is gone: the renames lead to 'loft.json'
room deleted|rm attic.json; sed -i 's/, "right": "attic.json"//' hall.json|hall.json|[Saves#warn] Saved game save.json: room 'attic.json' is gone and no rename leads on: the game goes on in the first room, 'hall.json'
room broken|echo '{"image": "missing.png", "exits": {}}' > attic.json|hall.json|[Saves#warn] The saved room attic.json did not load: the game goes on in the first room, hall.json|attic.json
CASES

setup "a world without state keeps no save"
python3 - "$work/w/world.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1])); del d["flags"]; del d["items"]; json.dump(d, open(sys.argv[1], "w"))
PY
echo '{"image": "hall.png", "exits": {"left": "cellar.json"}}' > "$work/w/hall.json"
write_save "$good"
run
expect_status 0
expect_no_line "[Saves#"
expect_no_line "attic.json"
[ "$(cat "$work/save.json")" = "$good" ] || fail "the save was touched"
[ "$(ls "$work" | grep -c save)" -eq 1 ] || fail "another save file was written"
finish

setup "a world without state that resumes its room"
python3 - "$work/w/world.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1])); del d["flags"]; del d["items"]; d["resume"] = True; json.dump(d, open(sys.argv[1], "w"))
PY
echo '{"image": "hall.png", "exits": {"left": "cellar.json"}}' > "$work/w/hall.json"
write_save '{"format":1,"world":"Save Fixture","room":"cellar.json","flags":{},"items":[]}'
run
expect_status 0
expect_line "[Saves#info] Resuming the saved game save.json in cellar.json"
expect_save 'd == {"format": 1, "world": "Save Fixture", "version": "1.0", "room": "cellar.json", "flags": {}, "items": []}' "the room alone"
finish

# A folder the engine cannot write in: a read-only file system, and a full
# one, mounted in a namespace of the test's own where it may.
if unshare -rm true 2>/dev/null; then
    for kind in ro full ro-refused; do
        setup "a $kind save folder"
        python3 - "$work/config.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1])); d["saves"] = "saves"; json.dump(d, open(sys.argv[1], "w"))
PY
        mkdir "$work/saves"
        if [ "$kind" = ro ]; then
            mount_it='mount -t tmpfs -o ro,size=64k tmpfs saves'
            error='Read-only file system'
        elif [ "$kind" = ro-refused ]; then
            # A save that cannot be used, in a folder where it cannot be moved aside.
            : > "$work/saves/save.json"
            mount_it='mount --bind saves saves && mount -o remount,bind,ro saves'
        else
            mount_it='mount -t tmpfs -o size=16k tmpfs saves && (head -c 1M /dev/zero > saves/filler 2>/dev/null; true)'
            error='No space left on device'
        fi
        (cd "$work" && exec unshare -rm sh -c "$mount_it && exec \"\$0\"" "$engine" < /dev/null > out.txt 2>&1) &
        pid=$!
        deadline=$((SECONDS + 20))
        while [ "$SECONDS" -lt "$deadline" ] && ! grep -qF "Entering main loop." "$work/out.txt" 2>/dev/null; do
            sleep 0.02
        done
        sleep 0.3
        kill -TERM "$pid"
        wait "$pid"
        status=$?
        expect_status 0
        if [ "$kind" = ro-refused ]; then
            expect_line "[Saves#error] Refused the saved game saves/save.json: it is empty; it could not be moved aside (Read-only file system), so it is kept as it is, never written over, and the game starts anew"
            expect_no_line "Unable to save"
            [ ! -s "$work/saves/save.json" ] || fail "the refused save was written over"
        else
            expect_count 1 "[Saves#error] Unable to save the game in saves/save.json: $error; play goes on, and each change tries again"
        fi
        expect_line "[Tarnwick#info] Shutting down..."
        finish
    done
else
    echo "SKIP: read-only and full save folders (no user namespaces here)"
fi

echo "saves_cli: $failures failed checks"
[ "$failures" -eq 0 ]
