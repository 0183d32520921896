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
 cmake ninja-build googletest g++ zlib1g-dev libdeflate-dev libmd-dev imagemagick
 osslsigncode openssl"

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

# Builds print nothing but what the compiler or a build step says (Ninja's
# progress lines are off), so a warning or a failure stands out; a failed
# step's whole output is in what Ninja prints.
build_tree() {  # FOLDER [TARGET...]
    local folder=$1
    shift
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    # Ninja says "no work to do" even when quiet.
    cmake --build "$folder" "${targets[@]}" -- --quiet | { grep -v -x 'ninja: no work to do.' || true; }
    return "${PIPESTATUS[0]}"
}

build_host() {
    cmake -S "$LUMIVANE_ROOT" -B "$HOST_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    build_tree "$HOST_BUILD"
}

# Every signing setting, cleared.
LUMIVANE_NO_SIGNING="-DLUMIVANE_SIGN_CERT= -DLUMIVANE_SIGN_KEY= -DLUMIVANE_SIGN_PKCS12=
 -DLUMIVANE_SIGN_PASSPHRASE_FILE= -DLUMIVANE_SIGN_PASSPHRASE_ENV= -DLUMIVANE_SIGN_TIMESTAMP_URL="

# The programs' file time in the sample payload (cmake/payload.cmake's default).
SAMPLE_PROGRAM_TIME=1709296200

# The tests' own build: always the sample product and add-on pack, unsigned, whatever
# an earlier command line left in its cache (scripts/build-setup builds
# setups of other folders in a build folder of its own).
build_win32() {
    local cache=$WIN32_BUILD/CMakeCache.txt custom
    if [ -f "$cache" ]; then
        custom=$({ grep -E '^LUMIVANE_(PAYLOAD_DIR|PAYLOAD_LIBRARY|ADDON_DIR|SIGN_[A-Z0-9_]+):[A-Z]+=.+' "$cache"
                   grep -E '^LUMIVANE_PAYLOAD_(ALLOW_MISSING|ALLOW_LONG_NAMES|FOLLOW_LINKS):BOOL=ON$' "$cache"
                   grep -E '^LUMIVANE_PAYLOAD_PROGRAM_TIME:' "$cache" | grep -v "=$SAMPLE_PROGRAM_TIME\$"
                   grep -E '^LUMIVANE_VERSION:' "$cache" | grep -v '=1\.5\.0\.0$'
                 } || true)
        if [ -n "$custom" ]; then
            say "$WIN32_BUILD was set to other payloads or options; the tests build it with the samples again:"
            printf '%s\n' "$custom" | sed 's/^/     /'
        fi
    fi
    cmake -S "$LUMIVANE_ROOT" -B "$WIN32_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$LUMIVANE_ROOT/cmake/mingw-i686.cmake" \
        -DLUMIVANE_HOST_DIR="$HOST_BUILD" -DLUMIVANE_PAYLOAD_DIR= -DLUMIVANE_PAYLOAD_LIBRARY= \
        -DLUMIVANE_ADDON_DIR= -DLUMIVANE_PAYLOAD_ALLOW_MISSING=OFF \
        -DLUMIVANE_PAYLOAD_ALLOW_LONG_NAMES=OFF -DLUMIVANE_PAYLOAD_FOLLOW_LINKS=OFF \
        -DLUMIVANE_PAYLOAD_PROGRAM_TIME=$SAMPLE_PROGRAM_TIME $LUMIVANE_NO_SIGNING -DLUMIVANE_VERSION=1.5.0.0 "$@" >/dev/null
    build_tree "$WIN32_BUILD"
}

# The X display: LUMIVANE_DISPLAY when set (":N"; an Xvfb is started on it
# when no server answers there), else DISPLAY, else a virtual display on the
# first free number from :90. Only an Xvfb started here is stopped again, by
# its process id.
LUMIVANE_XVFB_PID=
start_display() {
    local n
    if [ -n "${LUMIVANE_DISPLAY:-}" ]; then
        n=${LUMIVANE_DISPLAY#:}
        n=${n%%.*}
        case $n in ''|*[!0-9]*) echo "not a display number: $LUMIVANE_DISPLAY" >&2; return 1 ;; esac
        export DISPLAY=:$n
        [ -e /tmp/.X11-unix/X$n ] && return 0
    elif [ -n "${DISPLAY:-}" ]; then
        return 0
    else
        for n in $(seq 90 140); do
            [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
        done
        export DISPLAY=:$n
    fi
    Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    LUMIVANE_XVFB_PID=$!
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
    quiet_prefix
    wineserver -p >/dev/null 2>&1
    LUMIVANE_WINESERVER_STARTED=1
    # No sound: the tests need none, and Wine's audio driver prints ALSA
    # errors on machines without a sound card. Prefixes made before this
    # line existed get the setting too.
    if ! grep -qx '"Audio"=""' "$WINEPREFIX/user.reg"; then
        wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >/dev/null 2>&1
    fi
    # Start Wine's own background processes (services, explorer) now, with
    # their output detached: started by the first test instead, they would
    # inherit its output pipe and CTest would wait on them for ever.
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

# Z: is the root of the file system, a mount point, so Wine opens the block
# device under it for the volume's label and serial number; where that
# device may not be read (a container) every program that asks prints "Read
# access denied for device". An empty file named as Z:'s device ("z::")
# gives Wine nothing to read, and it falls back to its own label and serial
# (the same ones it gave before), silently.
quiet_prefix() {
    local device=$WINEPREFIX/dosdevices/z::
    [ -e "$device" ] || [ -L "$device" ] && return 0
    : >"$WINEPREFIX/z-volume"
    ln -s ../z-volume "$device"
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
