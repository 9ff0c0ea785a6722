#!/usr/bin/env bash
# Test stage: the whole suite, built for 32-bit Linux, run by CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" -DMODULES_BUILD_TESTS=ON
cd "$root/build/linux"
ctest --output-on-failure -j"${JOBS:-$(nproc)}"
