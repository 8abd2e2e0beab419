#!/usr/bin/env bash
# Installs with apt whatever the builds and tests need and is missing. Quick when all is there:
# dpkg is asked first, and apt-get update runs once, only when something has to be installed.
# Recommended packages come too: Wine needs several (X rendering, fonts) to draw like a desktop.
set -euo pipefail

packages=(
    cmake ninja-build g++ make          # native build
    googletest libgtest-dev             # unit tests; /usr/src/googletest for the Windows driver
    clang libclang-rt-14-dev            # fuzz preset: clang and its libFuzzer runtime
    clang-format                        # formatting
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix  # windows cross build
    wine wine64                         # end-to-end tests and the demo run
    xvfb xauth                          # a display when there is none
    x11-apps imagemagick                # screen shots by hand: xwd -root | convert xwd:- shot.png
    fonts-wqy-microhei                  # Chinese text under Wine
    locales                             # zh_CN.UTF-8: Wine's ANSI code page 936
    nsis zip                            # the setup program and the portable package
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "installed" ]] || missing+=("$p")
done

sudo=""
if [[ $(id -u) -ne 0 ]]; then
    sudo="sudo"
fi

# Wine takes its ANSI code page from the Unix locale: zh_CN.UTF-8 gives 936, as on the
# simplified-Chinese Windows the program is made for.
ensure_chinese_locale() {
    if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
        echo "deps: generating the zh_CN.UTF-8 locale"
        $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
    fi
}

if ((${#missing[@]} == 0)); then
    ensure_chinese_locale
    exit 0
fi

echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq </dev/null
$sudo apt-get install -y -qq "${missing[@]}" </dev/null
ensure_chinese_locale
