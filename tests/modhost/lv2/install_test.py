"""modhost lv2 install and list, checked with LV2 tools modhost has no part in.

lilv's lv2ls and lv2info read the bundles as hosts do, lv2_validate checks them against the
installed LV2 vocabularies, and sordi turns their Turtle into N-Triples. CTest passes the
programs and libraries in the environment: MODHOST, DECODER, SELECTOR, AWKWARD, TOO_WIDE,
CRASHING, CONSTANT, NOT_A_MODULE, LIST_VALUES, EVERY_BYTE, LFO, GAIN. No bridge binary is needed:
stand-in files take the place of the plug-in and the helper (--plugin, --helper), since the
tools read the Turtle only. Ardour's view (ardour7-lua, when installed) is read the same way.
"""
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

MODHOST = os.environ["MODHOST"]
DECODER = os.environ["DECODER"]
SELECTOR = os.environ["SELECTOR"]
AWKWARD = os.environ["AWKWARD"]
TOO_WIDE = os.environ["TOO_WIDE"]
CRASHING = os.environ["CRASHING"]
CONSTANT = os.environ["CONSTANT"]
NOT_A_MODULE = os.environ["NOT_A_MODULE"]
LIST_VALUES = os.environ["LIST_VALUES"]
EVERY_BYTE = os.environ["EVERY_BYTE"]
LFO = os.environ["LFO"]  # no MIDI input, a sample output
GAIN = os.environ["GAIN"]  # no MIDI input, a sample input and output

PREFIX = "urn:quorvel-modules:lv2:"
DECODER_URI = PREFIX + "Zarn%20Tessik"
SELECTOR_URI = PREFIX + "Quib_Oskrel%201.2%2B"
AWKWARD_URI = PREFIX + "Awk%2Fward%202%20Names%3F"
LIST_VALUES_URI = PREFIX + "List%20Values"
EVERY_BYTE_URI = PREFIX + "Every%20Byte"
CONSTANT_URI = PREFIX + "Constant%20%28no%20MIDI%20input%29"
LFO_URI = PREFIX + "Sine%20LFO"
GAIN_URI = PREFIX + "Gain"
LV2 = "http://lv2plug.in/ns/lv2core#"
DOAP = "http://usefulinc.com/ns/doap#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
BUNDLE = "modhost-modules.lv2"


def run(*arguments, **settings):
    return subprocess.run([MODHOST, *arguments], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=120, **settings)


def tree(folder):
    """Every path under `folder` with its mode and bytes, to tell a changed folder."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            status = os.lstat(path)
            content = None
            if stat.S_ISREG(status.st_mode):
                with open(path, "rb") as f:
                    content = f.read()
            found[os.path.relpath(path, folder)] = (stat.S_IMODE(status.st_mode), content)
    return found


def leftovers(folder):
    return [name for name in os.listdir(folder) if name.startswith(".")]


def lv2info(folder, uri):
    """lv2info's ports: index -> {"types", "symbol", "name", "minimum", ...}, and its output.

    The system's bundles come after `folder`: lilv knows the LV2 core's classes from them.
    """
    result = subprocess.run(["lv2info", uri], capture_output=True, text=True, timeout=60,
                            env=dict(os.environ, LV2_PATH=folder + ":/usr/lib/lv2"))
    assert result.returncode == 0, result.stderr
    ports = {}
    port = None
    in_types = False
    for line in result.stdout.split("\n"):
        header = re.match(r"^\tPort (\d+):$", line)
        if header:
            port = ports.setdefault(int(header.group(1)), {"types": set(), "points": {}})
            continue
        if port is None:
            continue
        field = re.match(r"^\t\t(\w[\w ]*):\s*(.*)$", line)
        if field:
            key, value = field.group(1), field.group(2)
            in_types = key == "Type"
            if key == "Type":
                port["types"].add(value)
            elif key == "Name":
                port["name"] = line.split(":", 1)[1].lstrip(" ")  # trailing blanks kept
            elif key in ("Symbol", "Minimum", "Maximum", "Default"):
                port[key.lower()] = value
            continue
        point = re.match(r'^\t\t\t(-?[\d.]+) = "(.*)"$', line)
        if point:
            port["points"][float(point.group(1))] = point.group(2)
        elif in_types and line.startswith("\t\t "):
            port["types"].add(line.strip())
    # The bridge's free-wheeling port after the module's (tests/bridge/hosts checks it).
    ports = {k: p for k, p in ports.items() if p.get("symbol") != "free_wheeling"}
    return ports, result.stdout


def ntriples(path):
    result = subprocess.run(["sordi", path], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout


def unescape(literal):
    """An N-Triples string literal's text."""
    out = []
    k = 0
    escapes = {"t": "\t", "b": "\b", "n": "\n", "r": "\r", "f": "\f", '"': '"', "'": "'",
               "\\": "\\"}
    while k < len(literal):
        c = literal[k]
        if c != "\\":
            out.append(c)
            k += 1
            continue
        e = literal[k + 1]
        if e in "uU":
            digits = 4 if e == "u" else 8
            out.append(chr(int(literal[k + 2:k + 2 + digits], 16)))
            k += 2 + digits
        else:
            out.append(escapes[e])
            k += 2
    return "".join(out)


def literals(text, subject, predicate):
    pattern = re.compile(r'^<' + re.escape(subject) + r'> <' + re.escape(predicate) +
                         r'> "((?:[^"\\]|\\.)*)"')
    return [unescape(m.group(1)) for m in map(pattern.match, text.split("\n")) if m]


def lv2ls(folder):
    listed = subprocess.run(["lv2ls"], capture_output=True, text=True, timeout=60,
                            env=dict(os.environ, LV2_PATH=folder))
    assert listed.returncode == 0, listed.stderr
    return sorted(listed.stdout.split())


def shown(folder, uri):
    """What lv2info says of the plug-in itself: {"Name": ..., "Class": ..., "Author": ...}."""
    _, output = lv2info(folder, uri)
    return dict(re.findall(r"(?m)^\t(Name|Class|Author):\s+(.*)$", output.split("\tPort ")[0]))


def files_of(bundle, stem):
    """A plug-in's own files in the bundle, with their bytes."""
    found = {}
    for name in (stem + ".ttl", stem + ".module"):
        with open(os.path.join(bundle, name), "rb") as f:
            found[name] = f.read()
    return found


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="modhost_lv2_")
        self.addCleanup(self.scratch.cleanup)
        self.lv2 = self.path("lv2")
        self.plugin = self.path("stand-in-plugin.so")
        self.helper = self.path("stand-in-helper")
        with open(self.plugin, "wb") as f:
            f.write(b"\x7fELF stand-in for the bridge plug-in\n")
        with open(self.helper, "w") as f:
            f.write("#!/bin/sh\nexit 1\n")

    def path(self, *names):
        return os.path.join(self.scratch.name, *names)

    def install(self, *arguments, into=None):
        # The stand-ins first, so that the arguments may name others.
        return run("lv2", "install", "--into", into or self.lv2, "--plugin", self.plugin,
                   "--helper", self.helper, *arguments)

    def installed(self, *arguments, into=None):
        result = self.install(*arguments, into=into)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return result

    def module_file(self, stem, into=None):
        with open(os.path.join(into or self.lv2, BUNDLE, stem + ".module")) as f:
            return f.read().split("\n")


