// modhost check as a person runs it: on our plug-ins, on modules with one fault each, and on
// files and options it must refuse.
#include <elf.h>
#include <gtest/gtest.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "tests/support/child_process.h"
#include "tests/support/library_paths.h"

namespace {

using Result = test_support::ChildResult;
using test_support::lines;

// Per process: CTest runs several of these tests at once.
std::string temp(const std::string& name) {
    return testing::TempDir() + "modhost_check_test_" + std::to_string(getpid()) + "_" + name;
}

// Runs modhost as a child process with "check" put before the arguments, and hands back its exit
// code, stdout and stderr. The tests rely on three codes: 0 when the checks pass, 1 when at least
// one fails, and 2 when the files or options are refused.
Result runCheck(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"check"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // modhost itself must never crash, whatever the module does.
    return test_support::runChild(MODHOST_PROGRAM, all);
}

// True when all of `text` matches the POSIX extended regular expression `pattern`.
bool matches(const std::string& text, const std::string& pattern) {
    // The anchors make the pattern cover the whole text. They bind tighter than a bar, so
    // alternatives must stand in parentheses: a bare "a|b" would become "^a|b$", which takes a
    // text that starts with a or one that ends with b.
    regex_t expression;
    if (regcomp(&expression, ("^" + pattern + "$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
        // A pattern that does not compile fails the test here. The false alone would not do,
        // because it would let an EXPECT_FALSE on the result pass. There is nothing to free on
        // this path, as regcomp did not succeed.
        ADD_FAILURE() << "bad pattern " << pattern;
        return false;
    }
    const bool matched = regexec(&expression, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&expression);
    return matched;
}

// Searches stdout only, one line at a time, so a pattern can never match across two lines. Text
// that goes to stderr has to be looked for in result.err.
bool hasLine(const Result& result, const std::string& pattern) {
    for (const std::string& line : lines(result.out)) {
        if (matches(line, pattern)) {
            return true;
        }
    }
    return false;
}

// The index of the first line that starts with `start`, or the number of lines.
size_t lineStarting(const std::vector<std::string>& out, const std::string& start) {
    size_t at = 0;
    while (at < out.size() && out[at].compare(0, start.size(), start) != 0) {
        ++at;
    }
    return at;
}

// Turns the short name used in the tests into the path of the built module: "well_behaved" becomes
// check_well_behaved.so in the folder the build passes in as BROKEN_MODULES_DIR.
std::string brokenModule(const std::string& name) {
    return std::string(BROKEN_MODULES_DIR) + "/check_" + name + ".so";
}

// Checks under a sanitizer run several times slower; the time limit is for hangs, not speed.
const std::string kPatientTimeout = "--timeout=120";

// Every test passes: one PASS line each, no FAIL line, and the summary says so.
void expectAllPass(const std::string& library) {
    // The patient time limit goes with every library here, so that a slow build is not taken for a
    // hang.
    const Result result = runCheck({library, kPatientTimeout});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    int passes = 0;
    for (const std::string& line : lines(result.out)) {
        EXPECT_NE(line.compare(0, 5, "FAIL "), 0) << line;
        // Counts the PASS lines so that the summary can be held against them: with 19 such lines,
        // only "19 passed, 0 failed" is accepted below.
        passes += line.compare(0, 5, "PASS ") == 0 ? 1 : 0;
    }
    // A floor and not an exact number. It keeps a run that printed few or no PASS lines from
    // succeeding on a summary that merely agrees with itself.
    EXPECT_GE(passes, 12);
    EXPECT_TRUE(hasLine(result, std::to_string(passes) + " passed, 0 failed in [0-9.]+ s"))
        << result.out;
}

// Besides the two plug-ins, the list takes in controls with different pins: a level driven by
// events, a gain on a sample input, an LFO with no input, and a module that mixes two inputs. A
// check that is too strict for one of these shapes shows up here and not as a false alarm on a
// real module.
TEST(ModhostCheck, OurPluginsAndTheControlModulesPassEveryTest) {
    for (const std::string& library :
         {host::decoderLibrary(), host::selectorLibrary(), brokenModule("well_behaved"),
          brokenModule("repeated_outputs"), brokenModule("well_behaved_gain"),
          brokenModule("well_behaved_lfo"), brokenModule("mixes_inputs")}) {
        SCOPED_TRACE(library);
        expectAllPass(library);
    }
}

// A module keeps the address of a block it got through getPinBufferAddress, so a larger block
// size must fit where the block is; before, the module wrote past it into the host's heap.
TEST(StandInHost, BlocksHandedOutByAddressChangeSizeInPlace) {
    std::string error;
    auto library = host::ModuleLibrary::load(brokenModule("repeated_outputs"), &error);
    ASSERT_NE(library, nullptr) << error;
    host::HostOptions options;
    // Three pins, so that pin 2, the output block looked at below, exists.
    options.pinCount = 3;
    auto instance = host::HostInstance::create(*library, options);
    ASSERT_NE(instance, nullptr);
    instance->open();
    // Taken before the first size change. The loop only compares this address and reads the
    // samples through the block the instance returns afterwards.
    const float* before = instance->block(2)->data();
    // The order goes up to 16384, down to 17 and up again to 4096, so the block has to stay in
    // place when it grows, when it shrinks and when it grows after shrinking.
    for (const int32_t samples : {16384, 17, 4096}) {
        instance->setBlockSize(samples);
        // The message is packed with the status in the lowest byte: 0x90 is a note-on, 0x3C the
        // note 60 and 0x7F the velocity 127. It makes the module fill its output at the new size.
        instance->sendMidi(0, 0x7F3C90, 0);
        const host::SampleBlock* block = instance->block(2);
        EXPECT_EQ(block->data(), before);
        EXPECT_EQ(block->samples(), samples);
        // Looks at the last sample, because a module that still filled the former, smaller size
        // would leave it unwritten. For 4096 that is sample 4095, where a fill of 17 samples would
        // not reach.
        EXPECT_EQ(block->bitsAt(samples - 1), 0x3F800000u);  // 1.0f: velocity 127 of 127
        EXPECT_TRUE(instance->guardsIntact());
    }
}

// One row of the table below: which module to run, with what options, and what the battery must
// say about it. The last two members have defaults, so a row names them only when the fault
// depends on the allocator or reads differently under a sanitizer.
struct Fault {
    // Used for the file name through brokenModule and also as the name of the test, so it has to
    // be unique in the table and made of letters, digits and underscores, as googletest requires.
    const char* module;
    // Appended after the arguments common to the rows. An entry may also be a second library, as
    // in the copied_magic row, where the fault only shows when two modules are compared.
    std::vector<std::string> options;
    // The whole FAIL line the fault must give.
    const char* failLine;
    // Found through the battery's own allocator or heap figures, which a sanitizer build has not.
    bool needsOwnAllocator = false;
    // The FAIL line under a sanitizer, whose own handler takes a fault the battery would name.
    const char* sanitizedFailLine = nullptr;
};

// The FAIL line, the allocator flag and the sanitizer's line of a crash that the battery names
// from the crash's address: under a sanitizer, whose handler takes the fault first, a crash at
// the same step.
#define CRASH_NAMED(test, signal, cause, step)                                               \
    "FAIL " test ": crashed with signal " signal " \\([^)]+\\)" cause " in step '" step "'", \
        false,                                                                               \
        "FAIL " test                                                                         \
        ": (crashed with signal [0-9]+ \\([^)]+\\).*|exited with code [0-9]+) in "           \
        "step '" step "'"

// The deliberate faults: each broken module and the FAIL line its fault must give.
const Fault kFaults[] = {
    {"early_announcement",
     {},
     "FAIL instances: processFunctionChanged arrived while the record's processRoutine still "
     "held 0x[0-9a-f]{8}, the routine the host already knew in step 'open instance 1'"},
    {"record_scribble",
     {},
     "FAIL instances: instance 1's record word 9 is 0x0000005c, not 0 in step "
     "'makeModule\\(0, 1\\) for instance 1'"},
    {"writes_past_block",
     {},
     "FAIL block-sizes: wrote past the end of the 1-sample block of pin 2 \"Out\": sample 1 "
     "holds 0x00000000 in step 'block size 1 set before open: makeModule, setBlockSize, "
     "open'"},
    {"crashes_on_odd_event",
     {},
     // Under a sanitizer its own handler takes the fault and exits instead.
     "FAIL events: (crashed with signal [0-9]+ \\([^)]+\\)|exited with code [0-9]+) in "
     "step 'midiData 0x[0-9a-f]{6}00 "
     "input -1 \\(value2 0x[0-9a-f]{4}ffff\\) time -?[0-9]+'"},
    {"hangs_on_update",
     {"--timeout", "2"},
     "FAIL events: timed out after 2 s in step 'pinStatusChange pin 0 status 2'"},
    {"extra_export",
     {},
     "FAIL exports: exports 3 symbols where a module library exports exactly "
     "getModuleProperties and makeModule; also: levelDebugCount in step 'reading the "
     "dynamic symbol table'"},
    {"divides_by_level",
     {},
     "FAIL events: sample 0 of pin 2 \"Out\" is (infinite|NaN) \\(0x[0-9a-f]{8}\\) in step "
     "'pin 0 \"Level\" at 0: midiData 0x00643c90 input 0 time -?[0-9]+'"},
    {"default_outside_range",
     {},
     "FAIL pin-descriptions: description 0 \"Level\": the default 12 lies outside the range "
     "0 to 10 in step 'description 0: its texts'"},
    {"object_for_record",
     {},
     "FAIL instances: a request \\(opcode 10, index 0, value 0\\) came with 0x[0-9a-f]{8} "
     "first, which is no live instance's record in step 'instance 1: process \\(block of "
     "1024\\)'"},
    {"leaks_on_reopen",
     {},
     "FAIL open-close: memory in use grew by [0-9]+ bytes over 50 repetitions of create, "
     "open three times, process, close \\(about [0-9]+ each\\) in step 'cycle 50: close'",
     true},
    {"allocates_on_note",
     {},
     "FAIL instances: the event made 1 call of operator new: an event or a process call may not "
     "allocate, free or lock, for a host makes it on its audio thread in step 'instance 1: "
     "midiData 0x[0-9a-f]{6}9[0-9a-f] input [0-9]+ time [0-9]+'",
     true},
    {"locks_in_process",
     {},
     "FAIL instances: the process call made 1 call of pthread_mutex_lock: an event or a process "
     "call may not allocate, free or lock, for a host makes it on its audio thread in step "
     "'instance 1: process \\(block of 1024\\)'",
     true},
    {"hangs_on_all_notes_off",
     {"--only", "every-message", "--timeout", "3"},
     "FAIL every-message: timed out after 3 s in step 'every message: midiData 0x007bbf "
     "input 1'"},
    {"fills_until_block_size",
     {},
     // Under a sanitizer its own handler takes the fault and aborts instead.
     "FAIL block-sizes: (crashed with signal [0-9]+ \\([^)]+\\)|exited with code [0-9]+) in step "
     "'block size -1 set before open: makeModule, setBlockSize, open'"},
    {"fills_announced_size",
     {},
     "FAIL block-sizes: wrote past the end of the 256-sample block of pin 2 \"Out\": sample "
     "256 holds 0x[0-9a-f]{8} in step 'block size raised from 256 to 1024 after open, the "
     "host keeping its 256-sample blocks: .*'"},
    {"writes_old_block",
     {},
     "FAIL block-sizes: wrote into the old 1024-sample block of pin 2 \"Out\", which the "
     "host had replaced by a new one: sample 0 holds 0x[0-9a-f]{8}; the module writes through a "
     "block address kept from before the block was replaced \\(run with --memcheck to see each "
     "such write\\) in step 'block size changed from 1024 to [0-9]+ after open: .*'"},
    {"writes_past_kept_block",
     {},
     // The write runs on into the host's heap, which the crash then comes from.
     "FAIL block-sizes: crashed with signal 11 \\([^)]+\\); before it, the module wrote into "
     "the old 1024-sample block of pin 2, which the host had replaced by a new one \\(from "
     "sample 0 on past its end, into memory the host has handed out since\\): it writes "
     "through a block address kept from before the block was replaced \\(run with --memcheck "
     "to see each such write\\) in step 'block size changed from 1024 to 4096 after open: .*'",
     true},
    {"writes_before_block",
     {},
     "FAIL instances: wrote before the start of the 1024-sample block of pin 2 \"Out\": "
     "sample -1 holds 0x00000000 in step 'open instance 1'"},
    {"names_in_one_buffer",
     {},
     "FAIL texts: the name of description 0 \\(instance 1, before open\\) at 0x[0-9a-f]{8} "
     "read \"Level\" when it was handed out, but \"Out\" after the later descriptions: a "
     "host may keep a text's address for as long as the library is loaded in step "
     "'instance 1: every text again, after the later descriptions'"},
    {"describes_its_table",
     {},
     "FAIL texts: 3 descriptions at first, but 1 of another instance opened with 1 pin: a "
     "module's descriptions are the same whenever and by whichever instance they are asked in "
     "step 'instance 3: open with 1 pin, then every description'"},
    {"announces_input",
     {},
     "FAIL instances: setPinStatus for pin 1 \"MIDI In\", which is no output: a module "
     "announces only its outputs in step 'instance 1: midiData .*'"},
    {"never_announces",
     {},
     "FAIL instances: the block of pin 2 \"Out\" changed without its announcement: a host "
     "learns of new samples only from setPinStatus Updating before the change and Changed "
     "after it in step 'instance 1: midiData 0x[0-9a-f]{6}9[0-9a-f] .*'"},
    {"clamps_parameter",
     {},
     "FAIL events: the module wrote 0 into the variable of parameter pin 0 \"Level\", where "
     "the host had stored -32768: a parameter's variable is the host's to write in step "
     "'pin 0 \"Level\" set to -32768, status Changed'"},
    {"decays_to_subnormal",
     {},
     "FAIL long-run: sample 0 of pin 2 \"Out\" is subnormal \\(0x[0-9a-f]{8}\\) in step "
     "'long run after midiData 0x7f3c90: process [0-9]+ of 400'"},
    {"reads_unset_gain",
     {},
     "FAIL memory-patterns: the outputs after this step differ between two runs of the same "
     "work, one with fresh memory holding 0xa5 and freed memory 0xdd, the other 0x5a and "
     "0x22: the module reads memory it never wrote, or memory it has freed in step 'second "
     "run, after the first open: midiData .*'",
     true},
    {"keeps_pointer_across_reopen",
     {},
     "FAIL memory-patterns: the outputs after this step differ between two runs of the same "
     "work, .* in step 'second run, after the repeated open: midiData .*'",
     true},
    {"keeps_pin_across_reopen",
     {},
     // Freed memory is held back from reuse, filled with 0xdd: the stale pin's owner is 0xdddddddd.
     "FAIL open-close: crashed with signal 11 \\([^)]+\\) at 0xdddddd[0-9a-f]{2}, an address "
     "made of the bytes freed memory is filled with \\(0xdd\\): the module uses memory after "
     "it was freed in step 'warm-up cycle 2: midiData .*'",
     true},
    {"shares_scratch",
     {},
     "FAIL threads: the instance on thread [12] gave other outputs than the same work run "
     "alone, first after midiData 0x[0-9a-f]{6} \\(message [0-9]+ of 2000\\): instances "
     "running at once on two threads share some state in step '2000 messages each to "
     "instances 1 and 2 on two threads at once \\(round [0-9]+ of at most 60\\)'"},
    {"copied_magic",
     {brokenModule("well_behaved"), "--only", "exports"},
     "FAIL magics: .*/check_copied_magic.so and .*/check_well_behaved.so both put the magic "
     "0x1e7e1001 in their records: a host tells module libraries apart by it in step "
     "'makeModule\\(0, 1\\) of .*/check_well_behaved.so, for its record magic'"},
    {"hangs_in_make",
     {"--timeout", "2"},
     "FAIL make-module: timed out after 2 s in step 'makeModule\\(0, 1, callback, host\\)'"},
    // Sample inputs.
    {"aborts_on_nonzero_input",
     {},
     "FAIL sample-inputs: crashed with signal 6 \\([^)]+\\) in step 'block size 64, the inputs fed "
     "a DC of 0.5: process 1 of 8 \\(block of 64\\)'"},
    {"reads_past_input",
     {},
     CRASH_NAMED("sample-inputs", "11",
                 " at 0x[0-9a-f]{8}, reading sample 64 of the 64-sample "
                 "input block of pin 1 \"In\", past its end: a module "
                 "reads no more of an input block than the samples it has",
                 "block size 64, the inputs fed silence: process 1 of 8 "
                 "\\(block of 64\\)")},
    // The second of a row of inputs whose blocks it asks for with getPinBufferAddress.
    {"reads_past_row_input",
     {},
     CRASH_NAMED("sample-inputs", "11",
                 " at 0x[0-9a-f]{8}, reading sample 64 of the 64-sample "
                 "input block of pin 3 \"In\", past its end: a module "
                 "reads no more of an input block than the samples it has",
                 "block size 64, the inputs fed silence: process 1 of 8 "
                 "\\(block of 64\\)")},
    // The same row, made smaller after open: its blocks stay where they are, the rest of the
    // last page past the end holding the guard pattern.
    {"reads_row_at_open_size",
     {},
     "FAIL sample-inputs: sample 0 of pin 1 \"Out\" is NaN \\(0x[0-9a-f]{8}\\) for finite inputs "
     "\\(pin 2 \"In\": white noise; pin 3 \"In\": white noise; .*\\): a module's outputs stay "
     "finite, normal numbers or 0, while its inputs are in step 'block size 1, the inputs fed "
     "white noise: process 1 of 3 \\(block of 1\\)'"},
    {"crashes_on_null_input",
     {},
     CRASH_NAMED("sample-inputs", "11",
                 " at 0x00000000, reading the input of pin 1 \"In\", "
                 "which the host left unconnected \\(its variable "
                 "holds null\\): a module takes an unconnected input "
                 "for silence",
                 "pin 1 \"In\" unconnected, its variable null, the "
                 "inputs fed white noise: process 1 of 4 \\(block of "
                 "64\\)")},
    {"keeps_input_address",
     {},
     CRASH_NAMED("sample-inputs", "11",
                 " at 0x[0-9a-f]{8}, reading the old 64-sample input "
                 "block of pin 1 \"In\", which the host had replaced "
                 "by a new one: the module uses a block address kept "
                 "from before the block was replaced",
                 "the input blocks moved, fed white noise: process "
                 "\\(1 of 3\\)")},
    {"reads_announced_input",
     {},
     CRASH_NAMED("sample-inputs", "11",
                 " at 0x[0-9a-f]{8}, reading sample 256 of the "
                 "256-sample input block of pin 1 \"In\", past its "
                 "end: .*",
                 "block size raised from 256 to 1024 after open, the "
                 "host keeping its 256-sample blocks, the inputs fed "
                 "silence: process 1 of 8 \\(block of 1024\\)")},
    {"writes_into_input",
     {},
     "FAIL sample-inputs: the module wrote into the input block of pin 1 \"In\": sample 0 held "
     "0x3f000000 from the host, now 0x3e800000: an input's block is the host's, which a module "
     "only reads in step 'block size 64, the inputs fed a DC of 0.5: process 1 of 8 \\(block of "
     "64\\)'"},
    {"normalises_by_peak",
     {},
     "FAIL sample-inputs: sample 0 of pin 2 \"Out\" is NaN \\(0x[0-9a-f]{8}\\) for finite inputs "
     "\\(pin 1 \"In\": silence\\): a module's outputs stay finite, normal numbers or 0, while its "
     "inputs are in step 'block size 64, the inputs fed silence: process 1 of 8 \\(block of "
     "64\\)'"},
    {"keeps_nan_in_state",
     {},
     "FAIL sample-inputs: sample 0 of pin 2 \"Out\" is NaN \\(0x[0-9a-f]{8}\\) 44160 samples after "
     "the inputs were finite again, more than a second at 44100 Hz: a module may hand on NaN or "
     "infinity while an input holds them, but its outputs are finite again within a second of "
     "finite input in step 'after white noise with a NaN every 64 samples, the inputs fed white "
     "noise again: process 690 \\(block of 64\\)'"},
};

// One test per fault, so that CTest runs them side by side.
class DeliberateFault : public testing::TestWithParam<Fault> {};

// Runs the battery on one broken module and looks for the FAIL line of its row. The line has to
// match as a whole, step included, so a module that fails for another reason, or at another step,
// does not satisfy the test. The fixed seed 11 makes the battery's choices the same on each run,
// which the steps named in the table depend on.
TEST_P(DeliberateFault, FailsItsTestAtTheStepThatNamesIt) {
    const Fault& fault = GetParam();
    // Such a fault goes unnoticed or reads differently in a build without that allocator, so the
    // row is skipped there and not counted as passed.
    if (!CHECK_MEASURES_HEAP && fault.needsOwnAllocator) {
        GTEST_SKIP() << "found through the battery's own allocator, which this build has not";
    }
    // A later --timeout (the hang's) overrides the patient one.
    std::vector<std::string> arguments = {brokenModule(fault.module), "--seed", "11",
                                          kPatientTimeout};
    // The row's options must come last: hangs_on_update passes --timeout 2 after the 120 s given
    // above, and its FAIL line expects "timed out after 2 s".
    arguments.insert(arguments.end(), fault.options.begin(), fault.options.end());
    const Result result = runCheck(arguments);
    // Exit code 1 means that the battery ran and found something. A crash of the module must come
    // out as this code too, since it is the module that failed and not the tool.
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    // A row without a sanitized line expects the same text in both kinds of build. The crashes
    // that CRASH_NAMED describes have two: one with the address and its cause, and one with only
    // the signal or exit code and the step.
    const char* line = CHECK_SANITIZED && fault.sanitizedFailLine != nullptr
                           ? fault.sanitizedFailLine
                           : fault.failLine;
    EXPECT_TRUE(hasLine(result, line)) << result.out;
    // The number of failures is left open, only not 0, because one fault may break several of the
    // battery's tests. The row pins down just the one it is meant for.
    EXPECT_TRUE(hasLine(result, "[0-9]+ passed, [1-9][0-9]* failed in [0-9.]+ s")) << result.out;
}

INSTANTIATE_TEST_SUITE_P(ModhostCheck, DeliberateFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) {
                             // Names each case after its module, so that a single fault can be
                             // picked with a filter and a failing one is recognised without
                             // counting rows.
                             return std::string(info.param.module);
                         });

// Under the FAIL line of a crash, the call stack: the module's frames named from its symbols, up
// to the checker's call into it.
TEST(ModhostCheck, ACrashPrintsItsCallStackUnderTheFailLine) {
    // Limited to the events test, whose FAIL line carries the stack that is looked at. The seed is
    // the one the table of faults uses for the same module.
    const Result result =
        runCheck({brokenModule("crashes_on_odd_event"), "--seed", "11", "--only", "events"});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    const std::vector<std::string> out = lines(result.out);
    const size_t fail = lineStarting(out, "FAIL events:");
    // lineStarting returns the number of lines when nothing matches, so this also stops the test
    // when the FAIL line is missing. Otherwise it makes sure of two lines after it before the
    // first is indexed.
    ASSERT_LT(fail + 2, out.size()) << result.out;
    // Under a sanitizer the stack starts in the sanitizer's report of the fault.
    EXPECT_EQ(out[fail + 1].compare(0, 7, "    #0 "), 0) << result.out;
    // The module's frame may have any number, since a signal handler or a sanitizer can put frames
    // of its own above it. What has to be there is the name of the method, with its parameters,
    // and an offset into it.
    EXPECT_TRUE(hasLine(result,
                        "    #[0-9]+ check_crashes_on_odd_event.so: .*CrashesOnOddEvent::onMidiData"
                        "\\(int, int, short\\).* \\+ 0x[0-9a-f]+"))
        << result.out;
    // At least one frame of the tool itself shows that the stack was followed out of the module
    // and into its caller.
    EXPECT_TRUE(hasLine(result, "    #[0-9]+ modhost: .*")) << result.out;
    // The stack must stop at the checker's call into the module: the frames further out, down to
    // main, say nothing about the fault and are to be left out.
    EXPECT_FALSE(hasLine(result, ".* main \\+ .*")) << result.out;
}

// Under the FAIL line of an allocation or a lock on the event path, the call stack at that call,
// from the module's frame that made it.
TEST(ModhostCheck, ACallThatBreaksTheEventPathRulePrintsItsCallStack) {
    if (!CHECK_MEASURES_HEAP) {
        GTEST_SKIP() << "found through the battery's own allocator, which this build has not";
    }
    // Each module is paired with the method that breaks the rule. The second parts are regular
    // expressions, so the parentheses and the star of the signatures are escaped.
    for (const auto& [module, frame] :
         {std::pair{"allocates_on_note", "AllocatesOnNote::onMidiData\\(int, int, short\\)"},
          std::pair{"locks_in_process", "LocksInProcess::processLocked\\(void\\*\\)"}}) {
        SCOPED_TRACE(module);
        const Result result =
            runCheck({brokenModule(module), "--seed", "11", "--only", "instances"});
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        const std::vector<std::string> out = lines(result.out);
        const size_t fail = lineStarting(out, "FAIL instances:");
        // One line after the FAIL line is enough here, as only the top frame is examined. A
        // missing FAIL line gives out.size() and stops the test before the index is used.
        ASSERT_LT(fail + 1, out.size()) << result.out;
        // Stricter than for a crash: the module's own method has to be frame 0, directly below the
        // FAIL line. The frames of the allocator or of the lock, which are where the call was
        // noticed, must not be printed above it.
        EXPECT_TRUE(matches(out[fail + 1], "    #0 check_" + std::string(module) + ".so: .*" +
                                               frame + " \\+ 0x[0-9a-f]+"))
            << result.out;
    }
}

// Under memcheck the read of a member nothing set is found at the step that makes it; the
// control passes the same test.
TEST(ModhostCheck, MemcheckFindsAReadOfUnsetMemoryAtItsStep) {
    // Two conditions have to hold: valgrind can be executed at this path, and the build has the
    // battery's allocator. A build under a sanitizer fails the second, and valgrind cannot run
    // such a program usefully.
    if (access("/usr/bin/valgrind", X_OK) != 0 || !CHECK_MEASURES_HEAP) {
        GTEST_SKIP() << "needs valgrind, and a build without a sanitizer's allocator";
    }
    // Only the instances test is run, because memcheck slows a program down many times and this
    // one test already reaches the read.
    const Result faulty = runCheck(
        {brokenModule("reads_unset_gain"), "--memcheck", "--seed", "11", "--only", "instances"});
    EXPECT_EQ(faulty.exitCode, 1) << faulty.out << faulty.err;
    // The instance number and the message are left open. What is fixed is that the error is tied
    // to a midiData step, where the member is used, and not to the creation of the instance.
    EXPECT_TRUE(hasLine(faulty,
                        "FAIL instances: memcheck found an error \\(its report is on stderr\\) "
                        "in step 'instance [0-9]+: midiData .*'"))
        << faulty.out;
    // The verdict is on stdout, but memcheck's own report is on stderr. Finding its wording there
    // shows that the failure came from an unset value and not from some other memcheck error.
    EXPECT_NE(faulty.err.find("depends on uninitialised value"), std::string::npos) << faulty.err;

    // The same options on a module without the fault. Without this run, a memcheck that complained
    // about the battery itself would make the first half pass for the wrong reason.
    const Result control = runCheck(
        {brokenModule("well_behaved"), "--memcheck", "--seed", "11", "--only", "instances"});
    EXPECT_EQ(control.exitCode, 0) << control.out << control.err;
}

// Every test needs an instance: one time limit, one failure, and the rest not run.
TEST(ModhostCheck, AMakeModuleThatHangsIsOneFailure) {
    // One second is enough to meet the hang. If each test waited for its own time limit instead,
    // the run would take that second once per test and print as many failures.
    const Result result = runCheck({brokenModule("hangs_in_make"), "--timeout", "1"});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    int failures = 0;
    for (const std::string& line : lines(result.out)) {
        // Counts the lines that begin with FAIL instead of looking for one, since the point is
        // that there is no second.
        failures += line.compare(0, 5, "FAIL ") == 0 ? 1 : 0;
    }
    EXPECT_EQ(failures, 1) << result.out;
    EXPECT_TRUE(hasLine(result, "the battery's [0-9]+ tests are not run: each needs an instance"))
        << result.out;
    // The tests that were not run appear in neither number, so the summary does not make them look
    // passed or failed.
    EXPECT_TRUE(hasLine(result, "0 passed, 1 failed in [0-9.]+ s")) << result.out;
}

// One below -2147483648 and one above 2147483647 do not fit in 32 bits, so the values tried around
// a range's bounds cannot be had by plain int32_t arithmetic here. The events test has to finish
// and pass on such a range.
TEST(ModhostCheck, ARangeAtThe32BitLimitsIsSteppedAroundWithoutOverflow) {
    const Result result =
        runCheck({brokenModule("widest_range"), "--seed", "11", "--only", "events"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(hasLine(result, "PASS events: [0-9]+ checks in [0-9.]+ s")) << result.out;
}

// Without the lines' timings (" in 0.12 s"), which differ from run to run.
std::string withoutTimings(const std::string& text) {
    std::string out;
    for (const std::string& line : lines(text)) {
        // The last " in " is taken, because a line may hold the word earlier as well. "PASS
        // events: 812 checks in 0.12 s" is cut to "PASS events: 812 checks".
        const size_t timing = line.rfind(" in ");
        // Only a line that also ends in " s" counts as timed, so other lines with an " in " stay
        // whole and are still compared. The size is tested first because size() - 2 would wrap
        // around on a shorter line.
        const bool timed = timing != std::string::npos && line.size() > 2 &&
                           line.compare(line.size() - 2, 2, " s") == 0;
        out += (timed ? line.substr(0, timing) : line) + "\n";
    }
    return out;
}

// Two runs with the same seed have to print the same lines, timings aside. That covers the number
// of checks as well as the results, so a choice taken from anything but the seed shows up as a
// different count.
TEST(ModhostCheck, ASeedReplaysARunAndARunPrintsItsSeed) {
    // The seed is given as --seed=4242 here and as two arguments elsewhere, which exercises both
    // ways of writing an option. The two tests named in one --only value account for the "2
    // passed" below.
    const std::vector<std::string> arguments = {brokenModule("well_behaved"), "--seed=4242",
                                                "--only", "events,many-instances"};
    const Result first = runCheck(arguments);
    const Result second = runCheck(arguments);
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_TRUE(hasLine(first, ".*\\(seed 4242; --seed 4242 replays this run\\)")) << first.out;
    EXPECT_TRUE(hasLine(first, "PASS events: [0-9]+ checks in [0-9.]+ s")) << first.out;
    EXPECT_TRUE(hasLine(first, "2 passed, 0 failed in [0-9.]+ s")) << first.out;
    // Compares everything printed and not only the verdicts: both runs could pass and still have
    // tried different values.
    EXPECT_EQ(withoutTimings(first.out), withoutTimings(second.out));

    // A run without --seed must print one too, or a failure met with a seed that the tool picked
    // itself could not be repeated. The number is not known in advance, so any digits are
    // accepted.
    const Result unseeded = runCheck({brokenModule("well_behaved"), "--only", "exports"});
    EXPECT_EQ(unseeded.exitCode, 0) << unseeded.err;
    EXPECT_TRUE(hasLine(unseeded, ".*\\(seed [0-9]+; --seed [0-9]+ replays this run\\)"))
        << unseeded.out;
}

// A minimal JSON reader: true when `text` is one well-formed JSON value and nothing else.
class JsonSyntax {
  public:
    // Keeps a reference and no copy, so the text must live as long as the reader. The tests meet
    // this by using a temporary reader on the output of a Result they still hold.
    explicit JsonSyntax(const std::string& text) : text_(text) {}
    // Reads one value and then demands the end of the text. A trailing newline is allowed, but a
    // second value such as in "{} {}" is not. The position only moves forward, so a reader is good
    // for one call.
    bool wellFormed() {
        skipSpace();
        if (!value()) {
            return false;
        }
        skipSpace();
        return at_ == text_.size();
    }

  private:
    void skipSpace() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) {
            ++at_;
        }
    }
    // Steps over c when it is the next character after any space. On a mismatch the character
    // stays where it is, which lets sequence() try a comma first and then the closing bracket.
    bool take(char c) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Picks the kind of value from its first character and leaves the position just behind it.
    // Objects and arrays come back here through sequence(), so nesting goes as deep as the text
    // does.
    bool value() {
        skipSpace();
        if (at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_];
        if (c == '{') {
            return sequence('}', true);
        }
        if (c == '[') {
            return sequence(']', false);
        }
        if (c == '"') {
            return string();
        }
        for (const char* word : {"true", "false", "null"}) {
            // A word is matched by its start only. In "truex" the x is left over, and the caller
            // then rejects it, as it is no comma, no closing bracket and not the end of the text.
            if (text_.compare(at_, std::strlen(word), word) == 0) {
                at_ += std::strlen(word);
                return true;
            }
        }
        const size_t start = at_;
        while (at_ < text_.size() && std::strchr("+-.eE0123456789", text_[at_]) != nullptr) {
            ++at_;
        }
        // At least one such character is needed. This is also what rejects a missing value: in
        // "[1,]" the value after the comma starts at the bracket, nothing is taken, and the result
        // is false.
        return at_ > start;
    }
    // Reads both kinds of bracket: with members set, each value must be preceded by a string and a
    // colon. For {"a": 1, "b": 2} the loop runs twice, the comma starting the second round, and
    // the closing brace ends it.
    bool sequence(char close, bool members) {
        // Steps over the opening bracket, which value() has looked at but not taken.
        ++at_;
        // The empty object or array is settled before the loop, because the loop demands at least
        // one value.
        if (take(close)) {
            return true;
        }
        do {
            if (members && !(string() && take(':'))) {
                return false;
            }
            if (!value()) {
                return false;
            }
        } while (take(','));
        return take(close);
    }
    bool string() {
        skipSpace();
        // value() has already seen the quote, but sequence() calls this for a member's name
        // without looking, so the opening quote has to be tested here.
        if (at_ >= text_.size() || text_[at_] != '"') {
            return false;
        }
        for (++at_; at_ < text_.size(); ++at_) {
            // As a signed char, a byte of a UTF-8 sequence would be negative and would be taken
            // for a control character in the comparison with 0x20.
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // JSON wants control characters escaped. A raw line break inside a string, as from a
            // message copied into the report unchanged, makes the text malformed.
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                // Takes the character after the backslash together with it, so that an escaped
                // quote does not end the string and the second of two backslashes does not begin a
                // new escape.
                ++at_;
                if (at_ >= text_.size() || std::strchr("\"\\/bfnrtu", text_[at_]) == nullptr) {
                    return false;
                }
            }
        }
        // The text ended before the closing quote, as in a report that was cut off.
        return false;
    }

    const std::string& text_;
    size_t at_ = 0;
};

// Gives two libraries in one run. Each has its own heading with its seed, and a third part
// compares them. The magics test runs in that part although --only does not name it, since it
// belongs to the pair and not to one library.
TEST(ModhostCheck, SeveralLibrariesAreEachCheckedAndThenCompared) {
    const Result result =
        runCheck({host::decoderLibrary(), host::selectorLibrary(), "--only", "exports,texts"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(hasLine(result, "modhost check .*quorvel.so \\(seed .*")) << result.out;
    EXPECT_TRUE(hasLine(result, "modhost check .*Module.so \\(seed .*")) << result.out;
    EXPECT_TRUE(hasLine(result, "modhost check: the 2 libraries together")) << result.out;
    EXPECT_TRUE(hasLine(result, "PASS magics: [0-9]+ checks in [0-9.]+ s")) << result.out;

    const Result json =
        runCheck({host::decoderLibrary(), host::selectorLibrary(), "--only", "exports", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // With two libraries the report must still be one JSON value. Two objects printed one after
    // the other would be well formed singly, but wellFormed() rejects what follows the first.
    EXPECT_TRUE(JsonSyntax(json.out).wellFormed()) << json.out;
}

// A folder as a host finds its modules there: two libraries that share a magic are named
// together, every other file is named as skipped, and nothing but makeModule runs.
TEST(ModhostCheck, AFolderNamesTwoModulesThatShareAMagicAndSkipsWhatIsNoModule) {
    const std::string folder = temp("folder");
    // The folder must be new, because the test counts on knowing everything in it. The process id
    // in its name keeps tests that run at the same time apart.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Three modules and a plain library. The first two carry the same magic, 0x1e7e1010, while
    // well_behaved has one of its own, so exactly one pair has to be reported.
    const std::string copies[][2] = {
        {brokenModule("allocates_on_note"), "check_allocates_on_note.so"},
        {brokenModule("copied_neighbours_magic"), "check_copied_neighbours_magic.so"},
        {brokenModule("well_behaved"), "check_well_behaved.so"},
        {PLAIN_LIBRARY, "libplain.so"}};
    for (const auto& [from, name] : copies) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream(folder + "/" + name, std::ios::binary) << in.rdbuf();
    }
    std::ofstream(folder + "/notes.txt") << "not a library\n";
    // An empty subfolder serves twice: it must be passed over without a "skipped" line, and later
    // it is given as a folder in which there is nothing to check.
    ASSERT_EQ(mkdir((folder + "/old").c_str(), 0755), 0);

    const Result result = runCheck({"--folder", folder});
    // The shared magic alone makes this 1. The two files that are no modules are skipped and do
    // not count as failures.
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    for (const std::string& line :
         {"modhost check: the 3 module libraries of " + folder,
          std::string("skipped libplain.so: not a module library \\(it exports no "
                      "getModuleProperties\\)"),
          std::string("skipped notes.txt: .+"),
          std::string("PASS check_well_behaved.so: [0-9]+ checks in [0-9.]+ s"),
          "FAIL magics: " + folder + "/check_allocates_on_note.so and " + folder +
              "/check_copied_neighbours_magic.so both put the magic 0x1e7e1010 in their "
              "records: a host tells module libraries apart by it",
          std::string("3 passed, 1 failed in [0-9.]+ s")}) {
        EXPECT_TRUE(hasLine(result, line)) << line << "\n" << result.out;
    }
    // makeModule alone: the allocation on a note of allocates_on_note is never reached.
    EXPECT_FALSE(hasLine(result, "FAIL check_.*")) << result.out;
    // Files that are no modules are named, but a subfolder is not, so its name must not turn up as
    // skipped.
    EXPECT_FALSE(hasLine(result, "skipped old.*")) << result.out;

    // Three requests that are refused with 2 and not reported as failed checks: a folder without a
    // module, a folder that does not exist, and a folder given together with a library.
    EXPECT_EQ(runCheck({"--folder", folder + "/old"}).exitCode, 2);
    EXPECT_EQ(runCheck({"--folder", folder + "/none"}).exitCode, 2);
    EXPECT_EQ(runCheck({"--folder", folder, brokenModule("well_behaved")}).exitCode, 2);
    // Removes the copies, the text file and the subfolder together.
    std::filesystem::remove_all(folder);
}

// A build without the battery's own allocator (under a sanitizer, or on Windows) says which
// checks it does not make, in the lines, in JSON and in --list; the others say nothing.
TEST(ModhostCheck, TheReportSaysWhetherTheChecksOnTheOwnAllocatorAreMade) {
    // A regular expression used for two lines: alone for the note in the report, and after the
    // test's name and a semicolon for the entry in --list.
    const std::string notMade =
        "not made in this build, which has not the battery's own "
        "allocator: .*freed";
    const Result result = runCheck({brokenModule("well_behaved"), "--only", "exports"});
    // Comparing the two truth values checks both directions: the note has to be there in a build
    // without the allocator, and has to be absent in a build with it.
    EXPECT_EQ(hasLine(result, notMade), !CHECK_MEASURES_HEAP) << result.out;
    const Result json = runCheck({brokenModule("well_behaved"), "--only", "exports", "--json"});
    EXPECT_NE(json.out.find(CHECK_MEASURES_HEAP ? "\"allocator_checks\": true"
                                                : "\"allocator_checks\": false"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(hasLine(runCheck({"--list"}), "memory-patterns .*; " + notMade),
              !CHECK_MEASURES_HEAP);
}

TEST(ModhostCheck, JsonReportsPassesAndFailuresInWellFormedJson) {
    // Two tests are named, which is where the "passed": 2 further down comes from. The seed 3 is
    // looked up in the report with its comma, so that 30 or 31 would not do.
    const Result passing =
        runCheck({host::decoderLibrary(), "--json", "--seed", "3", "--only", "exports,properties"});
    EXPECT_EQ(passing.exitCode, 0) << passing.err;
    // The syntax check comes with searches for single members, since each misses what the other
    // finds: a well-formed report may lack a member, and a member may sit in a broken report.
    EXPECT_TRUE(JsonSyntax(passing.out).wellFormed()) << passing.out;
    EXPECT_NE(passing.out.find("\"seed\": 3,"), std::string::npos) << passing.out;
    EXPECT_NE(passing.out.find("{\"name\": \"exports\", \"result\": \"pass\""), std::string::npos)
        << passing.out;
    EXPECT_NE(passing.out.find("\"passed\": 2,"), std::string::npos) << passing.out;

    // The step of this failure holds quotes, which the report must escape.
    const Result failing =
        runCheck({brokenModule("divides_by_level"), "--json", "--only", "events"});
    EXPECT_EQ(failing.exitCode, 1) << failing.err;
    EXPECT_TRUE(JsonSyntax(failing.out).wellFormed()) << failing.out;
    EXPECT_NE(failing.out.find("\"result\": \"fail\", \"checks\": "), std::string::npos)
        << failing.out;
    // Searches the raw report, where the quotes around Level are preceded by a backslash. The
    // three backslashes in the source stand for that one backslash and the quote after it.
    EXPECT_NE(failing.out.find("\"step\": \"pin 0 \\\"Level\\\" at 0: midiData"), std::string::npos)
        << failing.out;
    EXPECT_NE(failing.out.find("\"failed\": 1,"), std::string::npos) << failing.out;
}

// Runs the battery without a child process for the module. The control must pass here as it does
// in the usual mode, which shows that the tests do not depend on being started in a process of
// their own.
TEST(ModhostCheck, InProcessRunsTheSameBattery) {
    const Result result =
        runCheck({brokenModule("well_behaved"), "--in-process", "--seed", "5", kPatientTimeout});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // An exact number, unlike the floor in expectAllPass: it has to be changed when the battery
    // gains or loses a test.
    EXPECT_TRUE(hasLine(result, "19 passed, 0 failed in [0-9.]+ s")) << result.out;
    // A fault is found in-process too, as long as it does not crash the tool.
    const Result faulty =
        runCheck({brokenModule("writes_past_block"), "--in-process", "--only", "block-sizes"});
    EXPECT_EQ(faulty.exitCode, 1) << faulty.out << faulty.err;
    EXPECT_TRUE(hasLine(faulty, "FAIL block-sizes: wrote past the end of the 1-sample block .*"))
        << faulty.out;
}

// ELF headers made by hand, each with one thing wrong for a module library.
std::string elfHeader(unsigned char elfClass, uint16_t type, uint16_t machine) {
    // Starts from zeros and fills in what a reader of the header looks at, so the three parameters
    // and the section table are the only things that differ from a proper i386 library.
    Elf32_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    // Sets just the class byte. The layout stays that of the 32-bit header, which is enough for a
    // reader that decides by this byte before it reads any further.
    header.e_ident[EI_CLASS] = elfClass;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = type;
    header.e_machine = machine;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    header.e_shentsize = sizeof(Elf32_Shdr);
    // Four sections at offset 0x10000 in a file of 52 bytes. A header that is right in class, type
    // and machine is therefore still refused, for its section table.
    header.e_shnum = 4;
    header.e_shoff = 0x10000;  // past the end of the file
    return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

std::string writeTemp(const std::string& name, const std::string& bytes) {
    const std::string path = temp(name);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before its path is returned and handed to another process.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The library's first loadable segment made to reach 64 KiB past the end of the file.
std::string withLongSegment(std::string library) {
    Elf32_Ehdr header;
    // Headers are copied out and back with memcpy, because the bytes of a string need not be
    // aligned for these structures. The library is a copy of the caller's, which stays unchanged
    // for the other cases.
    std::memcpy(&header, library.data(), sizeof header);
    for (uint32_t i = 0; i < header.e_phnum; ++i) {
        Elf32_Phdr segment;
        const size_t at = header.e_phoff + i * sizeof segment;
        std::memcpy(&segment, library.data() + at, sizeof segment);
        if (segment.p_type == PT_LOAD) {
            // The offset is taken off so that the segment's end, offset plus size, is the file's
            // length plus 65536. In a file of 100000 bytes a segment at offset 4096 gets the size
            // 161440 and ends at byte 165536.
            segment.p_filesz = static_cast<Elf32_Word>(library.size() + 65536 - segment.p_offset);
            // A segment may not be smaller in memory than in the file. Raising this too keeps the
            // header valid in that respect, so the end of the segment is the only thing to
            // complain about.
            segment.p_memsz =
                segment.p_filesz > segment.p_memsz ? segment.p_filesz : segment.p_memsz;
            std::memcpy(&library[at], &segment, sizeof segment);
            // One segment is enough, and leaving the others alone keeps the message tied to a
            // single cause.
            break;
        }
    }
    return library;
}

// Each case is something the tool must refuse before it checks anything: exit code 2, nothing on
// stdout and one line on stderr that names the file or option and the reason. The files go from
// one that is no ELF file to one that is wrong only in the size of a segment, so each gets past
// the tests that refuse those before it.
TEST(ModhostCheck, BadInputGivesOneLineAndExitCode2) {
    const std::string text = writeTemp("text.so", "just some text\n");
    // Padded by 64 bytes, since a 64-bit header is longer than the 52 bytes written here. The file
    // is then refused for its class and not for being too short.
    const std::string elf64 =
        writeTemp("elf64.so", elfHeader(ELFCLASS64, ET_DYN, EM_X86_64) + std::string(64, '\0'));
    const std::string arm = writeTemp("arm.so", elfHeader(ELFCLASS32, ET_DYN, EM_ARM));
    const std::string executable = writeTemp("exec.so", elfHeader(ELFCLASS32, ET_EXEC, EM_386));
    // 20 bytes hold the magic and the class, but not the whole header, so this must be reported as
    // truncated and not as something other than ELF.
    const std::string truncated =
        writeTemp("truncated.so", elfHeader(ELFCLASS32, ET_DYN, EM_386).substr(0, 20));
    const std::string sectionsPastEnd =
        writeTemp("sections.so", elfHeader(ELFCLASS32, ET_DYN, EM_386));
    // The decoder cut short, and the decoder with a loadable segment that runs past its end:
    // the loader would map it as its headers say, and touching the missing pages is a bus error.
    const std::string decoder = test_support::readFile(host::decoderLibrary());
    const std::string cutShort = writeTemp("cut_short.so", decoder.substr(0, decoder.size() / 2));
    const std::string segmentPastEnd = writeTemp("segment.so", withLongSegment(decoder));
    const std::string fifo = temp("fifo.so");
    // Opening a FIFO for reading waits until something writes to it. The tool has to see that this
    // is no regular file before it opens it, or this case would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Arguments and the regular expression for the single error line. Where a message ends in the
    // hint at --help, most patterns stop with ".*", so the hint's wording is pinned down in only a
    // few of them.
    const struct {
        std::vector<std::string> arguments;
        const char* errorLine;
    } cases[] = {
        {{"/nonexistent/module.so"},
         "modhost check: /nonexistent/module.so: cannot read: No such file or directory"},
        {{"/"}, "modhost check: /: cannot read: not a regular file"},
        {{text}, "modhost check: .*text.so: not a module library \\(not an ELF file\\)"},
        {{elf64}, "modhost check: .*elf64.so: a 64-bit ELF file; a module library is 32-bit i386"},
        {{arm},
         "modhost check: .*arm.so: built for ARM \\(ELF machine 40\\); a module library "
         "is 32-bit i386"},
        {{executable}, "modhost check: .*exec.so: not a shared library \\(ELF type 2\\)"},
        {{truncated}, "modhost check: .*truncated.so: truncated ELF file \\(no complete header\\)"},
        {{sectionsPastEnd},
         "modhost check: .*sections.so: truncated or corrupt ELF file "
         "\\(section table past the end\\)"},
        {{cutShort},
         "modhost check: .*cut_short.so: truncated or corrupt ELF file "
         "\\(section table past the end\\)"},
        {{segmentPastEnd},
         "modhost check: .*segment.so: truncated ELF file \\(a loadable segment ends at byte "
         "[0-9]+ of [0-9]+\\)"},
        {{fifo}, "modhost check: .*fifo.so: cannot read: not a regular file"},
        {{host::decoderLibrary(), "--timeout", "1e-6"},
         "modhost check: --timeout 1e-06 s is too short: loading .*quorvel.so alone takes "
         "[0-9.]+ s"},
        {{PLAIN_LIBRARY},
         "modhost check: .*: not a module library \\(it exports no "
         "getModuleProperties\\)"},
        {{}, "modhost check: no library given \\(see modhost check --help\\)"},
        {{host::decoderLibrary(), "--seed", "abc"},
         "modhost check: --seed abc: needs a whole number from 0 to 4294967295 "
         "\\(see modhost check --help\\)"},
        {{host::decoderLibrary(), "--seed", "-1"}, "modhost check: --seed -1: needs .*"},
        {{host::decoderLibrary(), "--seed"}, "modhost check: --seed needs a value .*"},
        {{host::decoderLibrary(), "--timeout", "0"},
         "modhost check: --timeout 0: needs a number of seconds above 0, at most 3600 .*"},
        {{host::decoderLibrary(), "--timeout=soon"}, "modhost check: --timeout soon: needs .*"},
        {{host::decoderLibrary(), "--only", "events,nosuch"},
         "modhost check: --only events,nosuch: no test is named 'nosuch' .*"},
        {{host::decoderLibrary(), "--in-process=yes"},
         "modhost check: --in-process takes no value .*"},
        {{host::decoderLibrary(), "--verbose"}, "modhost check: unknown option '--verbose' .*"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.errorLine);
        const Result result = runCheck(test.arguments);
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        // Anything on stdout would mean that a report had been started, and a program reading it
        // would get half of one.
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> errorLines = lines(result.err);
        // Must hold before errorLines[0] is used: a run that printed nothing to stderr gives an
        // empty list.
        ASSERT_EQ(errorLines.size(), 1u) << result.err;
        EXPECT_TRUE(matches(errorLines[0], test.errorLine)) << result.err;
    }
    // Removes what this test made. The decoder and the plain library are build products that other
    // tests use, so they are not in the list.
    for (const std::string& path : {text, elf64, arm, executable, truncated, sectionsPastEnd,
                                    cutShort, segmentPastEnd, fifo}) {
        std::remove(path.c_str());
    }
}

// As info and play do, check finds a bare file name in the current folder, not on the loader's
// search path.
TEST(ModhostCheck, ABareFileNameIsALibraryInTheCurrentFolder) {
    const std::string library = host::decoderLibrary();
    const size_t slash = library.rfind('/');
    // Called with null and 0, glibc's getcwd allocates a string of the right length, which is why
    // it is freed below.
    char* before = getcwd(nullptr, 0);
    ASSERT_NE(before, nullptr);
    // Changes the folder of the test process itself, which the child inherits. The library's name
    // is then given without any slash, the form that a loader would look up on its search path.
    ASSERT_EQ(chdir(library.substr(0, slash).c_str()), 0);
    const Result result = runCheck({library.substr(slash + 1), "--only", "exports,properties"});
    // Goes back before the results are looked at, so that a failed check does not leave later
    // tests in the wrong folder. EXPECT and not ASSERT, since the string still has to be freed.
    EXPECT_EQ(chdir(before), 0);
    std::free(before);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(hasLine(result, "2 passed, 0 failed in [0-9.]+ s")) << result.out;
}

// Asking for help is no error, so the exit code is 0 and the text is on stdout, where hasLine
// looks for it.
TEST(ModhostCheck, HelpListsOptionsAndTests) {
    const Result result = runCheck({"--help"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasLine(result, "usage: modhost check LIB .*--seed N.*--json.*--in-process.*"))
        << result.out;
    for (const char* test :
         {"exports", "events", "block-sizes", "many-instances", "sample-inputs"}) {
        // The two leading spaces and the space after the name make this a line of the list of
        // tests. The name in the usage line or within a sentence would not match.
        EXPECT_TRUE(hasLine(result, std::string("  ") + test + " .*")) << result.out;
    }
}

}  // namespace
