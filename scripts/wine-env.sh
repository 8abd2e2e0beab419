# Sourced, not run: one Wine prefix and (when there is no display) one Xvfb for this run.
#
#   source scripts/wine-env.sh
#   tar_wine_start          # display, prefix, wineserver, warm-up
#   ...                     # wine / ctest as usual
#   tar_wine_stop           # also installed as an EXIT trap by tar_wine_start
#
# Inputs (environment):
#   TAR_BUILD_DIR   the windows build folder (default: <repo>/build/windows)
#   TAR_DPI         96 (default) or 144: the prefix's LogPixels
#   TAR_XVFB        1 = start our own Xvfb even when DISPLAY is set
#   TAR_WINE_PATH   extra Windows folders (Z:\...) to put on the prefix's PATH, ';'-separated
#   TAR_KEEP_PREFIX 1 = leave the run's prefix behind for a look after the run
#
# The template prefix is made once (~15 s) and cached in $TAR_BUILD_DIR/wine/template; each run
# hard-links it (`cp -al`) and takes fresh copies of its *.reg files, which Wine rewrites in place.

TAR_REPO_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
: "${TAR_BUILD_DIR:=$TAR_REPO_DIR/build/windows}"
: "${TAR_DPI:=96}"
TAR_WINE_DIR="$TAR_BUILD_DIR/wine"
TAR_WINE_TEMPLATE="$TAR_WINE_DIR/template"
# Bump when the template's registry settings change, so cached templates are remade.
TAR_WINE_TEMPLATE_STAMP="tar-template-v4 zh_CN.UTF-8 $(wine --version 2>/dev/null)"
TAR_XVFB_PID=""

export WINEDEBUG=-all
# Simplified-Chinese Windows: ANSI code page 936, Chinese system texts (scripts/deps.sh makes
# the locale).
export LANG=zh_CN.UTF-8
unset LC_ALL LC_CTYPE LC_MESSAGES
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="

# A path as Wine's Z: drive sees it.
tar_winpath() {
    local p
    p="$(readlink -f "$1")"
    printf 'Z:%s' "${p//\//\\}"
}

# REG_MULTI_SZ holding one string, as a .reg hex(7) value.
tar_reg_multi_sz() {
    printf '%s\0\0' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v |
        tr -s ' \n' ',' | sed 's/^,//;s/,$//'
}

tar_wine_template_reg() {
    local link
    link="hex(7):$(tar_reg_multi_sz 'wqy-microhei.ttc,WenQuanYi Micro Hei')"
    cat <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"
"Decorated"="Y"

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\\Control Panel\\Desktop]
"LogPixels"=dword:00000060

[HKEY_CURRENT_CONFIG\\Software\\Fonts]
"LogPixels"=dword:00000060

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]
"Microsoft YaHei"="WenQuanYi Micro Hei"
"Microsoft YaHei UI"="WenQuanYi Micro Hei"
"微软雅黑"="WenQuanYi Micro Hei"
"SimSun"="WenQuanYi Micro Hei"
"宋体"="WenQuanYi Micro Hei"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
"Tahoma"=$link
"Segoe UI"=$link
"MS Shell Dlg"=$link
"MS Shell Dlg 2"=$link
"Consolas"=$link
"Microsoft Sans Serif"=$link
EOF
}

tar_wine_make_template() {
    if [[ -f "$TAR_WINE_TEMPLATE/.tar-template" ]] &&
        [[ "$(cat "$TAR_WINE_TEMPLATE/.tar-template")" == "$TAR_WINE_TEMPLATE_STAMP" ]]; then
        return 0
    fi
    echo "wine: making the template prefix (once)"
    rm -rf "$TAR_WINE_TEMPLATE"
    mkdir -p "$TAR_WINE_DIR"
    local reg="$TAR_WINE_DIR/template.reg"
    # regedit reads .reg files in the ANSI code page unless they are UTF-16 with a BOM.
    {
        printf '\xff\xfe'
        tar_wine_template_reg | sed 's/^REGEDIT4$/Windows Registry Editor Version 5.00/' |
            sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE
    } >"$reg"
    (
        export WINEPREFIX="$TAR_WINE_TEMPLATE"
        wine wineboot -i </dev/null >/dev/null 2>&1
        wine regedit /S "$(tar_winpath "$reg")" </dev/null >/dev/null 2>&1
        wineserver -w
    )
    echo "$TAR_WINE_TEMPLATE_STAMP" >"$TAR_WINE_TEMPLATE/.tar-template"
}

