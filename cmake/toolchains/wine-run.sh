#!/usr/bin/env bash
# Runs a Windows program under wine, quietly and without any window:
#   wine-run.sh [--default-prefix DIR] PROGRAM.exe [ARGUMENTS...]
# The prefix is $WINEPREFIX or DIR; a missing one is made first (once, under a lock, since ctest
# starts several programs at a time), with no Mono or Gecko installer asking for a download.
set -euo pipefail
if [ "${1:-}" = --default-prefix ]; then
    : "${WINEPREFIX:=$2}"
    shift 2
fi
: "${WINEPREFIX:?wine-run.sh: set WINEPREFIX or pass --default-prefix}"
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# No display is needed or wanted: console programs only.
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            wineboot --init >/dev/null 2>&1 || true
            wineserver --wait || true
        fi
    ) 9>"$WINEPREFIX.lock"
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run.sh: cannot make wine prefix $WINEPREFIX" >&2; exit 1; }
fi
exec wine "$@"
