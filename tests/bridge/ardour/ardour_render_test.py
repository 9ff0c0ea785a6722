#!/usr/bin/python3
"""The decoder through the LV2 bridge inside Ardour 7, headless.

ardour_render_test.py MODHOST DECODER PLUGIN MIDI_FILE WORK_DIR

`modhost lv2 install --outputs audio` writes a bundle (Ardour ignores plug-ins with CV ports),
and ardour7-lua, with the dummy backend, makes a session of two MIDI tracks with the decoder as
their instrument: "watch" with Channel=1, which passes every message of the file, and "deaf" with
Channel=2, which passes none. Both play the file as a MIDI region into a master bus of one
channel per decoder output, which sums them: had Ardour not given "deaf" its Channel, the sum
would be twice the decoder. The export of the master is compared with `modhost play --set
Channel=1`, output by output: the values held between steps, and the frames of the steps, with
no offset (the plug-in reports no latency and the bridge adds none). Against the file itself on
the outputs Ardour's note-offs leave alone (Channel, Data 1); against the messages Ardour sends
on all five (Ardour reads a note-on of velocity 0 as a note-off of velocity 64). The second and
third ardour7-lua runs load the saved session and read each Channel back.

ardour7-lua has no MIDI import without the editor, so the region is written into the saved
session file, with the file's source in the session's midifiles folder, before it is loaded:
Ardour reads a region's notes in beats at the session's tempo, so the source is the file with
every message at its own time at 120 beats per minute, the session's tempo.

Exit 77 (skipped) without ardour7-lua, or without the 64-bit plug-in to install.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

import mido

RATE = 48000
OUTPUTS = ("Volts Combined", "Status", "Channel", "Data 1", "Data 2")
TRACKS = (("watch", 1), ("deaf", 2))
SESSION = "decoder"
# Ardour plays a little past the last message; the render covers the file and then some.
SECONDS = 8
HERE = os.path.dirname(os.path.abspath(__file__))
LUA = os.path.join(HERE, "decoder_session.lua")
# The export preset: 32-bit float WAV at the session's rate, without dither (the format is
# Ardour's own "BWAV 32float Export").
FLOAT_PRESET = """<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="3d0f3b8e-0a51-4a53-9f3e-6c1d2a7b9e01" name="float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="timespan" enabled="1"/>
  </ExportFilename>
</ExportPreset>
"""


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run(command, env=None, timeout=60):
    done = subprocess.run(command, capture_output=True, text=True, env=env, timeout=timeout)
    if done.returncode != 0:
        fail("%s exited %d:\n%s%s" % (" ".join(command), done.returncode, done.stdout,
                                      done.stderr))
    return done.stdout


# What the plug-in writes of its helpers' supervision: a miss taken back or a restart asked,
# which a busy machine makes outside an export (and which would show in the render).
SUPERVISION = ("taken back", "restarting it", "running again")


class Ardour:
    """ardour7-lua runs of a session script (decoder_session.lua), in a configuration of the
    test's own."""

    def __init__(self, work, bundles, lua=LUA):
        config = os.path.join(work, "config")
        os.makedirs(os.path.join(config, "ardour7", "export"))
        with open(os.path.join(config, "ardour7", "export", "float.preset"), "w") as preset:
            preset.write(FLOAT_PRESET)
        self.work = work
        self.lua = lua
        # ARDOUR_FPU_FLAGS=13 (flush-to-zero, SSE, SSE2) makes Ardour skip its CPU detection
        # and mix with its SSE routines. On a CPU with AVX-512F, Debian's Ardour 7.3 mixes an
        # export channel with an AVX-512 routine that writes 4 floats past the channel's buffer
        # for 2 of the 16 alignments of the two buffers; the heap it damages kills ardour7-lua
        # after the export, as the session is destroyed or saved, with any plug-in or none.
        self.env = dict(os.environ, LV2_PATH=bundles, XDG_CONFIG_HOME=config,
                        XDG_CACHE_HOME=os.path.join(work, "cache"), HOME=work,
                        ARDOUR_FPU_FLAGS="13")
        self.output = ""

    def run(self, *arguments, during=None):
        """One ardour7-lua run; `during(process)` is called while it runs. Its findings."""
        out_path = os.path.join(self.work, "ardour.out")
        with open(out_path, "w") as out:
            process = subprocess.Popen(["ardour7-lua", self.lua] + list(arguments), stdout=out,
                                       stderr=subprocess.STDOUT, text=True, env=self.env)
            try:
                if during is not None:
                    during(process)
                process.wait(timeout=60)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
        with open(out_path) as out:
            self.output = out.read()
        # A failed step ends ardour7-lua with status 1 and a line "Error: ...".
        print("ardour7-lua %s:" % arguments[0])
        found = [line for line in self.output.splitlines()
                 if re.match(r"(io|param|region|export|connect|master|gain) ", line)]
        for line in found:
            print("  " + line)
        # The plug-in's lines of a failure (an instance, a restart that failed, lost MIDI).
        errors = [line for line in self.output.splitlines()
                  if line.startswith("Error:") or "exception" in line.lower() or
                  ("modhost-lv2" in line and not any(word in line for word in SUPERVISION))]
        if process.returncode != 0 or errors:
            fail("ardour7-lua %s: exit %d\n%s" % (" ".join(arguments), process.returncode,
                                                  "\n".join(errors) or self.output))
        return found


