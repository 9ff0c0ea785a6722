"""modhost new as an author runs it: the folder it writes, its refusals, and the record magic.

The built modules themselves (their build against the installed kit, their own tests and the
check) are scripts/test_kit.sh's. CTest passes MODHOST and SOURCE_DIR (this tree's root) in the
environment.
"""
import os
import re
import subprocess
import tempfile
import unittest

MODHOST = os.environ["MODHOST"]
SOURCE_DIR = os.environ["SOURCE_DIR"]

FILES = ["CMakeLists.txt", "README.md", "{0}_deliverable.cpp", "{0}_module.cpp",
         "{0}_module.h", "{0}_test.cpp"]


def run(*arguments, cwd=None):
    return subprocess.run([MODHOST, "new", *arguments], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=60, cwd=cwd)


def deliverable_magic(path):
    with open(path) as source:
        match = re.search(r"kDeliverable = \{\s*(0x[0-9A-Fa-f]{8})u", source.read())
    return int(match.group(1), 16) if match else None


def tree_magics():
    """Every record magic a module of this tree carries, read from its deliverables."""
    magics = {}
    for folder, _, names in os.walk(SOURCE_DIR):
        if os.path.relpath(folder, SOURCE_DIR).split(os.sep)[0] in ("build", ".git"):
            continue
        for name in names:
            if name.endswith(".cpp"):
                magic = deliverable_magic(os.path.join(folder, name))
                if magic is not None:
                    magics[magic] = os.path.join(folder, name)
    with open(os.path.join(SOURCE_DIR, "tests/module_base/test_module/test_module_protocol.h")) as h:
        magics[int(re.search(r"kMagic = (0x[0-9A-Fa-f]{8})u", h.read()).group(1), 16)] = "test_module"
    return magics


class Scratch(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="modhost_new_")
        self.addCleanup(self.folder.cleanup)

    def path(self, *names):
        return os.path.join(self.folder.name, *names)

    def contents(self):
        found = []
        for folder, _, names in os.walk(self.folder.name):
            found += [os.path.relpath(os.path.join(folder, name), self.folder.name)
                      for name in names]
            if folder != self.folder.name:
                found.append(os.path.relpath(folder, self.folder.name) + "/")
        return sorted(found)


