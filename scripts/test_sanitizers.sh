#!/usr/bin/env bash
# Test stage: the whole suite and both plug-ins built 32-bit with AddressSanitizer and
# UndefinedBehaviorSanitizer (gcc, one shared runtime for a test and the plug-ins it loads) in
# build/asan, run by CTest. Any sanitizer report, a leak included, fails the test it occurs in.
# JOBS caps the parallel jobs.
#   scripts/test_sanitizers.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/asan"}
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i386.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DMODULES_BUILD_TESTS=ON \
    -DMODULES_SANITIZERS=address,undefined >/dev/null
cmake --build "$build" -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1
cd "$build"
ctest --output-on-failure -j"$jobs"
