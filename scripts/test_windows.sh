#!/usr/bin/env bash
# Test stage: the whole suite, cross-built for 32-bit Windows with mingw-w64 and run by CTest
# under wine, with the checks of what each DLL exports and imports, and modhost.exe check on both
# DLLs and on the broken test modules built as DLLs. JOBS caps the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows"
jobs=${JOBS:-$(nproc)}
mkdir -p "$build"

# A wine of the build's own: no window, no display, no download; made once, before any program.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
echo "test_windows.sh: $(wine --version), prefix $WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "test_windows.sh: wineboot made no prefix" >&2; exit 1; }
fi

cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake" -DMODULES_BUILD_TESTS=ON \
    >/dev/null
cmake --build "$build" -j"$jobs"
cd "$build"
status=0
ctest --output-on-failure -j"$jobs" || status=$?
wineserver --kill >/dev/null 2>&1 || true
exit "$status"
