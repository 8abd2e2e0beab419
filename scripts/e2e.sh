#!/usr/bin/env bash
# End-to-end tests only: windows build, then the e2e tests under Wine (+ Xvfb when there is no
# display). Extra arguments go to ctest, e.g.  bash scripts/e2e.sh -R Frame
# TAR_DPI=144 runs them on a 144 DPI prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows

source scripts/wine-env.sh
tar_wine_start
ctest --test-dir build/windows -L e2e --output-on-failure \
    --output-junit e2e-junit.xml "$@"
