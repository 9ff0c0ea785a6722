#!/usr/bin/python3
"""modhost play's WAV and MIDI files, read back with tools modhost does not share code with.

    check_renders.py MODHOST DECODER_LIBRARY SELECTOR_LIBRARY CONSTANT_LIBRARY EXAMPLES_DIR WORK_DIR

The WAV files are read with soxi, sox and Python's struct, every sample compared with what the
printed table says the outputs held; the MIDI files with midicsv and mido, every message compared
with the melody track of three_parts.mid at its own time.
"""
import concurrent.futures
import csv
import glob
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import mido

MODHOST, DECODER, SELECTOR, CONSTANT, EXAMPLES, WORK = sys.argv[1:7]
SHORT = os.path.join(EXAMPLES, "short_format0.mid")
EVERY_EXAMPLE = sorted(glob.glob(os.path.join(EXAMPLES, "*.mid")))
THREE_PARTS = os.path.join(EXAMPLES, "three_parts.mid")


FOLDER = tempfile.mkdtemp(prefix="check_renders_", dir=WORK)


def work(name):
    return os.path.join(FOLDER, name)


def play(*arguments):
    result = subprocess.run([MODHOST, "play"] + list(arguments), capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("modhost play %s: exit %d: %s" %
                             (" ".join(arguments), result.returncode, result.stderr))
    return result


def f32(value):
    """The float32 a value reads back as, as bytes."""
    return struct.pack("<f", value)


def floats(data):
    return struct.unpack("<%df" % (len(data) // 4), data)


def clipped(data):
    return [min(max(v, -1.0), 1.0) for v in floats(data)]


def read_wav(path):
    """(format, channels, rate, bits, fact frames, data bytes) from the chunks, by struct."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE", "not a RIFF WAVE file"
    assert struct.unpack("<I", data[4:8])[0] == len(data) - 8, "RIFF size is not the file's"
    chunks = {}
    at = 12
    while at + 8 <= len(data):
        name, size = struct.unpack("<4sI", data[at:at + 8])
        chunks[name] = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    assert at == len(data), "chunks do not end with the file"
    fmt = struct.unpack("<HHIIHH", chunks[b"fmt "][:16])
    fact = struct.unpack("<I", chunks[b"fact"])[0]
    return fmt, fact, chunks[b"data"]


def soxi(path, flag):
    return subprocess.run(["soxi", flag, path], capture_output=True, text=True,
                          check=True).stdout.strip()


def expected_samples(csv_path, channels, frames):
    """Each frame as the outputs held it: the values of the last row at or before its clock, else
    0 (the decoder's outputs after open)."""
    with open(csv_path, newline="") as f:
        rows = list(csv.reader(f))[1:]
    changes = [(int(row[0]), [float(v) for v in row[4:4 + channels]]) for row in rows]
    values = [0.0] * channels
    out = bytearray()
    frame = 0
    for clock, row in changes + [(frames, None)]:
        out += b"".join(f32(v) for v in values) * (min(clock, frames) - frame)
        frame = max(frame, min(clock, frames))
        if row is not None:
            values = row
    return bytes(out)


def melody_clocks(rate):
    """The melody track's (clock, bytes) of three_parts.mid."""
    return file_clocks(THREE_PARTS, rate)[1]


def file_clocks(path, rate):
    """Each track's (clock, bytes) of a file, its ticks through the tempo map as modhost times a
    file (seconds, then the nearest sample)."""
    song = mido.MidiFile(path)
    tempos = []
    for track in song.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                tempos.append((tick, message.tempo))
    tempos.sort(key=lambda t: t[0])
    segments = [(0, 0.0, 500000 / 1e6 / song.ticks_per_beat)]
    for tick, tempo in tempos:
        last = segments[-1]
        seconds = last[1] + (tick - last[0]) * last[2]
        per_tick = tempo / 1e6 / song.ticks_per_beat
        if tick == last[0]:
            segments[-1] = (last[0], last[1], per_tick)
        else:
            segments.append((tick, seconds, per_tick))

    def sample_at(tick):
        segment = [s for s in segments if s[0] <= tick][-1]
        seconds = segment[1] + (tick - segment[0]) * segment[2]
        x = seconds * rate
        return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(-x + 0.5))

    tracks = []
    for track in song.tracks:
        clocks = []
        tick = 0
        for message in track:
            tick += message.time
            if not message.is_meta:
                clocks.append((sample_at(tick), bytes(message.bytes())))
        tracks.append(clocks)
    return tracks


def last_clock(path, rate):
    return max(clock for track in file_clocks(path, rate) for clock, _ in track)


def midi_messages(path):
    """(absolute tick, bytes) of every channel message per track, and the file's timing."""
    song = mido.MidiFile(path)
    tracks = []
    tempo = None
    for track in song.tracks:
        tick = 0
        messages = []
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                tempo = message.tempo
            elif not message.is_meta:
                messages.append((tick, bytes(message.bytes())))
        tracks.append(messages)
    return song, tempo, tracks


class WavRenders(unittest.TestCase):
    def check_wav(self, arguments, block, rate, midi):
        wav, table = work("render.wav"), work("render.csv")
        play(*arguments, "--wav", wav, "--csv", table, "--block", str(block), "--rate", str(rate))
        (format_code, channels, file_rate, byte_rate, align, bits), fact, data = read_wav(wav)
        self.assertEqual((format_code, channels, file_rate, bits), (3, 5, rate, 32))
        self.assertEqual((byte_rate, align), (rate * 20, 20))
        frames = len(data) // 20
        self.assertEqual(fact, frames)
        # Up to the sample of the file's last message, whatever the block size.
        self.assertEqual(frames, last_clock(midi, rate) + 1)
        self.assertEqual(data, expected_samples(table, 5, frames))
        # sox reads the same header and the same samples.
        self.assertEqual(soxi(wav, "-c"), "5")
        self.assertEqual(soxi(wav, "-r"), str(rate))
        self.assertEqual(soxi(wav, "-b"), "32")
        self.assertEqual(soxi(wav, "-s"), str(frames))
        self.assertIn("Floating Point", soxi(wav, "-e"))
        # sox holds samples as 32-bit integers: what it reads is each value clipped to [-1, 1],
        # within its rounding.
        raw = subprocess.run(["sox", wav, "-t", "raw", "-e", "floating-point", "-b", "32", "-"],
                             capture_output=True, check=True).stdout
        self.assertEqual(len(raw), len(data))
        worst = max(abs(a - b) for a, b in zip(floats(raw), clipped(data)))
        self.assertLess(worst, 1e-6)
        return frames

    def test_decoder_every_sample_is_the_tables_value_from_its_clock_on(self):
        # The last message is at sample 294000.
        self.assertEqual(self.check_wav([DECODER, SHORT], 256, 44100, SHORT), 294001)

    def test_one_output_is_one_channel(self):
        wav = work("constant.wav")
        play(CONSTANT, SHORT, "--set", "Value=3", "--wav", wav, "--block", "100")
        (format_code, channels, rate, _, align, bits), fact, data = read_wav(wav)
        self.assertEqual((format_code, channels, rate, align, bits), (3, 1, 44100, 4, 32))
        # The last message is at sample 294000, in block 2940 of 100: the file ends with it.
        self.assertEqual(fact, 294001)
        self.assertEqual(data, f32(0.3) * 294001)
        self.assertEqual(soxi(wav, "-c"), "1")
        self.assertEqual(soxi(wav, "-s"), "294001")

    def test_chain_renders_the_decoder_after_the_selector(self):
        self.check_wav([SELECTOR, THREE_PARTS, "--inputs", "track", "--set", "Select=2",
                        "--then", DECODER], 7, 48000, THREE_PARTS)

    def test_gain_scales_the_wav_and_not_the_table(self):
        plain, table = work("plain.wav"), work("plain.csv")
        play(DECODER, SHORT, "--wav", plain, "--csv", table)
        for option, value, factor in [("--gain", "0.25", 0.25), ("--gain-db", "-20", 0.1),
                                      ("--gain", "5.9e-7", 5.9e-7)]:
            with self.subTest(option=option, value=value):
                wav, scaled_table = work("scaled.wav"), work("scaled.csv")
                play(DECODER, SHORT, "--wav", wav, "--csv", scaled_table, option, value)
                with open(table) as a, open(scaled_table) as b:
                    self.assertEqual(a.read(), b.read())
                plain_values = floats(read_wav(plain)[2])
                scaled_values = floats(read_wav(wav)[2])
                expected = [struct.unpack("<f", f32(v * struct.unpack("<f", f32(factor))[0]))[0]
                            for v in plain_values]
                self.assertEqual(list(scaled_values), expected)
        # At 1/1.7 million the combined word's largest value is inside full scale: sox reads
        # the file unclipped.
        stat = subprocess.run(["sox", wav, "-n", "stat"], capture_output=True, text=True,
                              check=True).stderr
        maximum = float([line for line in stat.splitlines() if "Maximum amplitude" in line][0]
                        .split(":")[1])
        self.assertLess(maximum, 1.0)
        self.assertGreater(maximum, 0.1)


class BlockSizeIndependence(unittest.TestCase):
    """Every render at --block 1024 is the render at --block 1, byte for byte: each output value
    shows from the sample of its message whatever block the message falls in."""

    DECODER_SETTINGS = [["--set", "Strip Out=%d" % strip, "--set", "Channel=%d" % channel]
                        for strip in range(3) for channel in range(17)]

    def renders(self):
        """(name, arguments) of every render compared."""
        cases = []
        for midi in EVERY_EXAMPLE:
            name = os.path.basename(midi)
            for settings in self.DECODER_SETTINGS:
                cases.append(("%s %s" % (name, " ".join(settings)), [DECODER, midi] + settings))
            # The selector picks each track (and none, 0) into the decoder, each stripping.
            for select in range(5):
                for strip in range(3):
                    cases.append(("%s Select=%d Strip Out=%d" % (name, select, strip),
                                  [SELECTOR, midi, "--inputs", "track", "--set",
                                   "Select=%d" % select, "--then", DECODER, "--set",
                                   "Strip Out=%d" % strip]))
            # Settings that change during the run, one of them between two messages of a block.
            cases.append(("%s timed" % name,
                          [DECODER, midi, "--at", "0.5", "--set", "Channel=2", "--at", "1.25",
                           "--set", "Strip Out=2", "--at", "3.0001", "--set", "Channel=0"]))
        return cases

    def render(self, index, arguments, block):
        wav = work("block%d_%d.wav" % (block, index))
        play(*arguments, "--wav", wav, "--block", str(block))
        return wav

    def test_every_render_is_the_same_at_block_1024_and_block_1(self):
        cases = self.renders()
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            pairs = [(name, pool.submit(self.render, i, arguments, 1024),
                      pool.submit(self.render, i, arguments, 1))
                     for i, (name, arguments) in enumerate(cases)]
            differing = []
            values = set()
            for name, large, small in pairs:
                with open(large.result(), "rb") as a, open(small.result(), "rb") as b:
                    large_bytes, small_bytes = a.read(), b.read()
                if large_bytes != small_bytes:
                    differing.append(name)
                values.add(len(set(floats(read_wav(large.result())[2]))))
                # sox counts the same frames in both.
                self.assertEqual(soxi(large.result(), "-s"), soxi(small.result(), "-s"), name)
                os.remove(large.result())
                os.remove(small.result())
        self.assertEqual(differing, [], "%d of %d renders differ" % (len(differing), len(cases)))
        self.assertEqual(len(cases), len(EVERY_EXAMPLE) * (51 + 15 + 1))
        # The renders are not all silence.
        self.assertGreater(max(values), 10)


class MidiRenders(unittest.TestCase):
    def render(self, rate):
        mid, table = work("render.mid"), work("render.csv")
        play(SELECTOR, THREE_PARTS, "--inputs", "track", "--set", "Select=2", "--midi-out", mid,
             "--csv", table, "--rate", str(rate))
        with open(table, newline="") as f:
            sent = [int(row[0]) for row in list(csv.reader(f))[1:]]
        return mid, sent

    def test_selector_writes_exactly_the_melody_at_its_times(self):
        for rate, division, tempo in [(44100, 441, 10000), (48000, 6, 125), (1000, 1, 1000)]:
            with self.subTest(rate=rate):
                mid, sent = self.render(rate)
                song, file_tempo, tracks = midi_messages(mid)
                self.assertEqual((song.type, song.ticks_per_beat, file_tempo),
                                 (1, division, tempo))
                self.assertEqual(len(tracks), 1)
                self.assertEqual(song.tracks[0][1].name, "MIDI Out")
                melody = melody_clocks(rate)
                self.assertEqual(len(melody), 33)
                # One tick per sample: the ticks are the clocks.
                self.assertEqual(tracks[0], melody)
                self.assertEqual(sent, [clock for clock, _ in melody])
                # midicsv sees the same messages at the same ticks.
                rows = subprocess.run(["midicsv", mid], capture_output=True, text=True,
                                      check=True).stdout.splitlines()
                channel = [r.split(", ") for r in rows if r.split(", ")[2].endswith("_c")]
                self.assertEqual([int(r[1]) for r in channel], [c for c, _ in melody])
                self.assertEqual(len(channel), 33)

    def test_a_rate_with_no_exact_tick_goes_to_the_nearest(self):
        rate = 44101
        mid, sent = self.render(rate)
        song, tempo, tracks = midi_messages(mid)
        self.assertEqual((song.ticks_per_beat, tempo), (32767, 32767000000 // rate))
        per_sample = 1e6 * 32767 / tempo / rate
        self.assertGreaterEqual(per_sample, 1.0)
        melody = melody_clocks(rate)
        self.assertEqual([b for _, b in tracks[0]], [b for _, b in melody])
        self.assertEqual([t for t, _ in tracks[0]],
                         [int(math.floor(c * per_sample + 0.5)) for c, _ in melody])


if __name__ == "__main__":
    try:
        unittest.main(argv=[sys.argv[0]], verbosity=1)
    finally:
        shutil.rmtree(FOLDER, ignore_errors=True)
