#!/usr/bin/env bash
# modhost live measured on a JACK server of its own (jackd, dummy driver, 48000 Hz): the
# real-time thread's time per period, the host's share and the module's, for the decoder and the
# selector at 32, 64, 256 and 1024 frames; the whole process's CPU per period beside a floor
# client doing the same port work, at 64 and 1024 frames; then the xruns of a 60 s run at 64
# frames of a selector->decoder chain, and of 16 decoder clients at once. A MIDI source client
# puts PER_PERIOD note messages on every input in every period. Not part of the test run: the
# figures depend on the machine and on what else runs on it.
#   scripts/run_live_benchmarks.sh    (SECONDS_PER_CASE=10 LONG_SECONDS=60 PER_PERIOD=4
#                                      CPU_SECONDS=20 CPU_RUNS=3
#                                      PARTS="periods cpu xruns" to run only some)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build_bench.sh" modhost decoder selector live_midi_source live_floor_client
build="$root/build/bench"

modhost="$build/tools/modhost/modhost"
source_client="$build/bench/live/live_midi_source"
floor_client="$build/bench/live/live_floor_client"
decoder="$build/decoder/quorvel.so"
selector="$build/selector/Module.so"
seconds=${SECONDS_PER_CASE:-10}
long=${LONG_SECONDS:-60}
per_period=${PER_PERIOD:-4}
cpu_seconds=${CPU_SECONDS:-20}
cpu_runs=${CPU_RUNS:-3}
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
    # Up once it takes a client (of a name of our own: JACK clients of one name on two servers
    # share a socket path, and one's open can break the other's).
    for _ in $(seq 100); do
        [ "$(jack_wait -c -s "$server" -n "${server}_ready" 2>/dev/null)" = running ] && return 0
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
parts=${PARTS:-periods cpu xruns}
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

# The CPU a process has had: every thread's time on a CPU in ns (schedstat's first field), and
# utime + stime in clock ticks; the main thread's own time and voluntary switches (its wakes).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%d", sum }'; }
cpu_ticks() { sed 's/^.*) //' /proc/"$1"/stat | awk '{ print $12 + $13 }'; }
main_ns() { awk '{ print $1 }' /proc/"$1"/task/"$1"/schedstat; }
main_wakes() { awk '/^voluntary_ctxt_switches/ { print $2 }' /proc/"$1"/task/"$1"/status; }
snapshot() { echo "$(cpu_ns "$1") $(cpu_ticks "$1") $(main_ns "$1") $(main_wakes "$1")"; }

# cpu_case FRAMES RUN [OPTION]: modhost live (the decoder, its console reading a pipe nobody
# writes to, with OPTION) and the floor client on one server, fed by one source; a row of the
# table.
cpu_case() {
    local frames=$1 run=$2 option=${3:-}
    rm -f "$work/console"
    mkfifo "$work/console"
    # Held open here, read and write, so that live reads no end of input until it is closed;
    # no child inherits it.
    exec 3<>"$work/console"
    "$modhost" live "$decoder" --name bench $option <"$work/console" >"$work/cpu_live.out" \
        2>&1 3>&- &
    local live_pid=$!
    "$floor_client" --name floor >"$work/cpu_floor.out" 2>/dev/null 3>&- &
    local floor_pid=$!
    wait_for_port "bench:MIDI"
    wait_for_port "floor:MIDI"
    "$source_client" --name cpu_source --ports 2 --per-period "$per_period" \
        --connect "bench:MIDI" --connect "floor:MIDI" 2>/dev/null 3>&- &
    local source_pid=$!
    sleep 2
    local start live0 floor0 end live1 floor1
    start=$(date +%s%N)
    live0=$(snapshot "$live_pid")
    floor0=$(snapshot "$floor_pid")
    sleep "$cpu_seconds"
    end=$(date +%s%N)
    live1=$(snapshot "$live_pid")
    floor1=$(snapshot "$floor_pid")
    kill "$source_pid"
    wait "$source_pid" 2>/dev/null || true
    exec 3>&-
    kill "$floor_pid"
    wait "$live_pid" "$floor_pid" 2>/dev/null || true
    local thread
    thread=$(figures "$work/cpu_live.out" | cut -d' ' -f1)
    awk -v frames="$frames" -v run="$run" -v start="$start" -v end="$end" -v option="${option:--}" \
        -v thread="$thread" -v l0="$live0" -v l1="$live1" -v f0="$floor0" -v f1="$floor1" 'BEGIN {
        split(l0, a); split(l1, b); split(f0, c); split(f1, d)
        seconds = (end - start) / 1e9
        periods = seconds * 48000 / frames
        live = (b[1] - a[1]) / periods / 1000; floor = (d[1] - c[1]) / periods / 1000
        printf "| %d | %s | %d | %.1f | %.1f | %.2f | %.1f | %.1f | %.1f | %s | %d / %d |\n",
            frames, option, run, live, floor, live / floor, (b[3] - a[3]) / periods / 1000,
            (b[4] - a[4]) / seconds, (d[4] - c[4]) / seconds, thread, b[2] - a[2], d[2] - c[2] }'
}

if [[ " $parts " == *" cpu "* ]]; then
echo
echo "CPU per period over ${cpu_seconds} s, after 2 s of warm-up; ${cpu_runs} runs each"
echo
echo "| frames | live's option | run | live us | floor us | live / floor | live main thread us | live main wakes/s | floor main wakes/s | live's real-time median us | ticks live / floor |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for frames in 64 1024; do
    start_server "$frames"
    for option in "" --print-outputs; do
        for run in $(seq "$cpu_runs"); do
            cpu_case "$frames" "$run" "$option"
        done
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
