# Shared set-up for scripts/test, scripts/run and bench/run: packages, the
# two CMake builds, the virtual display and the private Wine prefix.
# Source it; it defines functions and changes nothing by itself.

LUMIVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_ROOT=${LUMIVANE_BUILD_DIR:-$LUMIVANE_ROOT/build}
HOST_BUILD=$BUILD_ROOT/host
WIN32_BUILD=$BUILD_ROOT/win32
export WINEPREFIX=$WIN32_BUILD/wineprefix
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko prompts when the prefix is made. No winemenubuilder:
# every saved shell link would otherwise start it, and it writes menu
# entries and icons into the host user's home, outside the prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}

# Debian packages the build and the tests need (i386 for wine32).
LUMIVANE_PACKAGES="g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
 mingw-w64-i686-dev libz-mingw-w64-dev wine wine32:i386 wine64 xvfb xauth x11-utils
 cmake ninja-build googletest g++ zlib1g-dev libdeflate-dev libmd-dev imagemagick"

say() { printf '== %s\n' "$*"; }

ensure_packages() {
    local missing=() p
    for p in $LUMIVANE_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing: ${missing[*]}"
    if [ "$(id -u)" != 0 ]; then
        echo "missing packages and not root: ${missing[*]}" >&2
        return 1
    fi
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

build_host() {
    cmake -S "$LUMIVANE_ROOT" -B "$HOST_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$HOST_BUILD"
}

build_win32() {
    cmake -S "$LUMIVANE_ROOT" -B "$WIN32_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$LUMIVANE_ROOT/cmake/mingw-i686.cmake" \
        -DLUMIVANE_HOST_DIR="$HOST_BUILD" "$@" >/dev/null
    cmake --build "$WIN32_BUILD"
}

# A virtual X display when there is none. Only the Xvfb started here is
# stopped again, by its process id.
LUMIVANE_XVFB_PID=
start_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    local n
    for n in $(seq 90 140); do
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
    done
    Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    LUMIVANE_XVFB_PID=$!
    export DISPLAY=:$n
    local i
    for i in $(seq 100); do
        [ -e /tmp/.X11-unix/X$n ] && return 0
        sleep 0.05
    done
    echo "Xvfb did not come up on :$n" >&2
    return 1
}

stop_display() {
    if [ -n "$LUMIVANE_XVFB_PID" ]; then
        kill "$LUMIVANE_XVFB_PID" 2>/dev/null || true
        wait "$LUMIVANE_XVFB_PID" 2>/dev/null || true
        LUMIVANE_XVFB_PID=
    fi
}

# The private prefix is made once and reused; one wineserver stays up for
# the run so every test process starts quickly.
LUMIVANE_WINESERVER_STARTED=
start_wine() {
    mkdir -p "$WIN32_BUILD"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        say "making the Wine prefix $WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        # Without a window manager, Wine waits two seconds for one every time
        # a managed window is hidden; unmanaged windows make GUI tests fast.
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        wineserver -w
        # The programs need a drive letter for the build tree's test folders;
        # Z: (the whole file system) is there by default.
    fi
    wineserver -p >/dev/null 2>&1
    LUMIVANE_WINESERVER_STARTED=1
    # Start Wine's own background processes (services, explorer) now, with
    # their output detached: started by the first test instead, they would
    # inherit its output pipe and CTest would wait on them for ever.
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

stop_wine() {
    if [ -n "$LUMIVANE_WINESERVER_STARTED" ]; then
        wineserver -k >/dev/null 2>&1 || true
        LUMIVANE_WINESERVER_STARTED=
    fi
}

cleanup_session() {
    stop_wine
    stop_display
}
