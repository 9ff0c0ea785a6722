#!/usr/bin/env bash
# Instructions per period of modhost live's real-time work on the decoder (without JACK's own),
# beside the decoder driven directly with its blocks copied out, at 64 and 1024 frames, counted by
# valgrind's callgrind: each case runs at two period counts and the difference, divided by the
# extra periods, is one period's instructions (the set-up cancels out). Unlike the timings these
# are the same on every run and unmoved by other load on the machine.
#   scripts/count_period_instructions.sh        (PERIODS=200 FRAMES="64 1024")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
periods=${PERIODS:-200}
"$root/scripts/build_bench.sh" live_period_counts decoder
build="$root/build/bench"
counter="$build/bench/live/live_period_counts"
decoder="$build/decoder/quorvel.so"

collected() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$counter" "$1" "$2" "$3" \
        "$decoder" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

per_period() {
    local once twice
    once=$(collected "$1" "$2" "$periods")
    twice=$(collected "$1" "$2" $((2 * periods)))
    awk -v a="$once" -v b="$twice" -v n="$periods" 'BEGIN { printf "%.1f", (b - a) / n }'
}

printf '%8s %14s %14s %7s\n' frames live module ratio
for frames in ${FRAMES:-64 1024}; do
    l=$(per_period live "$frames")
    m=$(per_period module "$frames")
    awk -v f="$frames" -v l="$l" -v m="$m" 'BEGIN { printf "%8d %14.1f %14.1f %7.3f\n", f, l, m, l / m }'
done
