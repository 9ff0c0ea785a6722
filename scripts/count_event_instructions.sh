#!/usr/bin/env bash
# Instructions per event of every module path and of its floor, counted by valgrind's callgrind:
# each case runs at two event counts and the difference, divided by the extra events, is one
# event's instructions (the set-up cancels out). Unlike the timings these are the same on every
# run and unmoved by other load on the machine. Builds build/bench with scripts/build_bench.sh.
#   scripts/count_event_instructions.sh [CASE-PATTERN]   e.g. selector
#   EVENTS=2000 scripts/count_event_instructions.sh
#   MODULE_LIBRARY_DIR=/some/folder scripts/count_event_instructions.sh   other module builds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pattern=${1:-}
events=${EVENTS:-1000}
"$root/scripts/build_bench.sh" event_counts
build="$root/build/bench"
counter="$build/bench/event_counts"

# Instructions of the whole run with $2 events of case $1.
collected() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$counter" "$1" "$2" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

per_event() {
    local once twice
    once=$(collected "$1" "$events")
    twice=$(collected "$1" $((2 * events)))
    awk -v a="$once" -v b="$twice" -v n="$events" 'BEGIN { printf "%.1f", (b - a) / n }'
}

printf '%-28s %10s %-32s %10s %7s\n' "module case" "instr" "floor" "instr" "ratio"
"$counter" --list | while read -r module floor aim; do
    case "$module" in *"$pattern"*) ;; *) continue ;; esac
    m=$(per_event "$module")
    f=$(per_event "$floor")
    awk -v module="$module" -v floor="$floor" -v m="$m" -v f="$f" -v aim="$aim" 'BEGIN {
        ratio = m / f
        printf "%-28s %10.1f %-32s %10.1f %7.3f", module, m, floor, f, ratio
        if (aim > 0) printf "   <= %.2f %s", aim, (ratio <= aim ? "met" : "MISSED")
        printf "\n"
    }'
done
