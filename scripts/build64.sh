#!/usr/bin/env bash
# Configures and builds the 64-bit Linux tree in build/linux64: the LV2 bridge's plug-in and its
# probe (needs lv2-dev).
#   scripts/build64.sh [extra cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build/linux64" "$@" >/dev/null
cmake --build "$root/build/linux64" -j"${JOBS:-$(nproc)}"