def install(modhost, library, plugin, bundles):
    run([modhost, "lv2", "install", library, "--outputs", "audio", "--into", bundles,
         "--plugin", plugin])
    # lilv, as Ardour sees the bundle.
    uris = run(["lv2ls"], env=dict(os.environ, LV2_PATH=bundles)).split()
    if len(uris) != 1 or not uris[0].endswith(":audio"):
        fail("lv2ls lists %s in the bundle, not one plug-in with audio ports" % uris)
    return uris[0]


def constant_tempo_copy(source, target):
    """The file as one track at 120 beats per minute, each message at its own time."""
    original = mido.MidiFile(source)
    copy = mido.MidiFile(type=0, ticks_per_beat=original.ticks_per_beat)
    track = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0)])
    copy.tracks.append(track)
    now, last = 0.0, 0
    for message in original:  # times in seconds, through the file's tempo changes
        now += message.time
        if message.is_meta:
            continue
        tick = round(now * 2 * original.ticks_per_beat)
        track.append(message.copy(time=tick - last))
        last = tick
    track.append(mido.MetaMessage("end_of_track", time=0))
    copy.save(target)
    return last / original.ticks_per_beat


def controllers(midi):
    """Ardour's names of the controllers and pitch bends in a file."""
    names = set()
    for message in mido.MidiFile(midi):
        if message.type == "control_change":
            names.add("midicc-%d-%d" % (message.channel, message.control))
        elif message.type == "pitchwheel":
            names.add("midi-pitch-bender-%d" % message.channel)
    return sorted(names)


def as_ardour_plays(copy, target):
    """The messages Ardour's region sends, as a file for modhost: Ardour reads a note-on of
    velocity 0 as a note-off of velocity 64. (It also sends bank selects before the program
    change, which the note-on of the same frame hides, and an all-notes-off at the stop, after
    the render.)"""
    played = mido.MidiFile(copy)
    for track in played.tracks:
        for n, message in enumerate(track):
            if message.type == "note_on" and message.velocity == 0:
                track[n] = mido.Message("note_off", channel=message.channel, note=message.note,
                                        velocity=64, time=message.time)
    played.save(target)


def interchange_of(session_dir):
    """The folder of a new session's sources, which Ardour named after the session's folder."""
    interchange = os.path.join(session_dir, "interchange")
    folders = os.listdir(interchange)
    if len(folders) != 1:
        fail("the new session's interchange folder holds %s" % folders)
    return os.path.join(interchange, folders[0])