class HostsReadIt(Scratch):
    def test_lv2ls_lists_every_installed_uri(self):
        self.installed(DECODER, SELECTOR, AWKWARD)
        listed = subprocess.run(["lv2ls"], capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, LV2_PATH=self.lv2))
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(sorted(listed.stdout.split()),
                         sorted([DECODER_URI, SELECTOR_URI, AWKWARD_URI]))

    def test_port_types_by_pin_kind_with_cv_or_audio_outputs(self):
        for outputs, uri, signal_type in (("cv", DECODER_URI, LV2 + "CVPort"),
                                          ("audio", DECODER_URI + ":audio", LV2 + "AudioPort")):
            with self.subTest(outputs=outputs):
                into = self.path(outputs)
                self.installed(DECODER, "--outputs", outputs, into=into)
                ports, _ = lv2info(into, uri)
                control = {LV2 + "InputPort", LV2 + "ControlPort"}
                expected = [control, control, {LV2 + "InputPort", ATOM + "AtomPort"}] + \
                    [{LV2 + "OutputPort", signal_type}] * 5
                self.assertEqual([ports[k]["types"] for k in sorted(ports)], expected)

    def test_every_kind_of_port_and_none_for_other_pins(self):
        self.installed(AWKWARD, "--outputs", "audio")
        ports, _ = lv2info(self.lv2, AWKWARD_URI + ":audio")
        control = {LV2 + "InputPort", LV2 + "ControlPort"}
        self.assertEqual([ports[k]["types"] for k in sorted(ports)], [
            control, control,
            {LV2 + "InputPort", ATOM + "AtomPort"},
            {LV2 + "OutputPort", LV2 + "AudioPort"},
            {LV2 + "InputPort", LV2 + "AudioPort"},
            {LV2 + "OutputPort", ATOM + "AtomPort"},
            control])  # the byte pin "Mode" makes none

    def test_the_module_file_names_each_port_kind_lilv_sees(self):
        self.installed(DECODER, SELECTOR, AWKWARD)
        words = {frozenset({LV2 + "InputPort", ATOM + "AtomPort"}): "midi-in",
                 frozenset({LV2 + "OutputPort", ATOM + "AtomPort"}): "midi-out",
                 frozenset({LV2 + "OutputPort", LV2 + "CVPort"}): "signal-out",
                 frozenset({LV2 + "InputPort", LV2 + "CVPort"}): "signal-in",
                 frozenset({LV2 + "InputPort", LV2 + "ControlPort"}): "control"}
        for uri, stem in ((DECODER_URI, "zarn_tessik"), (SELECTOR_URI, "quib_oskrel_1_2"),
                          (AWKWARD_URI, "awk_ward_2_names")):
            with self.subTest(stem=stem):
                ports, _ = lv2info(self.lv2, uri)
                lines = self.module_file(stem)
                self.assertIn("uri " + uri, lines)
                kinds = [line[5:] for line in lines if line.startswith("port ")]
                self.assertEqual(kinds,
                                 [words[frozenset(ports[k]["types"])] for k in sorted(ports)])

    def test_first_midi_input_alone_is_the_control_port(self):
        self.installed(SELECTOR)
        text = ntriples(os.path.join(self.lv2, BUNDLE, "quib_oskrel_1_2.ttl"))
        self.assertEqual(text.count("<" + LV2 + "designation> <" + LV2 + "control>"), 1)
        _, shown = lv2info(self.lv2, SELECTOR_URI)
        port = shown[shown.index("Port 2:"):shown.index("Port 3:")]
        self.assertIn("Designation: " + LV2 + "control", port)

    def test_modules_without_midi_input_have_their_signal_ports_and_no_control_port(self):
        control = {LV2 + "InputPort", LV2 + "ControlPort"}
        for outputs, suffix, signal_type in (("cv", "", LV2 + "CVPort"),
                                             ("audio", ":audio", LV2 + "AudioPort")):
            into = self.path(outputs)
            self.installed(CONSTANT, LFO, GAIN, "--outputs", outputs, into=into)
            cases = [(CONSTANT_URI, "constant_no_midi_input", [control, {LV2 + "OutputPort", signal_type}]),
                     (LFO_URI, "sine_lfo", [control, {LV2 + "OutputPort", signal_type}]),
                     (GAIN_URI, "gain", [control, {LV2 + "InputPort", signal_type},
                                         {LV2 + "OutputPort", signal_type}])]
            for uri, stem, types in cases:
                with self.subTest(outputs=outputs, uri=uri):
                    ports, _ = lv2info(into, uri + suffix)
                    self.assertEqual([ports[k]["types"] for k in sorted(ports)], types)
                    text = ntriples(os.path.join(into, BUNDLE, stem + suffix.replace(":", "_") +
                                                 ".ttl"))
                    self.assertNotIn("<" + LV2 + "designation> <" + LV2 + "control>", text)

    def test_control_ranges_defaults_and_list_items(self):
        self.installed(DECODER, SELECTOR, AWKWARD, LIST_VALUES)
        cases = [
            (DECODER_URI, 0, "0", "2", "1", {0: "None", 1: "Timing", 2: "System"}),
            (DECODER_URI, 1, "0", "16", "0", None),
            (SELECTOR_URI, 0, "0", "99", "1", {}),
            (AWKWARD_URI, 0, "-5", "10", "3", {}),
            # Items by their values, 2 and on; the default 3 is the second item's.
            (AWKWARD_URI, 1, "2", "4", "3", {2: 'Say "hi"', 3: "Back\\slash", 4: "Tab\tItem"}),
            (AWKWARD_URI, 6, "-32768", "32767", "-7", {}),
            (LIST_VALUES_URI, 0, "-12", "12", "0", {-12: "Down", 0: "Same", 12: "Up"}),
        ]
        for uri, index, low, high, default, points in cases:
            with self.subTest(uri=uri, index=index):
                port = lv2info(self.lv2, uri)[0][index]
                self.assertEqual((float(port["minimum"]), float(port["maximum"]),
                                  float(port["default"])),
                                 (float(low), float(high), float(default)))
                if points is not None:
                    self.assertEqual(port["points"], {float(k): v for k, v in points.items()})


