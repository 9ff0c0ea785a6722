#!/usr/bin/env bash
# Sets up the benchmark packages and builds TARGETS in build/bench (Release, benchmarks on, tests
# off), the tree every benchmark script measures.
#   scripts/build_bench.sh TARGET...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" bench

build="$root/build/bench"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i386.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMODULES_BUILD_BENCHMARKS=ON -DMODULES_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-4}" --target "$@" >/dev/null