def add_region(session_dir, midi, beats):
    """A region of `midi` from the session's start in every track's playlist."""
    path = os.path.join(session_dir, SESSION + ".ardour")
    tree = ET.parse(path)
    root = tree.getroot()
    shutil.copy(midi, os.path.join(interchange_of(session_dir), "midifiles", "phrase.mid"))
    # New objects take their numbers from the session's counter, which moves past them.
    next_id = int(root.get("id-counter"))
    root.set("id-counter", str(next_id + 2 + len(TRACKS)))
    source = str(next_id)
    node = ET.SubElement(root.find("Sources"), "Source",
                         {"name": "phrase.mid", "type": "midi", "flags": "", "id": source,
                          "origin": ""})
    # Ardour holds controllers and pitch bends as automation, by default ramped from one to
    # the next: a ramp would reach the decoder as a run of messages the file does not have.
    for parameter in controllers(midi):
        ET.SubElement(node, "InterpolationStyle", {"parameter": parameter, "style": "Discrete"})
    # Lengths in beats (1920 ticks each) from the start; whole beats past the last message.
    length = "b%d@a0" % ((int(beats) + 2) * 1920)
    region = {"muted": "0", "opaque": "1", "locked": "0", "automatic": "0", "import": "1",
              "external": "0", "hidden": "0", "position-locked": "0", "start": "b0",
              "length": length, "position": "a0", "sync-position": "b0", "type": "midi",
              "source-0": source, "master-source-0": source, "layering-index": "0"}
    ET.SubElement(root.find("Regions"), "Region",
                  dict(region, name="phrase", id=str(next_id + 1), **{"whole-file": "1"}))
    playlists = root.find("Playlists").findall("Playlist")
    if len(playlists) != len(TRACKS):
        fail("the saved session has %d playlists for %d tracks" % (len(playlists), len(TRACKS)))
    for n, playlist in enumerate(playlists):
        ET.SubElement(playlist, "Region", dict(region, name="phrase.%d" % (n + 1),
                                               id=str(next_id + 2 + n), **{"whole-file": "0"}))
    tree.write(path, xml_declaration=True, encoding="UTF-8")


def soxi(path, flag):
    return run(["soxi", flag, path]).strip()


