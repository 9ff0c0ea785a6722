#!/usr/bin/env bash
# An author's LFO and gain (made by `modhost new`, built against the installed kit) installed as
# LV2 plug-ins and played in jalv through the bridge on a JACK server of the test's own, compared
# sample for sample with the installed modhost's play of the same modules: the tree's jalv test of
# signal modules (tests/bridge/hosts/jalv_signal_test.cpp), pointed at the author's libraries.
#   signal_jalv.sh MODHOST AUTHORS    (AUTHORS/lfo-build/lfo.so, AUTHORS/gain-build/gain.so)
set -euo pipefail
echo "--- test_kit.sh: Linux: the LFO and the gain of modhost new in jalv through the LV2 bridge"
root=$(cd "$(dirname "$0")/../.." && pwd)
test_program="$root/build/linux/tests/bridge/hosts/jalv_signal_test"
[ -x "$test_program" ] ||
    { echo "signal_jalv.sh: $test_program is not built (jalv and JACK: scripts/setup.sh)" >&2; exit 1; }
# The 64-bit plug-in the test installs beside the helper; built once, kept up to date.
JOBS=${JOBS:-$(nproc)} "$root/scripts/build64.sh" >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
SIGNAL_MODHOST=$1 SIGNAL_LFO_LIBRARY=$2/lfo-build/lfo.so SIGNAL_GAIN_LIBRARY=$2/gain-build/gain.so \
    "$test_program" --gtest_brief=1 >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
if grep -q "SKIPPED" "$log"; then
    cat "$log" >&2
    echo "signal_jalv.sh: the jalv cases were skipped" >&2
    exit 1
fi
tail -n 1 "$log"
