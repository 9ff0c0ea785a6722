#!/usr/bin/python3
"""An LFO and a gain made by `modhost new`, played live by the installed modhost on a real jackd.

    signal_live.py RECORD_LIVE MODHOST LFO GAIN WORK_DIR

RECORD_LIVE is the tree's tests/support/jack/record_live: it starts a JACK server of its own,
runs `MODHOST live`, records the module's "Out" into a WAV file and, given one, feeds a WAV into
its "In" port through its audio sender. LFO and GAIN are the libraries `modhost new NAME
--process` and `modhost new NAME --sample-in 1` write, built against the installed kit. What
live played must equal, sample for sample, what the same modhost's `play` renders of the same
module and settings at live's rate and block size. The WAV files are read by Python's struct
for their exact samples, their headers checked by soxi.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

RECORD_LIVE, MODHOST, LFO, GAIN, WORK = sys.argv[1:6]
RATE = 48000
PERIOD = 64  # record_live's server's period
FOLDER = tempfile.mkdtemp(prefix="signal_live_", dir=WORK)


def work(name):
    return os.path.join(FOLDER, name)


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                            timeout=240)
    if result.returncode != 0:
        raise AssertionError("%s: exit %d: %s" %
                             (" ".join(command), result.returncode, result.stderr))
    return result


def soxi(path, flag):
    return run(["soxi", flag, path]).stdout.strip()


def words(path):
    """The samples of a mono 32-bit float WAV as their 32-bit words, every bit as written."""
    assert (soxi(path, "-c"), soxi(path, "-r"), soxi(path, "-e"), soxi(path, "-b")) == \
        ("1", str(RATE), "Floating Point PCM", "32"), path
    with open(path, "rb") as f:
        data = f.read()
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE", "%s: not a RIFF WAVE file" % path
    at = 12
    while at + 8 <= len(data):
        name, size = struct.unpack("<4sI", data[at:at + 8])
        if name == b"data":
            return list(struct.unpack("<%dI" % (size // 4), data[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    raise AssertionError("%s: no data chunk" % path)


def as_float(word):
    return struct.unpack("<f", struct.pack("<I", word))[0]


def record_live(*arguments):
    """record_live's facts of the run: live's periods, the sender's first sample, the count. A
    run with an xrun in live's summary (a client past its time on a loaded machine: the sender's
    samples and live's then part) is run again, three runs at most."""
    for _ in range(3):
        facts = json.loads(run([RECORD_LIVE, *arguments]).stdout)
        if facts["live_xruns"] == 0:
            break
    return facts


def render(*arguments):
    path = work("render.wav")
    run([MODHOST, "play", *arguments, "--rate", str(RATE), "--block", str(PERIOD), "--wav", path])
    return words(path)


class Live(unittest.TestCase):
    def assertSameFrom(self, got, expected, start, what):
        for n, word in enumerate(got):
            if word != expected[start + n]:
                self.fail("%s: recorded sample %d (clock %d) is %r, play gives %r" %
                          (what, n, start + n, as_float(word), as_float(expected[start + n])))

    def test_the_lfo_plays_live_as_play_renders_it(self):
        # live runs the LFO from its first period; the recording starts a whole number of periods
        # later (once the graph plays the recorder's connection): at the first whole period of
        # the render that equals the first recorded one, every sample must equal play's.
        path = work("lfo_live.wav")
        facts = record_live(path, "--periods", "200", "--", MODHOST, LFO)
        got = words(path)
        self.assertEqual(len(got), facts["samples"])
        self.assertGreaterEqual(len(got), 200 * PERIOD)
        live_samples = facts["live_periods"] * PERIOD
        self.assertGreater(live_samples, len(got))
        expected = render(LFO, "--seconds", "%.6f" % ((live_samples + PERIOD) / RATE))
        starts = [k for k in range(0, len(expected) - len(got) + 1, PERIOD)
                  if expected[k:k + PERIOD] == got[:PERIOD]]
        self.assertTrue(starts, "the first recorded period is no whole period of play's render")
        self.assertSameFrom(got, expected, starts[0], "lfo")

    def test_the_gain_fed_a_jack_signal_gives_what_play_input_gives(self):
        # A rising sweep through "In" at Gain 50: from the sender's first sample on, live's
        # output equals play --input of the same file; silence before and after it.
        source = work("sweep.wav")
        run(["sox", "-n", "-r", str(RATE), "-e", "floating-point", "-b", "32", "-c", "1", source,
             "synth", "4003s", "sine", "200:12000", "vol", "0.9"])
        path = work("gain_live.wav")
        facts = record_live(path, "--send", source, "--", MODHOST, GAIN, "--set", "Gain=50")
        got = words(path)
        expected = render(GAIN, "--input", "In=" + source, "--set", "Gain=50")
        self.assertEqual(len(expected), 4003)
        self.assertTrue(any(expected), "the render is silent")
        first = facts["sender_first"]
        self.assertGreater(first, 0)
        self.assertGreaterEqual(len(got), first + len(expected))
        silence = [0] * len(got)
        whole = silence[:first] + expected + silence[first + len(expected):]
        self.assertSameFrom(got, whole, 0, "gain")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
