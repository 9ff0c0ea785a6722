#!/usr/bin/env bash
# Test stage: builds the fuzzers (clang, 32-bit, AddressSanitizer and UndefinedBehaviorSanitizer,
# the plug-ins instrumented the same way) in build/fuzz and runs each for SECONDS
# from its seed corpus in fuzz/corpus. Any crash, leak, sanitizer report or broken rule fails.
#   scripts/run_fuzzers.sh [SECONDS [NAME...]]   (NAME: decoder_sequence, selector_sequence,
#                                                  midi_file, library_file; all by default)
# SECONDS defaults to 45: four fuzzers take the three minutes that three took at 60.
# New inputs the fuzzers find go to build/fuzz/corpus/NAME; a crashing input is left in
# build/fuzz/artifacts/ (copy it into fuzz/corpus/NAME once its fault is fixed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-45}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "run_fuzzers.sh: SECONDS must be a positive whole number, not '$seconds'" >&2
    exit 2
fi
build="$root/build/fuzz"
jobs=${JOBS:-$(nproc)}

shift $(($# > 0 ? 1 : 0))
fuzzers=("$@")
if [ "${#fuzzers[@]}" = 0 ]; then
    fuzzers=(decoder_sequence selector_sequence midi_file library_file)
fi
for name in "${fuzzers[@]}"; do
    if [ ! -d "$root/fuzz/corpus/$name" ]; then
        echo "run_fuzzers.sh: no fuzzer '$name' (no fuzz/corpus/$name)" >&2
        exit 2
    fi
done

cmake -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i386-clang.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODULES_BUILD_TESTS=OFF -DMODULES_BUILD_FUZZERS=ON \
    -DMODULES_SANITIZERS=address,undefined -DMODULES_FUZZING=ON >/dev/null
targets=()
for name in "${fuzzers[@]}"; do
    targets+=(--target "${name}_fuzzer")
done
cmake --build "$build" -j"$jobs" "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1
mkdir -p "$build/artifacts"
failed=0
for name in "${fuzzers[@]}"; do
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    echo "--- $name: ${seconds}s"
    log="$build/$name.log"
    if "$build/fuzz/${name}_fuzzer" "$corpus" "$root/fuzz/corpus/$name" \
        -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$name-" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "$name: $runs runs in ${seconds}s, corpus $(ls "$corpus" | wc -l) files, no fault"
    else
        tail -n 60 "$log"
        echo "$name: FAILED (log $log)"
        failed=1
    fi
done
exit "$failed"