tar_xvfb_start() {
    if [[ -n "${DISPLAY:-}" && "${TAR_XVFB:-0}" != 1 ]]; then
        return 0
    fi
    local n=90
    while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do
        n=$((n + 1))
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -dpi "$TAR_DPI" </dev/null >/dev/null 2>&1 &
    TAR_XVFB_PID=$!
    local i
    for ((i = 0; i < 100; i++)); do
        [[ -S /tmp/.X11-unix/X$n ]] && break
        sleep 0.1
    done
    if [[ ! -S /tmp/.X11-unix/X$n ]]; then
        echo "wine: Xvfb :$n did not come up" >&2
        return 1
    fi
    export DISPLAY=":$n"
    TAR_OWN_XVFB=1
}

# Folders holding stand-in programs the tests need on PATH (the Python launcher `py.exe`).
tar_wine_path_dirs() {
    local dirs=() d
    if [[ -d "$TAR_BUILD_DIR/tests/e2e" ]]; then
        while IFS= read -r d; do
            dirs+=("$(tar_winpath "$d")")
        done < <(find "$TAR_BUILD_DIR/tests/e2e" -iname 'py.exe' -printf '%h\n' 2>/dev/null | sort -u)
    fi
    [[ -n "${TAR_WINE_PATH:-}" ]] && dirs+=("$TAR_WINE_PATH")
    local IFS=';'
    printf '%s' "${dirs[*]}"
}

tar_wine_start() {
    tar_xvfb_start || return 1
    tar_wine_make_template || return 1

    # Prefixes of earlier runs whose script is gone.
    local old
    for old in "$TAR_WINE_DIR"/run-*; do
        [[ -d "$old" ]] || continue
        kill -0 "${old##*-}" 2>/dev/null || rm -rf "$old"
    done

    export WINEPREFIX="$TAR_WINE_DIR/run-$$"
    rm -rf "$WINEPREFIX"
    cp -al "$TAR_WINE_TEMPLATE" "$WINEPREFIX"
    local reg
    for reg in "$TAR_WINE_TEMPLATE"/*.reg; do
        rm -f "$WINEPREFIX/$(basename "$reg")"
        cp "$reg" "$WINEPREFIX/"
    done
    if [[ "$TAR_DPI" != 96 ]]; then
        local hex
        hex=$(printf '%08x' "$TAR_DPI")
        sed -i "s/\"LogPixels\"=dword:00000060/\"LogPixels\"=dword:$hex/" \
            "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg"
    fi
    WINEPATH="$(tar_wine_path_dirs)"
    export WINEPATH

    # Without these, every test inherits ctest's pipes through the Wine services (~2.5 s each).
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit 0 </dev/null >/dev/null 2>&1
    trap tar_wine_stop EXIT
    echo "wine: prefix $WINEPREFIX, DISPLAY=$DISPLAY, ${TAR_DPI} DPI"
}

tar_wine_stop() {
    if [[ -n "${WINEPREFIX:-}" && -d "$WINEPREFIX" ]]; then
        # Ends the programs of this run's prefix only, then its wineserver.
        wineserver -k </dev/null >/dev/null 2>&1 || true
        wineserver -w </dev/null >/dev/null 2>&1 || true
        if [[ "${TAR_KEEP_PREFIX:-0}" != 1 ]]; then
            rm -rf "$WINEPREFIX"
        fi
    fi
    if [[ -n "$TAR_XVFB_PID" ]]; then
        kill "$TAR_XVFB_PID" 2>/dev/null || true
        wait "$TAR_XVFB_PID" 2>/dev/null || true
        TAR_XVFB_PID=""
    fi
}
