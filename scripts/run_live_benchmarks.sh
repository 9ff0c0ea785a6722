#!/usr/bin/env bash
# modhost live measured on a JACK server of its own (jackd, dummy driver, 48000 Hz): the
# real-time thread's time per period, the host's share and the module's, for the decoder and the
# selector at 32, 64, 256 and 1024 frames; the whole process's CPU per period beside a floor
# client doing the same port work, at 64 and 1024 frames; then the xruns of a 60 s run at 64
# frames of a selector->decoder chain, and of 16 decoder clients at once. A MIDI source client
# puts PER_PERIOD note messages on every input in every period. Not part of the test run: the
# figures depend on the machine and on what else runs on it.
#   scripts/run_live_benchmarks.sh    (SECONDS_PER_CASE=10 LONG_SECONDS=60 PER_PERIOD=4
#                                      CPU_SECONDS=20 CPU_RUNS=5 CPU_PRINT=1
#                                      CPU_CORES="10 11 12 13 14"
#                                      CPU_FRAMES="64 1024"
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
cpu_runs=${CPU_RUNS:-5}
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
    JACK_NO_AUDIO_RESERVATION=1 ${pin_server:-} jackd -n "$server" -d dummy -r 48000 -p "$1" \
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

# The cpu part pins the server (with the source) and each measured client to a core of its own,
# so that neither the other clients nor the rest of the machine's load share a core with them:
# CPU_CORES names five, the server's first, then the four the clients take in turn.
read -r -a cores <<<"${CPU_CORES:-$(($(nproc) - 5)) $(($(nproc) - 4)) $(($(nproc) - 3)) $(($(nproc) - 2)) $(($(nproc) - 1))}"
pin_server=
print_rows=${CPU_PRINT:-1}
cpu_frames=${CPU_FRAMES:-64 1024}

# A process's threads, one line each: tid, ns on a CPU (schedstat's first field), voluntary
# switches. The main thread is the one whose tid is the pid; the JACK library's process thread is
# the other thread that ran most; the rest are the library's other threads (and the process's own).
threads() {
    local task
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat") $(awk '/^voluntary_ctxt_switches/ { v = $2 } /^nonvoluntary_ctxt_switches/ { n = $2 } END { print v, n }' "$task/status")"
    done 2>/dev/null
}
# utime + stime in clock ticks, too coarse for a figure, shown beside it.
cpu_ticks() { sed 's/^.*) //' /proc/"$1"/stat | awk '{ print $12 + $13 }'; }

# split PID BEFORE AFTER PERIODS SECONDS: "all main rt other" us per period, the main thread's
# wakes a second, then the process thread's voluntary and involuntary switches per period, from
# two threads() snapshots.
split_threads() {
    awk -v pid="$1" -v periods="$4" -v seconds="$5" -v before="$2" -v after="$3" 'BEGIN {
        n = split(before, b, "\n")
        for (i = 1; i <= n; ++i) { split(b[i], f, " "); t0[f[1]] = f[2]; w0[f[1]] = f[3]; s0[f[1]] = f[4] }
        n = split(after, a, "\n")
        for (i = 1; i <= n; ++i) {
            split(a[i], f, " ")
            d = f[2] - (f[1] in t0 ? t0[f[1]] : 0); all += d
            if (f[1] == pid) { main = d; wakes = f[3] - w0[f[1]] }
            else { other += d; if (d > rt) { rt = d; rtv = f[3] - w0[f[1]]; rtn = f[4] - s0[f[1]] } }
        }
        printf "%.2f %.2f %.2f %.2f %.1f %.2f %.3f", all / periods / 1000, main / periods / 1000,
            rt / periods / 1000, (other - rt) / periods / 1000, wakes / seconds, rtv / periods,
            rtn / periods }'
}

