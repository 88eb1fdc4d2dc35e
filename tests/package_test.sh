#!/usr/bin/env bash
# `tarnwick-world package` on the sample game and on broken worlds, and the
# packages it writes, judged with Debian's own tools.
# Usage: package_test.sh MODE TOOL SOURCE_DIR WORK_DIR [RELEASE_BUILD_DIR]
#   sample   packages the sample game into WORK_DIR/dist and unpacks the archive
#            into WORK_DIR/unpacked (the fixture the other modes use); its
#            ./play answers --help and --version and refuses other arguments
#   deb      the game package's files, control fields, desktop entry and icon
#   lintian  lintian on the game package, and on the engine's and the tools'
#            (cpack in RELEASE_BUILD_DIR) when that is given
#   refuse   worlds with errors, and names that cannot be used, are refused
#   hostile  a game folder made by someone else: links and names out of it,
#            linked output folders, markup in names, odd licence files
#   fonts    the game package depends on the font packages its texts need
#   failed   a run that fails leaves the output folder as it was
#   libs     the archive's engine and libraries resolve every library they
#            name from the archive or from the host's base system
#   contents the archive's size (when RELEASE_BUILD_DIR is given), its fonts
#            (whole or the part the texts use) and ICU's data, against a table
#   wholeicu a tool with no break-data library beside it says so and puts
#            Debian's whole ICU data into the archive
set -uo pipefail
mode=$1
tool=$2
src=$3
work=$(realpath -m -- "$4")
build=${5:-}
name=tarnwick-sample-house
version=1.0
deb=$work/dist/${name}_${version}_all.deb
top=$name-$version-x86_64
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
    if [ "$2" != "$3" ]; then
        fail "$1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -40
    fi
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "passed"
    exit 0
}

case $mode in
sample)
    rm -rf "$work"
    mkdir -p "$work"
    "$tool" package "$src" -o "$work/dist" --maintainer "Tarnwick Tests <tests@example.org>" \
        > "$work/out.txt" 2>&1
    status=$?
    cat "$work/out.txt"
    expect_eq "package exits with 0" 0 "$status"
    grep -q '^checked 5 rooms and 5 pictures: 0 errors' "$work/out.txt" ||
        fail "the check's summary is printed first"
    expect_eq "two files in the output folder" \
        "$(printf '%s\n' "${name}_${version}_all.deb" "$top.tar.gz" | sort)" \
        "$(ls -A "$work/dist" | sort)"
    grep -qxF "Package name: $name, made from the world's name \"Tarnwick Sample House\" (--name NAME chooses another)" \
        "$work/out.txt" || fail "says which name it chose and how to choose another"
    mkdir "$work/unpacked"
    tar -xzf "$work/dist/$top.tar.gz" -C "$work/unpacked" || fail "the archive unpacks"
    # README.txt names what the archive leaves to the desktop, and gives no
    # advice that would put the zones off the pictures.
    readme=$work/unpacked/$top/README.txt
    grep -q "libexpat.so.1" "$readme" || fail "README.txt names libexpat.so.1"
    ! grep -qi "config.json there" "$readme" || fail "README.txt tells players to copy config.json"
    # The launcher answers what a player may try, and refuses the rest.
    play=$work/unpacked/$top/play
    expect_eq "./play --version" "$name $version" "$("$play" --version 2>&1)"
    "$play" --help > "$work/help.txt" 2>&1
    expect_eq "./play --help: status 0" 0 $?
    grep -q "^usage: play \[--help | --version\]$" "$work/help.txt" || fail "./play --help: usage"
    "$play" --window 800x600 > "$work/refused.txt" 2>&1
    expect_eq "./play with an unknown argument: status 2" 2 $?
    expect_eq "./play with an unknown argument: says so" \
        "$(printf '%s\n' "play: unknown argument: --window" "usage: play [--help | --version]")" \
        "$(cat "$work/refused.txt")"
    finish
    ;;

