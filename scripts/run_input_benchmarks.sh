#!/usr/bin/env bash
# What a sample-buffer input costs the engine per block (bench/inputs/): set up, build build/bench
# (Release), run every case with repetitions in random interleaving, and print the median cost of
# one input fed by the front end, by a chain, and by a chain whose source announces its blocks.
# Not part of the test run: timings depend on the machine and on what else runs on it.
#   scripts/run_input_benchmarks.sh [benchmark options, e.g. --benchmark_filter=/1024]
#   REPETITIONS=20 scripts/run_input_benchmarks.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build_bench.sh" engine_input_benchmarks
build="$root/build/bench"

cpu=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "machine: $cpu, $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/inputs/engine_input_benchmarks" \
    --benchmark_repetitions="${REPETITIONS:-10}" \
    --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="${MIN_TIME:-0.2}" \
    --benchmark_min_warmup_time=0.05 \
    "$@"