class Folder(Scratch):
    def test_writes_the_six_files_into_name_or_dir(self):
        for arguments, folder in ((["slew"], "slew"), (["slew", "--dir", "here/mine"], "here/mine")):
            with self.subTest(arguments=arguments):
                os.makedirs(self.path("here"), exist_ok=True)
                result = run(*arguments, cwd=self.folder.name)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(os.listdir(self.path(folder))),
                                 sorted(name.format("slew") for name in FILES))

    def test_an_existing_empty_folder_is_taken(self):
        os.mkdir(self.path("empty"))
        result = run("slew", "--dir", self.path("empty"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(os.listdir(self.path("empty"))), len(FILES))

    def test_names_texts_and_pins_come_from_the_command_line(self):
        result = run("pulse_gen", "--dir", self.path("m"), "--midi-in", "2", "--outputs", "0",
                     "--midi-out", "3", "--list", "Mode=Soft,Hard,Fine Tune",
                     "--range", "Amount=-5,100,50")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("m", "pulse_gen_module.cpp")) as source:
            rows = re.findall(r'^    \{PinDirection::(\w+), PinDataType::(\w+), "([^"]*)", '
                              r'(nullptr|"[^"]*"), (nullptr|"[^"]*"), 0\},$', source.read(), re.M)
        self.assertEqual(rows, [
            ("Input", "Int16", "Mode", '"0"', '"Soft,Hard,Fine Tune"'),
            ("Input", "Int16", "Amount", '"50"', '"range: -5,100"'),
            ("Input", "Midi", "MIDI In 1", "nullptr", "nullptr"),
            ("Input", "Midi", "MIDI In 2", "nullptr", "nullptr"),
            ("Output", "Midi", "MIDI Out 1", "nullptr", "nullptr"),
            ("Output", "Midi", "MIDI Out 2", "nullptr", "nullptr"),
            ("Output", "Midi", "MIDI Out 3", "nullptr", "nullptr"),
        ])
        with open(self.path("m", "pulse_gen_deliverable.cpp")) as source:
            text = source.read()
        self.assertIn('kName[] = "Pulse Gen";', text)
        self.assertIn('"Pulse Gen 1", kAbout};', text)
        with open(self.path("m", "CMakeLists.txt")) as cmake:
            text = cmake.read()
        self.assertEqual(len(re.findall(r"^add_module_plugin\(pulse_gen ", text, re.M)), 1)
        self.assertEqual(len(re.findall(r"^add_modhost_check\(pulse_gen\)", text, re.M)), 1)
        self.assertIn("set(CMAKE_BUILD_TYPE Release", text)
        for name in os.listdir(self.path("m")):
            with open(self.path("m", name)) as generated:
                self.assertNotIn("{{", generated.read(), name)


    def rows_of(self, path):
        with open(path) as source:
            return re.findall(r'^    \{PinDirection::(\w+), PinDataType::(\w+), "([^"]*)", '
                              r'(?:nullptr|"[^"]*"), (?:nullptr|"[^"]*"), 0\},$', source.read(),
                              re.M)

    def test_process_and_sample_inputs_make_a_module_of_the_process_routine(self):
        cases = [
            # No sample input: an LFO, and no MIDI input unless asked for.
            (["lfo", "--process"], [("Output", "SampleBuffer", "Out")], "lfo"),
            # Sample inputs mean --process; the pins in their order.
            (["mix", "--sample-in", "2", "--midi-in", "1", "--midi-out", "1",
              "--range", "Gain=0,200,100"],
             [("Input", "Int16", "Gain"), ("Input", "Midi", "MIDI In"),
              ("Input", "SampleBuffer", "In 1"), ("Input", "SampleBuffer", "In 2"),
              ("Output", "SampleBuffer", "Out"), ("Output", "Midi", "MIDI Out")], "gain"),
        ]
        for arguments, rows, kind in cases:
            with self.subTest(arguments=arguments):
                name = arguments[0]
                folder = self.path(name)
                result = run(*arguments, "--dir", folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(os.listdir(folder)),
                                 sorted(file.format(name) for file in FILES))
                self.assertEqual(self.rows_of(os.path.join(folder, name + "_module.cpp")), rows)
                with open(os.path.join(folder, name + "_module.cpp")) as source:
                    text = source.read()
                cls = name.capitalize() + "Module"
                self.assertIn("selectProcessRoutine(&%s::process);" % cls, text)
                self.assertNotIn("processSleep", text)
                self.assertIn("std::sin(" if kind == "lfo" else "in[i] * kLevel", text)
                with open(os.path.join(folder, name + "_module.h")) as header:
                    text = header.read()
                self.assertIn("static void MODULE_CDECL process(void* object);", text)
                self.assertEqual("inputBlocks" in text, kind == "gain")
                with open(os.path.join(folder, name + "_test.cpp")) as test:
                    text = test.read()
                self.assertEqual("fillInputs(" in text, kind == "gain")
                with open(os.path.join(folder, "README.md")) as readme:
                    text = readme.read()
                for command in (['modhost play build/mix.so --input "In 1=in1.wav" --input '
                                 '"In 2=in2.wav" --wav mix.wav',
                                 'modhost live build/mix.so \\\n    --connect '
                                 '"In 1=system:capture_1" \\\n    --connect "In 2=system:capture_2"']
                                if kind == "gain" else
                                ["modhost play build/lfo.so --seconds 4 --wav lfo.wav",
                                 'modhost live build/lfo.so \\\n    --connect '
                                 '"Out=system:playback_1"']):
                    self.assertIn(command, text)
                for generated in os.listdir(folder):
                    with open(os.path.join(folder, generated)) as file:
                        self.assertNotIn("{{", file.read(), generated)