# cpu_case FRAMES RUN [OPTION]: modhost live (the decoder, its console reading a pipe nobody
# writes to, with OPTION), the floor client, a second floor client (the measurement's own noise)
# and the floor client doing the decoder's own work, on one server, fed by one source; a row.
cpu_case() {
    local frames=$1 run=$2 option=${3:-}
    # The four clients take the four cores in turn from run to run: a core that costs more than
    # another (what else the machine runs beside it) weighs on each of them alike.
    local c=("${cores[0]}" "${cores[1]}" "${cores[2]}" "${cores[3]}" "${cores[4]}") k
    for k in 1 2 3 4; do
        c[k]=${cores[$(((k - 1 + run - 1) % 4 + 1))]}
    done
    rm -f "$work/console"
    mkfifo "$work/console"
    # Held open here, read and write, so that live reads no end of input until it is closed;
    # no child inherits it.
    exec 3<>"$work/console"
    taskset -c "${c[1]}" "$modhost" live "$decoder" --name bench $option <"$work/console" \
        >"$work/cpu_live.out" 2>&1 3>&- &
    local live_pid=$!
    taskset -c "${c[2]}" "$floor_client" --name floor >"$work/cpu_floor.out" 2>/dev/null 3>&- &
    local floor_pid=$!
    taskset -c "${c[3]}" "$floor_client" --name floor2 >"$work/cpu_floor2.out" 2>/dev/null 3>&- &
    local floor2_pid=$!
    taskset -c "${c[4]}" "$floor_client" --name mfloor --module "$decoder" --time-callback 1 \
        >"$work/cpu_mfloor.out" 2>/dev/null 3>&- &
    local mfloor_pid=$!
    wait_for_port "bench:MIDI"
    wait_for_port "floor:MIDI"
    wait_for_port "floor2:MIDI"
    wait_for_port "mfloor:MIDI"
    taskset -c "${cores[0]}" "$source_client" --name cpu_source --ports 4 --per-period "$per_period" \
        --connect "bench:MIDI" --connect "floor:MIDI" --connect "floor2:MIDI" \
        --connect "mfloor:MIDI" 2>/dev/null 3>&- &
    local source_pid=$!
    sleep 2
    local start end l0 f0 g0 m0 l1 f1 g1 m1 lt0 ft0 lt1 ft1
    start=$(date +%s%N)
    l0=$(threads "$live_pid"); f0=$(threads "$floor_pid"); g0=$(threads "$floor2_pid")
    m0=$(threads "$mfloor_pid"); lt0=$(cpu_ticks "$live_pid"); ft0=$(cpu_ticks "$floor_pid")
    sleep "$cpu_seconds"
    end=$(date +%s%N)
    l1=$(threads "$live_pid"); f1=$(threads "$floor_pid"); g1=$(threads "$floor2_pid")
    m1=$(threads "$mfloor_pid"); lt1=$(cpu_ticks "$live_pid"); ft1=$(cpu_ticks "$floor_pid")
    kill "$source_pid"
    wait "$source_pid" 2>/dev/null || true
    exec 3>&-
    kill "$floor_pid" "$floor2_pid" "$mfloor_pid"
    wait "$live_pid" "$floor_pid" "$floor2_pid" "$mfloor_pid" 2>/dev/null || true
    local seconds periods live floor floor2 mfloor
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) / 1e9 }')
    periods=$(awk -v s="$seconds" -v f="$frames" 'BEGIN { print s * 48000 / f }')
    live=$(split_threads "$live_pid" "$l0" "$l1" "$periods" "$seconds")
    floor=$(split_threads "$floor_pid" "$f0" "$f1" "$periods" "$seconds")
    floor2=$(split_threads "$floor2_pid" "$g0" "$g1" "$periods" "$seconds")
    mfloor=$(split_threads "$mfloor_pid" "$m0" "$m1" "$periods" "$seconds")
    local shares callback
    shares=$(figures "$work/cpu_live.out" | cut -d' ' -f1,3,4)
    callback=$(sed -n 's/^callback mean \([0-9]*\) ns$/\1/p' "$work/cpu_mfloor.out")
    awk -v frames="$frames" -v run="$run" -v option="${option:--}" -v l="$live" -v f="$floor" \
        -v g="$floor2" -v m="$mfloor" -v shares="$shares" -v callback="$callback" \
        -v ticks="$((lt1 - lt0)) / $((ft1 - ft0))" 'BEGIN {
        split(l, a, " "); split(f, b, " "); split(g, c, " "); split(m, d, " "); split(shares, s, " ")
        printf "| %d | %s | %d | %.1f | %.1f | %.1f | %.1f | %.3f | %.3f | %.3f | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %.2f | %.1f | %.2f + %.3f / %.2f + %.3f | %s / %s / %s | %.2f | %s |\n",
            frames, option, run, a[1], b[1], c[1], d[1], a[1] / b[1], c[1] / b[1], a[1] / d[1],
            a[3], a[2], a[4], b[3], b[2], b[4], d[3], a[5], a[6], a[7], b[6], b[7], s[1], s[2], s[3],
            callback / 1000, ticks }'
}

# The rows of one frames/option case, summed up: the median and range of each ratio.
cpu_summary() {
    awk -F'|' -v frames="$1" -v option="${2:--}" '
        function median(v, n,   i, j, t) {
            for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        $2 + 0 == frames && $3 ~ ("^ " option " $") {
            ++n; live[n] = $5; floor[n] = $6; lf[n] = $9; ff[n] = $10; lm[n] = $11
        }
        END {
            if (n == 0) exit
            printf "| %d | %s | %d | %.1f | %.1f | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) |\n",
                frames, option, n, median(live, n), median(floor, n), median(lf, n), lf[1], lf[n],
                median(ff, n), ff[1], ff[n], median(lm, n), lm[1], lm[n]
        }' "$work/cpu_rows"
}

if [[ " $parts " == *" cpu "* ]]; then
echo
echo "CPU per period over ${cpu_seconds} s, after 2 s of warm-up; ${cpu_runs} runs each; cores:" \
    "server and source ${cores[0]}; live, floor, second floor and module floor on" \
    "${cores[1]} ${cores[2]} ${cores[3]} ${cores[4]}, turned by one from run to run"
echo
echo "| frames | live's option | run | live us | floor us | floor 2 us | module floor us | live / floor | floor 2 / floor | live / module floor | live rt / main / other us | floor rt / main / other us | module floor rt us | live main wakes/s | process thread's switches per period, live / floor | live's real-time, host, module medians us | module floor's callback mean us | ticks live / floor |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
: >"$work/cpu_rows"
options=("")
[ "$print_rows" = 1 ] && options+=(--print-outputs)
for frames in $cpu_frames; do
    pin_server="taskset -c ${cores[0]}"
    start_server "$frames"
    for option in "${options[@]}"; do
        for run in $(seq "$cpu_runs"); do
            cpu_case "$frames" "$run" "$option" | tee -a "$work/cpu_rows"
        done
    done
    stop_server
    pin_server=
done
echo
echo "| frames | live's option | runs | live us (median) | floor us (median) | live / floor | floor 2 / floor | live / module floor |"
echo "|---|---|---|---|---|---|---|---|"
for frames in $cpu_frames; do
    for option in "${options[@]}"; do
        cpu_summary "$frames" "$option"
    done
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
