#!/usr/bin/env bash
# THE test command: every test of the project, then a summary. Exits non-zero on any failure.
#   native unit tests; the same under address+undefined and thread sanitizers; the fuzz
#   targets for a bounded time (when they exist); the Windows cross build; the end-to-end
#   tests under Wine (+ Xvfb when there is no display), at 96 DPI and the 144 DPI ones.
# TAR_FUZZ_SECONDS (default 30) bounds each fuzz target.
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)

names=()
results=()
times=()

# step "name" command...: runs the command, records its outcome and time.
step() {
    local name=$1
    shift
    echo
    echo "==== $name"
    local t0=$(date +%s)
    "$@"
    local rc=$?
    names+=("$name")
    times+=($(($(date +%s) - t0)))
    if ((rc == 0)); then results+=("ok"); else results+=("FAILED ($rc)"); fi
    return $rc
}

unit_preset() {
    local preset=$1
    cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" &&
        ctest --preset "$preset" -j "$jobs"
    local rc=$?
    # How many random interleavings the logic went through (ctest keeps a passing test's output
    # only in its log).
    grep -a -h '^interleavings:' "build/$preset/Testing/Temporary/LastTest.log" 2>/dev/null
    return $rc
}

fuzz_targets() {
    find "$repo/build/fuzz" -type f -executable -name '*fuzz*' ! -name '*.so' ! -path '*/CMakeFiles/*' 2>/dev/null
}

fuzz() {
    cmake --preset fuzz >/dev/null && cmake --build --preset fuzz || return 1
    local target rc=0 seconds=${TAR_FUZZ_SECONDS:-30}
    for target in $(fuzz_targets); do
        local name corpus
        name=$(basename "$target")
        corpus="$repo/build/fuzz/corpus-$name"
        mkdir -p "$corpus"
        [[ -d "$repo/tests/fuzz/corpus/$name" ]] && cp -n "$repo/tests/fuzz/corpus/$name"/* "$corpus/" 2>/dev/null
        echo "fuzz: $name for ${seconds}s"
        "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "$corpus" 2>&1 |
            tail -15 || rc=1
    done
    return $rc
}

windows_build() {
    cmake --preset windows >/dev/null && cmake --build --preset windows
}

e2e() {
    local dpi=$1
    shift
    (
        export TAR_DPI=$dpi
        source scripts/wine-env.sh
        tar_wine_start || exit 1
        ctest --test-dir build/windows -L e2e --output-on-failure \
            --output-junit "e2e-junit-$dpi.xml" "$@"
    )
}

step "dependencies" bash scripts/deps.sh || { echo "cannot install dependencies"; exit 1; }
step "native: build + unit tests" unit_preset native
step "asan: address + undefined sanitizers" unit_preset asan
step "tsan: thread sanitizer" unit_preset tsan
if [[ -f tests/fuzz/CMakeLists.txt ]]; then
    step "fuzz: bounded run" fuzz
fi
if step "windows: cross build" windows_build; then
    step "e2e under Wine (96 DPI)" e2e 96 -E 'At144Dpi'
    step "e2e under Wine (144 DPI)" e2e 144 -R 'At144Dpi'
    # Random user actions and service faults against the real program: the fixed seeds and
    # one new one, each named in the output (scripts/stress.sh); 30 s of steps each keeps the
    # stage within about 8 minutes.
    step "stress under Wine (seeds)" env TAR_STRESS_NO_BUILD=1 \
        TAR_STRESS_SECONDS="${TAR_STRESS_SECONDS:-30}" bash scripts/stress.sh
fi

echo
echo "==== summary"
failed=0
for i in "${!names[@]}"; do
    printf '  %-42s %-12s %4ss\n' "${names[$i]}" "${results[$i]}" "${times[$i]}"
    [[ "${results[$i]}" == ok ]] || failed=1
done
echo "  total $(($(date +%s) - started))s"
echo "  e2e screenshots: $repo/build/windows/e2e-artifacts/"
if ((failed)); then
    echo "RESULT: FAILED"
    exit 1
fi
echo "RESULT: all passed"
