#!/usr/bin/env bash
# Builds the release packages into build/package/:
#   TesselAIRun-<version>-setup.exe     the installer (NSIS, 64-bit, simplified Chinese)
#   TesselAIRun-<version>-portable.zip  the exe and a short text on where to put it
# The version is the one CMake's project(VERSION) gives the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset windows >/dev/null
# The setup target runs makensis on installer/TesselAIRun.nsi with the program just built.
cmake --build --preset windows --target TesselAIRun setup

build=build/windows
exe=$build/src/platform/win32/TesselAIRun.exe
version=$(sed -n 's/^#define TAR_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/version.h")
[[ -n "$version" ]] || { echo "package: no version in $build/generated/version.h" >&2; exit 1; }

out=build/package
mkdir -p "$out"
setup=$out/TesselAIRun-$version-setup.exe
portable=$out/TesselAIRun-$version-portable.zip
cp "$build/installer/TesselAIRun-$version-setup.exe" "$setup"

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/TesselAIRun"
cp "$exe" "$staging/TesselAIRun/"
# Notepad-friendly: UTF-8 with a byte-order mark, CRLF line ends.
{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' installer/portable-readme.txt; } \
    >"$staging/TesselAIRun/README.txt"
rm -f "$portable"
(cd "$staging" && zip -q -X -r - TesselAIRun) >"$portable"

echo "package: $setup"
echo "package: $portable"