fonts)
    # The game's package depends on the fonts its texts need: a copy of the
    # sample game whose map holds one text or another.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    game=$scratch/game
    mkdir "$game"
    cp -r "$src/config.json" "$src/images" "$src/test_world" "$game/"
    room=$(grep -l '"An old map' "$game"/test_world/*.json)
    cp "$room" "$scratch/room.json"
    while IFS='|' read -r case_name text depends; do
        sed "s/\"An old map[^\"]*\"/\"$text\"/" "$scratch/room.json" > "$room"
        rm -rf "$scratch/out"
        "$tool" package "$game" -o "$scratch/out" --no-archive --maintainer "T <t@example.org>" \
            > "$scratch/package.txt" 2>&1 || { fail "$case_name: package"; cat "$scratch/package.txt"; }
        expect_eq "$case_name: Depends" "$depends" \
            "$(dpkg-deb -f "$scratch/out/${name}_${version}_all.deb" Depends)"
    done <<'CASES'
no text beyond DejaVu Sans|An old map of the coast, Ευχαριστούμε, Гроза, شكراً, תודה.|tarnwick (>= 0.1)
Japanese|An old map: 嵐の夜に泊めていただき、本当にありがとうございました。|tarnwick (>= 0.1), fonts-noto-cjk
Hindi and an emoji|An old map: आपका घर बहुत सुंदर है ☕|tarnwick (>= 0.1), fonts-lohit-deva, fonts-noto-color-emoji
CASES
    finish
    ;;

failed)
    # A run that fails leaves the output folder as it was.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    # No patchelf: found before anything is built, the package to install
    # named, nothing written.
    mkdir "$scratch/bin"
    for program in dpkg-deb dpkg-query ldd tar gzip; do
        ln -s "$(command -v "$program")" "$scratch/bin/$program"
    done
    PATH=$scratch/bin "$tool" package "$src" -o "$scratch/out" --maintainer "T <t@example.org>" \
        > "$scratch/package.txt" 2>&1
    expect_eq "no patchelf: status 2" 2 $?
    grep -q "patchelf is needed .* install the package patchelf" "$scratch/package.txt" ||
        { fail "no patchelf: names the package to install"; cat "$scratch/package.txt"; }
    ! grep -q "^checked" "$scratch/package.txt" || fail "no patchelf: found before the check"
    [ ! -e "$scratch/out" ] || fail "no patchelf: nothing is written"

    # The archive cannot be put in place (a folder stands at its name) once
    # both outputs are built: the earlier package stays, nothing is added.
    mkdir -p "$scratch/out/$top.tar.gz"
    echo "an earlier package" > "$scratch/out/${name}_${version}_all.deb"
    # Its entries, that is: the folder's own time changes with the staging
    # folder made and removed in it.
    state() { find "$scratch/out" -mindepth 1 -printf '%P %y %s %T@ %m\n' | sort; }
    before=$(state)
    "$tool" package "$src" -o "$scratch/out" --maintainer "T <t@example.org>" \
        > "$scratch/package.txt" 2>&1
    expect_eq "an archive that cannot be put in place: status 2" 2 $?
    grep -q "a folder stands where the file goes" "$scratch/package.txt" ||
        { fail "an archive that cannot be put in place: says why"; cat "$scratch/package.txt"; }
    expect_eq "the output folder is as it was" "$before" "$(state)"
    expect_eq "the earlier package is untouched" "an earlier package" \
        "$(cat "$scratch/out/${name}_${version}_all.deb")"
    finish
    ;;

deb)
    # Every file and folder with its permissions and owner.
    actual=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sort)
    game=./usr/share/games/$name
    expected=$(
        {
            for d in ./ ./usr/ ./usr/games/ ./usr/share/ ./usr/share/applications/ \
                ./usr/share/doc/ "./usr/share/doc/$name/" ./usr/share/games/ "$game/" \
                "$game/images/" "$game/test_world/" ./usr/share/icons/ ./usr/share/icons/hicolor/ \
                ./usr/share/icons/hicolor/256x256/ ./usr/share/icons/hicolor/256x256/apps/ \
                ./usr/share/icons/hicolor/48x48/ ./usr/share/icons/hicolor/48x48/apps/ \
                ./usr/share/man/ ./usr/share/man/man6/; do
                echo "drwxr-xr-x root/root $d"
            done
            echo "-rwxr-xr-x root/root ./usr/games/$name"
            for f in "./usr/share/applications/$name.desktop" "./usr/share/doc/$name/changelog.gz" \
                "./usr/share/doc/$name/copyright" "$game/config.json" \
                "./usr/share/icons/hicolor/256x256/apps/$name.png" \
                "./usr/share/icons/hicolor/48x48/apps/$name.png" "./usr/share/man/man6/$name.6.gz"; do
                echo "-rw-r--r-- root/root $f"
            done
            for f in "$src"/images/*.png "$src"/test_world/*; do
                echo "-rw-r--r-- root/root $game/${f#"$src"/}"
            done
        } | sort
    )
    expect_eq "dpkg-deb -c: the package's files" "$expected" "$actual"

    for field in "Package:$name" "Version:$version" "Architecture:all" "Section:games" \
        "Priority:optional" "Maintainer:Tarnwick Tests <tests@example.org>" \
        "Depends:tarnwick (>= 0.1), fonts-lohit-deva, fonts-noto-cjk, fonts-noto-color-emoji" \
        "Description:point-and-click exploration game: Tarnwick Sample House"; do
        key=${field%%:*}
        expect_eq "control field $key" "${field#*:}" "$(dpkg-deb -f "$deb" "$key" | head -n 1)"
    done
    size=$(dpkg-deb -f "$deb" Installed-Size)
    [ "$size" -gt 500 ] && [ "$size" -lt 5000 ] || fail "Installed-Size $size KiB"

    x=$(mktemp -d)
    trap 'rm -rf "$x"' EXIT
    dpkg-deb -x "$deb" "$x"
    desktop=$x/usr/share/applications/$name.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    for line in "Name=Tarnwick Sample House" "Exec=$name" "Icon=$name" "Type=Application"; do
        grep -qx "$line" "$desktop" || fail "desktop entry line $line"
    done
    grep -q "^exec /usr/bin/tarnwick$" "$x/usr/games/$name" || fail "the launcher runs the engine"
    sh -n "$x/usr/games/$name" || fail "the launcher is valid sh"
    # The icon is the centre square of the first room's picture.
    icon=$x/usr/share/icons/hicolor/256x256/apps/$name.png
    expect_eq "icon size" "256x256" "$(identify -format '%wx%h' "$icon")"
    expect_eq "small icon size" "48x48" \
        "$(identify -format '%wx%h' "$x/usr/share/icons/hicolor/48x48/apps/$name.png")"
    convert "$src/test_world/room01.jpg" -gravity center -crop 768x768+0+0 +repage \
        -resize '256x256!' "$x/reference.png"
    rmse=$(compare -metric RMSE "$icon" "$x/reference.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
    awk -v e="$rmse" 'BEGIN { exit !(e < 0.03) }' || fail "icon differs from room01's centre (RMSE $rmse)"
    finish
    ;;

lintian)
    packages=("$deb")
    if [ -n "$build" ]; then
        # The engine's and the tools' packages, as `cpack` in the build
        # directory makes them.
        rm -rf "$work/engine"
        cpack --config "$build/CPackConfig.cmake" -B "$work/engine" > "$work/cpack.txt" 2>&1 ||
            { cat "$work/cpack.txt"; fail "cpack"; finish; }
        engine_deb=$(ls "$work"/engine/tarnwick_*.deb)
        world_deb=$(ls "$work"/engine/tarnwick-world_*.deb)
        packages+=("$engine_deb" "$world_deb")
        # What `cmake --install` puts in place, each file in its package.
        while read -r deb entry; do
            listing=$(dpkg-deb -c "${!deb}" | awk '{print $1, $6}')
            grep -qxF -- "$entry" <<< "$listing" || fail "$(basename "${!deb}") lacks $entry"
        done <<'ENTRIES'
engine_deb -rwxr-xr-x ./usr/bin/tarnwick
engine_deb -rw-r--r-- ./usr/share/man/man6/tarnwick.6.gz
engine_deb -rw-r--r-- ./usr/share/doc/tarnwick/README.md
engine_deb -rw-r--r-- ./usr/share/doc/tarnwick/copyright
world_deb -rwxr-xr-x ./usr/bin/tarnwick-world
world_deb -rw-r--r-- ./usr/share/man/man1/tarnwick-world.1.gz
world_deb -rw-r--r-- ./usr/share/tarnwick/config.json
world_deb -rw-r--r-- ./usr/share/tarnwick/images/look.png
world_deb -rw-r--r-- ./usr/share/tarnwick/test_world/world.json
world_deb -rw-r--r-- ./usr/share/tarnwick/schemas/room.schema.json
world_deb -rw-r--r-- ./usr/share/doc/tarnwick-world/docs/world-format.md
world_deb -rw-r--r-- ./usr/share/doc/tarnwick-world/copyright
ENTRIES
        # The engine's package holds the engine alone: nothing of the tools.
        dpkg-deb -c "$engine_deb" | grep -E 'tarnwick-world|/usr/share/tarnwick/' &&
            fail "the engine's package holds the tools' files"
        depends=$(dpkg-deb -f "$engine_deb" Depends)
        for dep in fonts-dejavu-core libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-ttf-2.0-0; do
            [[ $depends == *"$dep"* ]] || fail "the engine's package does not depend on $dep: $depends"
        done
        # The tools' libraries: Graphviz, and HarfBuzz's subsetter.
        for dep in libgvc6 libharfbuzz-subset0 patchelf; do
            [[ $depends != *"$dep"* ]] || fail "the engine's package depends on $dep: $depends"
        done
        world_depends=$(dpkg-deb -f "$world_deb" Depends)
        [[ $world_depends == *"tarnwick (= 0.1)"* ]] ||
            fail "the tools' package does not depend on the engine's of its version: $world_depends"
        [[ $world_depends == *libgvc6* ]] || fail "the tools' package does not depend on libgvc6"
        expect_eq "the tools' package recommends patchelf" patchelf \
            "$(dpkg-deb -f "$world_deb" Recommends)"
    else
        echo "a sanitizer build: the engine's package is not judged"
    fi
    for pkg in "${packages[@]}"; do
        echo "lintian $pkg"
        # Tags come on standard output; lintian's remarks on running as root
        # on standard error.
        out=$(lintian --display-info --tag-display-limit 0 "$pkg" 2> "$work/lintian.err")
        status=$?
        echo "$out"
        expect_eq "lintian $(basename "$pkg") exits with 0" 0 "$status"
        expect_eq "lintian $(basename "$pkg") reports nothing" "" "$out"
    done
    finish
    ;;

refuse)
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    # Every option is listed, --web included, in --help and the manual page.
    help=$("$tool" package --help)
    for option in --name --version --maintainer --engine --no-archive --werror --web; do
        grep -q -- "^  $option\b" <<< "$help" || fail "package --help lists $option"
        grep -q "^\.B.* ${option//-/\\\\-}\b" "$src/packaging/tarnwick-world.1" ||
            fail "tarnwick-world(1) lists $option"
    done
    # A copy of the sample game whose first room has a broken exit.
    game=$scratch/game
    mkdir "$game"
    cp -r "$src/config.json" "$src/images" "$src/test_world" "$game/"
    sed -i 's/"room02.json"/"room2.json"/' "$game/test_world/room01.json"
    "$tool" check "$game" > "$scratch/check.txt" 2>&1
    "$tool" package "$game" -o "$scratch/out" --maintainer "T <t@example.org>" \
        > "$scratch/package.txt" 2> "$scratch/package.err"
    expect_eq "a world with an error: status 1" 1 $?
    expect_eq "the findings, as check prints them" "$(cat "$scratch/check.txt")" \
        "$(cat "$scratch/package.txt")"
    grep -q "the world has errors" "$scratch/package.err" || fail "says why nothing was packaged"
    [ ! -e "$scratch/out" ] || fail "nothing is written for a world with errors"

    # Names and versions a package cannot have: refused before anything is
    # written. (world.json's name, --name, --version, world.json's version)
    sed -i 's/"room2.json"/"room02.json"/' "$game/test_world/room01.json"
    cp "$game/test_world/world.json" "$scratch/world.json"
    while IFS='|' read -r case_name world_json args message; do
        cp "$scratch/world.json" "$game/test_world/world.json"
        # The case's keys replace the sample world's; its state declarations
        # stay, for the rooms that use them.
        [ -n "$world_json" ] && python3 -c '
import json, sys
world = json.load(open(sys.argv[1]))
for key in ("name", "first_room", "version"):
    world.pop(key, None)
world.update(json.loads(sys.argv[2]))
json.dump(world, open(sys.argv[1], "w"), ensure_ascii=False)
' "$game/test_world/world.json" "$world_json"
        # shellcheck disable=SC2086
        "$tool" package "$game" -o "$scratch/out" --maintainer "T <t@example.org>" $args \
            > "$scratch/package.txt" 2>&1
        status=$?
        expect_eq "$case_name: status 2" 2 "$status"
        grep -qF -- "$message" "$scratch/package.txt" ||
            { fail "$case_name: says '$message'"; cat "$scratch/package.txt"; }
        [ ! -e "$scratch/out" ] || { fail "$case_name: nothing is written"; rm -rf "$scratch/out"; }
    done <<'CASES'
a name without letters|{"name": "🌧️🕯️", "first_room": "room01.json"}||give one with --name
an invalid --name||--name my_game|a package name holds only lower-case letters
the engine's own name||--name tarnwick|is the engine's own package
a version with a hyphen||--version 1.0-2|a version holds only letters
a version that is no text|{"name": "N N", "first_room": "room01.json", "version": 2}||version must be a text
a shell word as version|{"name": "N N", "first_room": "room01.json", "version": "1;touch x"}||a version holds only letters
CASES
    [ ! -e "$game/x" ] && [ ! -e x ] || fail "no version text was ever run"

    # The log must go where the player's folder can hold it.
    cp "$scratch/world.json" "$game/test_world/world.json"
    sed -i 's/"file": "tarnwick.log"/"file": "logs\/game.log"/' "$game/config.json"
    "$tool" package "$game" -o "$scratch/out" --maintainer "T <t@example.org>" > "$scratch/package.txt" 2>&1
    expect_eq "a log file in a folder: status 2" 2 $?
    grep -q 'log.file "logs/game.log" is not a plain file name' "$scratch/package.txt" ||
        fail "a log file in a folder: says why"
    finish
    ;;

hostile)
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    fresh_game() {
        rm -rf "$game"
        mkdir "$game"
        cp -r "$src/config.json" "$src/images" "$src/test_world" "$game/"
    }
    game=$scratch/game
    printf 'secret\n' > "$scratch/secret.txt"
    mkdir "$scratch/secrets" && printf 'secret\n' > "$scratch/secrets/key.txt"
    cp "$src/test_world/room01.jpg" "$scratch/outside.jpg"
    # Each case plants one thing; check must report it at its file, and
    # package refuse the world with nothing written.
    while IFS='|' read -r case_name plant status message; do
        fresh_game
        (cd "$game" && eval "$plant")
        "$tool" check "$game" > "$scratch/check.txt" 2>&1
        check_status=$?
        "$tool" package "$game" -o "$scratch/out" --no-archive --maintainer "T <t@example.org>" \
            > "$scratch/package.txt" 2>&1
        expect_eq "$case_name: package status" "$status" $?
        if [ "$status" = 1 ]; then
            expect_eq "$case_name: check status" 1 "$check_status"
            grep -qF -- "$message" "$scratch/check.txt" ||
                { fail "$case_name: check says '$message'"; cat "$scratch/check.txt"; }
        else
            grep -qF -- "$message" "$scratch/package.txt" ||
                { fail "$case_name: package says '$message'"; cat "$scratch/package.txt"; }
        fi
        [ ! -e "$scratch/out" ] || { fail "$case_name: nothing is written"; rm -rf "$scratch/out"; }
    done <<CASES
a link to a file outside|ln -s "$scratch/secret.txt" test_world/notes.txt|1|[outside-game]
a relative link outside|ln -s ../../secret.txt test_world/notes.txt|1|[outside-game]
a link to a folder outside|ln -s "$scratch/secrets" test_world/extra|1|[outside-game]
a linked folder inside|mkdir more && ln -s ../more test_world/more|1|[linked-folder]
a licence that links outside|ln -s "$scratch/secret.txt" COPYING|1|[outside-game]
a licence that links to a device|ln -s /dev/zero COPYING|1|[outside-game]
a licence that is a FIFO|mkfifo COPYING|2|COPYING is not a regular file
a picture named from outside|sed -i 's/"room01.jpg"/"..\/..\/outside.jpg"/' test_world/room01.json|1|[outside-game]
a room named from outside|cp test_world/room02.json ../room9.json && sed -i 's/"room02.json"/"..\/..\/room9.json"/' test_world/room01.json|1|[broken-link]
a picture outside the world folder|cp test_world/room01.jpg pic.jpg && sed -i 's/"room01.jpg"/"..\/pic.jpg"/' test_world/room01.json|2|lies outside the world directory
a name too long for a file|sed -i "s/\"first_room\"/\"version\": \"$(printf '1%.0s' $(seq 62))\", \"first_room\"/; s/\"name\": \"[^\"]*\"/\"name\": \"$(printf 'a%.0s' $(seq 200))\"/" test_world/world.json|2|give a shorter name with --name
CASES
    [ "$(cat "$scratch/secret.txt")" = secret ] || fail "the secret is untouched"

    # A file name with a control character is named escaped.
    fresh_game
    touch "$game/test_world/bad$(printf '\033')[1mname"
    "$tool" package "$game" -o "$scratch/out" --no-archive --maintainer "T <t@example.org>" \
        > "$scratch/package.txt" 2>&1
    expect_eq "a control character in a file name: status 2" 2 $?
    grep -qF 'bad\x1b[1mname' "$scratch/package.txt" || fail "the name is printed escaped"
    ! grep -q "$(printf '\033')" "$scratch/package.txt" || fail "no raw escape reaches the terminal"

    # A maintainer Debian's tools cannot read.
    fresh_game
    "$tool" package "$game" -o "$scratch/out" --no-archive --maintainer "A; B <a@b.org>" \
        > "$scratch/package.txt" 2>&1
    expect_eq "a maintainer with ';': status 2" 2 $?
    [ ! -e "$scratch/out" ] || fail "a maintainer with ';': nothing is written"

    # An output folder planted as a link in the game folder (the README's own
    # `-o dist`) is refused, not written through.
    fresh_game
    mkdir "$scratch/elsewhere"
    ln -s "$scratch/elsewhere" "$game/dist"
    (cd "$game" && "$tool" package -o dist --no-archive --maintainer "T <t@example.org>") \
        > "$scratch/package.txt" 2>&1
    expect_eq "a linked dist: status 2" 2 $?
    grep -q 'dist is a symbolic link' "$scratch/package.txt" || fail "a linked dist: says why"
    [ -z "$(ls -A "$scratch/elsewhere")" ] || fail "nothing is written through the link"

    # The web page: names that look like placeholders or markup stay text.
    mkdir -p "$scratch/engine"
    printf '// engine' > "$scratch/engine/tarnwick.js"
    printf 'wasm' > "$scratch/engine/tarnwick.wasm"
    # ICU's data, empty: a header and no item.
    { printf '\x20\x00\xda\x27\x14\x00\x00\x00\x00\x00\x02\x00CmnD'; head -c 20 /dev/zero; } \
        > "$scratch/engine/icudt72l.dat"
    cp "$src/web/shell.html" "$scratch/engine/"
    export TARNWICK_WEB_ENGINE=$scratch/engine
    fresh_game
    pic='<img src=x onerror=alert(1)>.jpg'
    mv "$game/test_world/room01.jpg" "$game/test_world/$pic"
    mv "$game/test_world/room01.json" "$game/test_world/<!--<script>.json"
    sed -i "s/\"room01.jpg\"/\"$pic\"/" "$game/test_world/<!--<script>.json"
    sed -i 's/"room01.json"/"<!--<script>.json"/' "$game/test_world/"*.json
    sed -i "s/\"name\": \"[^\"]*\"/\"name\": \"@START@ $(printf '\\\\u001b')[31m\"/" "$game/test_world/world.json"
    "$tool" package --web "$game" -o "$scratch/site" > "$scratch/web.txt" 2>&1
    expect_eq "markup in names: status 0" 0 $?
    page=$scratch/site/index.html
    grep -q '<title>@START@' "$page" || fail "the title holds the name as text"
    ! grep -q '<img src=x' "$page" || fail "no markup from a file name reaches the page"
    ! grep -qF '<!--' "$page" || fail "no comment opens inside the page's data"
    ! grep -q "$(printf '\033')" "$scratch/web.txt" || fail "the name reaches the terminal escaped"

    # The web folder is staged under a private name and swapped in whole: a
    # folder named like the old staging folder is the user's, and -o . inside
    # the site replaces it.
    fresh_game
    mkdir -p "$scratch/site.partial" && printf 'mine' > "$scratch/site.partial/notes"
    "$tool" package --web "$game" -o "$scratch/site" > /dev/null 2>&1
    expect_eq "again into the same folder: status 0" 0 $?
    expect_eq "the user's site.partial is kept" mine "$(cat "$scratch/site.partial/notes")"
    printf 'stale' > "$scratch/site/stale.txt"
    (cd "$scratch/site" && "$tool" package --web "$game" -o . > /dev/null 2>&1)
    expect_eq "-o . inside the site: status 0" 0 $?
    [ -f "$scratch/site/index.html" ] && [ ! -e "$scratch/site/stale.txt" ] ||
        fail "-o . inside the site: the site is replaced whole"
    (cd "$scratch/site" && "$tool" package --web "$game" -o ./ > /dev/null 2>&1)
    expect_eq "-o ./ inside the site: status 0" 0 $?
    [ -f "$scratch/site/index.html" ] || fail "-o ./ leaves a site"
    expect_eq "no staging folder is left beside it" "site site.partial" "$(cd "$scratch" && echo site*)"
    finish
    ;;

libs)
    dir=$work/unpacked/$top/engine
    # Libraries the archive leaves to the host: the C library and the loader,
    # the C++ runtime, and the display, graphics, audio and system services.
    host='^(ld-linux|libc\.so|libm\.so|libdl\.so|libpthread\.so|librt\.so|libresolv\.so|libstdc\+\+\.so|libgcc_s\.so|libX|libxcb|libGL|libEGL|libOpenGL|libgbm\.so|libdrm\.so|libwayland-|libxkbcommon|libvulkan\.so|libasound\.so|libpulse|libdbus-1\.so|libsystemd\.so|libudev\.so)'
    [ -x "$dir/tarnwick" ] || { fail "no engine in the archive"; finish; }
    ldd "$dir/tarnwick" > "$work/ldd.txt" 2>&1
    if grep -q "not found" "$work/ldd.txt"; then
        fail "ldd shows a library not found"
        cat "$work/ldd.txt"
    fi
    # ... and everything those load, which a desktop that has them has too.
    host_set=$(
        awk '$2 == "=>" && $3 != "not" {print $1, $3}' "$work/ldd.txt" |
            while read -r soname path; do
                if [[ $soname =~ $host ]]; then
                    echo "$soname"
                    ldd "$path" | awk '$2 == "=>" {print $1}'
                fi
            done | sort -u
    )
    for file in "$dir/tarnwick" "$dir"/lib/*; do
        resolved=$(ldd "$file" 2>&1)
        for needed in $(patchelf --print-needed "$file"); do
            path=$(printf '%s\n' "$resolved" | awk -v n="$needed" '$1 == n && $2 == "=>" {print $3}')
            if [[ $needed =~ $host ]] || grep -qxF -- "$needed" <<< "$host_set"; then
                [ ! -e "$dir/lib/$needed" ] || fail "$needed, a host library, is in the archive"
            elif [ "$path" != "$dir/lib/$needed" ]; then
                fail "$(basename "$file") needs $needed, found at '$path', not in the archive"
            fi
        done
    done
    expect_eq "the engine's run path" '$ORIGIN/lib' "$(patchelf --print-rpath "$dir/tarnwick")"
    finish
    ;;

contents)
    archive=$work/dist/$top.tar.gz
    dir=$work/unpacked/$top
    size=$(stat -c %s "$archive")
    echo "archive: $size bytes"
    # Judged on builds that could be shipped: a sanitizer build's engine is
    # unoptimised and brings the sanitizers' runtimes.
    if [ -n "$build" ]; then
        [ "$size" -lt 10000000 ] || fail "the archive is $size bytes, not under 10 MB"
    fi
    # ICU's break data alone, not Debian's whole data (30 MB).
    icu=$(ls "$dir/engine/lib" | grep '^libicudata\.so\.')
    icu_size=$(stat -c %s "$dir/engine/lib/$icu")
    [ "$icu_size" -lt 2000000 ] || fail "$icu is $icu_size bytes: ICU's whole data"
    # The fonts: TrueType fonts whole (FreeType's auto-hinter measures the
    # whole font), the others cut to the glyphs the texts use.
    # file|family|whole: the system's file it is a copy of; part: most bytes
    table='DejaVuSans.ttf|DejaVu Sans|/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
Lohit-Devanagari.ttf|Lohit Devanagari|/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf
NotoColorEmoji-0.otf|Noto Color Emoji|150000
NotoSansCJK-Regular-0.otf|Noto Sans CJK JP|40000
NotoSansCJK-Regular-1.otf|Noto Sans CJK KR|40000
NotoSansCJK-Regular-2.otf|Noto Sans CJK SC|40000'
    expect_eq "the archive's fonts" "$(printf '%s\n' "$table" | cut -d'|' -f1; echo fonts.conf)" \
        "$(ls "$dir/fonts" | LC_ALL=C sort)"
    while IFS='|' read -r file family how; do
        font=$dir/fonts/$file
        [ -f "$font" ] || continue
        expect_eq "$file: family" "$family" "$(fc-query -f '%{family[0]}\n' "$font" | head -1)"
        if [ "${how:0:1}" = / ]; then
            cmp -s "$how" "$font" || fail "$file is not $how taken whole"
        else
            bytes=$(stat -c %s "$font")
            [ "$bytes" -le "$how" ] || fail "$file: $bytes bytes, more than $how"
        fi
    done <<<"$table"
    # Only the game's fonts, none of the system's: each language's families
    # first in the packaging machine's order.
    conf=$dir/fonts/fonts.conf
    ! grep -q '<include' "$conf" || fail "fonts.conf takes in the system's fonts"
    grep -qF '<test name="lang" compare="eq"><string>ja</string></test>' "$conf" ||
        fail "fonts.conf has no order for Japanese"
    finish
    ;;

wholeicu)
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    # The tool alone in a folder: no archive-lib/ beside it, no
    # ../lib/tarnwick-world/archive/.
    mkdir "$scratch/bin"
    cp "$tool" "$scratch/bin/"
    "$scratch/bin/$(basename "$tool")" package "$src" -o "$scratch/out" \
        --engine "$(dirname "$tool")/tarnwick" --maintainer "T <t@example.org>" >"$scratch/out.txt" 2>&1
    expect_eq "package exits with 0" 0 $?
    grep -q "^tarnwick-world package: warning: no libicudata\.so\.[0-9]* of ICU's break data alone beside this program" \
        "$scratch/out.txt" || { fail "no warning that the whole data goes in"; cat "$scratch/out.txt"; }
    grep -q "ICU's whole data, " "$scratch/out.txt" || fail "the summary names ICU's whole data"
    tar -xzf "$scratch/out/$top.tar.gz" -C "$scratch" "$top/engine/lib" || fail "the archive unpacks"
    # Debian's, with its run path set: its data symbol is as large.
    icu=$(cd "$scratch/$top/engine/lib" && ls libicudata.so.*)
    whole=$(ldd "$(dirname "$tool")/tarnwick" | awk -v n="$icu" '$1 == n {print $3}')
    data_size() { nm -D -S --defined-only "$1" | awk '$4 ~ /^icudt[0-9]+_dat$/ {print $2}'; }
    expect_eq "$icu: Debian's whole data" "$(data_size "$whole")" \
        "$(data_size "$scratch/$top/engine/lib/$icu")"
    finish
    ;;

*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
