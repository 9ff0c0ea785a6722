#!/usr/bin/python3
"""An LFO and a gain made by `modhost new`, played by the installed modhost, every sample compared.

    signal_renders.py MODHOST DECODER LFO GAIN EXAMPLES_DIR WORK_DIR

LFO and GAIN are the libraries `modhost new NAME --process` and `modhost new NAME --sample-in 1`
write, built against the installed kit as they stand: the LFO a sine of 1 Hz from phase 0, the
gain its input times 0.5. The LFO is rendered for a time without a MIDI file, the gain is fed a
channel of a WAV sox makes, and the decoder's "Status" feeds the gain in a chain. Each WAV is
read by Python's struct for its exact samples and by soxi and sox for its header and, to the
precision sox reads floats with, its samples; the samples must be what the module gives, one for
one.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

MODHOST, DECODER, LFO, GAIN, EXAMPLES, WORK = sys.argv[1:7]
RATE = 44100
FOLDER = tempfile.mkdtemp(prefix="signal_renders_", dir=WORK)


def work(name):
    return os.path.join(FOLDER, name)


def play(*arguments):
    result = subprocess.run([MODHOST, "play", *arguments], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=120)
    if result.returncode != 0:
        raise AssertionError("modhost play %s: exit %d: %s" %
                             (" ".join(arguments), result.returncode, result.stderr))
    return result


def f32(value):
    """A number rounded to float32, as a module's float arithmetic rounds it."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def wav_channels(path):
    """The samples of a 32-bit float WAV, one list per channel, from its chunks by struct."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE", "%s: not a RIFF WAVE file" % path
    chunks = {}
    at = 12
    while at + 8 <= len(data):
        name, size = struct.unpack("<4sI", data[at:at + 8])
        chunks[name] = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", chunks[b"fmt "][:16])
    if tag == 0xFFFE:  # extensible: the subformat's first two bytes are the tag
        tag = struct.unpack("<H", chunks[b"fmt "][24:26])[0]
    assert (tag, bits, rate) == (3, 32, RATE), "%s: %r" % (path, (tag, bits, rate))
    samples = struct.unpack("<%df" % (len(chunks[b"data"]) // 4), chunks[b"data"])
    return [list(samples[c::channels]) for c in range(channels)]


def soxi(path, flag):
    return subprocess.run(["soxi", flag, path], capture_output=True, text=True,
                          check=True).stdout.strip()


def sox_channel(path, channel):
    """Channel `channel` (from 1) as sox reads it, as floats."""
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-",
                          "remix", str(channel)], capture_output=True, check=True).stdout
    return struct.unpack("<%df" % (len(raw) // 4), raw)


class Renders(unittest.TestCase):
    def assertSamples(self, path, got, expected):
        self.assertEqual(len(got), len(expected), path)
        for n, (a, b) in enumerate(zip(got, expected)):
            if a != b:
                self.fail("%s: sample %d is %r, the module gives %r" % (path, n, a, b))
        # sox reads the same, to the 25 bits of precision it reads a float WAV with.
        by_sox = sox_channel(path, 1)
        self.assertEqual(len(by_sox), len(expected))
        worst = max((abs(a - min(max(b, -1.0), 1.0)) for a, b in zip(by_sox, expected)),
                    default=0.0)
        self.assertLessEqual(worst, 2.0 ** -24, path)

    def test_the_lfo_without_a_midi_file_is_a_sine_of_1_hz(self):
        path = work("lfo.wav")
        play(LFO, "--seconds", "2", "--wav", path, "--plot", work("lfo.svg"))
        self.assertEqual((soxi(path, "-c"), soxi(path, "-r"), soxi(path, "-s")),
                         ("1", str(RATE), str(2 * RATE)))
        expected = []
        phase = 0.0
        for _ in range(2 * RATE):
            expected.append(f32(math.sin(6.283185307179586 * phase)))
            phase += 1.0 / RATE
            if phase >= 1.0:
                phase -= 1.0
        self.assertSamples(path, wav_channels(path)[0], expected)

    def test_the_gain_halves_a_channel_of_a_wav(self):
        source = work("in.wav")
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-e", "floating-point", "-b",
                        "32", source, "synth", "1.5", "sine", "440", "sine", "660", "gain",
                        "-3"], check=True)
        path = work("gain.wav")
        play(GAIN, "--input", "In=%s:2" % source, "--wav", path)
        self.assertEqual((soxi(path, "-c"), soxi(path, "-s")), ("1", soxi(source, "-s")))
        fed = wav_channels(source)[1]
        self.assertSamples(path, wav_channels(path)[0], [f32(x * 0.5) for x in fed])

    def test_the_gain_fed_the_decoders_status_in_a_chain_halves_it(self):
        song = os.path.join(EXAMPLES, "three_parts.mid")
        alone = work("decoder.wav")
        play(DECODER, song, "--wav", alone)
        path = work("chain.wav")
        play(DECODER, song, "--then", GAIN, "--feed", "Status=In", "--wav", path)
        status = wav_channels(alone)[1]  # the decoder's second output
        self.assertTrue(any(status), "the decoder's Status never left 0")
        self.assertSamples(path, wav_channels(path)[0], [f32(x * 0.5) for x in status])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
