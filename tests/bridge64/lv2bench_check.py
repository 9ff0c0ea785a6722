#!/usr/bin/python3
"""A real LV2 host plays the plug-in: a bundle made here (manifest, Turtle, module file, the
plug-in and the fake helper) is listed by lilv's lv2ls and run by lv2bench at block sizes below
and above a piece, and no helper outlives the host.

    lv2bench_check.py PLUGIN HELPER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

URI = "urn:probe:bench-decoder"

MANIFEST = f"""@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<{URI}> a lv2:Plugin ; lv2:binary <modhost-lv2.so> ; rdfs:seeAlso <decoder.ttl> .
"""

PORTS = [
    'a lv2:InputPort, lv2:ControlPort ; lv2:symbol "strip_out" ; lv2:name "Strip Out" ; '
    "lv2:default 1 ; lv2:minimum 0 ; lv2:maximum 2",
    'a lv2:InputPort, lv2:ControlPort ; lv2:symbol "channel" ; lv2:name "Channel" ; '
    "lv2:default 0 ; lv2:minimum 0 ; lv2:maximum 16",
    "a lv2:InputPort, atom:AtomPort ; atom:bufferType atom:Sequence ; "
    'atom:supports midi:MidiEvent ; lv2:symbol "midi" ; lv2:name "MIDI"',
] + [
    f'a lv2:OutputPort, lv2:CVPort ; lv2:symbol "{symbol}" ; lv2:name "{symbol}"'
    for symbol in ("combined", "status", "channel_out", "data_1", "data_2")
]

TURTLE = (
    """@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix midi: <http://lv2plug.in/ns/ext/midi#> .
@prefix urid: <http://lv2plug.in/ns/ext/urid#> .
@prefix doap: <http://usefulinc.com/ns/doap#> .
"""
    + f'<{URI}> a lv2:Plugin ; doap:name "bench decoder" ; lv2:requiredFeature urid:map ;\n'
    + "  lv2:port "
    + " ,\n  ".join(f"[ {port} ; lv2:index {index} ]" for index, port in enumerate(PORTS))
    + " .\n"
)

MODULE = "\n".join(
    ["# modhost lv2 module file 1", f"uri {URI}", "library lib/fake-module.so", "inputs 0",
     "priority 0", "outputs cv"]
    + ["port control"] * 2 + ["port midi-in"] + ["port signal-out"] * 5) + "\n"


def helpers_of(bundle):
    """The processes whose command line names the bundle."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                words = cmdline.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as stat:
                state = stat.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if bundle.encode() in words and state != "Z":
            found.append(int(pid))
    return found


def main():
    plugin, helper = sys.argv[1:3]
    with tempfile.TemporaryDirectory(prefix="bridge64-lv2bench-") as root:
        bundle = os.path.join(root, "probe.lv2")
        os.makedirs(os.path.join(bundle, "lib"))
        shutil.copy(plugin, os.path.join(bundle, "modhost-lv2.so"))
        shutil.copy(helper, os.path.join(bundle, "modhost-lv2-helper"))
        for name, text in (("manifest.ttl", MANIFEST), ("decoder.ttl", TURTLE),
                           ("decoder.module", MODULE), ("lib/fake-module.so", "a stand-in\n")):
            with open(os.path.join(bundle, name), "w") as out:
                out.write(text)
        env = dict(os.environ, LV2_PATH=root)
        listed = subprocess.run(["lv2ls"], env=env, capture_output=True, text=True, timeout=60)
        if URI not in listed.stdout.split():
            sys.exit(f"lv2ls does not list {URI}: {listed.stdout!r} {listed.stderr!r}")
        for block in ("64", "10000"):
            run = subprocess.run(["lv2bench", "-b", block, "-n", "40000", URI], env=env,
                                 capture_output=True, text=True, timeout=120)
            # lv2bench prints "SECONDS URI" for each plug-in it instantiated and ran.
            if run.returncode != 0 or not run.stdout.strip().endswith(URI):
                sys.exit(f"lv2bench -b {block}: {run.returncode} {run.stdout!r} {run.stderr!r}")
            left = helpers_of(bundle)
            for _ in range(100):
                if not left:
                    break
                time.sleep(0.05)
                left = helpers_of(bundle)
            if left:
                sys.exit(f"helpers left after lv2bench -b {block}: {left}")
    print("lv2ls and lv2bench played the bridge")


if __name__ == "__main__":
    main()