class Validation(Scratch):
    def test_lv2_validate_finds_no_error(self):
        cases = [(), ("--outputs", "audio"), ("--copy",), ("--inputs", "8"),
                 ("--class", "Instrument"), ("--class", "Plugin")]
        modules = (DECODER, SELECTOR, AWKWARD, LIST_VALUES, EVERY_BYTE, LFO, GAIN)
        for options in cases:
            with self.subTest(options=options):
                into = self.path("v" + str(cases.index(options)))
                self.installed(*modules, *options, into=into)
                # The same modules again beside them, with audio outputs, in one bundle.
                if not options:
                    self.installed(*modules, "--outputs", "audio", into=into)
                bundle = os.path.join(into, BUNDLE)
                files = sorted(os.path.join(bundle, name) for name in os.listdir(bundle)
                               if name.endswith(".ttl"))
                self.assertEqual(len(files), 1 + len(modules) * (1 if options else 2))
                checked = subprocess.run(["lv2_validate", *files], capture_output=True,
                                         text=True, timeout=300)
                said = checked.stdout + checked.stderr
                self.assertIn("Found 0 errors", said)
                # A file it cannot parse is reported apart from the count.
                self.assertNotRegex(said, r"(?m)^(error|warning)")
                self.assertEqual(checked.returncode, 0, said)
                for name in files:
                    self.assertIn("<" + LV2 + "binary>" if name.endswith("manifest.ttl")
                                  else "<" + LV2 + "port>", ntriples(name))


class Symbols(Scratch):
    def test_symbols_and_names_by_port(self):
        cases = [
            (DECODER, DECODER_URI, [
                ("strip_out", "Strip Out "), ("channel", "Channel"), ("midi", "MIDI"),
                ("volts_combined", "Volts Combined"), ("status", "Status"),
                ("channel_2", "Channel"), ("data_1", "Data 1"), ("data_2", "Data 2")]),
            (SELECTOR, SELECTOR_URI, [
                ("select", "Select"), ("midi_out", "MIDI Out"), ("midi_in_1", "MIDI In 1"),
                ("midi_in_2", "MIDI In 2"), ("midi_in_3", "MIDI In 3"),
                ("midi_in_4", "MIDI In 4")]),
            (AWKWARD, AWKWARD_URI, [
                ("_2_gain", "2 Gain"), ("a_b", "A/B"), ("a_b_2", "a b"),
                ("strip_out", "Strip Out "), ("n_code", "\u00dcn\u00efcode"),
                ("port", "\u00c4\u00d6"), ("level", "Level")]),
        ]
        for library, uri, expected in cases:
            with self.subTest(uri=uri):
                into = self.path(os.path.basename(library))
                self.installed(library, into=into)
                ports, _ = lv2info(into, uri)
                self.assertEqual([(ports[k]["symbol"], ports[k]["name"]) for k in sorted(ports)],
                                 expected)
                for symbol, _ in expected:
                    self.assertRegex(symbol, r"^[a-z0-9_]+$")
                    self.assertRegex(symbol, r"^[_a-zA-Z][_a-zA-Z0-9]*$")


class Texts(Scratch):
    def test_module_texts_reach_the_triples_as_they_are(self):
        self.installed(AWKWARD)
        text = ntriples(os.path.join(self.lv2, BUNDLE, "awk_ward_2_names.ttl"))
        self.assertEqual(literals(text, AWKWARD_URI, "http://usefulinc.com/ns/doap#name"),
                         ['Awkward "Names"'])
        # The stray byte E9 is Latin-1's e-acute; the UTF-8 arrow stays one character.
        comment = "http://www.w3.org/2000/01/rdf-schema#comment"
        self.assertEqual(literals(text, AWKWARD_URI, comment), [
            'About "quoted" \\ back\ttab\x01 control \u00e9t\u00e9\nline 2 \u2192 arrow'])

    def test_every_byte_of_a_module_text_comes_back_through_sordi(self):
        # Bytes 1 to 255 make no UTF-8 sequence past 0x7F: each comes back as the Latin-1
        # character of its value, escaped or not as Turtle needs.
        self.installed(EVERY_BYTE)
        every = bytes(range(1, 256))
        item = bytes(b for b in every if b not in b",=")
        text = ntriples(os.path.join(self.lv2, BUNDLE, "every_byte.ttl"))
        self.assertEqual(literals(text, EVERY_BYTE_URI, DOAP + "name"), [every.decode("latin-1")])
        comment = "http://www.w3.org/2000/01/rdf-schema#comment"
        self.assertEqual(literals(text, EVERY_BYTE_URI, comment), [every.decode("latin-1")])
        names = re.findall(r'^_:\S+ <' + LV2 + r'name> "((?:[^"\\]|\\.)*)"', text, re.M)
        # "Free-wheeling" is the bridge's own port, after the module's.
        self.assertEqual(sorted(unescape(name) for name in names),
                         sorted(["Every Byte", every.decode("latin-1"), "Free-wheeling"]))
        labels = re.findall(r'^_:\S+ <http://www.w3.org/2000/01/rdf-schema#label> '
                            r'"((?:[^"\\]|\\.)*)"', text, re.M)
        self.assertEqual(sorted(unescape(label) for label in labels),
                         sorted(["Plain", item.decode("latin-1")]))
        # lilv reads them the same.
        self.assertEqual(shown(self.lv2, EVERY_BYTE_URI)["Name"].encode("latin-1"),
                         every.split(b"\n")[0])

    def test_no_date_and_no_absolute_path_in_the_turtle(self):
        self.installed(DECODER, SELECTOR, AWKWARD)
        bundle = os.path.join(self.lv2, BUNDLE)
        for name in os.listdir(bundle):
            if name.endswith(".ttl"):
                with open(os.path.join(bundle, name)) as f:
                    content = f.read()
                self.assertNotIn(self.scratch.name, content)
                self.assertNotIn(os.path.dirname(DECODER), content)
                self.assertNotRegex(content, r"20\d\d-\d\d-\d\d")


