#!/usr/bin/env bash
# A golden run of modhost over the examples: every command's stdout, stderr, exit code and the
# files it writes, into one folder, so that two trees (before and after a change that must not
# change behaviour) can be compared with `diff -r`.
#   scripts/golden_run.sh OUTPUT_DIR [BUILD_DIR]
# Times and addresses that differ from run to run are masked in the check reports.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: golden_run.sh OUTPUT_DIR [BUILD_DIR]}
build=${2:-$root/build/linux}
modhost=$(find "$build/tools/modhost" -maxdepth 2 -name modhost -type f -perm -u+x | head -1)
decoder=$(find "$build/decoder" -maxdepth 1 -name '*.so' | head -1)
selector=$(find "$build/selector" -maxdepth 1 -name '*.so' | head -1)
midi=$root/examples/midi
short=$midi/short_format0.mid
three=$midi/three_parts.mid
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Masks what changes between runs: durations, the build's own paths, and the count of checks of
# the tests that run for a time rather than a number of rounds.
mask() {
    sed -E -e "s#$root#ROOT#g; s#$build#BUILD#g; s#$work#WORK#g" \
        -e 's#/tmp/tmp\.[A-Za-z0-9]+/#TMP/#g' \
        -e 's/"(seconds|duration|time|elapsed)": *[0-9.e+-]+/"\1": T/g' \
        -e 's/time="[0-9.]+"/time="T"/g' \
        -e 's/("threads", "result": "[a-z]+", "checks": )[0-9]+/\1N/; s/(threads: )[0-9]+ checks/\1N checks/' \
        -e 's/[0-9]+(\.[0-9]+)? ?(ms|s)\b/T\2/g'
}

# run NAME ARGS...: runs modhost in the scratch folder; keeps stdout, stderr, the exit code and
# every file it wrote.
run() {
    local name=$1 file
    shift
    rm -rf "$work"/*
    (cd "$work" && "$modhost" "$@" >"$out/$name.stdout" 2>"$out/$name.stderr")
    echo $? >"$out/$name.rc"
    mask <"$out/$name.stdout" >"$out/$name.stdout.m" && mv "$out/$name.stdout.m" "$out/$name.stdout"
    mask <"$out/$name.stderr" >"$out/$name.stderr.m" && mv "$out/$name.stderr.m" "$out/$name.stderr"
    for file in "$work"/*; do
        [ -f "$file" ] || continue
        case "$file" in
        *.json | *.xml) mask <"$file" >"$out/$name.$(basename "$file")" ;;
        *) cp "$file" "$out/$name.$(basename "$file")" ;;
        esac
    done
}

for plugin in decoder selector; do
    lib=${!plugin}
    run "info_$plugin" info "$lib"
    run "info_${plugin}_json" info "$lib" --json
    run "info_${plugin}_pins" info "$lib" --pins 3
    for song in short three; do
        file=${!song}
        run "play_${plugin}_${song}" play "$lib" "$file"
        if [ $plugin = decoder ]; then
            run "play_${plugin}_${song}_files" play "$lib" "$file" --csv out.csv --wav out.wav \
                --plot out.svg
        else
            run "play_${plugin}_${song}_files" play "$lib" "$file" --csv out.csv \
                --midi-out out.mid --plot out.svg
        fi
        run "play_${plugin}_${song}_block7" play "$lib" "$file" --block 7 --rate 48000 --show 1
    done
    run "check_${plugin}_json" check "$lib" --json=report.json --seed 7
    run "check_${plugin}_junit" check "$lib" --junit report.xml --seed 7 --only pin-descriptions,exports
    run "check_${plugin}_list" check "$lib" --list
done
run play_decoder_set play "$decoder" "$short" --set "Strip Out=System" --csv out.csv
run play_selector_tracks play "$selector" "$three" --inputs track --set Select=2 --csv out.csv
run play_selector_channel play "$selector" "$three" --inputs channel --set Select=10 --plot p.svg
run play_chain play "$selector" "$three" --inputs track --set Select=2 --then "$decoder" \
    --set "Strip Out=System" --csv out.csv --plot out.svg --wav out.wav
run play_chain_midi play "$selector" "$three" --set Select=1 --then "$selector" --set Select=3 \
    --midi-out out.mid --show 2
run play_chain_back play "$selector" "$three" --set Select=3 --then "$decoder" --wav out.wav

# Faults a person makes.
run fault_chain play "$decoder" "$three" --then "$selector" --csv out.csv
run fault_no_parameter play "$decoder" "$short" --set Volume=3
run fault_bad_value play "$decoder" "$short" --set "Strip Out=Loud"
run fault_range play "$selector" "$short" --set Select=100
run fault_no_value play "$selector" "$short" --set Select
run fault_no_song play "$decoder" /nonexistent/song.mid
run fault_not_library info "$short"
run fault_missing info /nonexistent/lib.so
run fault_folder play "$midi" "$short"
run fault_option play "$decoder" "$short" --loud
run fault_block play "$decoder" "$short" --block 0
run fault_command frobnicate
# Libraries that are not what they seem, and modules that misbehave.
misbehaving=$build/tests/modhost
lib64=$(ls /lib/x86_64-linux-gnu/libm.so.6 /usr/lib/x86_64-linux-gnu/libm.so.6 2>/dev/null | head -1)
arm=$(mktemp -d)/arm.so
cp "$decoder" "$arm" && printf '\x28' | dd of="$arm" bs=1 seek=18 conv=notrunc status=none
for what in info check; do
    [ -n "$lib64" ] && run "fault_64bit_$what" $what "$lib64"
    run "fault_machine_$what" $what "$arm"
done
run fault_64bit_play play "$lib64" "$short"
rm -rf "$(dirname "$arm")"
run misbehaving_info_crash info "$misbehaving/misbehaving_crash_pins.so"
run misbehaving_play_crash play "$misbehaving/misbehaving_crash_note.so" "$short"
run misbehaving_play_hang play "$misbehaving/misbehaving_hang_note.so" "$short" --timeout 0.5
run misbehaving_info_exit_load info "$misbehaving/misbehaving_exit_load.so"
run misbehaving_play_exit_load play "$misbehaving/misbehaving_exit_load.so" "$short"
run misbehaving_check_exit_load check "$misbehaving/misbehaving_exit_load.so"
run misbehaving_play_exit_note play "$misbehaving/misbehaving_exit_note.so" "$short"
run misbehaving_not_module info "$misbehaving/libnot_a_module.so"
run help --help
run help_play play --help
run help_check check --help
run help_info info --help
echo "golden run of $modhost into $out"
