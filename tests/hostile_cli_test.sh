#!/usr/bin/env bash
# Starts the built engine on hostile files and checks that each start-up ends
# with the expected status and a line that says what is wrong, and that none of
# them blocks: a run that does not end within the time limit fails.
# Uses SDL's dummy video driver.
# Usage: hostile_cli_test.sh <path to tarnwick> <source dir>
set -uo pipefail
engine=$1
src=$2
export SDL_VIDEODRIVER=dummy
failures=0
passed=0

fail() { echo "FAIL [$case_name]: $*"; echo "--- output:"; head -c 4000 "$work/out.txt"; echo "---"; failures=$((failures + 1)); }

# A working directory with the indicator images and a one-room world.
setup() {
    case_name=$1
    failures_before=$failures
    work=$(mktemp -d)
    cp -r "$src/images" "$work/images"
    mkdir -p "$work/w"
    cp "$src/images/look.png" "$work/w/room.png"
    echo '{"name": "Scratch World", "first_room": "r.json"}' > "$work/w/world.json"
    echo '{"image": "room.png", "exits": {}}' > "$work/w/r.json"
    config '[320, 240]' '[32, 32]' '"w"' 'null'
}

# config SIZE INDICATOR_SIZE WORLD LOGFILE
config() {
    cat > "$work/config.json" <<JSON
{"window": {"size": $1},
 "navigation": {"indicator_size": $2, "edge_margin_width": 0.05, "edge_region_breadth": 0.1,
                "forward_region_width": 0.3, "indicator_padding": 4},
 "gui": {"textbox_margin_sides": 8, "textbox_margin_bottom": 8, "textbox_height": 60},
 "world": $3,
 "log": {"level": "info", "file": $4}}
JSON
}

# run: runs the engine with standard input closed. A run still going after 20 s
# has blocked: it is ended and the case fails on its status.
run() {
    (cd "$work" && exec timeout -k 5 -s KILL 20 "$engine" < /dev/null > out.txt 2>&1)
    status=$?
    [ "$status" -ne 137 ] || fail "the engine blocked and was killed"
}

