#!/usr/bin/env bash
# The per-event benchmarks: set up, build build/bench (Release, benchmarks on), run every case
# with repetitions in random interleaving, and print the medians and the module/baseline and
# module/floor ratios; then the instructions per event of each path and its floor under callgrind
# (scripts/count_event_instructions.sh; COUNTS=0 leaves them out). Not part of the test run:
# timings depend on the machine and on what else runs on it.
#   scripts/run_benchmarks.sh [benchmark options, e.g. --benchmark_filter=selector]
#   REPETITIONS=20 scripts/run_benchmarks.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build_bench.sh" module_benchmarks
build="$root/build/bench"

cpu=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "machine: $cpu, $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/module_benchmarks" \
    --benchmark_repetitions="${REPETITIONS:-10}" \
    --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="${MIN_TIME:-0.2}" \
    --benchmark_min_warmup_time=0.05 \
    "$@"
if [ "${COUNTS:-1}" != 0 ]; then
    echo
    echo "instructions per event (callgrind)"
    "$root/scripts/count_event_instructions.sh"
fi
