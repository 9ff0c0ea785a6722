#!/usr/bin/env bash
# Every test: set up what is missing, then run each stage in turn; any failure fails the run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" tests || exit 1

stages=(
    test_linux.sh
    test_sanitizers.sh
    test_valgrind.sh
    test_windows.sh
    test_kit.sh
    run_fuzzers.sh
)

passed=0
failed=0
for stage in "${stages[@]}"; do
    echo "=== stage $stage"
    if "$root/scripts/$stage"; then
        passed=$((passed + 1))
    else
        echo "=== stage $stage FAILED"
        failed=$((failed + 1))
    fi
done
echo "stages: $passed passed, $failed failed"
[ "$failed" = 0 ]
