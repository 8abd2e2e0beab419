#!/usr/bin/env bash
# Builds the program and runs it under Wine from a demo folder (build/windows/demo).
# When the folder has no settings file yet, a demo configuration is written: two demo
# services in folders with spaces and Chinese in their names, started when the program starts.
# Once their start has completed, a screenshot is saved (build/windows/demo/window.png,
# screen.png). With no display, Xvfb is started, the services are stopped, the settings window
# is shot too (settings.png) and the program is ended; with a display, it stays running.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows

build=build/windows
demo=$build/demo
mkdir -p "$demo"
cp "$build/src/platform/win32/TesselAIRun.exe" "$demo/"

source scripts/wine-env.sh

if [[ ! -f "$demo/TesselAIRun.ini" ]]; then
    # Prefer the toolkit's test service when the build has it.
    service=$(find "$build/tests/e2e" -iname 'test_service.exe' -print -quit 2>/dev/null || true)
    [[ -n "$service" ]] || service="$build/tests/e2e/tools/demo_service.exe"
    mkdir -p "$demo/Tessel DRX" "$demo/AI 服务"
    cp "$service" "$demo/Tessel DRX/tessel_launcher.exe"
    cp "$service" "$demo/AI 服务/ai_service.exe"
    {
        printf '[TesselAIRun]\r\n'
        printf 'TesselPath=%s\r\n' "$(tar_winpath "$demo/Tessel DRX/tessel_launcher.exe")"
        printf 'AIPath=%s\r\n' "$(tar_winpath "$demo/AI 服务/ai_service.exe")"
        printf 'CloudUrl=\r\n'
        printf 'AutoRunAI=1\r\n'
        printf 'Guard=1\r\n'
    } | iconv -f UTF-8 -t CP936 >"$demo/TesselAIRun.ini"
    echo "run: wrote a demo configuration to $demo/TesselAIRun.ini"
fi

had_display=${DISPLAY:+1}
tar_wine_start

(cd "$demo" && exec wine TesselAIRun.exe </dev/null >/dev/null 2>&1) &
program_pid=$!

shot_args=("$(tar_winpath "$demo")")
# A configuration that starts the services at launch: the picture waits for their start.
grep -aq '^AutoRunAI=1' "$demo/TesselAIRun.ini" && shot_args+=(--wait-start)
[[ -n "$had_display" ]] || shot_args+=(--exit)
if wine "$build/tests/e2e/tools/tar_shot.exe" "${shot_args[@]}" </dev/null; then
    echo "run: screenshot: $demo/window.png (whole screen: $demo/screen.png)"
    [[ -f "$demo/settings.png" ]] && echo "run: settings window: $demo/settings.png"
    status=0
else
    echo "run: the main window did not come up; screen: $demo/screen.png" >&2
    status=1
fi

if [[ -n "$had_display" && $status -eq 0 ]]; then
    # A real display: leave the program running for the user.
    trap - EXIT
    echo "run: TesselAIRun.exe is running (prefix $WINEPREFIX)."
    echo "     End it from its tray menu, or: WINEPREFIX=$WINEPREFIX wineserver -k"
    disown "$program_pid" 2>/dev/null || true
    exit 0
fi
wait "$program_pid" 2>/dev/null || true
exit $status
