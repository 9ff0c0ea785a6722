#!/usr/bin/python3
"""A module without MIDI input as an effect on an audio track in Ardour 7, headless.

ardour_effect_test.py MODHOST GAIN PLUGIN WORK_DIR

The gain (one sample-buffer input times Gain percent) installed with `--outputs audio`, and
ardour7-lua, with the dummy backend, makes a session of one mono audio track with the gain as
its plug-in, Gain=150, its output alone into the master's first input, neither panned. A WAV of
sox's white noise (16-bit) is the track's region, written into the saved session as the decoder
test writes its MIDI region (ardour7-lua has no import without the editor). The export of the
master equals `modhost play --input In=` of the same WAV sample for sample, with no offset:
everything else on Ardour's path is held at unity and shown so (the track's fader and trim and
the master's fader at 1, the region's gain 1, no envelope, no fades, no transport declick), and
the plug-in reports no latency, which the bridge does not add.

Exit 77 (skipped) without ardour7-lua, or without the 64-bit plug-in to install.
"""

import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_render_test as common  # noqa: E402

SESSION = "effect"
LUA = os.path.join(common.HERE, "effect_session.lua")
GAIN = 150
SECONDS = 2
FRAMES = SECONDS * common.RATE
# The export runs on past the region: silence there, as play's render of a shorter input.
EXPORT_FRAMES = FRAMES + common.RATE // 2


def noise(path):
    """Repeatable white noise of 16-bit values (which a float holds exactly) a little below
    full scale, so that 150 % stays within it, as a 32-bit float WAV: Ardour's own format."""
    short = path + ".16.wav"
    common.run(["sox", "-R", "-n", "-r", str(common.RATE), "-b", "16", "-c", "1", short,
                "synth", str(SECONDS), "whitenoise", "gain", "-4"])
    common.run(["sox", short, "-e", "floating-point", "-b", "32", path])


def set_options(root, values):
    config = root.find("Config")
    for name, value in values.items():
        option = config.find("Option[@name='%s']" % name)
        if option is None:
            option = ET.SubElement(config, "Option", {"name": name})
        option.set("value", value)


def add_region(session_dir, wav):
    """The WAV as a region from the session's start in the track's playlist, with no fade and
    no envelope; no fades at the transport's start and stop."""
    path = os.path.join(session_dir, SESSION + ".ardour")
    tree = ET.parse(path)
    root = tree.getroot()
    shutil.copy(wav, os.path.join(common.interchange_of(session_dir), "audiofiles", "noise.wav"))
    set_options(root, {"use-region-fades": "0", "use-transport-fades": "0"})
    clocks = int(root.find("TempoMap").get("superclocks-per-second"))
    length = "a%d@a0" % (FRAMES * clocks // common.RATE)
    next_id = int(root.get("id-counter"))
    root.set("id-counter", str(next_id + 3))
    source = str(next_id)
    ET.SubElement(root.find("Sources"), "Source",
                  {"name": "noise.wav", "type": "audio", "flags": "", "id": source,
                   "natural-position": "a0", "captured-for": "", "channel": "0",
                   "origin": "", "gain": "1"})
    region = {"muted": "0", "opaque": "1", "locked": "0", "automatic": "0", "import": "1",
              "external": "0", "hidden": "0", "position-locked": "0", "start": "a0",
              "length": length, "position": "a0", "sync-position": "a0", "type": "audio",
              "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1",
              "shift": "1", "layering-index": "0", "channels": "1", "source-0": source,
              "master-source-0": source, "scale-amplitude": "1", "envelope-active": "0",
              "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0",
              "fade-out-active": "0"}
    ET.SubElement(root.find("Regions"), "Region",
                  dict(region, name="noise", id=str(next_id + 1), **{"whole-file": "1"}))
    playlists = root.find("Playlists").findall("Playlist")
    if len(playlists) != 1:
        common.fail("the saved session has %d playlists for one track" % len(playlists))
    ET.SubElement(playlists[0], "Region",
                  dict(region, name="noise.1", id=str(next_id + 2), **{"whole-file": "0"}))
    tree.write(path, xml_declaration=True, encoding="UTF-8")


def check_path(findings):
    """Ardour's own words for everything between the region and the export."""
    said = "\n".join(findings)
    wanted = [r"(?m)^io effect plugin_inputs=1 plugin_outputs=1 route_outputs=1$",
              r"(?m)^gain effect fader=1 trim=1 master=1$",
              r"(?m)^param effect Gain %d$" % GAIN]
    for pattern in wanted:
        if not re.search(pattern, said):
            common.fail("Ardour's path is not as set (%s):\n%s" % (pattern, said))


def main():
    modhost, gain, plugin, work = sys.argv[1:5]
    if common.skipped(plugin) is not None:
        print(common.skipped(plugin))
        return 77
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    bundles = os.path.join(work, "lv2")
    uri = common.install(modhost, gain, plugin, bundles)
    print("installed " + uri)
    ardour = common.Ardour(work, bundles, LUA)
    session_dir = os.path.join(work, SESSION)
    export_dir = os.path.join(work, "export")
    os.makedirs(export_dir)
    wav = os.path.join(work, "noise.wav")
    noise(wav)

    check_path(ardour.run("create", session_dir, SESSION, uri, str(GAIN)))
    add_region(session_dir, wav)
    rendered = ardour.run("render", session_dir, SESSION, export_dir, str(EXPORT_FRAMES))
    check_path(rendered)
    region = "region effect noise.1 0 %d fades=false,false envelope=false scale=1" % FRAMES
    if region not in rendered:
        common.fail("Ardour's region is not the WAV whole, as written: %s" % rendered)

    wavs = [f for f in os.listdir(export_dir) if f.endswith(".wav")]
    if len(wavs) != 1:
        common.fail("the export wrote %s" % wavs)
    render = common.read_float_wav(os.path.join(export_dir, wavs[0]))[0]
    reference = os.path.join(work, "play.wav")
    common.run([modhost, "play", gain, "--input", "In=" + wav, "--set", "Gain=%d" % GAIN,
                "--rate", str(common.RATE), "--seconds", "%.6f" % (EXPORT_FRAMES / common.RATE),
                "--wav", reference])
    wanted = common.read_float_wav(reference)[0]
    if len(render) != EXPORT_FRAMES or len(wanted) != EXPORT_FRAMES:
        common.fail("%d frames exported, %d played, not %d" %
                    (len(render), len(wanted), EXPORT_FRAMES))
    if all(sample == 0.0 for sample in wanted[:FRAMES]):
        common.fail("play's render is silent: nothing would be compared")
    for frame, (got, want) in enumerate(zip(render, wanted)):
        if got != want:
            common.fail("frame %d: Ardour %r, modhost play %r (Ardour's sample %s)" %
                        (frame, got, want, "is play's from frame %d" % wanted.index(got)
                         if got in wanted else "is none of play's"))
    print("%d frames, Ardour's export equals modhost play's" % EXPORT_FRAMES)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