class Reinstall(Scratch):
    def test_the_same_libraries_give_the_same_bytes(self):
        for options in ((), ("--copy",), ("--outputs", "audio", "--inputs", "2")):
            with self.subTest(options=options):
                self.installed(DECODER, SELECTOR, AWKWARD, *options)
                first = tree(self.lv2)
                self.installed(AWKWARD, SELECTOR, DECODER, *options)  # another order
                self.assertEqual(tree(self.lv2), first)
                self.assertEqual(leftovers(self.lv2), [])

    def test_another_folder_gives_the_same_turtle(self):
        self.installed(DECODER, SELECTOR)
        self.installed(DECODER, SELECTOR, into=self.path("elsewhere"))
        here = tree(os.path.join(self.lv2, BUNDLE))
        there = tree(self.path("elsewhere", BUNDLE))
        self.assertEqual(here, there)

    def test_a_reinstall_replaces_only_the_plugin_of_its_uri(self):
        self.installed(DECODER, SELECTOR)
        bundle = os.path.join(self.lv2, BUNDLE)
        selector = files_of(bundle, "quib_oskrel_1_2")
        decoder = files_of(bundle, "zarn_tessik")
        self.installed(DECODER, "--priority", "20")
        self.assertEqual(files_of(bundle, "quib_oskrel_1_2"), selector)
        changed = files_of(bundle, "zarn_tessik")
        self.assertEqual(changed["zarn_tessik.ttl"], decoder["zarn_tessik.ttl"])
        self.assertIn(b"\npriority 20\n", changed["zarn_tessik.module"])
        self.assertEqual(sorted(os.listdir(bundle)),
                         ["manifest.ttl", "modhost-lv2-helper", "modhost-lv2.so",
                          "quib_oskrel_1_2.module", "quib_oskrel_1_2.ttl",
                          "zarn_tessik.module", "zarn_tessik.ttl"])
        self.assertEqual(leftovers(self.lv2), [])


class Adding(Scratch):
    def test_installing_adds_and_leaves_the_others_byte_for_byte(self):
        self.installed(DECODER, SELECTOR, AWKWARD)
        bundle = os.path.join(self.lv2, BUNDLE)
        before = {stem: files_of(bundle, stem)
                  for stem in ("zarn_tessik", "quib_oskrel_1_2", "awk_ward_2_names")}
        result = self.installed(SELECTOR, "--inputs", "8")
        self.assertEqual(result.stdout.split("\n")[:2], [
            bundle + ": 1 plug-in", "  " + SELECTOR_URI + ":inputs-8  10 ports"])
        self.assertEqual(sorted(result.stdout.split("\n")[2:5]), sorted(
            "  %s  kept as it was" % uri for uri in (DECODER_URI, SELECTOR_URI, AWKWARD_URI)))
        for stem, files in before.items():
            self.assertEqual(files_of(bundle, stem), files, stem)
        self.assertEqual(lv2ls(self.lv2), sorted([DECODER_URI, SELECTOR_URI, AWKWARD_URI,
                                                  SELECTOR_URI + ":inputs-8"]))
        self.assertEqual(len(lv2info(self.lv2, SELECTOR_URI + ":inputs-8")[0]), 10)
        self.assertEqual(len(lv2info(self.lv2, SELECTOR_URI)[0]), 6)

    def test_cv_and_audio_outputs_side_by_side_with_names_told_apart(self):
        self.installed(DECODER, SELECTOR)
        self.installed(DECODER, SELECTOR, "--outputs", "audio")
        self.installed(SELECTOR, "--inputs", "2", "--outputs", "audio")
        expected = {DECODER_URI: ("Zarn Tessik", "zarn_tessik"),
                    DECODER_URI + ":audio": ("Zarn Tessik (audio)", "zarn_tessik_audio"),
                    SELECTOR_URI: ("Quib_Oskrel", "quib_oskrel_1_2"),
                    SELECTOR_URI + ":audio": ("Quib_Oskrel (audio)", "quib_oskrel_1_2_audio"),
                    SELECTOR_URI + ":inputs-2:audio": ("Quib_Oskrel (2 inputs, audio)",
                                                       "quib_oskrel_1_2_inputs_2_audio")}
        self.assertEqual(lv2ls(self.lv2), sorted(expected))
        for uri, (name, stem) in expected.items():
            with self.subTest(uri=uri):
                self.assertEqual(shown(self.lv2, uri)["Name"], name)
                self.assertIn("uri " + uri, self.module_file(stem))
        self.assertIn(LV2 + "AudioPort", lv2info(self.lv2, DECODER_URI + ":audio")[1])
        self.assertNotIn(LV2 + "AudioPort", lv2info(self.lv2, DECODER_URI)[1])
        listed = run("lv2", "list", self.lv2)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = [" ".join(line.split()) for line in listed.stdout.split("\n")]
        for uri, (name, _) in expected.items():
            self.assertEqual(lines[lines.index(uri) + 1], "name " + name)

    def test_copied_libraries_are_shared_kept_or_named_apart(self):
        bundle = os.path.join(self.lv2, BUNDLE)
        self.installed(DECODER, "--copy")
        name = os.path.basename(os.path.realpath(DECODER))
        copied = os.path.join(bundle, "lib", name)
        with open(DECODER, "rb") as f:
            original = f.read()
        # The same library again: one copy for both.
        self.installed(DECODER, "--copy", "--outputs", "audio")
        self.assertIn("library lib/" + name, self.module_file("zarn_tessik_audio"))
        self.assertEqual(os.listdir(os.path.join(bundle, "lib")), [name])
        # Another build of it under the same name: a copy of its own, the first one kept.
        other = self.path("other", name)
        os.makedirs(os.path.dirname(other))
        with open(other, "wb") as f:
            f.write(original + b"another build\n")
        self.installed(other, "--copy", "--outputs", "audio")
        own = "lib/zarn_tessik_audio/" + name
        self.assertIn("library " + own, self.module_file("zarn_tessik_audio"))
        self.assertIn("library lib/" + name, self.module_file("zarn_tessik"))
        with open(copied, "rb") as f:
            self.assertEqual(f.read(), original)
        with open(os.path.join(bundle, own), "rb") as f:
            self.assertEqual(f.read(), original + b"another build\n")
        # Used from where it is, the copy no other plug-in has goes.
        self.installed(DECODER)
        self.assertEqual(os.listdir(os.path.join(bundle, "lib")), ["zarn_tessik_audio"])
        self.installed(DECODER, "--outputs", "audio")
        self.assertFalse(os.path.exists(os.path.join(bundle, "lib")))

    def test_a_stem_another_uri_has_is_numbered(self):
        # As if another plug-in of the bundle had come to the stem the awkward module's makes.
        self.installed(AWKWARD, DECODER)
        bundle = os.path.join(self.lv2, BUNDLE)
        module = os.path.join(bundle, "awk_ward_2_names.module")
        with open(module) as f:
            text = f.read()
        with open(module, "w") as f:
            f.write(text.replace("uri " + AWKWARD_URI, "uri urn:elsewhere:awk"))
        stand_in = files_of(bundle, "awk_ward_2_names")
        self.installed(AWKWARD)
        self.assertIn("uri " + AWKWARD_URI, self.module_file("awk_ward_2_names_2"))
        self.assertEqual(files_of(bundle, "awk_ward_2_names"), stand_in)
        # Installed again, it keeps the stem it has.
        self.installed(AWKWARD, "--priority", "30")
        self.assertIn("priority 30", self.module_file("awk_ward_2_names_2"))
        self.assertFalse(os.path.exists(os.path.join(bundle, "awk_ward_2_names_3.module")))


