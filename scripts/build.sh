#!/usr/bin/env bash
# Configures and builds the 32-bit Linux tree in build/linux.
#   scripts/build.sh [extra cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build/linux" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i386.cmake" "$@" >/dev/null
cmake --build "$root/build/linux" -j"${JOBS:-$(nproc)}"
