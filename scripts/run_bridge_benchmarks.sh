#!/usr/bin/env bash
# The LV2 bridge's cost per period against its floor (docs/benchmarks.md, "The LV2 bridge"):
# builds the 32-bit bench tree (build/bench: the echo, the decoder, modhost and the helper) and the
# 64-bit tree (build/linux64 with the benchmarks), installs the decoder into a bundle of its own
# with `modhost lv2 install`, and runs the 64-bit driver on CPUS. Not part of the test run.
#   scripts/run_bridge_benchmarks.sh [bridge_bench options...]   (CPUS=13,14 PRIORITY=8)
#   bench/bridge/xruns.sh                                          the xruns against modhost live
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build_bench.sh" modhost decoder bridge_echo modhost_lv2_helper
JOBS=${JOBS:-4} "$root/scripts/build64.sh" -DMODULES_BUILD_BENCHMARKS=ON >/dev/null
build="$root/build/bench"
decoder="$build/decoder/quorvel.so"
priority=${PRIORITY:-8}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/modhost/modhost" lv2 install "$decoder" --into "$work" --bundle bench \
    --priority "$priority" --plugin "$root/build/linux64/bridge/plugin/modhost-lv2.so" \
    --helper "$build/bridge/helper/modhost-lv2-helper" >/dev/null
uri=$(LV2_PATH="$work" lv2ls | grep -m1 '^urn:quorvel-modules:lv2:')

cpu=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
cpus=${CPUS:-13,14}
echo "machine: $cpu, $(grep -c ^processor /proc/cpuinfo) cores, the run on CPUs $cpus;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u)"
echo "module: $decoder ($uri)"
taskset -c "$cpus" "$root/build/linux64/bench/bridge64/bridge_bench" \
    --echo "$build/bench/bridge/bridge_echo" --library "$decoder" \
    --bundle "$work/bench.lv2" --uri "$uri" --priority "$priority" "$@"