class Removing(Scratch):
    def test_remove_by_uri_or_stem_keeps_the_others_byte_for_byte(self):
        self.installed(DECODER, SELECTOR, AWKWARD)
        self.installed(DECODER, "--outputs", "audio")
        bundle = os.path.join(self.lv2, BUNDLE)
        kept = {stem: files_of(bundle, stem) for stem in ("zarn_tessik", "awk_ward_2_names")}
        result = run("lv2", "remove", "--into", self.lv2, SELECTOR_URI, "zarn_tessik_audio")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.stdout.split("\n"), [
            bundle + ": 2 plug-ins removed, 2 left", "  " + SELECTOR_URI,
            "  " + DECODER_URI + ":audio", ""])
        self.assertEqual(lv2ls(self.lv2), sorted([DECODER_URI, AWKWARD_URI]))
        for stem, files in kept.items():
            self.assertEqual(files_of(bundle, stem), files)
        self.assertEqual(sorted(os.listdir(bundle)), [
            "awk_ward_2_names.module", "awk_ward_2_names.ttl", "manifest.ttl",
            "modhost-lv2-helper", "modhost-lv2.so", "zarn_tessik.module", "zarn_tessik.ttl"])
        # The bundle's own programs, not this build's.
        with open(os.path.join(bundle, "modhost-lv2.so"), "rb") as copied, \
                open(self.plugin, "rb") as f:
            self.assertEqual(copied.read(), f.read())
        self.assertEqual(leftovers(self.lv2), [])

    def test_the_last_one_removed_takes_the_bundle_and_its_copies(self):
        self.installed(DECODER, "--copy", "--bundle", "mine")
        with open(os.path.join(self.lv2, "keep.txt"), "w") as f:
            f.write("not the bundle's\n")
        result = run("lv2", "remove", "--into", self.lv2, "--bundle", "mine", DECODER_URI)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(
            os.path.join(self.lv2, "mine.lv2") + ": 1 plug-in removed, 0 left: the bundle is gone"),
            result.stdout)
        self.assertEqual(sorted(os.listdir(self.lv2)), ["keep.txt"])

    def test_each_refusal_is_one_line_and_removes_nothing(self):
        self.installed(DECODER, SELECTOR)
        other = self.path("other")
        os.makedirs(os.path.join(other, BUNDLE))
        with open(os.path.join(other, BUNDLE, "manifest.ttl"), "w") as f:
            f.write("# someone else's\n")
        before = tree(self.scratch.name)
        cases = [
            ("no plug-in", (), "no plug-in given"),
            ("an unknown URI", (DECODER_URI, "urn:nothing"), "urn:nothing: no plug-in of " +
             os.path.join(self.lv2, BUNDLE) + " has this URI or stem: nothing removed"),
            ("a name of the symbols", ("strip_out",), "strip_out: no plug-in"),
            ("a missing bundle", ("--bundle", "none", DECODER_URI), "none.lv2: no bundle"),
            ("another's bundle", ("--into", other, DECODER_URI), "no bundle of modhost lv2"),
            ("--bundle a/b", ("--bundle", "a/b", DECODER_URI), "--bundle"),
        ]
        for what, arguments, words in cases:
            with self.subTest(what):
                result = run("lv2", "remove", "--into", self.lv2, *arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(len(result.stderr.split("\n")), 2, result.stderr)
                self.assertTrue(result.stderr.startswith("modhost lv2 remove: "))
                self.assertIn(words, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(tree(self.scratch.name), before)

    def test_an_unreadable_module_file_is_removed_by_its_stem_and_stops_the_rest(self):
        self.installed(DECODER, SELECTOR)
        bundle = os.path.join(self.lv2, BUNDLE)
        with open(os.path.join(bundle, "quib_oskrel_1_2.module"), "w") as f:
            f.write("damaged\n")
        before = tree(self.lv2)
        for command in (("install", "--plugin", self.plugin, "--helper", self.helper, AWKWARD),
                        ("remove", DECODER_URI)):
            with self.subTest(command=command[0]):
                result = run("lv2", *command, "--into", self.lv2)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr, "modhost lv2 %s: %s: line 1: not a module file "
                                 "of a version this bridge reads (1 or 2): install the module "
                                 "again (modhost lv2 remove quib_oskrel_1_2 takes it out): "
                                 "nothing %s\n" % (command[0],
                                                    os.path.join(bundle, "quib_oskrel_1_2.module"),
                                                    command[0] + "ed" if command[0] == "install"
                                                    else "removed"))
                self.assertEqual(tree(self.lv2), before)
        result = run("lv2", "remove", "--into", self.lv2, "quib_oskrel_1_2")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("  quib_oskrel_1_2\n", result.stdout)
        self.assertEqual(lv2ls(self.lv2), [DECODER_URI])

    def test_an_interrupt_while_removing_leaves_the_bundle_as_it_was(self):
        # The bundle's own plug-in, a FIFO, holds the writing until the signal comes.
        self.installed(DECODER, SELECTOR)
        bundle = os.path.join(self.lv2, BUNDLE)
        os.remove(os.path.join(bundle, "modhost-lv2.so"))
        os.mkfifo(os.path.join(bundle, "modhost-lv2.so"))
        before = tree(self.lv2)
        for sent in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sent):
                child = subprocess.Popen(
                    [MODHOST, "lv2", "remove", "--into", self.lv2, DECODER_URI],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                while not leftovers(self.lv2) and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertNotEqual(leftovers(self.lv2), [], "no temporary folder appeared")
                child.send_signal(sent)
                out, err = child.communicate(timeout=60)
                self.assertEqual(child.returncode, 130, err)
                self.assertEqual(err, "modhost lv2 remove: interrupted: nothing removed\n")
                self.assertEqual(leftovers(self.lv2), [])
                self.assertEqual(tree(self.lv2), before)


class OlderBundles(Scratch):
    def test_a_first_version_module_file_stays_listed_and_byte_for_byte(self):
        # A bundle installed before list items carried their values: its decoder's module file
        # says version 1 (and the controls of its Turtle carry item places).
        self.installed(DECODER, SELECTOR)
        bundle = os.path.join(self.lv2, BUNDLE)
        module = os.path.join(bundle, "zarn_tessik.module")
        with open(module) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[0], "# modhost lv2 module file 2")
        with open(module, "w") as f:
            f.write("\n".join(["# modhost lv2 module file 1"] + lines[1:]))
        old = files_of(bundle, "zarn_tessik")
        self.installed(AWKWARD, SELECTOR)
        self.assertEqual(files_of(bundle, "zarn_tessik"), old)
        listed = run("lv2", "list", self.lv2)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn(DECODER_URI + "\n", listed.stdout)
        self.assertEqual(lv2ls(self.lv2), sorted([DECODER_URI, SELECTOR_URI, AWKWARD_URI]))
        # Installed again, it is of this version.
        self.installed(DECODER)
        self.assertEqual(self.module_file("zarn_tessik")[0], "# modhost lv2 module file 2")

    def test_a_version_this_bridge_does_not_read_is_refused_in_one_line(self):
        self.installed(DECODER)
        module = os.path.join(self.lv2, BUNDLE, "zarn_tessik.module")
        with open(module) as f:
            text = f.read()
        with open(module, "w") as f:
            f.write(text.replace("module file 2", "module file 3", 1))
        listed = run("lv2", "list", self.lv2)
        self.assertEqual(listed.returncode, 2)
        self.assertEqual(listed.stderr, "modhost lv2 list: " + module + ": line 1: not a module "
                         "file of a version this bridge reads (1 or 2): install the module "
                         "again\n")


