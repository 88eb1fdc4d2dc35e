#!/usr/bin/env bash
# Makes a libicudata of ICU's break data alone, for the archives that
# `tarnwick-world package` writes: the engine asks ICU only for line and
# character breaks and for character properties, and of those only the break
# rules and dictionaries and the emoji properties are data (the other
# properties are built into libicuuc). Debian's libicudata holds ICU's whole
# data, 30 MB.
#
#   icu-break-data.sh LIBICUDATA OUT
#
# LIBICUDATA is Debian's library (/usr/lib/x86_64-linux-gnu/libicudata.so.72);
# OUT gets a library of the same soname whose data symbol holds a package of
# the same items as the web engine's (tools/web-deps.sh): every item under
# brkitr/ but the Chinese and Japanese dictionary (read only by word breaking
# and phrase-based line breaking, which the engine does not ask for), and
# uemoji.icu. The items are taken from Debian's own data with icupkg
# (icu-devtools), so they are those of the release the engine is built on.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 LIBICUDATA OUT" >&2
    exit 2
fi
lib=$1
out=$2
for tool in icupkg nm readelf objdump objcopy; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is needed (icupkg: apt install icu-devtools; the others: binutils)" >&2
        exit 2
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
# The data is one symbol, icudtNN_dat, in .rodata.
read -r symbol address size < <(nm -D -S --defined-only "$lib" |
    awk '$4 ~ /^icudt[0-9]+_dat$/ { print $4, $1, $2 }')
if [ -z "${soname:-}" ] || [ -z "${symbol:-}" ]; then
    echo "$0: $lib: no soname or no ICU data symbol (icudtNN_dat) in it" >&2
    exit 1
fi
read -r section_address section_offset < <(readelf -S -W "$lib" |
    sed 's/^ *\[ *[0-9]*\] *//' | awk '$1 == ".rodata" { print $3, $4 }')
offset=$((0x$address - 0x$section_address + 0x$section_offset))
package=${symbol%_dat}l  # icudt72l: the little-endian package's name
# icupkg takes a package's name from its file's.
mkdir "$work/full"
full=$work/full/$package.dat
dd if="$lib" of="$full" bs=64K iflag=skip_bytes,count_bytes \
    skip="$offset" count=$((0x$size)) status=none

icupkg -l "$full" | grep -E '^(brkitr/|uemoji\.icu$)' |
    grep -v '^brkitr/cjdict\.dict$' >"$work/items.txt"
mkdir "$work/items"
icupkg -x "$work/items.txt" -d "$work/items" "$full"
# brkitr/root.res names the dictionary left out.
icupkg --ignore-deps -a "$work/items.txt" -s "$work/items" new "$work/$package.dat"

# The package as the data symbol of a library, aligned as ICU reads it.
cat >"$work/data.S" <<EOF
    .section .rodata
    .globl $symbol
    .type $symbol, @object
    .balign 16
$symbol:
    .incbin "$work/$package.dat"
    .size $symbol, . - $symbol
    .section .note.GNU-stack,"",@progbits
EOF
# Linked with the C library as every shared library is (though it calls
# nothing), hardened and stripped as Debian's are.
"${CC:-cc}" -shared -s -Wl,-soname,"$soname" -Wl,-z,relro -Wl,-z,now -Wl,--no-as-needed \
    -o "$work/$soname" "$work/data.S" -lc
# The compiler's name and version are of no use in it.
objcopy --remove-section=.comment "$work/$soname"
mv -f "$work/$soname" "$out"