def read_float_wav(path):
    """The channels of a 32-bit float WAVE file: facts from soxi, samples by struct."""
    channels, rate = int(soxi(path, "-c")), int(soxi(path, "-r"))
    if rate != RATE or soxi(path, "-b") != "32" or "Floating Point" not in soxi(path, "-e"):
        fail("%s is not 32-bit float at %d Hz" % (path, RATE))
    data = open(path, "rb").read()
    at = 12
    while at + 8 <= len(data):
        name, size = struct.unpack("<4sI", data[at:at + 8])
        if name == b"data":
            break
        at += 8 + size + (size & 1)
    samples = struct.unpack("<%df" % (size // 4), data[at + 8:at + 8 + size])
    frames = len(samples) // channels
    if str(frames) != soxi(path, "-s"):
        fail("%s: %d frames by struct, soxi says %s" % (path, frames, soxi(path, "-s")))
    # sox holds samples as 32-bit integers: what it reads is each value clipped to [-1, 1],
    # within its rounding.
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-"],
                         capture_output=True, check=True).stdout
    by_sox = struct.unpack("<%df" % (len(raw) // 4), raw)
    if len(by_sox) != len(samples) or any(abs(a - min(max(b, -1.0), 1.0)) > 1e-6
                                          for a, b in zip(by_sox, samples)):
        fail("%s: sox reads other samples than struct" % path)
    return [samples[c::channels] for c in range(channels)]


def steps(channel):
    """(frame, value) where a channel takes a new value; before any message the decoder's
    outputs are 0 (a render that passes no message holds 0 throughout)."""
    found, held = [], 0.0
    for frame, value in enumerate(channel):
        if value != held:
            found.append((frame, value))
            held = value
    return found


def compare(ardour, reference, names):
    """The values channel `names` hold between steps, and the frames of the steps: the same in
    Ardour's render as in modhost's. The decoder reports no latency and the bridge adds none, so
    Ardour plays each message at its own frame: no offset is allowed."""
    for name in names:
        c = OUTPUTS.index(name)
        got, want = steps(ardour[c]), steps(reference[c])
        print("  %-14s %2d steps in both" % (name, len(want)) if got == want else
              "  %-14s %2d steps from modhost, %d from Ardour" % (name, len(want), len(got)))
        if [v for _, v in got] != [v for _, v in want]:
            fail("%s holds %s in Ardour, %s in modhost" %
                 (name, [v for _, v in got], [v for _, v in want]))
        moved = [(w, g) for (g, _), (w, _) in zip(got, want) if g != w]
        if moved:
            fail("%s steps at other frames in Ardour (modhost frame, Ardour frame): %s" %
                 (name, moved))


def parameters(findings):
    return {line.split()[1]: float(line.split()[-1]) for line in findings
            if line.startswith("param ")}


def prepare(modhost, decoder, plugin, midi_file, work):
    """The bundle installed and a session made, with the file as a region of every track: the
    Ardour runner, the session's folder, the export folder and the region's file."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    bundles = os.path.join(work, "lv2")
    uri = install(modhost, decoder, plugin, bundles)
    print("installed " + uri)
    ardour = Ardour(work, bundles)
    session_dir = os.path.join(work, SESSION)
    export_dir = os.path.join(work, "export")
    os.makedirs(export_dir)
    settings = ["%s=%d" % track for track in TRACKS]
    wanted = {name: float(channel) for name, channel in TRACKS}

    created = ardour.run("create", session_dir, SESSION, uri, str(len(OUTPUTS)), *settings)
    plugin_outputs = {re.search(r"plugin_outputs=(\d+)", l).group(1) for l in created
                      if l.startswith("io ")}
    if plugin_outputs != {str(len(OUTPUTS))}:
        fail("Ardour gives the decoder %s audio outputs" % plugin_outputs)
    if parameters(created) != wanted:
        fail("Channel after set_processor_param: %s" % parameters(created))

    midi = os.path.join(work, "phrase.mid")
    beats = constant_tempo_copy(midi_file, midi)
    add_region(session_dir, midi, beats)
    return ardour, session_dir, export_dir, midi


def exported(export_dir):
    """The one WAV the export wrote, as channels, checked for its size."""
    wavs = [f for f in os.listdir(export_dir) if f.endswith(".wav")]
    if len(wavs) != 1:
        fail("the export wrote %s" % wavs)
    render = read_float_wav(os.path.join(export_dir, wavs[0]))
    if len(render) != len(OUTPUTS) or len(render[0]) != SECONDS * RATE:
        fail("the export has %d channels of %d frames, not %d of %d" %
             (len(render), len(render[0]), len(OUTPUTS), SECONDS * RATE))
    return render


def modhost_render(modhost, decoder, midi_path, wav):
    run([modhost, "play", decoder, midi_path, "--wav", wav, "--rate", str(RATE), "--set",
         "Channel=1"])
    return read_float_wav(wav)


def skipped(plugin):
    """Why the test cannot run here, or None."""
    if shutil.which("ardour7-lua") is None:
        return "ardour7-lua is not installed: skipped"
    if not os.path.isfile(plugin):
        return "the 64-bit plug-in %s is not built (scripts/build64.sh): skipped" % plugin
    return None


def main():
    modhost, decoder, plugin, midi_file, work = sys.argv[1:6]
    if skipped(plugin) is not None:
        print(skipped(plugin))
        return 77
    ardour, session_dir, export_dir, midi = prepare(modhost, decoder, plugin, midi_file, work)
    wanted = {name: float(channel) for name, channel in TRACKS}

    rendered = ardour.run("render", session_dir, SESSION, export_dir, str(SECONDS))
    regions = [l for l in rendered if l.startswith("region ")]
    if len(regions) != len(TRACKS):
        fail("Ardour loaded %d regions, not one per track" % len(regions))
    if parameters(rendered) != wanted:
        fail("Channel after the first reload: %s" % parameters(rendered))
    reloaded = ardour.run("inspect", session_dir, SESSION)
    if parameters(reloaded) != wanted:
        fail("Channel after the session was saved again and reloaded: %s" %
             parameters(reloaded))

    render = exported(export_dir)
    # Against the file: the outputs Ardour's note-offs leave alone.
    print("Ardour's render against modhost play of %s:" % os.path.basename(midi_file))
    compare(render, modhost_render(modhost, decoder, midi_file, os.path.join(work, "file.wav")),
            ("Channel", "Data 1"))
    # Against the messages Ardour sends: every output.
    played = os.path.join(work, "played.mid")
    as_ardour_plays(midi, played)
    print("Ardour's render against modhost play of the messages Ardour sends:")
    compare(render, modhost_render(modhost, decoder, played, os.path.join(work, "played.wav")),
            OUTPUTS)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
