#!/usr/bin/python3
"""What modhost play does with what is at an output's path: regular files, symbolic links, FIFOs,
devices, standard output, full file systems, and outputs named twice.

    check_output_files.py MODHOST DECODER_LIBRARY SELECTOR_LIBRARY HANGING_LIBRARY EXAMPLES_DIR
                          WORK_DIR

WAV streams are read back with sox and soxi, MIDI with mido; POSIX only (FIFOs, links, devices).
"""
import csv
import io
import os
import pty
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import mido

MODHOST, DECODER, SELECTOR, HANGING, EXAMPLES, WORK = sys.argv[1:7]
SHORT = os.path.join(EXAMPLES, "short_format0.mid")
THREE_PARTS = os.path.join(EXAMPLES, "three_parts.mid")
DECODE = ["play", DECODER, SHORT]


def command(*arguments):
    return [MODHOST] + list(arguments)


def run(*arguments, **options):
    return subprocess.run(command(*arguments), capture_output=True, **options)


def raw_samples(*sox_input):
    """The samples sox reads from a WAV, as raw 32-bit floats."""
    return subprocess.run(["sox"] + list(sox_input) + ["-t", "raw", "-e", "floating-point",
                                                        "-b", "32", "-"],
                          capture_output=True, check=True).stdout


def leftovers(folder):
    return [name for name in os.listdir(folder) if name.endswith(".part")]


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="output_files_", dir=WORK)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def fifo(self, name):
        path = self.path(name)
        os.mkfifo(path)
        return path

    def reference_wav(self):
        """The decoder's render as a regular file, as sox reads it."""
        path = self.path("reference.wav")
        self.assertEqual(run(*DECODE, "--wav", path).returncode, 0)
        return raw_samples(path)

    def assert_one_line(self, result, code, text):
        err = result.stderr.decode() if isinstance(result.stderr, bytes) else result.stderr
        self.assertEqual(result.returncode, code, err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertIn(text, err)
        self.assertEqual(leftovers(self.folder), [])


class RegularFilesAndLinks(Folder):
    def test_a_replaced_file_keeps_its_mode_and_a_new_one_gets_the_umask(self):
        old = self.path("old.csv")
        with open(old, "w") as f:
            f.write("stale\n")
        os.chmod(old, 0o640)
        new = self.path("new.csv")
        self.assertEqual(run(*DECODE, "--csv", old, "--plot", new).returncode, 0)
        self.assertEqual(stat.S_IMODE(os.stat(old).st_mode), 0o640)
        with open(old) as f:
            self.assertTrue(f.readline().startswith("clock,time (s),message,meaning,"))
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(stat.S_IMODE(os.stat(new).st_mode), 0o666 & ~umask)
        self.assertEqual(leftovers(self.folder), [])

    def test_a_link_is_followed_and_stays_a_link(self):
        os.mkdir(self.path("elsewhere"))
        target = self.path("elsewhere/table.csv")
        with open(target, "w") as f:
            f.write("stale\n")
        os.chmod(target, 0o600)
        link = self.path("link.csv")
        os.symlink("elsewhere/table.csv", link)
        # A link to a link to a file not made yet.
        dangling = self.path("dangling.wav")
        os.symlink("second.wav", dangling)
        os.symlink("elsewhere/render.wav", self.path("second.wav"))
        result = run(*DECODE, "--csv", link, "--wav", dangling)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(link) and os.path.islink(dangling))
        self.assertEqual(os.readlink(link), "elsewhere/table.csv")
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        with open(target) as f:
            self.assertTrue(f.readline().startswith("clock,"))
        self.assertEqual(raw_samples(self.path("elsewhere/render.wav")), self.reference_wav())
        self.assertEqual(leftovers(self.path("elsewhere")), [])


