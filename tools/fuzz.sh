#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs them: first
# every saved regression case once, then each target for a while.
#   tools/fuzz.sh            maintainers' run: FUZZ_SECONDS (default 600) per target
#   tools/fuzz.sh --short    about a minute in all: the regression cases, then 20 s per target
#   tools/fuzz.sh --merge    as the default, then folds the new inputs into fuzz/corpus/
# An input that crashes, hangs or leaks is saved under build-fuzz/artifacts/<target>/;
# once the engine is fixed it belongs in fuzz/regressions/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
targets=(config_fuzz descriptor_fuzz interaction_fuzz picture_fuzz textlayout_fuzz sound_fuzz)

seconds=${FUZZ_SECONDS:-600}
merge=0
case "${1:-}" in
    --short) seconds=20 ;;
    --merge) merge=1 ;;
    "") ;;
    *) echo "usage: $0 [--short|--merge]" >&2; exit 2 ;;
esac

bash "$root/tools/install-deps.sh"
cc=$(command -v clang-14 || command -v clang || true)
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cc" ] || [ -z "$cxx" ]; then
    echo "fuzz.sh: clang is not installed (Debian: clang-14 libclang-rt-14-dev)" >&2
    exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks that system libraries keep for the life of the process (fontconfig's
# caches, found by the text layout target at exit) are not the engine's.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

# corpus name for a target: config_fuzz -> config
corpus_of() { echo "${1%_fuzz}"; }

# Seeds that follow the tree as it is now: the shipped configuration and the
# sample world's descriptors (a room descriptor also seeds the interaction target,
# framed as that target reads its input).
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/config" "$seeds/descriptor" "$seeds/interaction" "$seeds/picture" "$seeds/textlayout" \
    "$seeds/sound"
# The sample world's sounds seed the sound probe.
for f in "$root"/test_world/*.wav "$root"/test_world/*.ogg "$root"/test_world/*.flac; do
    if [ -e "$f" ]; then cp "$f" "$seeds/sound/"; fi
done
cp "$root/config.json" "$seeds/config/" 2>/dev/null || true
for f in "$root"/test_world/*.json; do
    [ -e "$f" ] || continue
    base=$(basename "$f" .json)
    cp "$f" "$seeds/descriptor/$base.json"
    { cat "$f"; printf '\0\0'; head -c 512 "$root/fuzz/corpus/interaction/room_full_same.bin" \
        | tail -c 256; } > "$seeds/interaction/$base.bin"
done

failed=0
report_failure() {
    echo "fuzz.sh: $1 FAILED; its output is in $2" >&2
    tail -n 40 "$2" >&2
    failed=1
}

# 1. Every saved finding must stay fixed.
for t in "${targets[@]}"; do
    dir="$root/fuzz/regressions/$(corpus_of "$t")"
    cases=()
    if [ -d "$dir" ]; then
        while IFS= read -r -d '' f; do cases+=("$f"); done < <(find "$dir" -type f ! -name '*.md' -print0 | sort -z)
    fi
    [ ${#cases[@]} -gt 0 ] || continue
    log="$build/regressions-$t.log"
    # No saved case needs a gigabyte at once: one that asks for it again has
    # lost its fix (a picture header once made libpng clear 1.5 GB).
    if "$build/fuzz/$t" -runs=1 -malloc_limit_mb=1024 "${cases[@]}" >"$log" 2>&1; then
        echo "fuzz.sh: $t: ${#cases[@]} regression cases pass"
    else
        report_failure "$t regression cases" "$log"
    fi
done
[ "$failed" -eq 0 ] || exit 1

# 2. Fuzzing. The working corpus lives in the build tree; fuzz/corpus/ only seeds it.
for t in "${targets[@]}"; do
    name=$(corpus_of "$t")
    work="$build/corpus/$name"
    artifacts="$build/artifacts/$name/"
    mkdir -p "$work" "$artifacts"
    log="$build/fuzz-$t.log"
    echo "fuzz.sh: $t for ${seconds} s"
    dict=()
    case "$name" in
        config | descriptor | interaction) dict=(-dict="$root/fuzz/json.dict") ;;
    esac
    if "$build/fuzz/$t" "$work" "$root/fuzz/corpus/$name" "$seeds/$name" \
        "${dict[@]}" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$artifacts" -print_final_stats=1 >"$log" 2>&1; then
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | sed "s/^/  /" || true
    else
        report_failure "$t" "$log"
        echo "fuzz.sh: the input is saved under $artifacts" >&2
    fi
    if [ "$merge" -eq 1 ]; then
        "$build/fuzz/$t" -merge=1 "$root/fuzz/corpus/$name" "$work" >>"$log" 2>&1
    fi
done
exit "$failed"
