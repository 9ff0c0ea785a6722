#!/usr/bin/env python3
"""Checks the reader against midicsv, an independent parser, on one file.

usage: compare_with_midicsv.py [EMULATOR...] MIDIFILE_DUMP FILE.mid

Both must give the same header, the same channel messages with the same tracks and ticks in
the same merged order (each track in file order, then a stable merge by tick), the same tempo
changes and the same counts of system-exclusive and other meta events. A missing midicsv is a
failure, not a skip.
"""
import csv
import shutil
import subprocess
import sys

CHANNEL = {
    "Note_off_c": 0x80,
    "Note_on_c": 0x90,
    "Poly_aftertouch_c": 0xA0,
    "Control_c": 0xB0,
    "Program_c": 0xC0,
    "Channel_aftertouch_c": 0xD0,
    "Pitch_bend_c": 0xE0,
}
NOT_EVENTS = {"Header", "Start_track", "End_of_file"}


def from_midicsv(path):
    tool = shutil.which("midicsv")
    if tool is None:
        sys.exit("FAIL: midicsv is not installed (Debian package midicsv; scripts/setup.sh tests)")
    text = subprocess.run([tool, path], check=True, capture_output=True, text=True).stdout
    lines = []
    messages = []
    tempos = []
    sysex = meta = 0
    for row in csv.reader(text.splitlines(), skipinitialspace=True):
        track, tick, kind = int(row[0]), int(row[1]), row[2]
        if kind == "Header":
            lines.append(f"header {row[3]} {row[4]} {row[5]}")
        elif kind in CHANNEL:
            channel = int(row[3])
            values = [int(v) for v in row[4:]]
            if kind == "Pitch_bend_c":
                values = [values[0] & 0x7F, values[0] >> 7]
            values += [0] * (2 - len(values))
            messages.append((tick, track - 1, CHANNEL[kind] | channel, values[0], values[1]))
        elif kind == "Tempo":
            tempos.append((tick, int(row[3])))
        elif kind.startswith("System_exclusive"):
            sysex += 1
        elif kind not in NOT_EVENTS:
            meta += 1
    messages.sort(key=lambda m: m[0])  # stable: track order, then file order
    tempos.sort(key=lambda t: t[0])
    lines += [f"message {m[1]} {m[0]} {m[2]} {m[3]} {m[4]}" for m in messages]
    lines += [f"tempo {t[0]} {t[1]}" for t in tempos]
    lines += [f"sysex {sysex}", f"meta {meta}"]
    return lines


def main():
    dump, path = sys.argv[1:-1], sys.argv[-1]  # the dump may run under an emulator (wine)
    ours = subprocess.run(dump + [path], check=True, capture_output=True, text=True).stdout
    ours = ours.splitlines()
    theirs = from_midicsv(path)
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            sys.exit(f"FAIL: {path}: line {i + 1}: reader says '{a}', midicsv says '{b}'")
    if len(ours) != len(theirs):
        sys.exit(f"FAIL: {path}: reader gives {len(ours)} lines, midicsv {len(theirs)}")
    count = sum(1 for line in ours if line.startswith("message "))
    print(f"{path}: {count} messages, same as midicsv")


if __name__ == "__main__":
    main()
