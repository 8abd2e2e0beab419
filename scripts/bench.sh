#!/usr/bin/env bash
# The benchmarks under Wine (+ Xvfb when there is no display). They print figures; they are
# not tests and not part of scripts/test.sh.
#   bash scripts/bench.sh              every *_bench.exe of the windows build, log_bench first
#   bash scripts/bench.sh log_bench    only the named ones
#   bash scripts/bench.sh --soak MIN   a soak: the logic under many random interleavings (native),
#                                      then random stress runs of the real program under Wine
#                                      for MIN minutes; prints runs, steps, checks, violations
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --soak ]]; then
    minutes=${2:?--soak MINUTES}
    bash scripts/deps.sh
    cmake --preset native >/dev/null
    cmake --build --preset native --target unit_tests
    echo "==== the logic under random interleavings"
    TAR_INTERLEAVING_SEEDS=${TAR_SOAK_INTERLEAVING_SEEDS:-20000} \
        build/native/tests/unit/unit_tests --gtest_filter='RandomInterleavings.*' |
        grep -a -v '^\[ \|^Running\|^Note:\|^\[==\|^\[--' || true
    echo "==== the real program under Wine for $minutes minutes"
    exec bash scripts/stress.sh --soak "$minutes"
fi

bash scripts/deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows

mapfile -t all < <(find build/windows/bench build/windows/tests -name '*_bench.exe' \
    ! -path '*/CMakeFiles/*' | awk '{print (/log_bench/ ? 0 : 1) "\t" $0}' | sort | cut -f2)
selected=()
if (($# == 0)); then
    selected=("${all[@]}")
else
    for name in "$@"; do
        for exe in "${all[@]}"; do
            [[ "$(basename "$exe" .exe)" == "$name" ]] && selected+=("$exe")
        done
    done
fi
if ((${#selected[@]} == 0)); then
    echo "bench: nothing to run (built: ${all[*]##*/})" >&2
    exit 1
fi

source scripts/wine-env.sh
tar_wine_start
status=0
for exe in "${selected[@]}"; do
    echo
    echo "==== $(basename "$exe" .exe)"
    # From its own folder: a benchmark may look for its helper programs beside it.
    (cd "$(dirname "$exe")" && wine "./$(basename "$exe")" </dev/null) || status=1
done
exit $status
