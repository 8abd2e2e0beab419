#!/usr/bin/env bash
# Runs one end-to-end test executable under Wine for ctest (its launcher, set in CMake):
#   wine-test-run.sh ARTIFACTS_DIR TEST_EXE [ARGS...]
#
# - The test's output goes through a file. Every process a test starts inherits Wine's Unix
#   output descriptors, and a console host whose client was ended while it was still being set up
#   never ends under Wine: straight to ctest's pipe, such a leftover would hold the test open until
#   its timeout although the test itself has finished.
# - A test that outlives its budget has the backtraces of its own threads (and the program's)
#   printed before it is ended, so a hang shows where it is; all Wine threads are kept in the
#   artifacts folder.
# - Console hosts left without a client are ended after each run (the tests run one at a time).
set -u

budget=${TAR_E2E_BUDGET:-150}
artifacts=$1
shift
output=$(mktemp)

wine "$@" >"$output" 2>&1 </dev/null &
test_pid=$!
started=$(date +%s%N)

# Frames in our own executables come as bare addresses; their line tables name them.
name_our_frames() {
    local build
    build=$(cd "$(dirname "$1")/../.." && pwd)
    local line address module
    while IFS= read -r line; do
        if [[ $line =~ (0x[0-9a-f]+)\ in\ (e2e_tests|TesselAIRun)\ \(\+ ]]; then
            address=${BASH_REMATCH[1]}
            module=$build/tests/e2e/e2e_tests.exe
            [[ ${BASH_REMATCH[2]} == TesselAIRun ]] && module=$build/src/platform/win32/TesselAIRun.exe
            line="$line  <- $(LC_ALL=C x86_64-w64-mingw32-addr2line -f -C -p -e "$module" "$address" 2>/dev/null)"
        fi
        printf '%s\n' "$line"
    done
}

dump_and_end() {
    sleep "$budget" &
    local sleeper=$!
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    wait "$sleeper"
    kill -0 "$test_pid" 2>/dev/null || return 0
    mkdir -p "$artifacts"
    local dump
    dump="$artifacts/hang-$(date +%H%M%S).txt"
    {
        echo "==== still running after ${budget} s: $*"
        timeout 60 wine winedbg --command "bt all" </dev/null 2>&1
    } >"$dump"
    echo "==== still running after ${budget} s; backtraces (all Wine threads in $dump):"
    awk '/^Backtracing for thread/ { show = /e2e_tests\.exe|TesselAIRun\.exe/ } show' "$dump" |
        name_our_frames "$1"
    kill "$test_pid" 2>/dev/null
}
dump_and_end "$@" >>"$output.hang" 2>&1 &
watchdog=$!

wait "$test_pid"
rc=$?
kill "$watchdog" 2>/dev/null
wait "$watchdog" 2>/dev/null

# Once in a long run Wine ended a test within milliseconds without a word, before the test
# program printed anything: that test never ran, so it is started once more, saying so.
if [[ $rc -ne 0 && ! -s "$output" && $(($(date +%s%N) - started)) -lt 2000000000 ]]; then
    echo "==== the test ended at once with exit code $rc and no output (it never ran); again:"
    wine "$@" >"$output" 2>&1 </dev/null
    rc=$?
fi
cat "$output"
[[ -s "$output.hang" ]] && cat "$output.hang"
rm -f "$output" "$output.hang"

# Hosts whose client is gone: a test's own services have been ended by its clean-up. Only this
# prefix's: a program run beside the tests keeps its consoles.
for host in $(pgrep -f 'conhost\.exe --server'); do
    if tr '\0' '\n' <"/proc/$host/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        kill "$host" 2>/dev/null
    fi
done
exit "$rc"
