#!/usr/bin/env bash
# Test stage: one run of the module host library over both plug-ins and the example module Note Gate
# under valgrind memcheck (the memcheck_session driver in tests/memcheck: a walk through each
# module's life, then every host sequence of a seed corpus in fuzz/corpus), built 32-bit without
# sanitizers in build/valgrind. Any error, and any byte lost or still reachable, fails.
#   scripts/test_valgrind.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/valgrind"}
cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i386.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODULES_BUILD_TESTS=ON -DMODULES_BUILD_FUZZERS=OFF \
    -DMODULES_SANITIZERS= -DMODULES_FUZZING=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target memcheck_session
valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all --track-origins=yes --quiet \
    "$build/tests/memcheck/memcheck_session"
