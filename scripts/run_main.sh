#!/usr/bin/env bash
# The main job: set up, build both modules, and show what they describe to a host.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" main
"$root/scripts/build.sh" -DMODULES_BUILD_TESTS=OFF >/dev/null
for library in decoder/quorvel.so selector/Module.so; do
    echo "== $library"
    "$root/build/linux/tools/modhost/modhost" info "$root/build/linux/$library"
done
