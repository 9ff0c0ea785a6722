#!/usr/bin/python3
"""modhost play with signal modules, read back with tools modhost does not share code with.

    check_signal_play.py MODHOST DECODER_LIBRARY LFO_LIBRARY GAIN_LIBRARY EXAMPLES_DIR WORK_DIR

WAV files made by sox in every encoding it writes feed the gain: its output must be sox's own
reading of the input times the gain, sample for sample, and for integer samples of every width
their value over full scale as Python's wave reads them. The tables' CSV files are read with
Python's csv, their sampled rows compared with the WAV at their clocks; the plots with
xml.etree. The WAV files play writes are checked by soxi and read with Python's struct.
"""
import csv
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
import xml.etree.ElementTree as ElementTree

MODHOST, DECODER, LFO, GAIN, EXAMPLES, WORK = sys.argv[1:7]
SHORT = os.path.join(EXAMPLES, "short_format0.mid")
FOLDER = tempfile.mkdtemp(prefix="check_signal_play_", dir=WORK)
SVG = "{http://www.w3.org/2000/svg}"


def work(name):
    return os.path.join(FOLDER, name)


def play(*arguments):
    result = subprocess.run([MODHOST, "play"] + list(arguments), capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("modhost play %s: exit %d: %s" %
                             (" ".join(arguments), result.returncode, result.stderr))
    return result


def sox(*arguments):
    subprocess.run(["sox"] + list(arguments), check=True, capture_output=True)


def soxi(path, what):
    return subprocess.run(["soxi", what, path], check=True, capture_output=True,
                          text=True).stdout.strip()


def f32(value):
    """A double rounded to the nearest float32."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def sox_channel(path, channel):
    """One channel of a WAV file as sox reads it, as floats, without dither."""
    raw = subprocess.run(["sox", "-D", path, "-t", "f32", "-", "remix", str(channel)],
                         check=True, capture_output=True).stdout
    return list(struct.unpack("<%df" % (len(raw) // 4), raw))


def played(path, channel=1):
    """One channel of a float WAV file play wrote, every bit as written: soxi for its shape,
    the data chunk by struct (sox itself would round small floats and clip large ones)."""
    assert soxi(path, "-e") == "Floating Point PCM", soxi(path, "-e")
    channels = int(soxi(path, "-c"))
    with open(path, "rb") as f:
        data = f.read()
    offset = 12
    while data[offset:offset + 4] != b"data":
        offset += 8 + struct.unpack("<I", data[offset + 4:offset + 8])[0]
    samples = data[offset + 8:]
    assert len(samples) == int(soxi(path, "-s")) * channels * 4
    return list(struct.unpack("<%df" % (len(samples) // 4), samples))[channel - 1::channels]


def gained(samples, percent):
    """The gain's arithmetic in float32: in * (float(percent) / 100.0f)."""
    factor = f32(percent / 100.0)
    return [f32(sample * factor) for sample in samples]


def format_tag(path):
    with open(path, "rb") as f:
        data = f.read()
    offset = 12
    while data[offset:offset + 4] != b"fmt ":
        offset += 8 + struct.unpack("<I", data[offset + 4:offset + 8])[0]
    return struct.unpack("<H", data[offset + 8:offset + 10])[0]


class WavInputs(unittest.TestCase):
    """Every encoding sox writes, plain and extensible, into the gain's input."""

    @classmethod
    def setUpClass(cls):
        # Three different tones of 16-bit samples, which every encoding below holds exactly.
        cls.tones = work("tones.wav")
        sox("-n", "-r", "44100", "-b", "16", "-c", "3", cls.tones, "synth", "0.3", "sine", "440",
            "sine", "1000", "square", "110", "gain", "-4")

    def test_each_encoding_is_read_as_sox_reads_it(self):
        # sox reads an integer or double sample through a 32-bit integer of its own, exactly for
        # the 16-bit values of these tones (a mix of them would not be: "remix" picks channels).
        cases = [
            # (sox output options and effects, channel, the format tag sox writes)
            (["-b", "8", "remix", "1"], 0, 1),
            (["-b", "16", "remix", "2"], 0, 1),
            (["-b", "24", "remix", "3"], 0, 0xFFFE),
            (["-t", "wavpcm", "-b", "24", "remix", "1"], 0, 1),
            (["-b", "32", "remix", "2"], 0, 0xFFFE),
            (["-e", "floating-point", "-b", "32", "remix", "3"], 0, 3),
            (["-e", "floating-point", "-b", "64", "remix", "1"], 0, 3),
            (["-b", "16"], 2, 0xFFFE),
            (["-b", "24"], 3, 0xFFFE),
            (["-e", "floating-point", "-b", "32"], 1, 3),
            (["-b", "16", "remix", "3", "2"], 2, 1),
        ]
        for options, channel, tag in cases:
            with self.subTest(options=options, channel=channel):
                given = work("given.wav")
                effects = options.index("remix") if "remix" in options else len(options)
                sox("-D", self.tones, *options[:effects], given, *options[effects:])
                self.assertEqual(format_tag(given), tag)
                out = work("gained.wav")
                pin = "In=" + given + (":%d" % channel if channel else "")
                result = play(GAIN, "--input", pin, "--set", "Gain=30", "--block", "500",
                              "--wav", out)
                self.assertIn("input: In from " + given, result.stdout)
                expected = gained(sox_channel(given, channel or 1), 30)
                self.assertEqual(soxi(out, "-s"), soxi(given, "-s"))
                self.assertEqual(played(out), expected)

    def test_integer_samples_are_their_value_over_full_scale_rounded_once(self):
        # A mix of the tones has every bit of each width set somewhere; Python's wave reads the
        # plain integer files sox writes with -t wavpcm.
        for bits in (8, 16, 24, 32):
            with self.subTest(bits=bits):
                given = work("mix%d.wav" % bits)
                sox(self.tones, "-t", "wavpcm", "-b", str(bits), "-c", "1", given)
                with wave.open(given, "rb") as reader:
                    frames = reader.readframes(reader.getnframes())
                width = bits // 8
                values = []
                for n in range(0, len(frames), width):
                    chunk = frames[n:n + width]
                    if bits == 8:
                        values.append((chunk[0] - 128) / 128)
                    else:
                        values.append(int.from_bytes(chunk, "little", signed=True) /
                                      2 ** (bits - 1))
                out = work("mix_out.wav")
                play(GAIN, "--input", "In=" + given, "--wav", out)
                self.assertEqual(played(out), [f32(value) for value in values])

    def test_a_shorter_input_ends_in_silence_and_sets_the_length_without_seconds(self):
        short = work("short.wav")
        sox("-D", self.tones, "-b", "16", short, "trim", "0", "0.1", "remix", "1")
        frames = int(soxi(short, "-s"))
        long = work("long.wav")
        play(GAIN, "--input", "1=" + short, "--seconds", "0.25", "--wav", long)
        samples = played(long)
        self.assertEqual(len(samples), 11025)
        self.assertEqual(samples[:frames], gained(sox_channel(short, 1), 100))
        self.assertEqual(samples[frames:], [0.0] * (11025 - frames))
        alone = work("alone.wav")
        play(GAIN, "--input", "In=" + short, "--wav", alone)
        self.assertEqual(int(soxi(alone, "-s")), frames)


def csv_rows(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


class SampledRows(unittest.TestCase):
    """The rows every N samples: each output's value there as the WAV holds it."""

    def test_each_sampled_row_holds_the_wavs_sample_at_its_clock(self):
        table, wav = work("lfo.csv"), work("lfo.wav")
        for every, expected_every in ((["--every", "441"], 441), ([], 4410)):
            with self.subTest(every=every):
                play(LFO, "--seconds", "1.5", "--set", "Rate=3", "--csv", table, "--wav", wav,
                     "--block", "700", *every)
                rows = csv_rows(table)
                self.assertEqual(rows[0], ["clock", "time (s)", "message", "meaning", "Out"])
                samples = played(wav)
                clocks = [int(row[0]) for row in rows[1:]]
                self.assertEqual(clocks, list(range(0, 66150, expected_every)))
                for row in rows[1:]:
                    self.assertEqual(row[2:4], ["-", "sampled"])
                    self.assertEqual(f32(float(row[4])), samples[int(row[0])], row)

    def test_sampled_rows_fall_in_clock_order_among_a_decoders_event_rows(self):
        plain, sampled, wav = work("events.csv"), work("sampled.csv"), work("decoder.wav")
        play(DECODER, SHORT, "--csv", plain, "--block", "256")
        play(DECODER, SHORT, "--csv", sampled, "--block", "256", "--every", "10000", "--wav", wav)
        rows = csv_rows(sampled)
        events = [row for row in rows if row[3] != "sampled"]
        self.assertEqual(events, csv_rows(plain))
        clocks = [int(row[0]) for row in rows[1:]]
        self.assertEqual(clocks, sorted(clocks))
        status = played(wav, 2)
        marks = [row for row in rows[1:] if row[3] == "sampled"]
        self.assertEqual([int(row[0]) for row in marks], list(range(0, len(status), 10000)))
        for row in marks:
            self.assertEqual(f32(float(row[5])), status[int(row[0])], row)


class SignalPlots(unittest.TestCase):
    def lanes(self, path):
        """Each lane's name with the paths drawn in its colour and its two value labels."""
        root = ElementTree.parse(path).getroot()
        texts = root.findall(SVG + "text")
        paths = root.findall(SVG + "path")
        lanes = {}
        for text in texts:
            if text.get("font-weight") == "bold" and text.get("fill", "").startswith("#"):
                colour = text.get("fill")
                y = float(text.get("y"))
                labels = [t.text for t in texts if t.get("text-anchor") == "end" and
                          abs(float(t.get("y")) - y) < 45]
                drawn = [p.get("d") for p in paths if p.get("stroke") == colour]
                lanes[text.text] = (drawn, labels)
        return lanes

    def test_a_signal_is_drawn_from_its_lowest_to_its_highest_sample_in_each_column(self):
        plot, wav = work("lfo.svg"), work("lfo_plot.wav")
        play(LFO, "--seconds", "2", "--set", "Rate=2", "--block", "441", "--plot", plot,
             "--wav", wav)
        drawn, labels = self.lanes(plot)["Out"]
        self.assertEqual(len(drawn), 1)
        strokes = drawn[0].split(" M")
        self.assertEqual(len(strokes), 766)
        samples = played(wav)
        self.assertEqual(sorted(f32(float(label)) for label in labels),
                         [min(samples), max(samples)])

    def test_an_output_written_at_events_stays_a_step_line(self):
        plot = work("decoder.svg")
        play(DECODER, SHORT, "--plot", plot)
        drawn, _ = self.lanes(plot)["Status"]
        self.assertEqual(len(drawn), 1)
        self.assertTrue(drawn[0].startswith("M") and " H" in drawn[0] and " V" in drawn[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[7:])
