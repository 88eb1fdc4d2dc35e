#!/usr/bin/env bash
# Installs the Debian packages the benchmarks in bench/ need on top of the
# engine's own: the pygame baselines, the X damage extension the start-up
# measurement watches, and the profilers used while tuning.
set -euo pipefail
exec bash "$(dirname "$0")/install-deps.sh" \
    python3 python3-pygame python3-numpy libxdamage-dev libxtst-dev linux-perf valgrind time
