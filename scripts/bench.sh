#!/usr/bin/env bash
# The benchmarks under Wine (+ Xvfb when there is no display). They print figures; they are
# not tests and not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows

source scripts/wine-env.sh
tar_wine_start
echo "==== log_bench: 100,000 coloured lines into the visible log box"
wine build/windows/bench/log_bench.exe </dev/null