class StraightOutputs(Folder):
    def test_a_fifo_read_by_sox_holds_every_sample(self):
        fifo = self.fifo("stream.wav")
        player = subprocess.Popen(command(*DECODE, "--wav", fifo), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        samples = raw_samples("-t", "wav", fifo)
        out, err = player.communicate(timeout=60)
        self.assertEqual(player.returncode, 0, err)
        self.assertIn(b"20 messages of 20 changed the outputs", out)
        self.assertEqual(samples, self.reference_wav())
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_soxi_reads_the_fifos_header_and_the_closed_pipe_is_a_write_error(self):
        fifo = self.fifo("stream.wav")
        player = subprocess.Popen(command(*DECODE, "--wav", fifo, "--csv", self.path("t.csv")),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        facts = subprocess.run(["soxi", fifo], capture_output=True, text=True, check=True).stdout
        _, err = player.communicate(timeout=60)
        self.assertIn("Channels       : 5", facts)
        self.assertIn("Sample Rate    : 44100", facts)
        self.assertIn("32-bit Floating Point PCM", facts)
        result = subprocess.CompletedProcess(player.args, player.returncode, stderr=err)
        self.assert_one_line(result, 2, fifo + ": cannot write: Broken pipe")
        self.assertFalse(os.path.exists(self.path("t.csv")))

    def test_standard_output_piped_to_sox_with_the_table_on_stderr(self):
        raw = self.path("piped.raw")
        sox = subprocess.Popen(["sox", "-t", "wav", "-", "-t", "raw", "-e", "floating-point",
                                "-b", "32", raw], stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
        player = subprocess.run(command(*DECODE, "--wav", "-"), stdout=sox.stdin,
                                stderr=subprocess.PIPE)
        sox.stdin.close()
        sox.wait()
        self.assertEqual(player.returncode, 0, player.stderr)
        self.assertIn(b"20 messages of 20 changed the outputs", player.stderr)
        with open(raw, "rb") as f:
            self.assertEqual(f.read(), self.reference_wav())
        # CSV on stdout is the file's CSV.
        table = self.path("table.csv")
        run(*DECODE, "--csv", table)
        piped = run(*DECODE, "--csv", "-")
        with open(table, "rb") as f:
            self.assertEqual(piped.stdout, f.read())
        self.assertIn(b"clock  ", piped.stderr)

    def test_a_stream_has_the_header_sox_writes_to_a_pipe(self):
        ours = run(*DECODE, "--wav", "-").stdout[:58]
        theirs = subprocess.run(
            ["sox", "-n", "-e", "floating-point", "-b", "32", "-c", "5", "-r", "44100", "-t",
             "wav", "-", "synth", "0.01", "sine", "440"], capture_output=True, check=True).stdout
        self.assertEqual(ours, theirs[:58])
        # Redirected to a regular file, standard output is rewound: the sizes are the file's.
        path = self.path("redirected.wav")
        with open(path, "wb") as f:
            self.assertEqual(subprocess.run(command(*DECODE, "--wav", "-"), stdout=f,
                                            stderr=subprocess.DEVNULL).returncode, 0)
        direct = self.path("direct.wav")
        self.assertEqual(run(*DECODE, "--wav", direct).returncode, 0)
        frames = [subprocess.run(["soxi", "-s", wav], capture_output=True, text=True,
                                 check=True).stdout.strip() for wav in (path, direct)]
        self.assertEqual(frames[0], frames[1])
        self.assertEqual(int(frames[0]), 294001)

    def test_the_midi_file_and_midi_csv_on_standard_output(self):
        melody = self.path("melody.mid")
        arguments = ["play", SELECTOR, THREE_PARTS, "--inputs", "track", "--set", "Select=2"]
        self.assertEqual(run(*arguments, "--midi-out", melody).returncode, 0)
        piped = run(*arguments, "--midi-out", "-")
        with open(melody, "rb") as f:
            self.assertEqual(piped.stdout, f.read())
        song = mido.MidiFile(file=io.BytesIO(piped.stdout))
        notes = [m for m in song.tracks[0] if not m.is_meta]
        rows = list(csv.reader(io.StringIO(run(*arguments, "--midi-csv", "-").stdout.decode())))
        self.assertEqual(rows[0], ["clock", "time (s)", "output", "message", "meaning",
                                   "from input"])
        self.assertEqual(len(rows) - 1, len(notes))
        tick = 0
        for row, message in zip(rows[1:], notes):
            tick += message.time
            word = int(row[3], 16)
            self.assertEqual(int(row[0]), tick)  # one tick per sample at 44100 Hz
            self.assertEqual(bytes([word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF])
                             [:len(message.bytes())], bytes(message.bytes()))
            self.assertEqual((row[2], row[5]), ("MIDI Out", "1"))

    def test_the_device_is_written_not_replaced(self):
        for option in ["--wav", "--csv", "--midi-out"]:
            with self.subTest(option=option):
                library = SELECTOR if option == "--midi-out" else DECODER
                result = run("play", library, SHORT, option, "/dev/full", "--plot",
                             self.path("p.svg"))
                self.assert_one_line(result, 2, "/dev/full: cannot write: No space left on device")
                self.assertTrue(stat.S_ISCHR(os.stat("/dev/full").st_mode))
                self.assertFalse(os.path.exists(self.path("p.svg")))
        self.assertEqual(run(*DECODE, "--wav", "/dev/null").returncode, 0)
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))

    def test_a_closed_standard_output_is_a_write_error(self):
        head = subprocess.Popen(["head", "-c", "100"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL)
        result = subprocess.run(command(*DECODE, "--wav", "-", "--csv", self.path("t.csv")),
                                stdout=head.stdin, stderr=subprocess.PIPE)
        head.stdin.close()
        head.wait()
        self.assert_one_line(result, 2, "- (standard output): cannot write: Broken pipe")


def at_a_terminal(arguments, keys):
    """Runs modhost on a terminal of its own, typing each of `keys` (Ctrl-C is the terminal's
    interrupt, to the whole foreground group) after 0.5 s; (exit code, what it printed)."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.execv(MODHOST, [MODHOST] + arguments)
    printed = b""

    def read_for(seconds):
        nonlocal printed
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([terminal], [], [], 0.05)
            if ready:
                try:
                    printed += os.read(terminal, 65536)
                except OSError:
                    return

    for key in keys:
        read_for(0.5)
        os.write(terminal, key)
    _, status = os.waitpid(pid, 0)
    read_for(0.2)
    os.close(terminal)
    # The terminal echoes each Ctrl-C as "^C".
    return (os.waitstatus_to_exitcode(status),
            printed.decode().replace("\r\n", "\n").replace("^C", ""))


class Waiting(Folder):
    def player(self, *arguments):
        return subprocess.Popen(command(*DECODE, *arguments), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def test_ctrl_c_at_a_terminal_ends_the_wait_or_a_hung_module(self):
        fifo = self.fifo("nobody.wav")
        code, printed = at_a_terminal(DECODE + ["--wav", fifo, "--csv", self.path("t.csv")],
                                      [b"\x03"])
        self.assertEqual((code, printed.splitlines()[-1]),
                         (130, "modhost play: %s: cannot write: interrupted while waiting for "
                               "a reader" % fifo))
        # The module does not come back from its call: the second Ctrl-C ends play at once.
        code, printed = at_a_terminal(["play", HANGING, SHORT, "--csv", self.path("t.csv")],
                                      [b"\x03", b"\x03"])
        self.assertEqual((code, printed.splitlines()[-1]),
                         (130, "modhost play: interrupted again: stopped at once"))
        self.assertEqual(os.listdir(self.folder), ["nobody.wav"])

    def test_a_module_past_the_time_limit_leaves_no_part_file(self):
        made = run("play", HANGING, SHORT, "--timeout", "0.5", "--csv", self.path("t.csv"),
                   "--wav", self.path("t.wav"))
        self.assertEqual(made.returncode, 1, made.stderr)
        self.assertIn(b"--timeout", made.stderr)
        self.assertEqual(os.listdir(self.folder), [])

    def test_ctrl_c_ends_the_wait_for_a_reader(self):
        fifo = self.fifo("nobody.wav")
        player = self.player("--wav", fifo, "--csv", self.path("t.csv"))
        time.sleep(0.5)
        player.send_signal(signal.SIGINT)
        _, err = player.communicate(timeout=30)
        self.assert_one_line(subprocess.CompletedProcess([], player.returncode, stderr=err), 130,
                             fifo + ": cannot write: interrupted while waiting for a reader")
        self.assertFalse(os.path.exists(self.path("t.csv")))

    def test_ctrl_c_while_the_reader_stalls_leaves_nothing(self):
        fifo = self.fifo("slow.wav")
        player = self.player("--wav", fifo, "--csv", self.path("t.csv"))
        with open(fifo, "rb") as reader:
            reader.read(1000)  # then reads no more: the player blocks on a full pipe
            time.sleep(0.5)
            player.send_signal(signal.SIGINT)
            _, err = player.communicate(timeout=30)
        self.assert_one_line(subprocess.CompletedProcess([], player.returncode, stderr=err), 130,
                             "modhost play: interrupted")
        self.assertFalse(os.path.exists(self.path("t.csv")))

    def test_the_wait_for_a_reader_is_not_counted_against_the_time_limit(self):
        fifo = self.fifo("late.wav")
        player = self.player("--wav", fifo, "--timeout", "0.3")
        time.sleep(1.5)
        samples = raw_samples("-t", "wav", fifo)
        _, err = player.communicate(timeout=60)
        self.assertEqual(player.returncode, 0, err)
        self.assertEqual(samples, self.reference_wav())


class FullFileSystem(Folder):
    def test_a_full_file_system_leaves_no_part_file(self):
        mount = self.path("small")
        os.mkdir(mount)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (%s)" % mounted.stderr.strip())
        try:
            for option, name in [("--wav", "out.wav"), ("--csv", "out.csv")]:
                with self.subTest(option=option):
                    # A WAV outgrows 64 KiB as it plays; the CSV once a filler leaves no room.
                    filler = os.path.join(mount, "filler")
                    if option == "--csv":
                        with open(filler, "wb") as f:
                            try:
                                f.write(b"\0" * 65536)
                            except OSError:
                                pass
                    target = os.path.join(mount, name)
                    result = run(*DECODE, option, target)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stderr.decode(),
                                     "modhost play: %s: cannot write: No space left on device\n"
                                     % target)
                    self.assertEqual(leftovers(mount), [])
                    self.assertFalse(os.path.exists(target))
        finally:
            subprocess.run(["umount", mount], check=True)


class Refusals(Folder):
    def test_an_output_given_twice_or_two_naming_one_file_are_refused(self):
        a, b = self.path("a.csv"), self.path("b.csv")
        with open(self.path("hard.csv"), "w"):
            pass
        os.link(self.path("hard.csv"), self.path("hard2.csv"))
        os.symlink("a.csv", self.path("to_a.csv"))
        same = ": the same file"
        cases = [
            (["--wav", a, "--wav", b], "--wav %s: given twice, after --wav %s" % (b, a)),
            (["--csv", a, "--csv", a], "--csv %s: given twice, after --csv %s" % (a, a)),
            (["--plot", a, "--plot", b], "--plot %s: given twice, after --plot %s" % (b, a)),
            (["--midi-csv", a, "--midi-csv", b],
             "--midi-csv %s: given twice, after --midi-csv %s" % (b, a)),
            (["--midi-out", a, "--midi-out", b],
             "--midi-out %s: given twice, after --midi-out %s" % (b, a)),
            (["--csv", a, "--plot", a], "--csv %s and --plot %s" % (a, a) + same),
            (["--csv", a, "--wav", self.folder + "/./a.csv"],
             "--csv %s and --wav %s/./a.csv" % (a, self.folder) + same),
            (["--csv", self.path("to_a.csv"), "--midi-csv", a],
             "--csv %s and --midi-csv %s" % (self.path("to_a.csv"), a) + same),
            (["--csv", self.path("hard.csv"), "--plot", self.path("hard2.csv")],
             "--csv %s and --plot %s" % (self.path("hard.csv"), self.path("hard2.csv")) + same),
            (["--csv", "-", "--midi-out", "-"], "--csv - and --midi-out -" + same),
            (["--wav", ""], "--wav : needs a file name"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = run("play", SELECTOR, SHORT, *arguments, text=True)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr,
                                 "modhost play: " + message + " (see modhost play --help)\n")
                self.assertEqual(result.stdout, "")
                self.assertFalse(os.path.exists(a) or os.path.exists(b))
        # --set stays repeatable, and the file standard output is counts as "-".
        with open(a, "w") as out:
            result = subprocess.run(command("play", SELECTOR, SHORT, "--set", "Select=1",
                                            "--set", "Select=2", "--csv", "-", "--midi-out", a),
                                    stdout=out, stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("the same file", result.stderr)
        # A --midi-csv the shown module has nothing for.
        result = run(*DECODE, "--midi-csv", b, text=True)
        self.assertEqual(result.stderr,
                         "modhost play: --midi-csv %s: quorvel.so has no MIDI output\n" % b)
        self.assertFalse(os.path.exists(b))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
