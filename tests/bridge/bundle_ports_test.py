#!/usr/bin/python3
"""What `modhost lv2 install` declares for the bridge itself, read back with tools modhost has no
part in (sordi's N-Triples, lilv's lv2info):

- after the module's ports, one input control port designated lv2:freeWheeling (toggled, symbol
  free_wheeling, 0 to 1), at the index the module file's port count gives it, which a host sets
  while it free-wheels;
- on every MIDI output rsz:minimumSize, the bytes of every message a piece carries (2048) and
  of the resets after a restart (32), 24 bytes each, after the sequence's 16.

    bundle_ports_test.py MODHOST DECODER SELECTOR
"""
import os
import re
import subprocess
import sys
import tempfile

LV2 = "http://lv2plug.in/ns/lv2core#"
RSZ = "http://lv2plug.in/ns/ext/resize-port#"
MINIMUM_SIZE = 16 + 24 * (2048 + 32)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run(command, **settings):
    done = subprocess.run(command, capture_output=True, text=True, timeout=120, **settings)
    if done.returncode != 0:
        fail("%s exited %d: %s%s" % (" ".join(command), done.returncode, done.stdout,
                                     done.stderr))
    return done.stdout


def ports(ttl):
    """Each port's properties from sordi: {blank node: {predicate: [objects]}}."""
    found = {}
    subjects = set()
    for line in run(["sordi", ttl]).splitlines():
        match = re.match(r"^(\S+) <([^>]+)> (.+) \.$", line)
        if not match:
            continue
        subject, predicate, value = match.groups()
        if predicate == LV2 + "port":
            subjects.add(value)
        found.setdefault(subject, {}).setdefault(predicate, []).append(value)
    return [found.get(subject, {}) for subject in subjects]


def literal(port, predicate):
    values = port.get(predicate, [])
    return re.sub(r'^"(.*)"(\^\^<[^>]+>)?$', r"\1", values[0]) if len(values) == 1 else None


def main():
    modhost, decoder, selector = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as folder:
        plugin = os.path.join(folder, "plugin.so")
        helper = os.path.join(folder, "helper")
        for stand_in in (plugin, helper):
            with open(stand_in, "w") as f:
                f.write("a stand-in: the tools read the Turtle only\n")
        run([modhost, "lv2", "install", decoder, selector, "--into", folder, "--plugin", plugin,
             "--helper", helper])
        bundle = os.path.join(folder, "modhost-modules.lv2")
        checked = 0
        for name in sorted(os.listdir(bundle)):
            if not name.endswith(".module"):
                continue
            stem = name[:-len(".module")]
            with open(os.path.join(bundle, name)) as module:
                listed = [line for line in module if line.startswith("port ")]
            found = ports(os.path.join(bundle, stem + ".ttl"))
            wheeling = [p for p in found
                        if "<" + LV2 + "freeWheeling>" in p.get(LV2 + "designation", [])]
            if len(wheeling) != 1:
                fail("%s: %d ports designated lv2:freeWheeling" % (stem, len(wheeling)))
            port = wheeling[0]
            expected = {LV2 + "index": str(len(listed)), LV2 + "symbol": "free_wheeling",
                        LV2 + "minimum": "0", LV2 + "maximum": "1", LV2 + "default": "0"}
            for predicate, value in expected.items():
                if literal(port, predicate) != value:
                    fail("%s: the free-wheeling port's %s is %s, not %s" %
                         (stem, predicate, literal(port, predicate), value))
            if not {"<" + LV2 + "InputPort>", "<" + LV2 + "ControlPort>"} <= set(
                    port.get("http://www.w3.org/1999/02/22-rdf-syntax-ns#type", [])):
                fail("%s: the free-wheeling port is not an input control port" % stem)
            if "<" + LV2 + "toggled>" not in port.get(LV2 + "portProperty", []):
                fail("%s: the free-wheeling port is not toggled" % stem)
            if len(found) != len(listed) + 1:
                fail("%s: %d ports for the module file's %d" % (stem, len(found), len(listed)))
            outputs = [line for line in listed if line.strip() == "port midi-out"]
            sized = [p for p in found if p.get(RSZ + "minimumSize")]
            if len(sized) != len(outputs) or any(literal(p, RSZ + "minimumSize") !=
                                                 str(MINIMUM_SIZE) for p in sized):
                fail("%s: rsz:minimumSize %s on %d MIDI outputs" %
                     (stem, [literal(p, RSZ + "minimumSize") for p in sized], len(outputs)))
            checked += 1
        # lilv, as a host reads it.
        uris = run(["lv2ls"], env=dict(os.environ, LV2_PATH=folder)).split()
        for uri in uris:
            shown = run(["lv2info", uri], env=dict(os.environ, LV2_PATH=folder))
            if "Designation: " + LV2 + "freeWheeling" not in shown:
                fail("lv2info shows no free-wheeling port for " + uri)
        if checked != 2 or len(uris) != 2:
            fail("%d module files and %d plug-ins checked, not 2" % (checked, len(uris)))
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