class PluginFacts(Scratch):
    def version(self):
        said = run("--version").stdout.split()[1]
        major, minor, patch = (int(part) for part in said.split("."))
        return str(100 * major + 2 * minor), str(2 * patch)

    def test_class_from_the_pins_maker_and_version(self):
        self.installed(DECODER, SELECTOR, AWKWARD, LIST_VALUES, LFO, GAIN)
        minor, micro = self.version()
        cases = [(DECODER_URI, "zarn_tessik", "Converter Plugin"),  # MIDI in, signals out
                 (SELECTOR_URI, "quib_oskrel_1_2", "MIDI Plugin"),  # MIDI in and out
                 (AWKWARD_URI, "awk_ward_2_names", "Utility Plugin"),  # signals in and out
                 (LIST_VALUES_URI, "list_values", "Converter Plugin"),
                 (LFO_URI, "sine_lfo", "Oscillator Plugin"),  # a signal from nothing
                 (GAIN_URI, "gain", "Utility Plugin")]  # signals in and out, no MIDI
        for uri, stem, shown_class in cases:
            with self.subTest(uri=uri):
                facts = shown(self.lv2, uri)
                self.assertEqual(facts["Class"], shown_class)
                self.assertEqual(facts["Author"], "quorvel modules")
                text = ntriples(os.path.join(self.lv2, BUNDLE, stem + ".ttl"))
                for predicate, value in (("minorVersion", minor), ("microVersion", micro)):
                    self.assertEqual(re.findall(r"^<" + re.escape(uri) + "> <" + LV2 + predicate +
                                                r'> "(\d+)"', text, re.M), [value])
                # A release to a host: an even minor version above 0 and an even micro one.
                self.assertTrue(int(minor) > 0 and int(minor) % 2 == 0 and int(micro) % 2 == 0)
                self.assertNotIn("<" + DOAP + "license>", text)

    def test_the_author_chooses_the_class(self):
        cases = [(("--class", "Instrument"), "Instrument Plugin"),
                 (("--class", "instrumentplugin"), "Instrument Plugin"),
                 (("--class", "EQ"), "Equaliser Plugin"),
                 (("--class", "MIDIPlugin"), "MIDI Plugin"),
                 (("--class", "Plugin"), "Plugin")]
        for number, (options, shown_class) in enumerate(cases):
            with self.subTest(options=options):
                into = self.path("c%d" % number)
                self.installed(DECODER, SELECTOR, *options, into=into)
                for uri in (DECODER_URI, SELECTOR_URI):
                    self.assertEqual(shown(into, uri)["Class"], shown_class)
        refused = self.install(DECODER, "--class", "Synth")
        self.assertEqual(refused.returncode, 2)
        self.assertEqual(len(refused.stderr.split("\n")), 2, refused.stderr)
        self.assertIn("--class Synth: names no LV2 class (Generator, Instrument, ", refused.stderr)
        self.assertFalse(os.path.exists(self.lv2))