class Refusals(Scratch):
    def test_each_fault_is_one_line_exit_two_and_nothing_written(self):
        os.mkdir(self.path("full"))
        with open(self.path("full", "keep.txt"), "w") as keep:
            keep.write("mine")
        with open(self.path("file"), "w") as file:
            file.write("a file")
        cases = [
            (["Slew"], "'Slew': a module name is"),
            (["9slew"], "'9slew': a module name is"),
            (["slew_"], "'slew_': a module name is"),
            (["my-module"], "'my-module': a module name is"),
            ([], "no module name given"),
            (["slew", "other"], "takes one name, not 'slew' and 'other'"),
            (["slew", "--dir", self.path("full")], self.path("full") + " is not empty"),
            (["slew", "--dir", self.path("file")], self.path("file") + " is a file, not a folder"),
            (["slew", "--dir", self.path("no", "such")], "no folder " + self.path("no")),
            (["slew", "--midi-in", "17"], "--midi-in 17: needs a whole number from 0 to 16"),
            (["slew", "--outputs", "-1"], "--outputs -1: needs a whole number from 0 to 16"),
            (["slew", "--midi-out", "x"], "--midi-out x: needs a whole number from 0 to 16"),
            (["slew", "--midi-in", "0", "--outputs", "0"], "a module needs at least one pin"),
            (["slew", "--list", "Mode"], "--list Mode: needs NAME=..."),
            (["slew", "--list", "Mode=A,,B"], "--list Mode=A,,B: a list item needs 1 to 32"),
            (["slew", "--list", "Mode=A,B,a"], "the item 'a' is in the list twice"),
            (["slew", "--list", 'Mode=A"B'], "the list item 'A\"B' may hold"),
            (["slew", "--list", "=A"], "a parameter's name starts with a letter"),
            (["slew", "--range", "Amount=0,10"], "--range Amount=0,10: needs NAME=MIN,MAX,DEFAULT"),
            (["slew", "--range", "Amount=0,40000,1"], "the maximum needs a whole number"),
            (["slew", "--range", "Amount=5,5,5"], "the minimum must lie below the maximum"),
            (["slew", "--range", "Amount=0,10,11"], "the default must lie from the minimum"),
            (["slew", "--list", "Mode=A", "--range", "mode=0,1,0"],
             "two pins named 'Mode' and 'mode'"),
            (["slew", "--range", "Out=0,1,0"], "two pins named 'Out' and 'Out'"),
            (["slew", "--list", "MIDI-In=A"], "two pins named 'MIDI-In' and 'MIDI In'"),
            (["slew", "--sample-in", "17"], "--sample-in 17: needs a whole number from 0 to 16"),
            (["slew", "--process=yes"], "--process takes no value"),
            (["slew", "--process", "--outputs", "0"], "a module needs at least one pin"),
            (["slew", "--sample-in", "1", "--range", "In=0,1,0"], "two pins named 'In' and 'In'"),
        ]
        before = self.contents()
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments, cwd=self.folder.name)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("modhost new: "), result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.contents(), before)


class RecordMagic(Scratch):
    def test_every_magic_of_the_tree_is_one_modhost_new_keeps_out(self):
        with open(os.path.join(SOURCE_DIR, "tools/modhost/new/record_magic.cpp")) as source:
            text = source.read()
        table = {int(word, 16) for word in
                 re.findall(r"(0x[0-9A-F]{8})u,", text.split("kKitMagics[]")[1].split("};")[0])}
        first, last = (int(word, 16) for word in
                       re.findall(r"kTestModules(?:First|Last) = (0x[0-9A-F]{8})u", text))
        for magic, where in tree_magics().items():
            with self.subTest(magic=hex(magic), where=where):
                self.assertTrue(magic in table or first <= magic <= last)

    def test_each_module_gets_a_random_word_of_its_own_in_deliverable_and_test(self):
        taken = tree_magics()
        seen = set()
        for attempt in range(12):
            folder = self.path("m%d" % attempt)
            result = run("slew", "--dir", folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            magic = deliverable_magic(os.path.join(folder, "slew_deliverable.cpp"))
            self.assertNotIn(magic, taken)
            self.assertNotIn(magic, (0, 0xFFFFFFFF))
            seen.add(magic)
            with open(os.path.join(folder, "slew_test.cpp")) as test, \
                    open(os.path.join(folder, "README.md")) as readme:
                self.assertIn("kMagic = 0x%08Xu;" % magic, test.read())
                self.assertIn("`0x%08Xu`, in `slew_deliverable.cpp`" % magic, readme.read())
        self.assertEqual(len(seen), 12)


if __name__ == "__main__":
    unittest.main()
