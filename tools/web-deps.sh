#!/usr/bin/env bash
# Builds, for WebAssembly with Debian's emscripten, every library the engine
# links, from Debian's own source packages at the versions installed for the
# desktop build, and prints the directory they were installed into.
#
#   tools/web-deps.sh            build what is missing, print the prefix
#   tools/web-deps.sh --print    print the prefix the current versions use
#
# The results are cached under ${TARNWICK_WEB_CACHE:-${XDG_CACHE_HOME:-~/.cache}/tarnwick/web}
# in a folder named by a key of those versions (and of this script, of the
# configure answers in tools/web-answers and of emscripten), so a second run
# only checks the key. Emscripten's own ports
# download from elsewhere and are never used; the only downloads are
# `apt-get source` from Debian's archive.
set -euo pipefail
# Read whole before it runs (the braces), so that editing this file while a
# build runs cannot change what the running build does next.
{
root=$(cd "$(dirname "$0")/.." && pwd)

print_only=0
[ "${1:-}" = "--print" ] && print_only=1

cache_root=${TARNWICK_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/web}

# The -dev package the desktop build uses for each library, and its source.
# SDL2_ttf is built without HarfBuzz (Debian's uses it) and libtiff without
# LZMA, ZSTD, JBIG and LERC: the engine only initialises SDL_ttf, and TIFF
# pictures in those rare compressions are refused on the web. SDL2_image is
# built for QOI and PNM, which the engine reads through it, and for the PNG
# and JPEG its start-up asks for; the engine reads TIFF and WebP through
# libtiff and libwebp (with its demuxer) itself. Sounds are read by
# libsndfile with its Ogg, Vorbis, FLAC and Opus libraries (the -dev packages
# libsndfile1-dev brings), without MPEG: the engine accepts no MP3.
dev_packages=(
    zlib1g-dev libpng-dev libjpeg62-turbo-dev libdeflate-dev libwebp-dev libtiff-dev
    libfreetype-dev libharfbuzz-dev libfribidi-dev libraqm-dev libicu-dev
    libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev nlohmann-json3-dev
    libogg-dev libvorbis-dev libflac-dev libopus-dev libsndfile1-dev
)

if [ "$print_only" -eq 0 ]; then
    bash "$root/tools/install-deps.sh" --web >&2
fi

# "source version" of each -dev package as installed.
declare -A src_version
key_text=""
for p in "${dev_packages[@]}"; do
    line=$(dpkg-query -W -f='${source:Package} ${source:Version}' "$p" 2>/dev/null || true)
    if [ -z "$line" ]; then
        echo "web-deps: $p is not installed (tools/install-deps.sh installs it)" >&2
        exit 1
    fi
    src_version[${line%% *}]=${line#* }
    key_text+="$line"$'\n'
done
emcc_version=$(emcc --version 2>/dev/null | sed -n 1p)
key_text+="$emcc_version"$'\n'
key_text+=$(sha256sum "$0" | cut -c1-64)
# The configure checks' answers given for this target (see cmake_build), by
# name and content.
answers="$root/tools/web-answers"
key_text+=$'\n'$(if [ -d "$answers" ]; then
    cd "$answers" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum
fi)
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
# While working on this script, a fixed key keeps the libraries already built.
key=${TARNWICK_WEB_KEY:-$key}
prefix="$cache_root/$key"

if [ "$print_only" -eq 1 ] || [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then  # built by another run while this one waited
    echo "$prefix"
    exit 0
fi

started=$(date +%s)
log() { echo "web-deps: $*" >&2; }
if [ -n "${TARNWICK_WEB_WRITE_ANSWERS:-}" ]; then
    TARNWICK_WEB_WRITE_ANSWERS=$(realpath -m "$TARNWICK_WEB_WRITE_ANSWERS")
    mkdir -p "$TARNWICK_WEB_WRITE_ANSWERS"
fi

# Emscripten's system libraries (libc, libc++) are built on first use into a
# cache of their own; Debian ships that cache frozen and empty.
export EM_CACHE="$cache_root/emcache-$(printf '%s' "$emcc_version" | sha256sum | cut -c1-8)"
export EM_FROZEN_CACHE=""
export EMCC_CORES=2
# Debian's Node.js finds Debian's node modules (acorn, for emcc) by itself;
# another Node.js needs to be told where they are.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# Nothing may reach for a port: point their folder somewhere empty.
export EM_PORTS="$cache_root/no-ports"

# A run that stopped half way goes on from the library it stopped at.
work="$cache_root/work-$key"
mkdir -p "$work" "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/share"
sources="$cache_root/sources"
mkdir -p "$sources"

export EM_PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/share/pkgconfig"
export PKG_CONFIG_LIBDIR="$EM_PKG_CONFIG_PATH"
# Built for size (-Os): a phone pays for every byte of the engine before its
# first frame, and the decoders change rooms as fast at -Os as at -O2 (see
# docs/performance.md). USE_SDL=0: emscripten puts its own SDL 1 headers on
# every include path unless told otherwise, and they would shadow SDL2's.
cflags="-Os -sUSE_SDL=0"
# The libraries' configure checks link hundreds of small programs. They link
# unoptimised (an optimised wasm link takes seconds), but against the system
# libraries in the variant the engine links (without assertions, with C++
# exceptions), so that no second libc or libc++ is built just for them.
ldflags="-O0 -sASSERTIONS=0 -fexceptions"

run() { nice -n 10 "$@"; }

# Compiles one C file in the background, two at a time (emcc spends a good
# part of each call starting up): cc_bg OUTPUT emcc-arguments...; cc_wait
# waits for the rest, failing if any failed.
cc_bg() {
    local out=$1
    shift
    run emcc "$@" -o "$out" &
    if [ "$(jobs -rp | wc -l)" -ge 2 ]; then wait -n; fi
}
cc_wait() {
    local pid
    for pid in $(jobs -p); do wait "$pid"; done
}

# Downloads and unpacks (Debian's patches applied) a source package into
# $work/<name>, pinned to the installed version. An archive that no longer
# serves every file of that version gets the nearest version it does serve,
# newest first; the version used is recorded in versions.txt.
fetch_source() {
    local name=$1 want=$2
    local versions v dir
    versions=$( (
        echo "$want"
        apt-cache showsrc --only-source "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -ruV
    ) | awk '!seen[$0]++')
    for v in $versions; do
        dir="$sources/${name}_${v}"
        if [ ! -f "$dir/.fetched" ]; then
            rm -rf "$dir"
            mkdir -p "$dir"
            if ! (cd "$dir" && apt-get source -q -d --only-source "$name=$v" >/dev/null 2>&1); then
                rm -rf "$dir"
                log "$name $v: not available from the archive"
                continue
            fi
            touch "$dir/.fetched"
        fi
        rm -rf "$work/$name"
        # apt-get checked the files against the archive's signed index; the
        # signature of the .dsc itself needs the uploader's key, which is not
        # installed, so dpkg-source's note about it is kept out of the output.
        (cd "$dir" && dpkg-source -q -x ./*.dsc "$work/$name") >"$work/$name.unpack.log" 2>&1 || {
            cat "$work/$name.unpack.log" >&2
            return 1
        }
        echo "$name $v" >"$prefix/.version-$name"
        [ "$v" = "$want" ] || log "$name: using $v in place of $want"
        return 0
    done
    return 1
}

# Emscripten's CMake toolchain, with the link flags above as the default of
# every project, the configure checks' own projects included (a project that
# asks for an old CMake does not pass its linker flags on to its checks).
# CMake reads the toolchain again for every check, and emscripten's asks emcc
# for its versions twice and em-config for its cache each time: three Python
# starts per check, about as long as the check's own compile and link. The
# answers are the same every time, so they are given: the versions before it
# is read, the cache folder in a copy of it.
emcc_v=$(emcc -v 2>&1)
clang_version=$(printf '%s\n' "$emcc_v" | sed -n 's/.*clang version \([0-9.]*\).*/\1/p' | sed -n 1p)
emscripten_version=$(printf '%s\n' "$emcc_v" | sed -n 's/^emcc (.*) \([0-9.]*\).*/\1/p' | sed -n 1p)
em_toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
sed '/^execute_process(COMMAND "em-config${EMCC_SUFFIX}" "CACHE"/,/OUTPUT_STRIP_TRAILING_WHITESPACE)/c\
set(_emcache_result 0)\
set(_emcache_output "'"$EM_CACHE"'")' "$em_toolchain" >"$work/Emscripten.cmake"
if cmp -s "$em_toolchain" "$work/Emscripten.cmake" || [ -z "$clang_version" ] || [ -z "$emscripten_version" ]; then
    log "emscripten's CMake toolchain or emcc -v is not as expected: using it unchanged"
    cp "$em_toolchain" "$work/Emscripten.cmake"
    clang_version=""
fi
toolchain="$work/toolchain.cmake"
{
    echo "set(EMSCRIPTEN_ROOT_PATH /usr/share/emscripten)"
    if [ -n "$clang_version" ]; then
        echo "set(CMAKE_C_COMPILER_VERSION $clang_version)"
        echo "set(CMAKE_CXX_COMPILER_VERSION $clang_version)"
        echo "set(EMSCRIPTEN_VERSION $emscripten_version)"
    fi
    echo "include($work/Emscripten.cmake)"
    echo "set(CMAKE_EXE_LINKER_FLAGS_INIT \"$ldflags\")"
} >"$toolchain"

# Most of a library's configure time is checks (is there this header, does
# this function link), one small program each, whose answers are the same for
# every build for this one target. A library's answers, as CMake's initial
# cache, are in tools/web-answers/NAME.cmake (NAME as cmake_build is given
# it): CMake runs no check whose result is already in the cache. A check
# that file does not answer (a new version's, say) runs as before.
# TARNWICK_WEB_WRITE_ANSWERS=FOLDER writes each library's answers there, to be
# copied into tools/web-answers after a look.
answers_header() {
    echo "# The configure checks' answers for $(cat "$prefix/.version-$1"), built for wasm32 by"
    echo "# emscripten ${emscripten_version:-?}: written by tools/web-deps.sh (TARNWICK_WEB_WRITE_ANSWERS)."
}
# Whether the answers in the file $2 hold for the library $1 as fetched: they
# were written for its upstream version (the Debian revision may differ: a
# patch release does not change what the checks find) and for this emscripten.
# Answers written for another are not given, and the checks run.
answers_hold() {
    local name=$1 file=$2 written emscripten fetched
    [ -f "$file" ] || return 1
    written=$(sed -n "1s/^# The configure checks' answers for $name \(.*\), built for wasm32 by\$/\1/p" "$file")
    emscripten=$(sed -n '2s/^# emscripten \([^:]*\):.*/\1/p' "$file")
    fetched=$(cut -d' ' -f2 "$prefix/.version-$name")
    if [ "${written%-*}" = "${fetched%-*}" ] && [ "$emscripten" = "$emscripten_version" ]; then
        return 0
    fi
    log "$name: ${file#"$root"/} was written for ${written:-another version} and emscripten" \
        "${emscripten:-?}, not $fetched and $emscripten_version: its checks run (see docs/web.md)"
    return 1
}
write_answers() {
    local name=$1 found
    # The check macros cache their results as INTERNAL entries described
    # "Have include ...", "Have symbol ...", "Test ..." (compiles), and so on.
    found=$(awk '
        /^\/\// { doc = substr($0, 3); next }
        /^[A-Za-z_][A-Za-z0-9_]*:INTERNAL=/ {
            if (doc ~ /^(Have (include|includes|symbol|function|library|variable|correct prototype) |Test |CHECK_TYPE_SIZE: )/) {
                n = index($0, ":INTERNAL=")
                value = substr($0, n + 10)
                gsub(/[\\"]/, "\\\\&", value)
                gsub(/[\\"]/, "\\\\&", doc)
                printf "set(%s \"%s\" CACHE INTERNAL \"%s\")\n", substr($0, 1, n - 1), value, doc
            }
        }
        { doc = "" }
    ' "$work/$name-build/CMakeCache.txt" | LC_ALL=C sort)
    [ -z "$found" ] || printf '%s\n' "$(answers_header "$name")" "$found" >"$TARNWICK_WEB_WRITE_ANSWERS/$name.cmake"
}

cmake_build() {
    local name=$1
    shift
    local given=()
    ! answers_hold "$name" "$answers/$name.cmake" || given=(-C "$answers/$name.cmake")
    run emcmake cmake "${given[@]}" -S "$work/$name" -B "$work/$name-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" \
        -DCMAKE_TRY_COMPILE_CONFIGURATION=Release \
        -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.log" 2>&1 || {
        tail -n 30 "$work/$name.log" >&2
        return 1
    }
    [ -z "${TARNWICK_WEB_WRITE_ANSWERS:-}" ] || write_answers "$name"
    run cmake --build "$work/$name-build" -j2 >>"$work/$name.log" 2>&1 || {
        tail -n 30 "$work/$name.log" >&2
        return 1
    }
    cmake --install "$work/$name-build" >>"$work/$name.log" 2>&1
}

# ---- zlib, libpng, libjpeg-turbo ---------------------------------------------

# zlib's CMake file wants a Windows resource that Debian's source leaves out:
# its fifteen C files are compiled here.
build_zlib() {
    fetch_source zlib "${src_version[zlib]}"
    (
        cd "$work/zlib"
        for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
            inflate inftrees trees uncompr zutil; do
            cc_bg "$f.o" $cflags -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$f.c"
        done
        cc_wait
        emar rcs "$prefix/lib/libz.a" ./*.o
        cp zlib.h zconf.h "$prefix/include/"
        version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' zlib.h)
        cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
Name: zlib
Description: zlib compression library
Version: $version
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
EOF
    ) >"$work/zlib.log" 2>&1
}

build_libpng() {
    fetch_source libpng1.6 "${src_version[libpng1.6]}"
    cmake_build libpng1.6 -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF
}

# CMake's type size checks misread emscripten's output: the libraries that
# use them are given wasm32's sizes as cache entries. sizes VAR=N... prints
# -DHAVE_VAR=TRUE -DVAR=N for each, one argument a line.
sizes() {
    local pair
    for pair in "$@"; do
        printf -- '-DHAVE_%s=TRUE\n-D%s\n' "${pair%%=*}" "$pair"
    done
}

build_libjpeg_turbo() {
    fetch_source libjpeg-turbo "${src_version[libjpeg-turbo]}"
    # shellcheck disable=SC2046 # one argument a line
    cmake_build libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
        $(sizes SIZE_T=4 UNSIGNED_LONG=4)
}

# ---- libdeflate: a plain makefile, a handful of C files --------------------

build_libdeflate() {
    fetch_source libdeflate "${src_version[libdeflate]}"
    (
        cd "$work/libdeflate"
        for f in lib/*.c lib/*/cpu_features.c; do
            cc_bg "${f//\//_}.o" $cflags -I. -c "$f"
        done
        cc_wait
        emar rcs "$prefix/lib/libdeflate.a" ./*.o
        cp libdeflate.h "$prefix/include/"
        version=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' libdeflate.h)
        cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<EOF
prefix=$prefix
Name: libdeflate
Description: Fast implementation of DEFLATE, zlib, and gzip
Version: $version
Libs: -L\${prefix}/lib -ldeflate
Cflags: -I\${prefix}/include
EOF
    ) >"$work/libdeflate.log" 2>&1
}

# ---- libwebp, libtiff ----------------------------------------------------------

build_libwebp() {
    fetch_source libwebp "${src_version[libwebp]}"
    cmake_build libwebp -DWEBP_ENABLE_SIMD=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
        -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
        -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
        -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=OFF
}

build_libtiff() {
    fetch_source tiff "${src_version[tiff]}"
    # shellcheck disable=SC2046 # one argument a line
    cmake_build tiff -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
        -Dcxx=OFF -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dlerc=OFF -Dwebp=ON -Djpeg=ON -Dzlib=ON \
        -Dlibdeflate=ON $(sizes SIZEOF_SIZE_T=4)
}

# ---- text: FreeType, HarfBuzz, FriBidi, raqm, ICU -------------------------------
# FreeType as Debian configures it: with zlib and libpng (colour emoji), without
# bzip2 and HarfBuzz.

build_freetype() {
    fetch_source freetype "${src_version[freetype]}"
    cmake_build freetype -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
        -DFT_REQUIRE_PNG=ON -DFT_REQUIRE_ZLIB=ON
}

build_harfbuzz() {
    fetch_source harfbuzz "${src_version[harfbuzz]}"
    cmake_build harfbuzz -DHB_HAVE_FREETYPE=ON -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF \
        -DHB_HAVE_GOBJECT=OFF -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF -DHB_HAVE_INTROSPECTION=OFF
}

# FriBidi's tables come generated in its source: its C files are compiled
# here, as its configure script does not know emscripten's host name.
build_fribidi() {
    fetch_source fribidi "${src_version[fribidi]}"
    (
        set -e
        cd "$work/fribidi/lib"
        version=$(sed -n 's/^m4_define(fribidi_\(major\|minor\|micro\)_version, \([0-9]*\)).*/\2/p' ../configure.ac |
            paste -sd.)
        interface=$(sed -n 's/^m4_define(fribidi_interface_version, \([0-9]*\)).*/\1/p' ../configure.ac)
        sed -e 's/@PACKAGE@/fribidi/' -e 's/@PACKAGE_NAME@/GNU FriBidi/' -e 's/@PACKAGE_BUGREPORT@//' \
            -e "s/@FRIBIDI_VERSION@/$version/" -e "s/@FRIBIDI_MAJOR_VERSION@/${version%%.*}/" \
            -e "s/@FRIBIDI_MINOR_VERSION@/$(echo "$version" | cut -d. -f2)/" \
            -e "s/@FRIBIDI_MICRO_VERSION@/${version##*.}/" -e "s/@FRIBIDI_INTERFACE_VERSION@/$interface/g" \
            -e 's/@SIZEOF_INT@/4/' -e 's/@FRIBIDI_MSVC_BUILD_PLACEHOLDER@//' \
            -e 's/@configure_input@/for emscripten/' fribidi-config.h.in >fribidi-config.h
        for f in ./*.c; do
            cc_bg "${f%.c}.o" $cflags -DHAVE_STDLIB_H=1 -DHAVE_STRING_H=1 -DHAVE_STRINGIZE=1 \
                -DSTDC_HEADERS=1 -DFRIBIDI_BUILD=1 -I. -c "$f"
        done
        cc_wait
        emar rcs "$prefix/lib/libfribidi.a" ./*.o
        mkdir -p "$prefix/include/fribidi"
        cp fribidi-config.h $(sed -n 's/^\t*\(fribidi[a-z0-9-]*\.h\).*/\1/p' Headers.mk) "$prefix/include/fribidi/"
        cat >"$prefix/lib/pkgconfig/fribidi.pc" <<EOF2
prefix=$prefix
Name: GNU FriBidi
Description: Unicode Bidirectional Algorithm Library
Version: $version
Libs: -L\${prefix}/lib -lfribidi
Cflags: -I\${prefix}/include/fribidi
EOF2
    ) >"$work/fribidi.log" 2>&1
}

# raqm is one C file. When the archive no longer serves the raqm source,
# the copy of it that Debian's Pillow source package carries is used.

build_raqm() {
    raqm_dir=""
    if fetch_source raqm "${src_version[raqm]}"; then
        raqm_dir="$work/raqm/src"
    else
        pillow=$(apt-cache showsrc --only-source pillow | sed -n 's/^Version: //p' | sort -ruV | sed -n 1p)
        log "raqm: taking the copy in Debian's pillow $pillow source package"
        fetch_source pillow "$pillow"
        raqm_dir="$work/pillow/src/thirdparty/raqm"
    fi
    (
        cd "$raqm_dir"
        if [ ! -f raqm-version.h ]; then
            v=${src_version[raqm]%%-*}
            sed -e "s/@RAQM_VERSION_MAJOR@/${v%%.*}/" -e "s/@RAQM_VERSION_MINOR@/$(echo "$v" | cut -d. -f2)/" \
                -e "s/@RAQM_VERSION_MICRO@/$(echo "$v" | cut -d. -f3)/" -e "s/@RAQM_VERSION@/$v/" \
                raqm-version.h.in >raqm-version.h
        fi
        # Pillow's copy calls FriBidi through a shim that loads it at run time
        # unless told it is linked (HAVE_FRIBIDI_SYSTEM); raqm's own source
        # ignores the define.
        run emcc $cflags -DHAVE_FRIBIDI_SYSTEM -I"$prefix/include" -I"$prefix/include/freetype2" \
            -I"$prefix/include/harfbuzz" -I"$prefix/include/fribidi" -c raqm.c -o raqm.o
        emar rcs "$prefix/lib/libraqm.a" raqm.o
        cp raqm.h raqm-version.h "$prefix/include/"
        version=$(sed -n 's/^#define RAQM_VERSION_STRING *"\(.*\)"/\1/p' raqm-version.h)
        cat >"$prefix/lib/pkgconfig/raqm.pc" <<EOF
prefix=$prefix
Name: raqm
Description: A library for complex text layout
Version: $version
Requires: freetype2 harfbuzz fribidi
Libs: -L\${prefix}/lib -lraqm
Cflags: -I\${prefix}/include
EOF
    ) >"$work/raqm.log" 2>&1
}

# ICU: the common library only (break iterators, character properties), and a
# data file with only what those read: the break rules and dictionaries and
# the emoji properties (ICU's full data is 30 MB). The tools that pack the
# data come from Debian's icu-devtools, of the same version.

build_icu() {
    fetch_source icu "${src_version[icu]}"
    (
        src="$work/icu/source"
        cross="$work/icu-native"
        mkdir -p "$cross/config" "$work/icu-build"
        icu_version=$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"/\1/p' "$src/common/unicode/uvernum.h")
        cat >"$cross/config/icucross.mk" <<EOF
CROSS_ICU_VERSION=$icu_version
TOOLEXEEXT=
TOOLBINDIR=/usr/bin
TOOLLIBDIR=/usr/lib
INVOKE=
PKGDATA_INVOKE=
EOF
        : >"$cross/config/icucross.inc"
        cd "$work/icu-build"
        # The checks' answers for this target, as autoconf's cache (the
        # tools' paths and the compiler's settings left out: those it finds
        # itself, and a cached setting differing from the one given stops it).
        if answers_hold icu "$answers/icu.cache"; then cp "$answers/icu.cache" config.cache; fi
        run emconfigure "$src/configure" --host=wasm32-unknown-linux --prefix="$prefix" \
            --with-cross-build="$cross" --enable-static --disable-shared --disable-tools \
            --disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex \
            --with-data-packaging=archive --cache-file=config.cache \
            CFLAGS="$cflags" CXXFLAGS="$cflags" LDFLAGS="$ldflags"
        [ -z "${TARNWICK_WEB_WRITE_ANSWERS:-}" ] || {
            answers_header icu
            grep -Ev '^(#|$|ac_cv_env_|ac_cv_build=|ac_cv_host=|ac_cv_path_|ac_cv_prog_[A-Z]|ac_cv_prog_ac_ct|icu_cv_host_frag=)' \
                config.cache
        } >"$TARNWICK_WEB_WRITE_ANSWERS/icu.cache"
        # ICU's top-level makefile makes the folder the libraries go into.
        mkdir -p lib
        run emmake make -j2 -C stubdata
        run emmake make -j2 -C common
        cp lib/libicuuc.a "$prefix/lib/"
        # The stub: the data is read from ICU_DATA, never linked in.
        cp stubdata/libicudata.a "$prefix/lib/"
        mkdir -p "$prefix/include/unicode"
        cp "$src"/common/unicode/*.h "$prefix/include/unicode/"
        cat >"$prefix/lib/pkgconfig/icu-uc.pc" <<EOF
prefix=$prefix
Name: icu-uc
Description: International Components for Unicode: Common and Data libraries
Version: $icu_version
Libs: -L\${prefix}/lib -licuuc -licudata
Cflags: -I\${prefix}/include
EOF
        # The data: break iterators and emoji properties, in a package of their own.
        major=${icu_version%%.*}
        full="$src/data/in/icudt${major}l.dat"
        icupkg -l "$full" | grep -E '^(brkitr/|uemoji\.icu$)' | grep -v '^brkitr/cjdict\.dict$' >items.txt
        mkdir -p items
        icupkg -x items.txt -d items "$full"
        mkdir -p "$prefix/share/icu"
        # root.res names the Chinese and Japanese dictionary, left out: only
        # word breaking and phrase-based line breaking read it, and the engine
        # uses neither.
        icupkg --ignore-deps -a items.txt -s items new "$prefix/share/icu/icudt${major}l.dat"
    ) >"$work/icu.log" 2>&1
}

# ---- sound: libogg, libvorbis, FLAC, Opus, libsndfile ----------------------------

build_libogg() {
    fetch_source libogg "${src_version[libogg]}"
    # shellcheck disable=SC2046 # one argument a line
    cmake_build libogg -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF $(sizes INT16_SIZE=2 UINT16_SIZE=2 \
        U_INT16_SIZE=2 INT32_SIZE=4 UINT32_SIZE=4 U_INT32_SIZE=4 INT64_SIZE=8 SHORT_SIZE=2 INT_SIZE=4 \
        LONG_SIZE=4 LONG_LONG_SIZE=8)
}

build_libvorbis() {
    fetch_source libvorbis "${src_version[libvorbis]}"
    cmake_build libvorbis -DBUILD_TESTING=OFF
}

# The decoder's library alone: no C++ library, programs or Ogg-less variant.
build_flac() {
    fetch_source flac "${src_version[flac]}"
    cmake_build flac -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON \
        -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF -DWITH_AVX=OFF
}

build_opus() {
    fetch_source opus "${src_version[opus]}"
    # The release's CMake files include one the tarball left out: it only
    # picks a default build type, which is given here anyway.
    [ -f "$work/opus/opus_buildtype.cmake" ] || : >"$work/opus/opus_buildtype.cmake"
    cmake_build opus -DOPUS_BUILD_PROGRAMS=OFF -DOPUS_BUILD_TESTING=OFF -DOPUS_STACK_PROTECTOR=OFF \
        -DOPUS_DISABLE_INTRINSICS=ON -DOPUS_INSTALL_PKG_CONFIG_MODULE=ON \
        -DOPUS_INSTALL_CMAKE_CONFIG_MODULE=ON
}

build_libsndfile() {
    fetch_source libsndfile "${src_version[libsndfile]}"
    # shellcheck disable=SC2046 # one argument a line
    cmake_build libsndfile -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
        -DBUILD_REGTEST=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF \
        -DENABLE_PACKAGE_CONFIG=ON -DINSTALL_MANPAGES=OFF -DINSTALL_PKGCONFIG_MODULE=ON \
        $(sizes SIZEOF_INT64_T=8 SIZEOF_LONG=4 SIZEOF_LONG_LONG=8 SIZEOF_SSIZE_T=4 SIZEOF_WCHAR_T=4 \
            SIZEOF_VOIDP=4 SIZEOF_OFF_T=8)
}

# ---- SDL2, SDL2_image, SDL2_ttf ---------------------------------------------------

build_sdl2() {
    fetch_source libsdl2 "${src_version[libsdl2]}"
    # Video, events, timers and sound through the browser's audio: what the
    # engine starts (no joysticks; no dummy or disk-writer sound driver).
    cmake_build libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF \
        -DSDL_AUDIO=ON -DSDL_DUMMYAUDIO=OFF -DSDL_DISKAUDIO=OFF -DSDL_JOYSTICK=OFF \
        -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_HIDAPI=OFF -DSDL_POWER=OFF
}

build_sdl2_image() {
    fetch_source libsdl2-image "${src_version[libsdl2-image]}"
    cmake_build libsdl2-image -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF -DSDL2IMAGE_VENDORED=OFF \
        -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_AVIF=OFF \
        -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_PNG=ON \
        -DSDL2IMAGE_JPG=ON
}

build_sdl2_ttf() {
    fetch_source libsdl2-ttf "${src_version[libsdl2-ttf]}"
    cmake_build libsdl2-ttf -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF
}

# ---- nlohmann/json (headers) --------------------------------------------------------

build_nlohmann_json() {
    fetch_source nlohmann-json3 "${src_version[nlohmann-json3]}"
    cmake_build nlohmann-json3 -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# Emscripten's system libraries in the variants the engine links, built first
# by an optimised link of a C++ program with exceptions: every later link
# finds them made (emcc 3.1.6 cannot make its first system file, struct_info,
# from an unoptimised link without assertions, as the configure checks use).
build_emscripten_system_libraries() {
    (
        cd "$work"
        printf '#include <string>\n#include <stdexcept>\nint main(int c, char**) { try { if (c > 5) throw std::runtime_error("x"); } catch (...) {} return std::string("a").size(); }\n' >probe.cpp
        run em++ -O2 -fexceptions probe.cpp -o probe.js
    ) >"$work/system.log" 2>&1
}

# Each library once; a run that stopped half way goes on from where it stopped.
# The log each step writes, by the name of the step.
log_of() {
    case $1 in
    libpng) echo libpng1.6 ;;
    libjpeg_turbo) echo libjpeg-turbo ;;
    libtiff) echo tiff ;;
    sdl2) echo libsdl2 ;;
    sdl2_image) echo libsdl2-image ;;
    sdl2_ttf) echo libsdl2-ttf ;;
    nlohmann_json) echo nlohmann-json3 ;;
    emscripten_system_libraries) echo system ;;
    *) echo "$1" ;;
    esac
}
# A step that fails shows the end of the log it was writing. The trap fires
# in every subshell a failure passes through; the step's own level reports it.
step_level=0
on_error() {
    [ "$BASH_SUBSHELL" -eq "$step_level" ] || return 0
    local last="$work/$(log_of "$name").log"
    [ -f "$last" ] || last=$(ls -t "$work"/*.log 2>/dev/null | head -n 1)
    log "building $name failed${last:+; the end of $last:}"
    [ -z "$last" ] || tail -n 40 "$last" >&2
}
set -E
trap on_error ERR
# CPU seconds (user + system) of the shell $1 and its finished children.
cpu_seconds() {
    # Fields 14 to 17 of its stat, utime, stime, cutime and cstime, are in
    # clock ticks (the command name in field 2 has no spaces here: it is bash).
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($14 + $15 + $16 + $17) / hz }' "/proc/$1/stat"
}
# Builds the named libraries one after the other, each in a subshell of its
# own: its CPU time is then the step's alone (the first lane's shell also
# collects the second lane's time when that ends).
steps() {
    # The step's subshell reports a failure; the lane's shell, which it
    # passes through next, does not again.
    local step_wall step_level=-1
    for name in "$@"; do
        [ -f "$prefix/.done-$name" ] && continue
        log "building $name ($(($(date +%s) - started)) s)"
        step_wall=$(date +%s)
        (
            step_level=$BASH_SUBSHELL
            step_shell=$BASHPID
            "build_$name"
            log "built $name: $(($(date +%s) - step_wall)) s, $(cpu_seconds "$step_shell") s of CPU"
        )
        touch "$prefix/.done-$name"
    done
}
# Two lanes side by side: much of a build is a configure script's checks, one
# program at a time, which leaves the second core idle. ICU and SDL2 need
# nothing the other lane builds; SDL2_image and SDL2_ttf need both lanes.
kill_tree() {
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do kill_tree "$child"; done
    kill "$1" 2>/dev/null || true
}
steps emscripten_system_libraries
# Emscripten checks its setup (node's and clang's versions) on every call
# unless told it was done: it now was, for this cache.
export EMCC_SKIP_SANITY_CHECK=1
(steps icu sdl2) &
other_lane=$!
# A failure in this lane ends the other one too.
trap 'kill_tree "$other_lane"' EXIT
steps zlib libpng libjpeg_turbo libdeflate libwebp libtiff freetype harfbuzz fribidi raqm \
    libogg libvorbis flac opus libsndfile
if ! wait "$other_lane"; then
    log "stopped: the lane building ICU and SDL2 failed (see above)"
    exit 1
fi
trap - EXIT
steps sdl2_image sdl2_ttf nlohmann_json
# Which of emscripten's system libraries the builds made (each is built once
# per variant; the engine links the optimised ones with exceptions).
log "emscripten's system libraries: $(find "$EM_CACHE" -name '*.a' -printf '%f ' 2>/dev/null)"
cat "$prefix"/.version-* >"$prefix/versions.txt"

# What a build against these libraries needs in its environment.
cat >"$prefix/env.sh" <<EOF
export EM_CACHE="$EM_CACHE"
export EM_FROZEN_CACHE=""
export EM_PORTS="$EM_PORTS"
export EMCC_CORES=2
export NODE_PATH="$NODE_PATH"
export EM_PKG_CONFIG_PATH="$EM_PKG_CONFIG_PATH"
EOF
# TARNWICK_WEB_KEEP_WORK=1 keeps the sources and build folders (to compare
# what the configure steps found, say).
[ -n "${TARNWICK_WEB_KEEP_WORK:-}" ] || rm -rf "$work"
touch "$prefix/.complete"
log "done in $(($(date +%s) - started)) s: $prefix"
echo "$prefix"
exit 0
}
