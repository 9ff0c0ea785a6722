#!/usr/bin/env bash
# modhost live measured on a JACK server of its own (jackd, dummy driver, 48000 Hz): the
# real-time thread's time per period, the host's share and the module's, for the decoder and the
# selector at 32, 64, 256 and 1024 frames; then the xruns of a 60 s run at 64 frames of a
# selector->decoder chain, and of 16 decoder clients at once. A MIDI source client puts
# PER_PERIOD note messages on every input in every period. Not part of the test run: the
# figures depend on the machine and on what else runs on it.
#   scripts/run_live_benchmarks.sh    (SECONDS_PER_CASE=10 LONG_SECONDS=60 PER_PERIOD=4
#                                      PARTS="periods xruns" to run only some)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build_bench.sh" modhost decoder selector live_midi_source
build="$root/build/bench"

modhost="$build/tools/modhost/modhost"
source_client="$build/bench/live/live_midi_source"
decoder="$build/decoder/quorvel.so"
selector="$build/selector/Module.so"
seconds=${SECONDS_PER_CASE:-10}
long=${LONG_SECONDS:-60}
per_period=${PER_PERIOD:-4}
work=$(mktemp -d)
server="modhost_live_bench_$$"
export JACK_DEFAULT_SERVER="$server"
jackd_pid=
pids=()
cleanup() {
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A real-time server where the system allows it, as a musician runs one.
start_server() {
    JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -d dummy -r 48000 -p "$1" \
        >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    for _ in $(seq 100); do
        jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "run_live_benchmarks: jackd did not start:" >&2
    cat "$work/jackd.log" >&2
    exit 1
}
stop_server() {
    kill "$jackd_pid"
    wait "$jackd_pid" 2>/dev/null || true
    jackd_pid=
}

# live NAME DURATION ARGS...: modhost live as client NAME for DURATION seconds, in the
# background; its report lands in $work/NAME.out.
live() {
    local name=$1 duration=$2
    shift 2
    (sleep "$duration" | "$modhost" live "$@" --name "$name" >"$work/$name.out" 2>&1) &
    pids+=($!)
}

# source ARGS...: the MIDI source client, in the background.
source_load() {
    # Its JACK library's own messages are no figures.
    "$source_client" "$@" 2>/dev/null &
    pids+=($!)
}

# Waits for every client started since the last call (not for the server).
wait_clients() {
    wait "${pids[@]}"
    pids=()
}

wait_for_port() {
    for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -qx "$1" && return 0
        sleep 0.1
    done
    echo "run_live_benchmarks: no port $1" >&2
    exit 1
}

# The summary line's figures: median worst host module (microseconds), then the xruns.
figures() {
    sed -n 's/.*median \([0-9.]*\) us, worst \([0-9.]*\) us (host median \([0-9.]*\) us, module median \([0-9.]*\) us).*/\1 \2 \3 \4/p' "$1"
}
xruns() {
    sed -n 's/^stopped ([^)]*): [0-9]* periods, \([0-9]*\) xruns$/\1/p' "$1"
}

cpu=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "machine: $cpu, $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "MIDI load: $per_period note messages per period on every input; $seconds s per case"
parts=${PARTS:-periods xruns}
if [[ " $parts " == *" periods "* ]]; then
echo
echo "| module | frames | median us | worst us | host median us | module median us | xruns |"
echo "|---|---|---|---|---|---|---|"
for frames in 32 64 256 1024; do
    start_server "$frames"
    for module in decoder selector; do
        if [ "$module" = decoder ]; then
            live bench "$seconds" "$decoder"
            wait_for_port "bench:MIDI"
            source_load --ports 1 --per-period "$per_period" --seconds "$((seconds - 1))" \
                --connect "bench:MIDI" &
        else
            live bench "$seconds" "$selector" --inputs 2 --set Select=2
            wait_for_port "bench:MIDI In 2"
            source_load --ports 2 --per-period "$per_period" --seconds "$((seconds - 1))" \
                --connect "bench:MIDI In 1" --connect "bench:MIDI In 2" &
        fi
        wait_clients
        read -r median worst host mod <<<"$(figures "$work/bench.out")"
        echo "| $module | $frames | $median | $worst | $host | $mod | $(xruns "$work/bench.out") |"
    done
    stop_server
done
fi

if [[ " $parts " == *" xruns "* ]]; then
echo
echo "| ${long} s at 64 frames | xruns |"
echo "|---|---|"
start_server 64
live chain "$long" "$selector" --inputs 2 --set Select=2 --then "$decoder"
wait_for_port "chain:MIDI In 2"
source_load --ports 2 --per-period "$per_period" --seconds "$((long - 1))" \
    --connect "chain:MIDI In 1" --connect "chain:MIDI In 2" &
wait_clients
echo "| selector -> decoder chain | $(xruns "$work/chain.out") |"
destinations=()
for k in $(seq 16); do
    live "decoder$k" "$long" "$decoder"
    destinations+=(--connect "decoder$k:MIDI")
done
for k in $(seq 16); do
    wait_for_port "decoder$k:MIDI"
done
source_load --ports 16 --per-period "$per_period" --seconds "$((long - 1))" \
    "${destinations[@]}" &
wait_clients
# Every client hears every xrun of the server: the most any client heard is the server's count.
most=0
for k in $(seq 16); do
    heard=$(xruns "$work/decoder$k.out")
    [ "$heard" -gt "$most" ] && most=$heard
done
echo "| 16 decoder clients at once | $most |"
stop_server
fi
