#!/usr/bin/env bash
# Makes the sample world's sounds with SoX, from nothing but its own
# generators (noise, tones, envelopes): no recording and no sample library is
# involved, so the files are this project's own work, under the same licence
# as the rest of it. The sample world's wind.ogg, clock.flac, door.wav and
# page.wav were made by it.
#
# Usage: tools/make-sounds.sh [OUT_DIR]   (default: test_world/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/test_world}
command -v sox >/dev/null || { echo "make-sounds: sox is missing (bash tools/install-deps.sh)" >&2; exit 1; }
mkdir -p "$out"

# Wind: brown noise, band-limited and slowly swelling, 12 seconds, with its
# ends faded into each other so that the loop has no seam.
sox -n -r 44100 -c 2 "$out/wind.tmp.wav" synth 13 brownnoise synth 13 sine amod 0.12 40 \
    lowpass 500 highpass 60 gain -n -12
sox "$out/wind.tmp.wav" "$out/wind-a.tmp.wav" trim 0 12
sox "$out/wind.tmp.wav" "$out/wind-b.tmp.wav" trim 12 1
# The last second overlaps the first: the loop's end runs into its start.
sox "$out/wind-b.tmp.wav" "$out/wind-b2.tmp.wav" fade t 0 1 1
sox "$out/wind-a.tmp.wav" "$out/wind-a2.tmp.wav" fade t 1 0 0
sox -m "$out/wind-a2.tmp.wav" "$out/wind-b2.tmp.wav" -C 4 "$out/wind.ogg"
rm -f "$out"/wind*.tmp.wav

# A clock: a short tick every second, the tock a little lower, 8 seconds.
sox -n -r 44100 -c 1 "$out/tick.tmp.wav" synth 0.03 sine 2400 fade t 0 0.03 0.025 gain -8 pad 0 0.97
sox -n -r 44100 -c 1 "$out/tock.tmp.wav" synth 0.03 sine 1800 fade t 0 0.03 0.025 gain -8 pad 0 0.97
sox "$out/tick.tmp.wav" "$out/tock.tmp.wav" "$out/tick.tmp.wav" "$out/tock.tmp.wav" \
    "$out/tick.tmp.wav" "$out/tock.tmp.wav" "$out/tick.tmp.wav" "$out/tock.tmp.wav" \
    -C 8 "$out/clock.flac"
rm -f "$out"/t*ck.tmp.wav

# A door: a falling creak (a swept tone through a band pass) and a soft thud.
sox -n -r 44100 -c 1 "$out/creak.tmp.wav" synth 0.7 sawtooth 320:180 bandpass 900 300 \
    tremolo 28 70 fade t 0.05 0.7 0.2 gain -n -6
sox -n -r 44100 -c 1 "$out/thud.tmp.wav" synth 0.25 brownnoise lowpass 150 fade t 0 0.25 0.2 gain -n -4
sox "$out/creak.tmp.wav" "$out/thud.tmp.wav" -b 16 "$out/door.wav"
rm -f "$out"/creak.tmp.wav "$out"/thud.tmp.wav

# A page turned: a short burst of filtered noise.
sox -n -r 44100 -c 1 -b 16 "$out/page.wav" synth 0.35 pinknoise highpass 1500 fade t 0.02 0.35 0.25 gain -n -10

ls -l "$out"
