#!/usr/bin/env bash
# xruns of the decoder played through the LV2 bridge in jalv, against the same decoder in
# modhost live, each for SECONDS_PER_RUN on one JACK server of its own (dummy driver, 48000 Hz, FRAMES
# per period; real-time scheduling when the server starts with it, else --no-realtime). A MIDI
# source client (bench/live) puts PER_PERIOD note messages on the player's MIDI input in every
# period and counts the xruns the server reports to it. Not part of the tests.
#   bench/bridge/xruns.sh        (SECONDS_PER_RUN=300 FRAMES=64 PER_PERIOD=4 PRIORITY=8;
#                                 REALTIME="yes no" and PLAYERS="bridge live" to run only some)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
players=${PLAYERS:-bridge live}
if [[ " $players " == *" bridge "* ]]; then
    "$root/scripts/build_bench.sh" modhost decoder live_midi_source modhost_lv2_helper
    JOBS=${JOBS:-4} "$root/scripts/build64.sh" >/dev/null
else
    "$root/scripts/build_bench.sh" modhost decoder live_midi_source
fi
build="$root/build/bench"
modhost="$build/tools/modhost/modhost"
decoder="$build/decoder/quorvel.so"
source_client="$build/bench/live/live_midi_source"
plugin="$root/build/linux64/bridge/plugin/modhost-lv2.so"
helper="$build/bridge/helper/modhost-lv2-helper"
seconds=${SECONDS_PER_RUN:-300}
frames=${FRAMES:-64}
per_period=${PER_PERIOD:-4}
priority=${PRIORITY:-8}

work=$(mktemp -d)
server="bridge_xruns_$$"
export JACK_DEFAULT_SERVER="$server"
jackd_pid=
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    if [ -n "$jackd_pid" ]; then
        kill "$jackd_pid" 2>/dev/null || true
        wait "$jackd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

uri=
if [[ " $players " == *" bridge "* ]]; then
    "$modhost" lv2 install "$decoder" --into "$work/lv2" --bundle xruns --priority "$priority" \
        --plugin "$plugin" --helper "$helper" >/dev/null
    export LV2_PATH="$work/lv2"
    uri=$(lv2ls | grep -m1 '^urn:quorvel-modules:lv2:')
fi

# start_server yes|no: true once the server answers; false when it did not start that way.
start_server() {
    local mode=()
    [ "$1" = no ] && mode=(--no-realtime)
    JACK_NO_AUDIO_RESERVATION=1 jackd -S "${mode[@]}" -n "$server" -d dummy -r 48000 \
        -p "$frames" >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    for _ in $(seq 50); do
        if ! kill -0 "$jackd_pid" 2>/dev/null; then
            wait "$jackd_pid" 2>/dev/null || true
            jackd_pid=
            return 1
        fi
        jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    stop_server
    return 1
}
stop_server() {
    kill "$jackd_pid" 2>/dev/null || true
    wait "$jackd_pid" 2>/dev/null || true
    jackd_pid=
}

# The first MIDI input port of client $1, once it shows.
midi_input_of() {
    for _ in $(seq 100); do
        local port
        port=$(jack_lsp -t -p "$1:" 2>/dev/null | awk '
            /^[^ \t]/ { name = $0; next }
            /properties:/ { input = ($0 ~ /input/); next }
            /midi/ { if (input) { print name; exit } }')
        if [ -n "$port" ]; then
            echo "$port"
            return 0
        fi
        sleep 0.1
    done
    echo "xruns.sh: client $1 shows no MIDI input" >&2
    return 1
}

# feed CLIENT: the source on CLIENT's MIDI input for the run; its xruns and periods go to
# $work/CLIENT.xruns.
feed() {
    local port
    port=$(midi_input_of "$1")
    "$source_client" --ports 1 --per-period "$per_period" --seconds "$seconds" \
        --connect "$port" --xruns 1 2>/dev/null |
        sed -n 's/^xruns \([0-9]*\) periods \([0-9]*\)$/\1 \2/p' >"$work/$1.xruns"
}

# play NAME COMMAND...: the player as client NAME, its stdin a FIFO held open until the end of
# the run; prints a row of the table.
play() {
    local name=$1 player
    shift
    mkfifo "$work/$name.in"
    "$@" <"$work/$name.in" >"$work/$name.out" 2>&1 &
    player=$!
    pids+=("$player")
    exec 3>"$work/$name.in"
    # The helper the bridge started, before and after: a helper that missed a piece's time is
    # replaced by a new one.
    midi_input_of "$name" >/dev/null
    local before after
    before=$(children_of "$player")
    feed "$name"
    after=$(children_of "$player")
    exec 3>&-
    # modhost live stops at the end of its input; jalv is stopped.
    sleep 1
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    rm -f "$work/$name.in"
    local xruns periods
    read -r xruns periods <"$work/$name.xruns" || true
    local helper=-
    if [ -n "$before" ]; then
        helper="pid $before"
        [ "$before" != "$after" ] && helper="pid $before, then $after: restarted"
    fi
    echo "| realtime $realtime | $label | ${xruns:--} | ${periods:--} | $helper |"
}

# The pids of the children of process $1, one line.
children_of() {
    cat /proc/"$1"/task/*/children 2>/dev/null | tr -s ' \n' ' ' | sed 's/ $//'
}

cpu=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "machine: $cpu, $(grep -c ^processor /proc/cpuinfo) cores, this run on CPUs $(taskset -pc $$ | sed "s/.*: //"); load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u)"
echo "$seconds s at $frames frames, 48000 Hz; $per_period note messages per period; $uri"
echo
echo "| server | player | xruns | periods | the bridge's helper |"
echo "|---|---|---:|---:|---|"
for realtime in ${REALTIME:-yes no}; do
    if ! start_server "$realtime"; then
        echo "| realtime $realtime | (the server did not start so) | - | - | - |"
        continue
    fi
    for player in $players; do
        if [ "$player" = bridge ]; then
            label="jalv + bridge"
            play bridge jalv -x -n bridge "$uri"
        else
            label="modhost live"
            play live "$modhost" live "$decoder" --name live
        fi
    done
    stop_server
done