messages() { sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+-?[0-9]+ //' "$work/out.txt"; }
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1"; }
expect_line() { messages | grep -qxF -- "$1" || fail "missing line: $1"; }
expect_match() { messages | grep -qxE -- "$1" || fail "no line matches: $1"; }
finish() {
    rm -rf "$work"
    [ "$failures" -ne "$failures_before" ] || passed=$((passed + 1))
}

# repeat TEXT COUNT: TEXT written COUNT times, without a line end.
repeat() { yes -- "$1" | head -n "$2" | tr -d '\n'; }

deep_report="JSONDecodeError: arrays and objects nested deeper than 256 levels"

# --- config.json -----------------------------------------------------------

for shape in '[' '{"":'; do
    setup "config nested a million levels: $shape"
    repeat "$shape" 1000000 > "$work/config.json"
    run
    expect_status 2
    expect_line "[config#critical] JSON error from tarnwick config file: config.json"
    expect_line "$deep_report"
    finish
done

setup "config is a FIFO"
rm "$work/config.json" && mkfifo "$work/config.json"
run
expect_status 2
expect_line "[config#critical] Could not open tarnwick config file: config.json"
expect_line "OSError: Not a regular file: config.json"
finish

setup "config with invalid UTF-8"
config '[320, 240]' '[32, 32]' $'"w\xff\xfe"' 'null'
run
expect_status 2
expect_line "[config#critical] JSON error from tarnwick config file: config.json"
finish

setup "world path with a NUL"
config '[320, 240]' '[32, 32]' '"w\u0000.txt"' 'null'
run
expect_status 2
expect_line '[config#critical] Invalid tarnwick config file: config.json: world must be a non-empty text without control characters, not "w\u0000.txt"'
finish

while IFS='|' read -r key size shown limit; do
    setup "$key $size"
    if [ "$key" = window.size ]; then config "$size" '[32, 32]' '"w"' 'null'; else config '[320, 240]' "$size" '"w"' 'null'; fi
    run
    expect_status 2
    expect_line "[config#critical] Invalid tarnwick config file: config.json: $key must be a pair of positive integers no larger than $limit, not $shown"
    finish
done <<'CASES'
window.size|[0, 0]|[0,0]|8192
window.size|[-800, 600]|[-800,600]|8192
window.size|[100000, 100000]|[100000,100000]|8192
window.size|[320]|[320]|8192
navigation.indicator_size|[0, 0]|[0,0]|4096
navigation.indicator_size|[100000, 100000]|[100000,100000]|4096
CASES

# --- the log file: never fatal; the run goes on and logs to the console ------

while IFS='|' read -r name prepare reason; do
    setup "log file $name"
    (cd "$work" && eval "$prepare")
    config '[320, 240]' '[32, 32]' '"w"' "\"$name\""
    echo '{}' > "$work/w/world.json"   # ends the run at once, with status 5
    run
    expect_status 5
    expect_line "[logger#error] Could not open log file: $name"
    expect_line "OSError: $reason: $name"
    expect_line "[World#critical] Unable to load game world: w"
    finish
done <<'CASES'
logdir|mkdir logdir|Is a directory
missing/run.log|true|No such file or directory
log.fifo|mkfifo log.fifo|No such device or address
CASES

# --- the console and the log file --------------------------------------------

# Standard output closed: the first file the engine opens must not become its
# console. Each line reaches the log file once, and no console line does.
setup "standard output closed"
config '[320, 240]' '[32, 32]' '"w"' '"run.log"'
(cd "$work" && exec timeout --preserve-status -s TERM 3 "$engine" < /dev/null >&- 2>/dev/null)
status=$?
expect_status 0
cp "$work/run.log" "$work/out.txt"
expect_line "[Tarnwick#info] Shutting down..."
[ "$(grep -c 'Finished initializing logger' "$work/run.log")" -eq 1 ] || fail "log lines written twice"
grep -qv '^[0-9]' "$work/run.log" && fail "an untimestamped console line in the log file"
finish

# Files the environment names for the text are opened as pictures are:
# regular files only, never waiting on a FIFO, and a fontconfig configuration
# that is no regular file (/dev/zero would have fontconfig allocate without
# end) is not read. The engine goes on without them.
setup "TARNWICK_FONT names a FIFO"
mkfifo "$work/font.fifo"
(cd "$work" && TARNWICK_FONT="$work/font.fifo" exec timeout -k 5 --preserve-status -s TERM 3 \
    "$engine" < /dev/null > out.txt 2>&1)
status=$?
expect_status 0
expect_line "[Tarnwick#error] Text boxes will show no text: cannot open font file '$work/font.fifo' (named by TARNWICK_FONT): not a regular file"
expect_line "[App#info] Entering main loop."
finish

setup "FONTCONFIG_FILE names /dev/zero"
(cd "$work" && FONTCONFIG_FILE=/dev/zero exec timeout -k 5 --preserve-status -s TERM 3 \
    "$engine" < /dev/null > out.txt 2>&1)
status=$?
expect_status 0
expect_line "[Tarnwick#warn] Characters the text box font lacks will not be drawn: FONTCONFIG_FILE names '/dev/zero': not a regular file"
expect_line "[App#info] Entering main loop."
finish

# The console's reader goes away after three lines: the engine carries on
# with its log file to a clean end.
setup "console reader gone"
config '[320, 240]' '[32, 32]' '"w"' '"run.log"'
(cd "$work" && timeout --preserve-status -s TERM 3 "$engine" < /dev/null 2>/dev/null | head -n 3 > /dev/null
    exit "${PIPESTATUS[0]}")
status=$?
expect_status 0
cp "$work/run.log" "$work/out.txt"
expect_match '\[logger#error\] Could not write to the console \(Broken pipe\); logging to the log file only\.'
[ "$(grep -c 'Could not write to the console' "$work/run.log")" -eq 1 ] || fail "reported more than once"
expect_line "[App#info] Entering main loop."
expect_line "[Tarnwick#info] Shutting down..."
finish

# A log file on a full disk: reported once on the console, naming the file and
# the reason; the console goes on.
setup "log file on a full disk"
config '[320, 240]' '[32, 32]' '"w"' '"/dev/full"'
echo '{}' > "$work/w/world.json"
run
expect_status 5
expect_line "[logger#error] Could not write to log file: /dev/full"
expect_line "OSError: No space left on device: /dev/full"
[ "$(grep -c 'Could not write to log file' "$work/out.txt")" -eq 1 ] || fail "reported more than once"
expect_line "[World#critical] Unable to load game world: w"
finish

# Bytes that are not UTF-8, quoted by the parser's message, are escaped: the
# log file stays valid UTF-8.
setup "descriptor of raw bytes"
config '[320, 240]' '[32, 32]' '"w"' '"run.log"'
printf '\xff\xfe\x80 not json' > "$work/w/world.json"
run
expect_status 5
expect_line "[Resource#error] JSON error from tarnwick config file: w/world.json"
grep -qF '\xFF' "$work/run.log" || fail "the raw bytes are not shown escaped in the log file"
iconv -f UTF-8 -t UTF-8 "$work/run.log" > /dev/null 2>&1 || fail "the log file is not valid UTF-8"
iconv -f UTF-8 -t UTF-8 "$work/out.txt" > /dev/null 2>&1 || fail "the console output is not valid UTF-8"
finish

# --- the world --------------------------------------------------------------

setup "world directory is a file"
rm -r "$work/w" && echo "not a directory" > "$work/w"
run
expect_status 5
expect_line "[Resource#error] Could not open JSON file: w/world.json"
expect_line "OSError: Not a directory: w/world.json"
expect_line "[World#critical] Unable to load game world: w"
finish

setup "world.json nested a million levels"
repeat '[' 1000000 > "$work/w/world.json"
run
expect_status 5
expect_line "[Resource#error] JSON error from tarnwick config file: w/world.json"
expect_line "$deep_report"
expect_line "[World#critical] Unable to load game world: w"
finish

setup "world.json of 200 MB"
rm "$work/w/world.json" && truncate -s 200M "$work/w/world.json"   # sparse: nothing is written
run
expect_status 5
expect_line "[Resource#error] Could not open JSON file: w/world.json"
expect_match 'OSError: File too large \(209715200 bytes, the limit is [0-9]+\): w/world\.json'
finish

setup "world.json is a FIFO"
rm "$work/w/world.json" && mkfifo "$work/w/world.json"
run
expect_status 5
expect_line "OSError: Not a regular file: w/world.json"
expect_line "[World#critical] Unable to load game world: w"
finish

setup "world name with invalid UTF-8"
printf '{"name": "Scratch \xc3\x28 World", "first_room": "r.json"}' > "$work/w/world.json"
run
expect_status 5
expect_line "[Resource#error] JSON error from tarnwick config file: w/world.json"
finish

setup "first room name with a NUL"
echo '{"name": "Scratch World", "first_room": "r.json\u0000.txt"}' > "$work/w/world.json"
run
expect_status 5
expect_line "[World#error] Invalid world descriptor: w/world.json: first_room must not contain control characters"
expect_line "[World#critical] Unable to load game world: w"
finish

# --- pictures ---------------------------------------------------------------

# patch FILE OFFSET BYTES: overwrites the bytes at OFFSET (printf escapes).
patch() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

setup "first room picture is a FIFO"
rm "$work/w/room.png" && mkfifo "$work/w/room.png"
run
expect_status 5
expect_line "[Resource#error] Could not load image file: w/room.png"
expect_line "[Resource#error] ImageError: not a regular file: w/room.png"
expect_line "[Room#error] Unable to load room image: room.png"
finish

setup "first room picture is a JPEG declaring 60000x60000"
jpeg="$work/w/room.jpg"
cp "$src/test_world/room01.jpg" "$jpeg"
sof=$(LC_ALL=C grep -obUaP '\xFF[\xC0-\xC2]' "$jpeg" | head -n 1 | cut -d: -f1)
patch "$jpeg" $((sof + 5)) '\xea\x60\xea\x60'   # after marker, length, precision: height, width
echo '{"image": "room.jpg", "exits": {}}' > "$work/w/r.json"
run
expect_status 5
expect_line "[Resource#error] Could not load image file: w/room.jpg"
expect_line "[Resource#error] ImageError: the picture declares 60000x60000 pixels, beyond the limit of 20000 pixels per side: w/room.jpg"
expect_line "[Room#error] Unable to load room image: room.jpg"
finish

setup "indicator image is a PNG declaring 60000x60000"
patch "$work/images/go.png" 16 '\x00\x00\xea\x60\x00\x00\xea\x60'   # IHDR width, height
run
expect_status 4
expect_line "[Resource#error] Could not load image file: images/go.png"
expect_line "[Resource#error] ImageError: the picture declares 60000x60000 pixels, beyond the limit of 20000 pixels per side: images/go.png"
expect_line "[Tarnwick#critical] Unable to load required images."
finish

# --- picture formats ---------------------------------------------------------

# room_picture FILE: the first room shows w/FILE.
room_picture() { echo "{\"image\": \"$1\", \"exits\": {}}" > "$work/w/r.json"; }

# Every accepted format loads through the whole program (pixels are compared
# with a reference decode in the image tests). Each run is ended by SIGTERM
# once it stands in the main loop.
while IFS='|' read -r file make; do
    setup "accepted picture $file"
    (cd "$work/w" && eval "$make") || fail "could not make $file"
    room_picture "$file"
    (cd "$work" && exec timeout --preserve-status -s TERM 2 "$engine" < /dev/null > out.txt 2> err.txt)
    status=$?
    expect_status 0
    expect_line "[Resource#info] Finished loading image file: w/$file"
    expect_line "[App#info] Entering main loop."
    [ ! -s "$work/err.txt" ] || fail "decoder messages outside the log"
    finish
done <<'CASES'
p.bmp|convert room.png p.bmp
p.gif|convert room.png p.gif
p.webp|convert room.png p.webp
p.tiff|convert room.png p.tiff
p.tga|convert room.png p.tga
p.ppm|convert room.png -depth 8 p.ppm
p.qoi|printf 'qoif\0\0\0\1\0\0\0\1\4\0\377\1\2\3\377\0\0\0\0\0\0\0\1' > p.qoi
cmyk.jpg|convert room.png -colorspace CMYK cmyk.jpg
interlaced.png|convert room.png -colorspace Gray -interlace PNG interlaced.png
CASES

# grey_tiff FILE BITS [TAG]: a 2x2 uncompressed grey TIFF with BitsPerSample
# BITS and, when TAG is given, one more directory entry with that tag number.
grey_tiff() {
    python3 - "$@" <<'PY'
import struct, sys
path, bits = sys.argv[1], int(sys.argv[2])
entries = [(256, 3, 2), (257, 3, 2), (258, 3, bits), (259, 3, 1), (262, 3, 1),
           (273, 4, None), (278, 3, 2), (279, 4, 4)]
if len(sys.argv) > 3:
    entries.append((int(sys.argv[3]), 3, 7))
pixels_at = 8 + 2 + 12 * len(entries) + 4
ifd = struct.pack("<H", len(entries))
for tag, kind, value in sorted(entries):
    value = pixels_at if value is None else value
    ifd += struct.pack("<HHI", tag, kind, 1)
    ifd += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
with open(path, "wb") as f:
    f.write(b"II*\0" + struct.pack("<I", 8) + ifd + b"\0\0\0\0" + bytes([0, 64, 128, 255]))
PY
}

# Pictures made against the decoders (see tests/picture/decoder_limits_test.cpp
# and formats_test.cpp, which make the same ones):
# far_moves_bmp FILE: a 1x1 run-length BMP (34 MB) whose 8.4 million moves of
# 255 pixels right took the column past the int range before a run.
far_moves_bmp() {
    python3 - "$1" <<'PY'
import struct, sys
data = b"\0\2\377\0" * (0x7FFFFFFF // 255 + 1) + b"\1\1\0\1"
head = struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 8, 1, len(data), 2835, 2835, 2, 0)
palette = b"\0\0\0\0\377\377\377\0"
with open(sys.argv[1], "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 14 + 40 + 8 + len(data), 0, 0, 14 + 40 + 8))
    f.write(head + palette + data)
PY
}
# zero_wide_gif FILE: a 1x1 GIF whose second image is 0 pixels wide and holds
# more than 2^31 pixels of LZW data (800 kB).
zero_wide_gif() {
    python3 - "$1" <<'PY'
import sys
bits, count, out = 0, 0, bytearray()
def put(code, width):
    global bits, count
    bits |= code << count
    count += width
    while count >= 8:
        out.append(bits & 255)
        bits >>= 8
        count -= 8
def data(codes):
    global bits, count, out
    bits, count, out = 0, 0, bytearray()
    for code, width in codes:
        put(code, width)
    if count:
        out.append(bits & 255)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + out[i:i + 255] for i in range(0, len(out), 255))
    return b"\2" + blocks + b"\0"
def long_run(pixels):
    codes, made, width, nxt = [(4, 3), (0, 3)], 1, 3, 6
    while nxt < 4096 and made < pixels:
        codes.append((nxt, width))
        made += nxt - 4
        nxt += 1
        if nxt == 1 << width and width < 12:
            width += 1
    while made < pixels:
        codes.append((4095, 12))
        made += 4091
    return data(codes + [(5, width)])
first = data([(4, 3), (1, 3), (5, 3)])
with open(sys.argv[1], "wb") as f:
    f.write(b"GIF89a\1\0\1\0\x81\0\0" + b"\0\0\0\377\377\377\377\0\0\0\0\377")
    f.write(b",\0\0\0\0\1\0\1\0\0" + first)
    f.write(b",\0\0\0\0\0\0\1\0\0" + long_run(1 << 31) + b";")
PY
}
# many_scans_jpeg FILE: a progressive JPEG of 22 kB declaring 20000x4000
# pixels that repeats one scan 2,000 times.
many_scans_jpeg() {
    convert -size 16x16 xc:gray -interlace JPEG "$1.src.jpg" && python3 - "$1" <<'PY'
import sys
path = sys.argv[1]
d = bytearray(open(path + ".src.jpg", "rb").read())
i, scan = 2, None
while d[i + 1] != 0xD9:
    marker, end = d[i + 1], i + 2 + int.from_bytes(d[i + 2:i + 4], "big")
    if marker == 0xC2:
        d[i + 5:i + 9] = (4000).to_bytes(2, "big") + (20000).to_bytes(2, "big")
    if marker == 0xDA:
        while not (d[end] == 0xFF and d[end + 1] != 0 and not 0xD0 <= d[end + 1] <= 0xD7):
            end += 1
        scan = bytes(d[i:end])
    i = end
open(path, "wb").write(bytes(d[:i]) + scan * 2000 + b"\xff\xd9")
PY
}

# Damaged pictures that pass the header checks. The decoder's reason is the
# logged line after "Could not load image file"; its complaint about a picture
# it still reads is a debug line. Nothing of the decoders' reaches stderr.
while IFS='|' read -r file make want line; do
    setup "damaged picture $file"
    sed -i 's/"level": "info"/"level": "debug"/' "$work/config.json"
    (cd "$work/w" && eval "$make") || fail "could not make $file"
    room_picture "$file"
    # A damaged picture ends the run by itself (status 5); the rest are ended
    # by SIGTERM. The time allowed is ample for a sanitizer build on a busy machine.
    (cd "$work" && exec timeout --preserve-status -s TERM 5 "$engine" < /dev/null > out.txt 2> err.txt)
    status=$?
    expect_status "$want"
    expect_line "$line: w/$file"
    [ ! -s "$work/err.txt" ] || fail "decoder messages outside the log: $(head -c 300 "$work/err.txt")"
    finish
done <<'CASES'
bits3.tiff|grey_tiff bits3.tiff 3|5|[Resource#error] ImageError: Sorry, can not handle images with 3-bit samples
tag.tiff|grey_tiff tag.tiff 8 65000|0|[Resource#debug] Image warning: Unknown field with tag 65000 (0xfde8) encountered
cut.webp|convert room.png p.webp && head -c 40 p.webp > cut.webp|5|[Resource#error] ImageError: the file ends before the picture does
cut.tga|convert room.png p.tga && head -c 1000 p.tga > cut.tga|0|[Resource#debug] Image warning: the file ends before the picture does
huge_text.png|{ head -c 33 room.png; printf '\135\277\000\045tEXtdate:'; } > huge_text.png|5|[Resource#debug] Image warning: tEXt: chunk data is too large
bad.gif|printf 'GIF89a\2\0\2\0\200\0\0\0\0\0\377\377\377,\0\0\0\0\2\0\2\0\0\2\1\74\0;' > bad.gif|5|[Resource#error] ImageError: the GIF's picture data is damaged (a code its table does not hold yet)
offscreen.gif|printf 'GIF89a\20\0\14\0\0\0\0,\377\377\377\377\52\2\1\0\0\2\2\114\1\0;' > offscreen.gif|5|[Resource#error] ImageError: the GIF's first frame lies wholly outside its screen (a 554x1 frame at 65535,65535 on a 16x12 screen): save it again so that the frame lies on the screen
scans.jpg|many_scans_jpeg scans.jpg|5|[Resource#error] ImageError: the JPEG holds more than 100 scans, beyond the limit of 100 (a progressive JPEG usually holds about 10): save it again
CASES

# Formats the decoders know but whose size no header states before decoding,
# and one that no decoder knows: refused, naming the accepted formats.
accepted="not a picture in an accepted format (PNG, JPEG, BMP, GIF, WebP, TIFF, TGA, QOI or PNM), or its header is damaged"
while IFS='|' read -r file make; do
    setup "refused picture $file"
    (cd "$work/w" && eval "$make") || fail "could not make $file"
    room_picture "$file"
    run
    expect_status 5
    expect_line "[Resource#error] Could not load image file: w/$file"
    expect_line "[Resource#error] ImageError: $accepted: w/$file"
    finish
done <<'CASES'
p.ico|convert room.png -resize 32x32 p.ico
p.xpm|convert room.png -resize 8x8 p.xpm
p.pcx|convert room.png p.pcx
p.txt|echo "a text, not a picture" > p.txt
p.tga|printf 'not a targa header at all' > p.tga
CASES

# Pictures of an accepted format in a variety the engine does not take:
# refused by name, with what to do about it.
while IFS='|' read -r file make problem; do
    setup "refused variety $file"
    (cd "$work/w" && eval "$make") || fail "could not make $file"
    room_picture "$file"
    run
    expect_status 5
    expect_line "[Resource#error] ImageError: $problem: w/$file"
    finish
done <<'CASES'
p.pam|convert room.png p.pam|PAM (P7) pictures are not supported: save it as PNG, or as an 8-bit PPM or PGM
p16.ppm|convert room.png -depth 16 p16.ppm|16-bit PNM is not supported (its largest sample value is 65535): save it with 8 bits per sample
CASES

# The same pictures in the room one move away, which the read-ahead thread
# decodes while the first room is shown (with two cores or more): the engine
# neither crashes nor outlives a SIGTERM by the decode's time. The BMP and the
# GIF once killed it, the JPEG kept it alive for a minute after "Shutting
# down...".
if [ "$(nproc)" -ge 2 ]; then
    while IFS='|' read -r file make; do
        setup "picture $file next door"
        (cd "$work/w" && eval "$make") || fail "could not make $file"
        echo '{"image": "room.png", "exits": {"forward": "n.json"}}' > "$work/w/r.json"
        echo "{\"image\": \"$file\", \"exits\": {\"backward\": \"r.json\"}}" > "$work/w/n.json"
        (cd "$work" && exec timeout --preserve-status -k 10 -s TERM 3 "$engine" < /dev/null > out.txt 2>&1)
        status=$?
        expect_status 0
        expect_line "[Tarnwick#info] Shutting down..."
        finish
    done <<'CASES'
moves.bmp|far_moves_bmp moves.bmp
zero_wide.gif|zero_wide_gif zero_wide.gif
scans.jpg|many_scans_jpeg scans.jpg
CASES
else
    echo "one core only: no read-ahead, the pictures next door are not tried"
fi

# A header that declares a size beyond the limits, for each format with a
# probe: refused before any decoder allocates it.
while IFS='|' read -r file make size; do
    setup "picture $file declaring $size"
    (cd "$work/w" && eval "$make") || fail "could not make $file"
    room_picture "$file"
    run
    expect_status 5
    expect_line "[Resource#error] ImageError: the picture declares $size pixels, beyond the limit of 20000 pixels per side: w/$file"
    finish
done <<'CASES'
p.bmp|convert room.png p.bmp && patch p.bmp 18 '\140\352\0\0\140\352\0\0'|60000x60000
p.gif|convert room.png p.gif && patch p.gif 6 '\140\352\140\352'|60000x60000
p.webp|convert room.png -quality 80 p.webp && patch p.webp 24 '\137\352\0\137\352\0'|60000x60000
p.tiff|printf 'II*\0\10\0\0\0\2\0\0\1\4\0\1\0\0\0\140\352\0\0\1\1\4\0\1\0\0\0\140\352\0\0\0\0\0\0' > p.tiff|60000x60000
p.tga|printf '\0\0\2\0\0\0\0\0\0\0\0\0\140\352\140\352\40\50' > p.tga|60000x60000
p.qoi|printf 'qoif\0\0\352\140\0\0\352\140\4\0' > p.qoi|60000x60000
p.pgm|printf 'P5\n# a comment\n60000 60000\n255\n' > p.pgm|60000x60000
CASES

echo "$passed cases passed, $failures failed checks"
[ "$failures" -eq 0 ]
