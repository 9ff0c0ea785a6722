"""modhost's outputs for machines, read back with parsers modhost has no part in.

Runs the built modhost as a user does and reads its JUnit XML with xml.etree, its JSON with
json. CTest passes the programs and libraries in the environment:
MODHOST, MODHOST_VERSION, DECODER, SELECTOR, BROKEN_MODULES_DIR, and MAN_PAGE when the build
made one.
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

MODHOST = os.environ["MODHOST"]
VERSION = os.environ["MODHOST_VERSION"]
DECODER = os.environ["DECODER"]
SELECTOR = os.environ["SELECTOR"]
BROKEN = os.environ["BROKEN_MODULES_DIR"]


def broken(name):
    return os.path.join(BROKEN, "check_" + name + ".so")


def run(*arguments):
    return subprocess.run([MODHOST, *arguments], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=600)


def battery_names():
    listed = run("check", "--list")
    assert listed.returncode == 0, listed.stderr
    return [line.split()[0] for line in listed.stdout.splitlines()]


class Scratch(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="modhost_reports_")
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)


class JunitReport(Scratch):
    def read(self, path):
        root = ET.parse(path).getroot()
        self.assertEqual(root.tag, "testsuites")
        return root

    def test_a_passing_plugin_gives_one_passed_testcase_per_test(self):
        report = self.path("decoder.xml")
        result = run("check", DECODER, "--junit", report, "--seed", "7", "--timeout=120")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        root = self.read(report)
        suites = root.findall("testsuite")
        self.assertEqual(len(suites), 1)
        suite = suites[0]
        cases = suite.findall("testcase")
        self.assertEqual([case.get("name") for case in cases], battery_names())
        for element in (root, suite):
            self.assertEqual(int(element.get("tests")), len(cases))
            self.assertEqual(int(element.get("failures")), 0)
            self.assertEqual(int(element.get("errors")), 0)
        self.assertEqual(suite.get("name"), DECODER)
        self.assertEqual(suite.find("properties/property[@name='seed']").get("value"), "7")
        times = [float(case.get("time")) for case in cases]
        self.assertTrue(all(t >= 0 for t in times))
        self.assertAlmostEqual(float(suite.get("time")), sum(times), delta=0.001 * len(times))
        self.assertEqual(suite.findall(".//failure"), [])
        # The human report still goes to stdout.
        self.assertIn("PASS exports: ", result.stdout)

    def test_a_broken_module_fails_its_testcase_with_the_text_of_the_line(self):
        report = self.path("broken.xml")
        result = run("check", broken("divides_by_level"), "--junit", report, "--seed", "11",
                     "--only", "exports,events,open-close")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        root = self.read(report)
        suite = root.find("testsuite")
        self.assertEqual((int(root.get("tests")), int(root.get("failures"))), (3, 1))
        self.assertEqual((int(suite.get("tests")), int(suite.get("failures"))), (3, 1))
        failed = [case for case in suite.findall("testcase") if case.find("failure") is not None]
        self.assertEqual([case.get("name") for case in failed], ["events"])
        failure = failed[0].find("failure")
        # The step of this failure holds double quotes, which must survive the escaping.
        line = [l for l in result.stdout.splitlines() if l.startswith("FAIL events: ")][0]
        self.assertEqual(failure.get("message"), line[len("FAIL events: "):])
        self.assertIn('"Level"', failure.get("message"))
        self.assertIn("replay: modhost check " + broken("divides_by_level") +
                      " --seed 11 --only events", failure.text)
        self.assertEqual(failed[0].get("classname"), "check_divides_by_level")

    def test_a_crash_is_a_failure_and_junit_can_take_stdout(self):
        result = run("check", broken("crashes_on_odd_event"), "--junit", "-", "--only", "events")
        self.assertEqual(result.returncode, 1, result.stderr)
        root = ET.fromstring(result.stdout)
        self.assertEqual(int(root.get("failures")), 1)
        self.assertIsNotNone(root.find("testsuite/testcase[@name='events']/failure"))


class JsonReport(Scratch):
    def test_a_file_gets_the_json_while_stdout_gets_the_lines(self):
        report = self.path("report.json")
        result = run("check", DECODER, "--json", report, "--seed", "3", "--only",
                     "exports,properties")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("modhost check " + DECODER + " (seed 3;"))
        self.assertIn("2 passed, 0 failed", result.stdout)
        with open(report) as file:
            from_file = json.load(file)
        self.assertEqual(os.listdir(self.folder.name), ["report.json"])

        for spelling in (["--json"], ["--json", "-"], ["--json=-"]):
            with self.subTest(spelling=spelling):
                on_stdout = run("check", DECODER, *spelling, "--seed", "3", "--only",
                                "exports,properties")
                self.assertEqual(on_stdout.returncode, 0, on_stdout.stderr)
                self.assertEqual(strip_seconds(json.loads(on_stdout.stdout)),
                                 strip_seconds(from_file))

        self.assertEqual(from_file["seed"], 3)
        self.assertEqual((from_file["passed"], from_file["failed"]), (2, 0))
        self.assertEqual([t["name"] for t in from_file["tests"]], ["exports", "properties"])
        self.assertEqual([t["result"] for t in from_file["tests"]], ["pass", "pass"])
        # The layout for several libraries: one member of "libraries" each.
        self.assertEqual(len(from_file["libraries"]), 1)
        library = from_file["libraries"][0]
        self.assertEqual(library["library"], DECODER)
        self.assertEqual(library["tests"], from_file["tests"])

    def test_json_and_junit_of_one_failing_run_agree(self):
        report = self.path("report.json")
        junit = self.path("report.xml")
        result = run("check", broken("default_outside_range"), "--json", report, "--junit",
                     junit, "--only", "exports,pin-descriptions")
        self.assertEqual(result.returncode, 1, result.stderr)
        with open(report) as file:
            data = json.load(file)
        root = ET.parse(junit).getroot()
        self.assertEqual(data["failed"], int(root.get("failures")))
        failure = root.find(".//testcase[@name='pin-descriptions']/failure")
        test = [t for t in data["tests"] if t["name"] == "pin-descriptions"][0]
        self.assertEqual(test["result"], "fail")
        self.assertEqual(failure.get("message"), test["message"] + " in step '" + test["step"] + "'")

    def test_a_folder_run_reports_each_library_the_skipped_files_and_the_shared_magic(self):
        folder = self.path("modules")
        os.mkdir(folder)
        for name in ("allocates_on_note", "copied_neighbours_magic"):
            shutil.copy(broken(name), folder)
        with open(os.path.join(folder, "README.txt"), "w") as file:
            file.write("not a library <&>\n")
        report = self.path("report.json")
        junit = self.path("report.xml")
        result = run("check", "--folder", folder, "--json", report, "--junit", junit)
        self.assertEqual(result.returncode, 1, result.stderr)
        with open(report) as file:
            data = json.load(file)
        names = [t["name"] for t in data["tests"]]
        self.assertEqual(names, ["check_allocates_on_note.so", "check_copied_neighbours_magic.so",
                                 "magics"])
        self.assertEqual(data["libraries"][0]["skipped"][0][:12], "README.txt: ")
        magics = data["tests"][2]
        self.assertEqual(magics["result"], "fail")
        self.assertIn("check_allocates_on_note.so and " + folder +
                      "/check_copied_neighbours_magic.so both put the magic 0x1e7e1010",
                      magics["message"])
        self.assertIsInstance(data["allocator_checks"], bool)
        root = ET.parse(junit).getroot()
        self.assertEqual(int(root.get("failures")), 1)
        self.assertEqual(root.find(".//testcase[@name='magics']/failure").get("message"),
                         magics["message"])
        skipped = root.find(".//property[@name='skipped']").get("value")
        self.assertEqual(skipped, data["libraries"][0]["skipped"][0])

    def test_a_report_that_cannot_be_written_stops_before_the_battery(self):
        library_copy = self.path("copy.so")
        with open(DECODER, "rb") as source, open(library_copy, "wb") as target:
            target.write(source.read())
        cases = [
            (["--json", self.path("no/such/folder/report.json")],
             "modhost check: " + self.path("no/such/folder/report.json") + ": cannot write: "),
            (["--junit", self.path("no/such/folder/report.xml")],
             "modhost check: " + self.path("no/such/folder/report.xml") + ": cannot write: "),
            (["--junit", library_copy],
             "modhost check: --junit " + library_copy + ": is a library or program"),
            (["--junit"], "modhost check: --junit needs a value (see modhost check --help)"),
            (["--json", "-", "--junit", "-"], "modhost check: --json and --junit cannot both"),
        ]
        for options, start in cases:
            with self.subTest(options=options):
                result = run("check", DECODER, *options)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith(start), result.stderr)
        with open(DECODER, "rb") as source, open(library_copy, "rb") as copy:
            self.assertEqual(source.read(), copy.read())
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["copy.so"])


class OddTexts(Scratch):
    # A library's path is the user's text in every report: here with markup, quotes, UTF-8,
    # a control character and a byte that is no UTF-8.
    NAME = b"odd <&> \"q\" 's' \xc3\xa9 \x01 \xff.so"

    def odd_library(self):
        path = os.path.join(os.fsencode(self.folder.name), self.NAME)
        with open(DECODER, "rb") as source, open(path, "wb") as target:
            target.write(source.read())
        return path

    def test_reports_stay_well_formed_and_keep_utf8(self):
        library = self.odd_library()
        folder = self.folder.name
        # JSON: UTF-8 as it is, other bytes as the code point of the same number.
        expected_json = folder + "/odd <&> \"q\" 's' \u00e9 \u0001 \u00ff.so"
        # XML 1.0 cannot hold the control character: it reads as the text "\x01".
        expected_xml = folder + "/odd <&> \"q\" 's' \u00e9 \\x01 \u00ff.so"
        junit = self.path("odd.xml")
        report = self.path("odd.json")
        result = subprocess.run([MODHOST, "check", library, "--only", "exports", "--junit",
                                 junit, "--json", report], capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(report, encoding="utf-8") as file:
            self.assertEqual(json.load(file)["library"], expected_json)
        self.assertEqual(ET.parse(junit).getroot().find("testsuite").get("name"), expected_xml)
        info = subprocess.run([MODHOST, "info", library, "--json"], capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=600)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertEqual(json.loads(info.stdout.decode("utf-8"))["library"], expected_json)

    def test_the_plot_stays_well_formed_with_the_songs_name_in_its_title(self):
        # The plot's title names the song: the same text escape as the JUnit report's.
        song = os.path.join(os.fsencode(self.folder.name), self.NAME[:-3] + b".mid")
        example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                               "midi", "short_format0.mid")
        with open(example, "rb") as source, open(song, "wb") as target:
            target.write(source.read())
        plot = self.path("odd.svg")
        result = subprocess.run([MODHOST, "play", DECODER, song, "--plot", plot],
                                capture_output=True, stdin=subprocess.DEVNULL, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr)
        texts = ["".join(t.itertext()) for t in ET.parse(plot).getroot().iter()
                 if t.tag.endswith("text")]
        title = "playing odd <&> \"q\" 's' \u00e9 \\x01 \u00ff.mid at 44100 Hz"
        self.assertTrue(any(t.endswith(title) for t in texts), texts[:3])


def strip_seconds(value):
    if isinstance(value, dict):
        return {k: strip_seconds(v) for k, v in value.items() if k != "seconds"}
    if isinstance(value, list):
        return [strip_seconds(v) for v in value]
    return value


class TestList(unittest.TestCase):
    def test_each_test_has_a_name_and_a_line_on_what_it_checks(self):
        result = run("check", "--list")
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = [line.split(None, 1) for line in result.stdout.splitlines()]
        self.assertTrue(all(len(entry) == 2 and entry[1].strip() for entry in entries))
        names = [entry[0] for entry in entries]
        self.assertEqual(len(set(names)), len(names))
        for name in ("exports", "properties", "events", "block-sizes", "many-instances"):
            self.assertIn(name, names)
        # The tests a run reports are the tests listed, in that order.
        data = json.loads(run("check", broken("well_behaved"), "--json", "--timeout=120").stdout)
        self.assertEqual([t["name"] for t in data["tests"]], names)


# The pins of the two plug-ins as their descriptions are meant to be:
# (name, direction, dataType, default, listText, flags, has a variable).
DECODER_PINS = [
    ("Strip Out ", "input", "Int16", "1", "None=0,Timing,System", 0x28400, True),
    ("Channel", "input", "Int16", "0", "All=0," + ",".join(str(c) for c in range(1, 17)),
     0x28400, True),
    ("MIDI", "input", "Midi", None, None, 0x20000, False),
    ("Volts Combined", "output", "SampleBuffer", None, None, 0x20000, True),
    ("Status", "output", "SampleBuffer", None, None, 0x20000, True),
    ("Channel", "output", "SampleBuffer", None, None, 0x20000, True),
    ("Data 1", "output", "SampleBuffer", None, None, 0x20000, True),
    ("Data 2", "output", "SampleBuffer", None, None, 0x20000, True),
]
SELECTOR_PINS = [
    ("Select", "input", "Int16", "1", "range: 0,99", 0, True),
    ("MIDI Out", "output", "Midi", None, None, 0, False),
    ("MIDI In", "input", "Midi", None, None, 72, False),
]


class InfoJson(unittest.TestCase):
    def info(self, *arguments):
        result = run("info", *arguments, "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return json.loads(result.stdout)

    def check_pins(self, data, expected):
        pins = data["descriptions"]
        self.assertEqual(len(pins), len(expected))
        for index, (pin, want) in enumerate(zip(pins, expected)):
            got = (pin["name"], pin["direction"], pin["dataType"], pin["default"],
                   pin["listText"], pin["flags"], pin["hasVariable"])
            self.assertEqual(got, want, index)
            self.assertEqual(pin["index"], index)
            self.assertEqual(pin["reserved"], 0)

    def test_the_decoder(self):
        data = self.info(DECODER)
        self.assertEqual(data["library"], DECODER)
        self.assertEqual(data["properties"]["name"], "Zarn Tessik")
        self.assertEqual(data["properties"]["identifier"], "Zarn Tessik")
        self.assertTrue(data["properties"]["about"].startswith("Zarn Tessik - v"))
        self.check_pins(data, DECODER_PINS)
        strip = data["descriptions"][0]
        self.assertEqual(strip["values"], {"kind": "list", "items": [
            {"name": "None", "value": 0}, {"name": "Timing", "value": 1},
            {"name": "System", "value": 2}]})
        self.assertEqual(strip["flagNames"], ["PinFlagSkip", "PinFlagKeep"])
        self.assertFalse(strip["skipped"])
        self.assertEqual(len(data["descriptions"][1]["values"]["items"]), 17)
        self.assertEqual(data["descriptions"][3]["values"], {"kind": "none"})
        table = data["pinTable"]
        self.assertEqual((table["pins"], table["countGiven"]), (8, False))
        self.assertEqual([slot["description"] for slot in table["slots"]], list(range(8)))
        self.assertEqual(table["slots"][7]["storage"], "module variable")

        # Past its eight descriptions the decoder's table has entries no description fills.
        table = self.info(DECODER, "--pins", "10")["pinTable"]
        self.assertEqual((table["pins"], table["countGiven"]), (10, True))
        self.assertEqual(table["slots"][9], {
            "pin": 9, "description": None,
            "storage": "not initialised: no description fills it"})

    def test_the_selector_and_its_repeated_inputs(self):
        data = self.info(SELECTOR, "--pins=5")
        self.assertEqual(data["properties"]["name"], "Quib_Oskrel")
        self.assertEqual(data["properties"]["identifier"], "Quib_Oskrel 1.2+")
        self.assertTrue(data["properties"]["about"].startswith("Quib_Oskrel v1.2\n"))
        self.check_pins(data, SELECTOR_PINS)
        self.assertEqual(data["descriptions"][0]["values"],
                         {"kind": "range", "low": 0, "high": 99})
        self.assertEqual(data["descriptions"][2]["flagNames"], ["PinFlagAutoDuplicate"])
        slots = data["pinTable"]["slots"]
        self.assertEqual([(s["description"], s["repeated"]) for s in slots],
                         [(0, False), (1, False), (2, False), (2, True), (2, True)])
        self.assertEqual(slots[4]["name"], "MIDI In")
        self.assertEqual(slots[4]["storage"], "no value (repeated)")


class Version(unittest.TestCase):
    def test_every_command_tells_the_version(self):
        cases = [["--version"], ["info", "--version"], ["play", "--version"],
                 ["check", "--version"], ["info", DECODER, "--version"],
                 ["check", DECODER, "--json", "--version"]]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, "modhost " + VERSION + "\n")
                self.assertEqual(result.stderr, "")


class ManPage(unittest.TestCase):
    def test_the_page_holds_every_commands_help(self):
        with open(os.environ["MAN_PAGE"], encoding="utf-8") as file:
            page = file.read()
        title = [line for line in page.splitlines() if line.startswith(".TH ")]
        self.assertEqual(len(title), 1)
        self.assertIn('"modhost ' + VERSION + '"', title[0])
        for command in ("info", "play", "check", "lv2 install"):
            with self.subTest(command=command):
                self.assertIn('.SS "modhost %s"' % command, page)
                help_text = run(*command.split(), "--help").stdout
                options = re.findall(r"^\s+(--[a-z-]+)", help_text, re.MULTILINE)
                self.assertTrue(options)
                for option in options:
                    self.assertIn(option.replace("-", "\\-"), page)
        self.assertIn(".SH \"EXIT STATUS\"", page)


class BadOptions(unittest.TestCase):
    def test_every_command_reports_a_bad_command_line_the_same_way(self):
        song = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                            "midi", "short_format0.mid")
        cases = [
            ("info", [DECODER, "--loud"], "unknown option '--loud'"),
            ("play", [DECODER, song, "--loud"], "unknown option '--loud'"),
            ("check", [DECODER, "--loud"], "unknown option '--loud'"),
            ("info", [DECODER, "--pins"], "--pins needs a value"),
            ("play", [DECODER, song, "--rate"], "--rate needs a value"),
            ("check", [DECODER, "--seed"], "--seed needs a value"),
            ("info", [DECODER, "--pins", "many"],
             "--pins many: needs a whole number from 0 to 4096"),
            ("play", [DECODER, song, "--block=1.5"],
             "--block 1.5: needs a whole number from 1 to 1048576"),
            ("check", [DECODER, "--timeout", "-3"],
             "--timeout -3: needs a number of seconds above 0, at most 3600"),
            ("info", [DECODER, "--json=yes"], "--json takes no value"),
            ("check", [DECODER, "--list=all"], "--list takes no value"),
            ("info", [], "no library given"),
            ("check", [], "no library given"),
            ("play", [DECODER],
             "needs LIB and FILE.mid, or LIB and --seconds S or an --input PIN=FILE.wav"),
        ]
        for command, arguments, message in cases:
            with self.subTest(command=command, arguments=arguments):
                result = run(command, *arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, "modhost %s: %s (see modhost %s --help)\n"
                                 % (command, message, command))
        for arguments, message in ((["--loud"], "unknown option '--loud'"),
                                   (["frobnicate"], "unknown command 'frobnicate'"),
                                   ([], "no command given")):
            result = run(*arguments)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (2, "", "modhost: %s (see modhost --help)\n" % message))
        # After "--" every word is an operand, even one that looks like an option.
        result = run("info", "--", "--loud")
        self.assertEqual((result.returncode, result.stderr.startswith("modhost info: --loud: ")),
                         (2, True), result.stderr)


if __name__ == "__main__":
    unittest.main()