class ArdourShows(Scratch):
    """Ardour's own view of the plug-ins (ardour7-lua, headless): name, maker and category."""

    def test_name_maker_and_category(self):
        if shutil.which("ardour7-lua") is None:
            self.skipTest("no ardour7-lua (scripts/setup.sh installs Ardour)")
        # Ardour passes over plug-ins with CV ports: audio outputs.
        self.installed(DECODER, SELECTOR, AWKWARD, "--outputs", "audio")
        self.installed(LIST_VALUES, "--outputs", "audio", "--class", "Instrument")
        home = self.path("home")
        os.makedirs(os.path.join(home, "config"))
        # Its own SSE routines: see the platform notes on Debian's Ardour 7.3 and AVX-512.
        env = dict(os.environ, LV2_PATH=self.lv2 + ":/usr/lib/lv2", HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), ARDOUR_FPU_FLAGS="13")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour_plugins.lua")
        done = subprocess.run(["ardour7-lua", script, self.path("session"), PREFIX],
                              capture_output=True, text=True, env=env, timeout=120,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        seen = {}
        for line in done.stdout.split("\n"):
            if line.startswith("plugin "):
                uri, name, creator, category = line[len("plugin "):].split("\t")
                seen[uri] = (name, creator, category)
        maker = "quorvel modules"
        self.assertEqual(seen, {
            DECODER_URI + ":audio": ("Zarn Tessik (audio)", maker, "Converter Plugin"),
            SELECTOR_URI + ":audio": ("Quib_Oskrel (audio)", maker, "MIDI Plugin"),
            AWKWARD_URI + ":audio": ('Awkward "Names" (audio)', maker, "Utility Plugin"),
            LIST_VALUES_URI + ":audio": ("List Values (audio)", maker, "Instrument Plugin")})


class Inputs(Scratch):
    def test_the_input_count_is_in_the_uri_and_the_ports(self):
        # The stem and the name tell another count apart as the URI does.
        cases = [((), SELECTOR_URI, 6, "inputs 4", "quib_oskrel_1_2", "Quib_Oskrel"),
                 (("--inputs", "4"), SELECTOR_URI, 6, "inputs 4", "quib_oskrel_1_2",
                  "Quib_Oskrel"),
                 (("--inputs", "8"), SELECTOR_URI + ":inputs-8", 10, "inputs 8",
                  "quib_oskrel_1_2_inputs_8", "Quib_Oskrel (8 inputs)"),
                 (("--inputs", "1"), SELECTOR_URI + ":inputs-1", 3, "inputs 1",
                  "quib_oskrel_1_2_inputs_1", "Quib_Oskrel (1 input)"),
                 (("--inputs", "64", "--outputs", "audio"), SELECTOR_URI + ":inputs-64:audio",
                  66, "inputs 64", "quib_oskrel_1_2_inputs_64_audio",
                  "Quib_Oskrel (64 inputs, audio)")]
        for number, (options, uri, count, line, stem, name) in enumerate(cases):
            with self.subTest(options=options):
                into = self.path("i%d" % number)
                self.installed(SELECTOR, DECODER, *options, into=into)
                ports, _ = lv2info(into, uri)
                self.assertEqual(sorted(ports), list(range(count)))
                self.assertIn(line, self.module_file(stem, into=into))
                self.assertEqual(shown(into, uri)["Name"], name)
                # The decoder has no input that repeats: its URI and file do not change.
                audio = "audio" in options
                self.assertEqual(len(lv2info(into, DECODER_URI + (":audio" if audio else ""))[0]),
                                 8)
                self.assertIn("inputs 0",
                              self.module_file("zarn_tessik_audio" if audio else "zarn_tessik",
                                               into=into))


class ModuleFiles(Scratch):
    def test_library_canonical_or_copied_and_settings(self):
        link = self.path("link-to-decoder.so")
        os.symlink(DECODER, link)
        self.installed(link, "--priority", "20")
        lines = self.module_file("zarn_tessik")
        self.assertIn("library " + os.path.realpath(DECODER), lines)
        self.assertIn("priority 20", lines)
        self.assertIn("outputs cv", lines)
        self.installed(link, "--copy", "--outputs", "audio")
        lines = self.module_file("zarn_tessik_audio")
        name = os.path.basename(os.path.realpath(DECODER))
        self.assertIn("library lib/" + name, lines)
        self.assertIn("priority 8", lines)
        self.assertIn("outputs audio", lines)
        with open(os.path.join(self.lv2, BUNDLE, "lib", name), "rb") as copied, \
                open(DECODER, "rb") as original:
            self.assertEqual(copied.read(), original.read())

    def test_the_bridge_programs_are_copied_executable(self):
        self.installed(DECODER)
        bundle = os.path.join(self.lv2, BUNDLE)
        for name, source in (("modhost-lv2.so", self.plugin), ("modhost-lv2-helper", self.helper)):
            with open(os.path.join(bundle, name), "rb") as copied, open(source, "rb") as f:
                self.assertEqual(copied.read(), f.read())
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(bundle, name)).st_mode), 0o755)

    def test_the_installed_bridge_beside_modhost_comes_first(self):
        # PREFIX/bin/modhost finds PREFIX/libexec/modhost/lv2-bridge/, as installed.
        prefix = self.path("prefix")
        os.makedirs(os.path.join(prefix, "bin"))
        bridge = os.path.join(prefix, "libexec", "modhost", "lv2-bridge")
        os.makedirs(bridge)
        program = os.path.join(prefix, "bin", "modhost")
        shutil.copy(MODHOST, program)
        for name in ("modhost-lv2.so", "modhost-lv2-helper"):
            with open(os.path.join(bridge, name), "w") as f:
                f.write("installed " + name + "\n")
        result = subprocess.run([program, "lv2", "install", DECODER, "--into", self.lv2],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("modhost-lv2.so", "modhost-lv2-helper"):
            with open(os.path.join(self.lv2, BUNDLE, name)) as f:
                self.assertEqual(f.read(), "installed " + name + "\n")

    def test_into_a_missing_folder_whose_parent_is_there(self):
        into = self.path("new-lv2")
        failed = self.install(DECODER, "--plugin", "/proc/self/mem", into=into)
        self.assertEqual(failed.returncode, 2, failed.stderr)
        self.assertFalse(os.path.exists(into), "the folder made for a failed install stays")
        result = self.installed(DECODER, into=into + "/")
        self.assertTrue(result.stdout.startswith(os.path.join(into, BUNDLE) + ": 1 plug-in\n"),
                        result.stdout)
        self.assertTrue(os.path.isfile(os.path.join(into, BUNDLE, "manifest.ttl")))


class BadInput(Scratch):
    def test_each_refusal_is_one_line_and_leaves_the_folder_as_it_was(self):
        self.installed(DECODER, SELECTOR)
        before = tree(self.lv2)
        broken = self.path("broken.so")
        with open(DECODER, "rb") as f:
            head = f.read(300)
        with open(broken, "wb") as f:
            f.write(head)
        copy = self.path("copy-of-decoder.so")
        shutil.copy(DECODER, copy)
        newline = self.path("line\nbreak.so")
        os.symlink(DECODER, newline)
        cases = [
            ("missing library", (self.path("missing.so"),), 2, "missing.so"),
            ("a 64-bit file", ("/bin/true",), 2, "64-bit"),
            ("a truncated library", (broken,), 2, "broken.so"),
            ("no module library", (NOT_A_MODULE,), 2, ""),
            ("one library twice", (DECODER, SELECTOR, DECODER), 2,
             "two libraries have the identifier Zarn Tessik: " + DECODER + " and " + DECODER),
            ("a copy", (DECODER, copy), 2,
             "two libraries have the identifier Zarn Tessik: " + DECODER + " and " + copy),
            ("too many ports", (TOO_WIDE,), 2,
             "9 sample-buffer inputs, more than the 8 the bridge has room for"),
            ("a line break", (newline,), 2, "line break"),
            ("a crash", (DECODER, CRASHING), 1, "crashed"),
            ("no library", (), 2, "no library given"),
            ("--inputs 0", (DECODER, "--inputs", "0"), 2, "--inputs"),
            ("--inputs 65", (DECODER, "--inputs", "65"), 2, "--inputs"),
            ("--outputs midi", (DECODER, "--outputs", "midi"), 2, "cv or audio"),
            ("--priority 0", (DECODER, "--priority", "0"), 2, "--priority"),
            ("--priority 100", (DECODER, "--priority", "100"), 2, "--priority"),
            ("--bundle a/b", (DECODER, "--bundle", "a/b"), 2, "--bundle"),
            ("--bundle .x", (DECODER, "--bundle", ".x"), 2, "--bundle"),
            ("--plugin missing", (DECODER, "--plugin", self.path("none.so")), 2, "--plugin"),
            ("--helper missing", (DECODER, "--helper", self.path("none")), 2, "--helper"),
            # Fails as it is copied, the temporary folder already half filled.
            ("an unreadable plug-in", (DECODER, "--plugin", "/proc/self/mem"), 2,
             "/proc/self/mem: cannot be read"),
        ]
        for what, arguments, code, words in cases:
            with self.subTest(what):
                result = run("lv2", "install", "--plugin", self.plugin, "--helper", self.helper,
                             "--into", self.lv2, *arguments)
                self.assertEqual(result.returncode, code, result.stderr)
                lines = result.stderr.split("\n")
                if code == 1 and ("runtime error" in lines[0] or "Sanitizer" in lines[0]):
                    # A sanitized build reports the module's fault before modhost does, and
                    # ends the child its own way: an abort, or exit code 1.
                    lines = lines[-2:]
                    words = CRASHING + ": the module "
                self.assertEqual(len(lines), 2, result.stderr)
                self.assertTrue(lines[0].startswith("modhost lv2 install: "), lines[0])
                self.assertIn(words, lines[0])
                self.assertEqual(result.stdout, "")
                self.assertEqual(tree(self.lv2), before)

    def test_a_folder_that_cannot_be_written_is_refused(self):
        plain = self.path("plain-file")
        with open(plain, "w") as f:
            f.write("not a folder\n")
        cases = [(plain, "Not a directory"),
                 (os.path.join(plain, "lv2"), "Not a directory"),
                 ("/proc/modhost-lv2-test", ""),
                 ("/proc", ""),
                 (self.path("missing", "lv2"), "No such file")]
        for into, words in cases:
            with self.subTest(into=into):
                result = self.install(DECODER, into=into)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(len(result.stderr.split("\n")), 2, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertIn("nothing installed", result.stderr)
                self.assertFalse(os.path.exists(self.path("missing")))
                self.assertEqual(sorted(os.listdir(self.scratch.name)),
                                 ["plain-file", "stand-in-helper", "stand-in-plugin.so"])

    def test_a_bundle_of_another_plugin_is_never_replaced(self):
        other = os.path.join(self.lv2, BUNDLE)
        os.makedirs(other)
        with open(os.path.join(other, "manifest.ttl"), "w") as f:
            f.write("# someone else's\n")
        before = tree(self.lv2)
        result = self.install(DECODER)
        self.assertEqual(result.returncode, 2)
        self.assertIn("is no bundle of this command's", result.stderr)
        self.assertEqual(tree(self.lv2), before)


class Interruption(Scratch):
    def test_an_interrupt_while_writing_leaves_no_temporary_folder(self):
        # The plug-in read from a FIFO holds the writing inside the temporary folder until the
        # signal comes.
        self.installed(DECODER)
        before = tree(self.lv2)
        fifo = self.path("plugin.fifo")
        os.mkfifo(fifo)
        for sent in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sent):
                child = subprocess.Popen(
                    [MODHOST, "lv2", "install", DECODER, SELECTOR, "--into", self.lv2,
                     "--plugin", fifo, "--helper", self.helper],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                while not leftovers(self.lv2) and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertNotEqual(leftovers(self.lv2), [], "no temporary folder appeared")
                child.send_signal(sent)
                out, err = child.communicate(timeout=60)
                self.assertEqual(child.returncode, 130, err)
                self.assertEqual(err, "modhost lv2 install: interrupted: nothing installed\n")
                self.assertEqual(leftovers(self.lv2), [])
                self.assertEqual(tree(self.lv2), before)


class Listing(Scratch):
    def test_list_shows_each_module_and_its_ports(self):
        self.installed(DECODER, SELECTOR)
        for folder in (self.lv2, os.path.join(self.lv2, BUNDLE)):
            with self.subTest(folder=folder):
                result = run("lv2", "list", folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = [" ".join(line.split()) for line in result.stdout.split("\n")]
                self.assertIn(SELECTOR_URI, lines)
                self.assertIn("name Quib_Oskrel", lines)
                start = lines.index(DECODER_URI)
                self.assertEqual(lines[start:start + 13], [
                    DECODER_URI,
                    "name Zarn Tessik",
                    "library " + os.path.realpath(DECODER),
                    "bundle " + os.path.join(self.lv2, BUNDLE),
                    "port symbol kind name",
                    '0 strip_out control "Strip Out\u2423"',
                    '1 channel control "Channel"',
                    '2 midi midi-in "MIDI"',
                    '3 volts_combined signal-out "Volts Combined"',
                    '4 status signal-out "Status"',
                    '5 channel_2 signal-out "Channel"',
                    '6 data_1 signal-out "Data 1"',
                    '7 data_2 signal-out "Data 2"'])

    def test_list_agrees_with_lv2info(self):
        self.installed(DECODER, SELECTOR, AWKWARD, "--inputs", "3")
        listed = run("lv2", "list", self.lv2)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        rows = {}
        uri = None
        for line in listed.stdout.split("\n"):
            if line.startswith(PREFIX):
                uri = line
                rows[uri] = []
            elif re.match(r"^    \d", line):
                index, symbol, kind = line.split()[:3]
                rows[uri].append((int(index), symbol))
        self.assertEqual(sorted(rows), sorted([DECODER_URI, SELECTOR_URI + ":inputs-3",
                                               AWKWARD_URI]))
        for uri, ports in rows.items():
            with self.subTest(uri=uri):
                seen = lv2info(self.lv2, uri)[0]
                self.assertEqual(ports, [(k, seen[k]["symbol"]) for k in sorted(seen)])

    def test_a_port_after_the_modules_is_the_bridges_and_not_listed(self):
        self.installed(LIST_VALUES)
        shown = lv2info(self.lv2, LIST_VALUES_URI)[1]
        self.assertRegex(shown, r"\tPort 3:\n(\t\t.*\n)*\t\tSymbol:\s*free_wheeling\n")
        listed = run("lv2", "list", self.lv2)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        rows = [line.split()[:2] for line in listed.stdout.split("\n") if re.match(r"^    \d", line)]
        self.assertEqual(rows, [["0", "shift"], ["1", "midi_in"], ["2", "semitones"]])

    def test_list_passes_over_other_bundles_and_refuses_a_missing_folder(self):
        os.makedirs(os.path.join(self.lv2, "other.lv2"))
        with open(os.path.join(self.lv2, "other.lv2", "manifest.ttl"), "w") as f:
            f.write("# someone else's\n")
        result = run("lv2", "list", self.lv2)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("no modules installed", result.stdout)
        self.installed(DECODER)
        module = os.path.join(self.lv2, BUNDLE, "zarn_tessik.module")
        with open(module, "a") as f:
            f.write("port sideways\n")
        damaged = run("lv2", "list", self.lv2)
        self.assertEqual(damaged.returncode, 2)
        self.assertEqual(damaged.stderr, "modhost lv2 list: " + module +
                         ': line 15: no port kind "sideways"\n')
        missing = run("lv2", "list", self.path("missing"))
        self.assertEqual(missing.returncode, 2)
        self.assertEqual(missing.stderr, "modhost lv2 list: " + self.path("missing") +
                         ": no such folder\n")


class Help(Scratch):
    def test_help_of_each_command(self):
        for arguments in (("lv2", "--help"), ("lv2", "install", "--help"),
                          ("lv2", "list", "--help"), ("lv2", "remove", "--help"), ("--help",)):
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith("usage: modhost"), result.stdout)
        self.assertIn("lv2", run("--help").stdout)
        for arguments in (("lv2",), ("lv2", "remove")):
            result = run(*arguments)
            self.assertEqual(result.returncode, 2)
            self.assertEqual(len(result.stderr.split("\n")), 2, result.stderr)


if __name__ == "__main__":
    unittest.main()
