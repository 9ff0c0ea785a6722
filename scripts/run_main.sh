#!/usr/bin/env bash
# The main job: set up, build, and play the decoder over a shipped example MIDI file, printing
# what it made of each message and drawing its five outputs over time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" main
"$root/scripts/build.sh" -DMODULES_BUILD_TESTS=OFF >/dev/null
# The LV2 bridge's 64-bit plug-in, beside the 32-bit tree's helper.
"$root/scripts/build64.sh" -DMODULES_BUILD_TESTS=OFF >/dev/null
plot="$root/build/linux/decoder-example.svg"
"$root/build/linux/tools/modhost/modhost" play "$root/build/linux/decoder/quorvel.so" \
    "$root/examples/midi/short_format0.mid" --plot "$plot"
echo "plot: $plot"
