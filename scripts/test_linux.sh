#!/usr/bin/env bash
# Test stage: the whole suite, built for 32-bit Linux, run by CTest; then the 64-bit tree (the
# LV2 bridge's plug-in and its probe, which plays through the 32-bit tree's helper too).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" -DMODULES_BUILD_TESTS=ON
"$root/scripts/build64.sh" -DMODULES_BUILD_TESTS=ON
cd "$root/build/linux"
ctest --output-on-failure -j"${JOBS:-$(nproc)}"
cd "$root/build/linux64"
ctest --output-on-failure -j"${JOBS:-$(nproc)}"
