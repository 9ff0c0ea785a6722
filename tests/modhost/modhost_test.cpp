// modhost run as a child process: what it prints, writes and exits with.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/library_paths.h"

namespace {

using Result = test_support::ChildResult;
using test_support::lines;
using test_support::readFile;

// The string carries its own length, so NUL bytes inside a MIDI or ELF image reach the file, given
// a caller that builds the string with an explicit length. The stream closes as the function
// returns, so a child started afterwards reads the complete file.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// CTest runs each test in a process of its own, several at once: the files are per process.
std::string temp(const std::string& name) {
    // TempDir() ends in a path separator, so the name is appended directly. The number is the test
    // process's, not the child's: both sides use the path this returns. Two calls with one name in
    // one test give the same path, which the cases that overwrite a file in a loop rely on.
    return testing::TempDir() + "modhost_test_" + std::to_string(getpid()) + "_" + name;
}

// The arguments leave out the program's name, and the first one is the modhost command. Each call
// is a new process, so runs share nothing but the files they are told to write.
Result run(const std::vector<std::string>& arguments) {
    return test_support::runChild(MODHOST_PROGRAM, arguments);
}

// Compares whole lines, blanks included, so it also pins the column padding. Use hasWords where
// only the contents matter.
bool hasLine(const std::string& text, const std::string& line) {
    for (const std::string& one : lines(text)) {
        if (one == line) {
            return true;
        }
    }
    return false;
}

// The whitespace-separated words of a line, so that column widths do not matter.
std::string words(const std::string& line) {
    // Extraction with >> skips any run of whitespace, at the ends too: "  a   b " becomes "a b",
    // and a blank line becomes "".
    std::stringstream in(line);
    std::string word;
    std::string out;
    while (in >> word) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// Only the printed line is normalised. The expected text has to be written with single blanks and
// none at its ends, or it can never match.
bool hasWords(const std::string& text, const std::string& expected) {
    for (const std::string& line : lines(text)) {
        if (words(line) == expected) {
            return true;
        }
    }
    return false;
}

// The expected counts below rest on these two files: the short one has 20 messages and the
// three-part one 114. Changing either file means recomputing clocks, rows and golden texts.
const std::string kShort = std::string(EXAMPLES_DIR) + "/short_format0.mid";
const std::string kThreeParts = std::string(EXAMPLES_DIR) + "/three_parts.mid";

TEST(ModhostCommands, HelpOnEveryCommandExitsZero) {
    // Help has to win over the rest of the command line: "x.so" stands where a library would, and
    // "A=b" is the value of an option before it, yet both end in the usage text and exit code 0.
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},         {"info", "--help"},
        {"play", "--help"}, {"play", "x.so", "--help"},
        {"live", "--help"}, {"live", "x.so", "--help"},
        {"new", "--help"},  {"new", "x", "--list", "A=b", "--help"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        const Result result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // rfind with position 0 can match only at the start, so this is a starts-with test: the
        // usage line has to be the first thing on stdout.
        EXPECT_EQ(result.out.rfind("usage: modhost", 0), 0u) << result.out;
    }
    // Asking for help succeeds, but giving no command or an unknown one is a fault of the command
    // line and exits with 2.
    EXPECT_EQ(run({}).exitCode, 2);
    EXPECT_EQ(run({"frobnicate"}).exitCode, 2);
}

TEST(ModhostInfo, ShowsTheDecodersPinsWithTheirValuesAndFlags) {
    const Result result = run({"info", host::decoderLibrary()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The one check here that keeps the padding between label and value; the others go through
    // hasWords.
    EXPECT_TRUE(hasLine(result.out, "name       Zarn Tessik")) << result.out;
    EXPECT_TRUE(hasWords(result.out, "descriptions: 8"));
    EXPECT_TRUE(hasWords(result.out,
                         "0 \"Strip Out\xE2\x90\xA3\" input Int16 1 "
                         "PinFlagSkip|PinFlagKeep|PinFlagHostMonophonic None=0, Timing=1, "
                         "System=2"))
        << result.out;
    // A described pin's columns are index, name, direction, type, default, flags and list; "-"
    // marks a pin with no default or no list. In the row above, the name's trailing blank is
    // printed as a visible U+2423, which also keeps it from vanishing when words() collapses
    // whitespace.
    EXPECT_TRUE(
        hasWords(result.out, "3 \"Volts Combined\" output SampleBuffer - PinFlagHostMonophonic -"));
    // The pin table for the described count: eight pins, the outputs with module variables.
    EXPECT_TRUE(hasWords(result.out, "pin table for --pins 8 (one per description not skipped):"));
    // In the pin table the first number is the pin's and the "#" number is that of the description
    // it was made from. They agree here because eight pins are asked for and there are eight
    // descriptions.
    EXPECT_TRUE(hasWords(result.out, "7 #7 \"Data 2\" output SampleBuffer module variable"));
}

TEST(ModhostInfo, PinTableFollowsTheHostsCount) {
    // Five pins are more than the selector's three descriptions. Its last one, the MIDI input,
    // carries PinFlagAutoDuplicate, so the pins past it are made from description 2 again: pin 4
    // shows "#2" and "(repeated)".
    Result result = run({"info", host::selectorLibrary(), "--pins", "5"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasWords(result.out,
                         "2 \"MIDI In\" input Midi - PinFlagAutoDuplicate|PinFlagHostNumbered -"));
    EXPECT_TRUE(hasWords(result.out, "0 #0 \"Select\" input Int16 module variable"));
    EXPECT_TRUE(hasWords(result.out, "2 #2 \"MIDI In\" input Midi no value"));
    EXPECT_TRUE(hasWords(result.out, "4 #2 \"MIDI In\" input Midi no value (repeated)"));
    EXPECT_TRUE(hasWords(result.out, "0 \"Select\" input Int16 1 0 0..99"));

    // The decoder does not repeat its last pin: pins beyond its eight stay uninitialised.
    result = run({"info", host::decoderLibrary(), "--pins=10"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Pins are counted from 0, so 9 is the last of ten. It has no "#" description number, as the
    // eight descriptions fill only pins 0 to 7.
    EXPECT_TRUE(hasWords(result.out, "9 - - - - not initialised: no description fills it"));
    // And with fewer, the first ones get pins.
    result = run({"info", host::decoderLibrary(), "--pins", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasWords(result.out, "1 #1 \"Channel\" input Int16 module variable"));
    // Two pins are 0 and 1, so the table must stop before a row for pin 2.
    EXPECT_FALSE(hasWords(result.out, "2 #2 \"MIDI\" input Midi no value"));
}

// Row 0 is the header, so a run that reports n messages gives n + 1 rows.
std::vector<std::string> csvRows(const std::string& path) {
    return lines(readFile(path));
}

TEST(ModhostPlay, DecoderTableRowsFollowTheTempoMapAndTheBlocks) {
    const std::string csv = temp("decoder.csv");
    const Result result =
        run({"play", host::decoderLibrary(), kShort, "--csv", csv, "--block", "256"});
    // A failed run may leave no CSV, so the test stops here instead of reporting every later
    // comparison as well.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Not on a terminal: no progress, nothing at all on stderr.
    EXPECT_EQ(result.err, "");
    // Blocks are counted from 0, hence 1149 of them, and the printed time is that of whole blocks:
    // 1149 * 256 = 294144 samples, which at 44100 Hz is 6.67 s.
    EXPECT_TRUE(hasWords(result.out,
                         // The last message, at sample 294000, falls in block 1148 of 256 samples.
                         "20 messages of 20 changed the outputs; 6.67 s in 1149 blocks"))
        << result.out;
    const std::vector<std::string> rows = csvRows(csv);
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[0],
              "clock,time (s),message,meaning,Volts Combined,Status,Channel,Data 1,Data 2");
    // 120 beats a minute for 8 quarters (4 s), then 90: tick 864 is 4 s + 2/3 s.
    const char* const expected[] = {
        "0,0,0x000BC0,program ch 1 number 11,300.80002,19.2,0.1,1.1,0",
        "20213,0.458,0x004090,note-on ch 1 key 64 vel 0,1652.8,14.400001,0.1,6.4,0",
        "176400,4,0x503C90,note-on ch 1 key 60 vel 80,525838.44,14.400001,0.1,6,8",
        "205800,4.667,0x4000E0,pitch-bend ch 1 value 0,419452.8,22.4,0.1,0,6.4",
        "294000,6.667,0x003C90,note-on ch 1 key 60 vel 0,1550.4,14.400001,0.1,6,0",
    };
    // The rows are compared as text, so clocks, rounding and number format are all pinned. A
    // message is packed with its status in the lowest byte: 0x503C90 is status 0x90, key 0x3C =
    // 60, velocity 0x50 = 80. The output columns are a tenth of the raw numbers: 0x503C90 is
    // 5258384, shown as 525838.44 in single precision, and 0x90 = 144 as 14.400001. Clock 20213 is
    // 20212.5 rounded up.
    for (const char* row : expected) {
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
    }
    // The printed table has the same rows.
    EXPECT_TRUE(hasWords(result.out,
                         "176400 4 0x503C90 note-on ch 1 key 60 vel 80 525838.44 "
                         "14.400001 0.1 6 8"));
}

TEST(ModhostPlay, OfTempoChangesAtOneTickTheLastHolds) {
    // 60 then 240 beats a minute at tick 0, 480 at tick 96: notes at ticks 96 and 192 fall at
    // 0.25 s and 0.375 s, samples 11025 and 16537.5, which rounds to 16538.
    const std::string path = temp("tempos.mid");
    // The length is given because the literal is full of NULs, at the first of which a plain
    // conversion would stop: 14 bytes of header, 8 of track header, 32 of events. The tempos are
    // microseconds a quarter: 0x0F4240 = 1000000, 0x03D090 = 250000 and 0x01E848 = 125000, with
    // 0x60 = 96 ticks to the quarter. The second note has no status byte of its own and reuses
    // 0x90 by running status.
    writeFile(path, std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60"
                                "MTrk\0\0\0\x20"
                                "\0\xFF\x51\x03\x0F\x42\x40"
                                "\0\xFF\x51\x03\x03\xD0\x90"
                                "\x60\xFF\x51\x03\x01\xE8\x48"
                                "\0\x90\x3C\x40"
                                "\x60\x3E\x40"
                                "\0\xFF\x2F\0",
                                14 + 8 + 32));
    const std::string csv = temp("tempos.csv");
    const Result result = run({"play", host::decoderLibrary(), path, "--csv", csv});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> rows = csvRows(csv);
    // A header and the two notes: tempo changes move the clock but are not messages to the module,
    // so they make no rows.
    ASSERT_EQ(rows.size(), 3u);
    // 96 ticks at 240 beats a minute are 0.25 s, or 11025 samples. Had the first tempo at tick 0
    // held, the note would fall at 1 s, sample 44100.
    EXPECT_EQ(rows[1].substr(0, rows[1].find(',')), "11025");
    EXPECT_EQ(rows[2].substr(0, rows[2].find(',')), "16538");
}

TEST(ModhostPlay, SettingsReachTheModuleThroughItsParameters) {
    struct Case {
        std::vector<std::string> settings;
        std::string summary;
    };
    // A list parameter takes either an item's label or its value, so "Channel=All" and "Strip Out
    // =2" are both accepted. The last case sets one parameter twice, once without the blank its
    // name ends in and once with it.
    const Case cases[] = {
        // Every message of the file is on channel 1.
        {{"--set", "Channel=2"}, "0 messages of 20 changed the outputs"},
        {{"--set", "Channel=1"}, "20 messages of 20 changed the outputs"},
        {{"--set", "Channel=All"}, "20 messages of 20 changed the outputs"},
        // Trailing blanks need not be typed, nor be left out.
        {{"--set", "Strip Out=System", "--set", "Strip Out =2"},
         "20 messages of 20 changed the outputs"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"play", host::decoderLibrary(), kShort};
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        // Element 0 is the word "--set", so element 1 is the first one that tells the cases apart.
        SCOPED_TRACE(c.settings[1]);
        const Result result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(c.summary), std::string::npos) << result.out;
    }
    const Result result =
        run({"play", host::decoderLibrary(), kShort, "--set", "Strip Out=System"});
    // The settings shown are resolved ones: the pin's full name with its trailing blank made
    // visible, then the value the label stood for, then the label.
    EXPECT_NE(result.out.find("\"Strip Out\xE2\x90\xA3\"=2 (System)"), std::string::npos)
        << result.out;
}

TEST(ModhostPlay, SelectorPicksOnePartByTrackOrChannel) {
    struct Case {
        std::vector<std::string> arguments;
        // The three parts add up to the whole file: 33 + 17 + 64 = 114. That is the count expected
        // when the inputs are not split and input 0 gets everything.
        size_t forwarded;
        std::string channel;  // every forwarded message is on it
        std::string input;    // and came from this input
    };
    // three_parts: track 0 tempo only, 1 melody (ch 1, 33 messages), 2 bass (ch 2, 17),
    // 3 drums (ch 10, 64).
    const Case cases[] = {
        {{"--inputs", "track", "--set", "Select=2"}, 33, " ch 1 ", "1"},
        {{"--inputs", "track", "--set", "Select=3"}, 17, " ch 2 ", "2"},
        {{"--inputs", "track", "--set", "Select=4"}, 64, " ch 10 ", "3"},
        {{"--inputs", "track", "--set", "Select=1"}, 0, "", ""},
        {{"--inputs", "channel", "--set", "Select=10"}, 64, " ch 10 ", "9"},
        {{"--inputs", "channel", "--set", "Select=2"}, 17, " ch 2 ", "1"},
        {{"--set", "Select=1"}, 114, "", "0"},
        {{"--set", "Select=2"}, 0, "", ""},
        {{"--set", "Select=0"}, 0, "", ""},
    };
    // One file serves all the cases, each run replacing it. The row count checked below would show
    // a table left over from the case before, wherever the two counts differ.
    const std::string csv = temp("selector.csv");
    // Select counts from 1 and the "from input" column from 0, so Select=2 gives input 1; Select=0
    // picks nothing. With tracks as inputs, input 1 is track 1; with channels as inputs, input 1
    // is channel 2.
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"play", host::selectorLibrary(), kThreeParts, "--csv",
                                              csv};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments.back() + " " + c.arguments.front());
        const Result result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(std::to_string(c.forwarded) + " messages of 114 forwarded"),
                  std::string::npos)
            << result.out;
        const std::vector<std::string> rows = csvRows(csv);
        ASSERT_EQ(rows.size(), c.forwarded + 1);
        EXPECT_EQ(rows[0], "clock,time (s),output,message,meaning,from input");
        // Starts past the header. Where nothing is forwarded the body never runs, so those cases
        // leave channel and input empty.
        for (size_t r = 1; r < rows.size(); ++r) {
            EXPECT_NE(rows[r].find(",MIDI Out,"), std::string::npos) << rows[r];
            // The blanks around the channel keep " ch 1 " from matching "ch 10". An empty string
            // is found in any row, which is how the case that forwards all three parts accepts
            // mixed channels.
            EXPECT_NE((rows[r] + " ").find(c.channel), std::string::npos) << rows[r];
            EXPECT_EQ(rows[r].substr(rows[r].rfind(',') + 1), c.input) << rows[r];
        }
    }
    // Each forwarded message keeps its own time: the melody's second note at tick 96, 0.6 s.
    const Result result = run({"play", host::selectorLibrary(), kThreeParts, "--inputs", "track",
                               "--set", "Select=2", "--rate", "48000"});
    // 0.6 s at 48000 Hz is sample 28800, so --rate scales the clock and leaves the time alone. The
    // message unpacks to status 0x90, key 0x4A = 74 and velocity 0x60 = 96; the closing 1 is the
    // input it came from.
    EXPECT_TRUE(hasWords(result.out, "28800 0.6 MIDI Out 0x604A90 note-on ch 1 key 74 vel 96 1"))
        << result.out;
}

// The text `play` printed for each example before it ran on the engine (golden/, made by that
// build), with the examples' folder written as EXAMPLES: the engine and its sinks print it
// unchanged.
TEST(ModhostPlay, EveryExamplePrintsTheTableItAlwaysHas) {
    const std::string decoder = host::decoderLibrary();
    const std::string selector = host::selectorLibrary();
    struct Case {
        std::vector<std::string> arguments;
        const char* golden;
    };
    // The cases vary what must not change the musical result, the block size from 1 to 256 samples
    // and the rate from 1000 to 96000 Hz, along with the input mapping and the settings. Each
    // needs a golden file of the same name with ".txt" added.
    const Case cases[] = {
        {{decoder, kShort}, "decoder_short"},
        {{decoder, kThreeParts}, "decoder_three_parts"},
        {{decoder, kShort, "--block", "256"}, "decoder_short_block256"},
        {{decoder, kThreeParts, "--inputs", "track", "--block", "7", "--rate", "48000"},
         "decoder_three_parts_tracks_block7_48k"},
        {{decoder, kThreeParts, "--set", "Channel=2", "--set", "Strip Out=System"},
         "decoder_three_parts_channel2_system"},
        {{decoder, kThreeParts, "--inputs", "channel"}, "decoder_three_parts_channels"},
        {{selector, kShort}, "selector_short"},
        {{selector, kThreeParts}, "selector_three_parts"},
        {{selector, kThreeParts, "--inputs", "track", "--set", "Select=2"},
         "selector_three_parts_select2"},
        {{selector, kThreeParts, "--inputs", "track", "--set", "Select=4", "--block", "1"},
         "selector_three_parts_select4_block1"},
        {{selector, kThreeParts, "--inputs", "channel", "--set", "Select=10", "--rate", "1000"},
         "selector_three_parts_channel10_1k"},
        {{selector, kShort, "--inputs", "track", "--set", "Select=1", "--rate", "96000", "--block",
          "64"},
         "selector_short_96k_block64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        std::vector<std::string> arguments = {"play"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Result result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::string out = result.out;
        const std::string folder = EXAMPLES_DIR;
        // The output names the example by the path it was given, which differs between checkouts,
        // so the folder is replaced before comparing. The search goes on from where the
        // replacement starts, which is not the folder's path, so each round leaves one occurrence
        // fewer and the loop ends.
        for (size_t at = out.find(folder); at != std::string::npos; at = out.find(folder, at)) {
            out.replace(at, folder.size(), "EXAMPLES");
        }
        // All of stdout is compared, byte for byte. A change to any wording, column width or
        // number format in what play prints needs the golden files made again.
        EXPECT_EQ(out, readFile(std::string(GOLDEN_DIR) + "/" + c.golden + ".txt"));
    }
}

TEST(ModhostPlay, PlotHasALabelledLanePerOutputAndATimeAxis) {
    const std::string svg = temp("decoder.svg");
    Result result = run({"play", host::decoderLibrary(), kShort, "--plot", svg});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string text = readFile(svg);
    EXPECT_EQ(text.rfind("<svg ", 0), 0u);
    // The angle brackets tie each label to a whole text element, so a label that is merely part of
    // a longer text does not count.
    for (const char* label :
         {">Volts Combined<", ">Status<", ">Channel<", ">Data 1<", ">Data 2<", ">time (s)<"}) {
        EXPECT_NE(text.find(label), std::string::npos) << label;
    }
    // A scale worked out from an empty or constant range can divide zero by zero, and the result
    // would be printed into the coordinates as "nan".
    EXPECT_EQ(text.find("nan"), std::string::npos);

    // The second plot goes to the same path. The exit code is asserted before the file is read
    // again, so that a failed run is not judged by the decoder's plot.
    result = run({"play", host::selectorLibrary(), kThreeParts, "--plot", svg});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    text = readFile(svg);
    EXPECT_NE(text.find(">MIDI Out<"), std::string::npos);
    EXPECT_NE(text.find("<circle"), std::string::npos);
}

TEST(ModhostBadInput, EachFaultIsOneLineNamingTheFileAndExitTwo) {
    const std::string notMidi = temp("not_midi.mid");
    writeFile(notMidi, "RIFF\x04\0\0\0WAVE");
    const std::string truncated = temp("truncated.mid");
    // 60 bytes end inside the first track: 14 of file header and 8 of chunk header leave 38 of the
    // 121 that the length field at byte 18 announces.
    writeFile(truncated, readFile(kShort).substr(0, 60));
    const std::string running = temp("running.mid");
    // The track's data starts at byte 22 with a delta time of 0; byte 23 is 0x3C, a data byte,
    // with no earlier status byte for it to reuse.
    writeFile(running, std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x04\0\x3C\x40\0", 26));
    const std::string endless = temp("endless.mid");
    // A set high bit means that another byte of the delta time follows, and the format allows four
    // at most. Five bytes of 0x81 break that, and the fault is placed at byte 22, where the delta
    // time begins.
    writeFile(endless,
              std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x05\x81\x81\x81\x81\x81", 27));
    const std::string format2 = temp("format2.mid");
    // The format number is the 16-bit word at byte 8, after "MThd" and the header length. The rest
    // is well formed, with one empty track, so that only the format can be refused.
    writeFile(format2, std::string("MThd\0\0\0\x06\0\x02\0\x01\0\x60MTrk\0\0\0\0", 22));
    const std::string elf64 = temp("elf64.so");
    // The literal is split after \x7F because E and F are hex digits and would be taken into the
    // escape. These 20 bytes reach just past the machine field: byte 4 is the class, 2 for 64-bit,
    // and bytes 18 and 19 the machine, 0x3E for x86-64.
    writeFile(elf64, std::string("\x7F"
                                 "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0",
                                 20));
    const std::string arm = temp("arm.so");
    // The class is 1, 32-bit as a module library's must be, so only the machine, 0x28 = 40, is
    // left to refuse.
    writeFile(arm, std::string("\x7F"
                               "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x28\0",
                               20));
    const std::string text = temp("text.so");
    writeFile(text, "just some text\n");

    // A plug-in cut short, as an interrupted copy leaves it: the loader would take it apart as
    // its headers describe it, past the end.
    const std::string decoder = host::decoderLibrary();
    const std::string cutShort = temp("cut_short.so");
    const std::string whole = readFile(decoder);
    // Half the file keeps the ELF header intact while the section table it points to lies beyond
    // the new end.
    writeFile(cutShort, whole.substr(0, whole.size() / 2));
    const std::string fifo = temp("fifo");
    // Opening a FIFO to read normally blocks until a writer comes, and none ever does here, so
    // modhost has to look at the file's type before it waits on it. mkfifo fails if the path
    // exists, one reason why the FIFO is removed at the end.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = testing::TempDir();
    const std::string selector = host::selectorLibrary();
    // A fault in the command line points at the command's help.
    const std::string kPlayHelp = " (see modhost play --help)";
    const std::string kInfoHelp = " (see modhost info --help)";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // the whole stderr line, less "modhost COMMAND: "
    };
    // These cases also fix how arguments are read. A value may start with a dash, so "-1" after
    // --pins is a number out of range and not an unknown option. Faults of syntax or of an
    // option's range carry the help hint; faults in a file, or in a value checked against the
    // module's own parameters, do not.
    const Case cases[] = {
        {{"play", decoder, "/nonexistent/song.mid"},
         "/nonexistent/song.mid: cannot open: No such file or directory"},
        {{"play", decoder, notMidi},
         notMidi + ": byte 0: not a Standard MIDI File (no MThd header chunk)"},
        {{"play", decoder, truncated},
         truncated + ": byte 18: chunk length 121 runs past the end of the file (38 bytes left)"},
        {{"play", decoder, running},
         running + ": byte 23: running status with no status byte before it"},
        {{"play", decoder, endless}, endless + ": byte 22: delta time is longer than 4 bytes"},
        {{"play", decoder, format2},
         format2 + ": byte 8: format 2 (independent sequences) is not supported"},
        {{"info", "/nonexistent/lib.so"},
         "/nonexistent/lib.so: cannot open: No such file or directory"},
        {{"info", text}, text + ": not a module library (not an ELF shared library)"},
        {{"info", elf64}, elf64 + ": a 64-bit ELF file; a module library is 32-bit i386"},
        {{"info", arm}, arm + ": built for ARM (ELF machine 40); a module library is 32-bit i386"},
        {{"info", NOT_A_MODULE_LIBRARY},
         std::string(NOT_A_MODULE_LIBRARY) +
             ": not a module library (no getModuleProperties entry)"},
        {{"play", NOT_A_MODULE_LIBRARY, kShort},
         std::string(NOT_A_MODULE_LIBRARY) +
             ": not a module library (no getModuleProperties entry)"},
        {{"play", decoder, kShort, "--set", "Volume=3"},
         "--set Volume=3: no parameter named \"Volume\" (parameters: Strip Out, Channel)"},
        {{"play", decoder, kShort, "--set", "Strip Out=Loud"},
         "--set Strip Out=Loud: not an item of the list (None=0, Timing=1, System=2)"},
        {{"play", decoder, kShort, "--set", "Strip Out=3"},
         "--set Strip Out=3: not an item of the list (None=0, Timing=1, System=2)"},
        {{"play", selector, kShort, "--set", "Select=100"}, "--set Select=100: out of range 0..99"},
        {{"play", selector, kShort, "--set", "Select=-1"}, "--set Select=-1: out of range 0..99"},
        {{"play", selector, kShort, "--set", "Select=two"},
         "--set Select=two: not a whole number (range 0..99)"},
        {{"play", selector, kShort, "--set", "Select"},
         "--set Select: needs NAME=VALUE" + kPlayHelp},
        {{"play", decoder, kShort, "--rate", "0"},
         "--rate 0: needs a number from 1 to 1e+06" + kPlayHelp},
        {{"play", decoder, kShort, "--block", "0"},
         "--block 0: needs a whole number from 1 to 1048576" + kPlayHelp},
        {{"play", decoder, kShort, "--inputs", "voice"},
         "--inputs voice: needs track or channel" + kPlayHelp},
        {{"play", decoder, kShort, "--loud"}, "unknown option '--loud'" + kPlayHelp},
        {{"play", decoder},
         "needs LIB and FILE.mid, or LIB and --seconds S or an --input PIN=FILE.wav" + kPlayHelp},
        {{"info", decoder, "--pins", "-1"},
         "--pins -1: needs a whole number from 0 to 4096" + kInfoHelp},
        {{"info", cutShort},
         cutShort + ": truncated or corrupt ELF file (section table past the end)"},
        {{"play", cutShort, kShort},
         cutShort + ": truncated or corrupt ELF file (section table past the end)"},
        {{"info", fifo}, fifo + ": not a regular file (a FIFO)"},
        {{"info", folder}, folder + ": not a regular file (a directory)"},
        {{"play", fifo, kShort}, fifo + ": not a regular file (a FIFO)"},
        {{"play", decoder, fifo}, fifo + ": not a regular file (a FIFO)"},
        {{"play", decoder, folder}, folder + ": not a regular file (a directory)"},
        {{"info", decoder, "--timeout", "0"},
         "--timeout 0: needs a number from 0.001 to 3600" + kInfoHelp},
        {{"play", decoder, kShort, "--timeout"}, "--timeout needs a value" + kPlayHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Result result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        // Equality with the whole of stderr, line end included, is what holds modhost to one line.
        // The checks in this loop are not fatal, so the other cases still run and the clean-up
        // below is reached.
        EXPECT_EQ(result.err, "modhost " + c.arguments[0] + ": " + c.message + "\n");
    }
    std::remove(cutShort.c_str());
    std::remove(fifo.c_str());
}

// The columns of a CSV row but its last ("from input", which names an input of the module).
std::string withoutLastColumn(const std::string& row) {
    // With no comma in the row rfind gives npos, and substr then returns the row whole.
    return row.substr(0, row.rfind(','));
}

TEST(ModhostChain, SelectorIntoDecoderGivesRowsForExactlyTheMelody) {
    // The melody is track 1, the only part on channel 1: the lone decoder watching channel 1
    // makes exactly the rows the chain must make, at the same clocks, with the same values.
    const std::string chained = temp("chain.csv");
    // Options belong to the module they follow: Select=2 comes before --then and sets the
    // selector, while the decoder after it keeps its defaults.
    const Result chain =
        run({"play", host::selectorLibrary(), kThreeParts, "--inputs", "track", "--set", "Select=2",
             "--then", host::decoderLibrary(), "--csv", chained, "--block", "300"});
    ASSERT_EQ(chain.exitCode, 0) << chain.err;
    EXPECT_EQ(chain.err, "");
    // The chain's result counts the last module's changes against the messages of the file. The
    // time is again whole blocks: 1406 * 300 = 421800 samples, 9.565 s at 44100 Hz.
    EXPECT_TRUE(
        hasWords(chain.out, "33 messages of 114 changed the outputs; 9.565 s in 1406 blocks"))
        << chain.out;
    const std::string lone = temp("lone.csv");
    const Result alone = run({"play", host::decoderLibrary(), kThreeParts, "--set", "Channel=1",
                              "--csv", lone, "--block", "300"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    const std::vector<std::string> rows = csvRows(chained);
    ASSERT_EQ(rows.size(), 34u);
    // The header is compared too, so the chain's table has to have the decoder's columns, not the
    // selector's.
    EXPECT_EQ(rows, csvRows(lone));
    for (size_t r = 1; r < rows.size(); ++r) {
        EXPECT_NE(rows[r].find(" ch 1 "), std::string::npos) << rows[r];
    }
}

TEST(ModhostChain, EachModuleIsDrivenAsALoneOne) {
    const std::vector<std::string> selectMelody = {"--inputs", "track",   "--set",
                                                   "Select=2", "--block", "100"};
    // The options go in at position 3, right after "play", the library and the file, so they come
    // before any --then and reach the first module. The arguments must therefore hold at least
    // those three. They are taken by value, so the insertions stay local.
    auto play = [&](std::vector<std::string> arguments, const std::string& csv) {
        arguments.insert(arguments.begin() + 3, selectMelody.begin(), selectMelody.end());
        arguments.insert(arguments.end(), {"--csv", csv});
        const Result result = run(arguments);
        // An ASSERT returns from its function without a value, which a lambda that returns a
        // Result does not allow, so this is an EXPECT.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result;
    };
    const std::string selector = host::selectorLibrary();
    const std::string lone = temp("lone_selector.csv");
    const Result alone = play({"play", selector, kThreeParts}, lone);
    ASSERT_EQ(csvRows(lone).size(), 34u);

    // A chain of one is no chain: --show 1 of a lone module changes nothing.
    const std::string one = temp("chain_of_one.csv");
    const Result ofOne = play({"play", selector, kThreeParts, "--show", "1"}, one);
    // The two runs write to different CSV paths, so equal output also means that stdout does not
    // name the file.
    EXPECT_EQ(ofOne.out, alone.out);
    EXPECT_EQ(readFile(one), readFile(lone));

    // The first module of a chain shown: what it does alone.
    const std::string first = temp("chain_first.csv");
    play({"play", selector, kThreeParts, "--then", host::decoderLibrary(), "--show", "1"}, first);
    EXPECT_EQ(readFile(first), readFile(lone));

    // A second selector passing on its only input: every message at the clock the first sent
    // it with, in the same block, so that the rows are the lone selector's.
    const std::string second = temp("chain_second.csv");
    // The second selector has a single input, number 0, which Select=1 picks. It therefore passes
    // on all it is fed, and any shift in time between the modules would show in the clock column.
    play({"play", selector, kThreeParts, "--then", selector, "--set", "Select=1"}, second);
    const std::vector<std::string> expected = csvRows(lone);
    const std::vector<std::string> rows = csvRows(second);
    // Stops on a difference in length, since the loop below uses one index for both tables.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(withoutLastColumn(rows[r]), withoutLastColumn(expected[r]));
        // The one column meant to differ: the lone selector names input 1, where the melody came
        // in, and the second selector its own input 0. Row 0 is the header.
        EXPECT_EQ(rows[r].substr(rows[r].rfind(',') + 1), r == 0 ? "from input" : "0");
    }
}

TEST(ModhostBadInput, RendersAndChainsRefusedInOneLineLeavingNoFile) {
    const std::string decoder = host::decoderLibrary();
    const std::string selector = host::selectorLibrary();
    const std::string folder = testing::TempDir();
    const std::string wav = temp("refused.wav");
    const std::string mid = temp("refused.mid");
    const std::string csv = temp("refused.csv");
    const std::string kPlayHelp = " (see modhost play --help)";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // the whole stderr line, less "modhost play: "
    };
    // Modules are numbered from 1, and libraries appear by file name alone: quorvel.so is the
    // decoder and Module.so the selector. The order of checks is pinned too: a decoder with no
    // MIDI output is refused for that, even when the output path could not be written either. --at
    // must be followed directly by its --set, with no other option between. At 44100 Hz, 1000000 s
    // would be sample 44100000000, far past what 32 bits hold.
    const Case cases[] = {
        {{decoder, kShort, "--wav", "/nonexistent/out.wav"},
         "/nonexistent/out.wav: cannot write: No such file or directory"},
        {{decoder, kShort, "--midi-out", "/nonexistent/out.mid"},
         "--midi-out /nonexistent/out.mid: quorvel.so has no MIDI output"},
        {{selector, kShort, "--midi-out", folder}, folder + ": cannot write: Is a directory"},
        {{decoder, kShort, "--csv", csv, "--wav", folder},
         folder + ": cannot write: Is a directory"},
        {{decoder, kShort, "--midi-out", mid},
         "--midi-out " + mid + ": quorvel.so has no MIDI output"},
        {{selector, kShort, "--wav", wav},
         "--wav " + wav + ": Module.so has no sample-buffer output"},
        {{decoder, kShort, "--wav", wav, "--rate", "44100.5"},
         "--wav " + wav + ": needs a whole-number --rate, not 44100.5"},
        {{selector, kShort, "--then", decoder, "--show", "1", "--wav", wav},
         "--wav " + wav + ": Module.so has no sample-buffer output"},
        {{decoder, kShort, "--then", selector, "--csv", csv},
         "module 1 (quorvel.so) has no MIDI output to feed module 2 (Module.so)"},
        {{selector, kShort, "--then", CONSTANT_LIBRARY, "--wav", wav},
         "module 2 (play_constant.so) has no MIDI or sample input to chain after module 1 "
         "(Module.so)"},
        {{selector, kShort, "--then", decoder, "--then", decoder},
         "module 2 (quorvel.so) has no MIDI output to feed module 3 (quorvel.so)"},
        {{selector, kShort, "--then", NOT_A_MODULE_LIBRARY},
         std::string(NOT_A_MODULE_LIBRARY) +
             ": not a module library (no getModuleProperties entry)"},
        {{selector, kShort, "--then", decoder, "--loud", "--wav", wav},
         "unknown option '--loud'" + kPlayHelp},
        {{selector, kShort, "--then"}, "each --then needs one LIB, module 2 has none" + kPlayHelp},
        {{selector, kShort, "--then", decoder, decoder},
         "each --then needs one LIB, module 2 has " + decoder + " too" + kPlayHelp},
        {{selector, kShort, "--then", decoder, "--set", "Select=2"},
         "module 2: --set Select=2: no parameter named \"Select\" (parameters: Strip Out, "
         "Channel)"},
        {{selector, kShort, "--then", decoder, "--show", "3"},
         "--show 3: the patch has 2 modules" + kPlayHelp},
        {{decoder, kShort, "--show", "0"},
         "--show 0: needs a whole number from 1 to 65536" + kPlayHelp},
        {{decoder, kShort, "--at", "2"}, "--at 2 needs a --set right after it" + kPlayHelp},
        {{decoder, kShort, "--at", "1", "--block", "3", "--set", "Channel=2"},
         "--at 1 needs a --set right after it" + kPlayHelp},
        {{decoder, kShort, "--at=1", "--at", "2", "--set", "Channel=2"},
         "--at 1 needs a --set right after it" + kPlayHelp},
        {{decoder, kShort, "--at", "-1", "--set", "Channel=2"},
         "--at -1: needs a time in seconds, 0 or more" + kPlayHelp},
        {{decoder, kShort, "--at", "soon", "--set", "Channel=2"},
         "--at soon: needs a time in seconds, 0 or more" + kPlayHelp},
        {{decoder, kShort, "--at", "1e6", "--set", "Channel=2", "--wav", wav},
         "--at 1000000 --set Channel=2: past the 32-bit clock at 44100 Hz"},
        {{selector, kShort, "--then", decoder, "--at", "1", "--set", "Select=2"},
         "module 2: --set Select=2: no parameter named \"Select\" (parameters: Strip Out, "
         "Channel)"},
        {{decoder, kShort, "--wav", wav, "--gain", "2", "--gain-db", "3"},
         "--gain and --gain-db are one setting: give one of them" + kPlayHelp},
        {{decoder, kShort, "--gain", "0"},
         "--gain 0: needs a factor greater than 0, at most 1e9" + kPlayHelp},
        {{decoder, kShort, "--gain", "-1"},
         "--gain -1: needs a factor greater than 0, at most 1e9" + kPlayHelp},
        {{decoder, kShort, "--gain-db", "loud"},
         "--gain-db loud: needs decibels from -400 to 180" + kPlayHelp},
        {{selector, kShort, "--then", decoder, "--feed", "2=1", "--wav", wav},
         "--feed 2=1: module 1 (Module.so) has 1 MIDI output"},
        {{selector, kShort, "--then", decoder, "--feed", "1=2"},
         "--feed 1=2: module 2 (quorvel.so) has 1 MIDI input"},
        {{selector, kShort, "--feed", "1=1", "--then", decoder},
         "--feed 1=1: belongs after a --then: the first module has no module before it" +
             kPlayHelp},
        {{selector, kShort, "--then", decoder, "--feed", "1"},
         "--feed 1: needs OUT=IN, each a pin's name or its number from 1" + kPlayHelp},
        {{selector, kShort, "--then", decoder, "--feed", "0=1"},
         "--feed 0=1: needs OUT=IN, each a pin's name or its number from 1" + kPlayHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = {"play"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Result result = run(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, "modhost play: " + c.message + "\n");
        // All three paths are checked after every case, whichever the case names. That covers a
        // run where one output is acceptable and another is refused, such as a good --csv beside a
        // --wav that is a folder: neither may leave anything, under its own name or with ".part"
        // added.
        for (const std::string& path : {wav, mid, csv}) {
            EXPECT_EQ(access(path.c_str(), F_OK), -1) << path;
            EXPECT_EQ(access((path + ".part").c_str(), F_OK), -1) << path << ".part";
        }
    }
}

// A --set after --at waits for its sample: a row of its own there, before the messages of it.
TEST(ModhostPlay, ATimedSettingIsARowAtItsSample) {
    const std::string csv = temp("timed.csv");
    const Result result =
        run({"play", host::decoderLibrary(), kThreeParts, "--at", "1.5", "--set", "Channel=2",
             "--at", "20", "--set", "Channel=All", "--csv", csv, "--block", "100"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> rows = csvRows(csv);
    // 1.5 s at 44100 Hz is sample 66150. A setting's row has "-" in place of a message, and the
    // outputs are still 0 as the file's messages have not moved them there.
    const auto at = std::find(rows.begin(), rows.end(), "66150,1.5,-,set Channel=2,0,0,0,0,0");
    // Has to be fatal: the loop below starts at the row after this one, and there is none after
    // end().
    ASSERT_NE(at, rows.end()) << result.out;
    // Then only channel 2's messages, none of channel 1's.
    for (auto row = at + 1; row != rows.end() && row->rfind("882000,", 0) != 0; ++row) {
        EXPECT_NE(row->find("ch 2"), std::string::npos) << *row;
    }
    // The run goes on to the last setting's sample, past the file's end.
    EXPECT_EQ(rows.back(), "882000,20,-,set Channel=0,0,0,0,0,0");
    // Sample 882000 is the first of block 8820, counted from 0, so 8821 blocks of 100 samples are
    // run: 882100 samples, or 20.002 s.
    EXPECT_NE(result.out.find("20.002 s in 8821 blocks"), std::string::npos) << result.out;
}

std::string misbehavingModule(const std::string& name) {
    // The name joins the fault and the place where it strikes: "hang_pins" hangs while info reads
    // the pin descriptions, "crash_note" crashes on the first note-on, and "exit_load" ends the
    // process while the library loads.
    return std::string(MISBEHAVING_MODULES_DIR) + "/misbehaving_" + name + ".so";
}

// A module that crashes, hangs or ends the process is that module's fault, told in one line
// naming it; modhost itself neither crashes nor hangs. A library that ends the process as it
// loads gets the same answer from info, play and check.
TEST(ModhostGuard, AModuleThatCrashesHangsOrEndsTheProcessIsReportedInOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string line;  // the whole stderr, less the library's path and a line end
    };
    const std::string crashesInPins = misbehavingModule("crash_pins");
    const std::string hangsInPins = misbehavingModule("hang_pins");
    const std::string crashesOnNote = misbehavingModule("crash_note");
    const std::string hangsOnNote = misbehavingModule("hang_note");
    const std::string exitsAtLoad = misbehavingModule("exit_load");
    const std::string exitsOnNote = misbehavingModule("exit_note");
    // A library that ends the process while loading is refused like any bad input, with 2; a fault
    // once the module runs gives 1. The modules that end the process do so with status 0, so the
    // status alone cannot stand for success: the missing result has to be noticed. The hanging
    // cases set short limits, since each lasts as long as its limit.
    const Case cases[] = {
        {{"info", exitsAtLoad}, 2, ": ended without a result"},
        {{"play", exitsAtLoad, kShort}, 2, ": ended without a result"},
        {{"check", exitsAtLoad}, 2, ": ended without a result"},
        {{"play", exitsOnNote, kShort}, 1, ": the module ended without a result"},
        {{"info", exitsOnNote}, 0, ""},
        {{"info", crashesInPins}, 1, ": the module crashed with signal 11 (Segmentation fault)"},
        {{"info", hangsInPins, "--timeout", "1"},
         1,
         ": the module hung: no end within 1 s (--timeout), stopped with signal 9 (Killed)"},
        {{"play", crashesOnNote, kShort},
         1,
         ": the module crashed with signal 11 (Segmentation fault)"},
        {{"play", hangsOnNote, kShort, "--timeout=1.5"},
         1,
         ": the module hung: no end within 1.5 s (--timeout), stopped with signal 9 (Killed)"},
        // Each fault is where it is meant to be: info never sends a note.
        {{"info", crashesOnNote}, 0, ""},
        {{"info", hangsOnNote}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const Result result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        const std::vector<std::string> errorLines = lines(result.err);
        // One line is modhost's own report and is compared in full below. More than one means that
        // something else wrote to stderr as well.
        if (errorLines.size() > 1) {
            // Under a sanitizer its report comes first, and it ends the child its own way (an
            // abort, or exit code 1 with no line of modhost's).
            const std::string last = errorLines.back();
            const std::string start =
                "modhost " + c.arguments[0] + ": " + c.arguments[1] + ": the module crashed with ";
            // Either the last line is modhost's crash report, whatever signal it names, or a
            // sanitizer's report is somewhere in the text. The exact comparison is then skipped.
            EXPECT_TRUE(last.compare(0, start.size(), start) == 0 ||
                        result.err.find("Sanitizer") != std::string::npos)
                << result.err;
            continue;
        }
        // An empty expected line stands for a run that succeeds and must leave stderr empty, not
        // for a report without a message.
        EXPECT_EQ(result.err, c.line.empty() ? ""
                                             : "modhost " + c.arguments[0] + ": " + c.arguments[1] +
                                                   c.line + "\n");
    }
}

TEST(ModhostGuard, HelpTellsTheTimeLimit) {
    // Only the commands whose time limit is exercised above are asked, and the option has to
    // appear in the help with its unit, SECONDS.
    for (const char* command : {"info", "play"}) {
        const Result result = run({command, "--help"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.out.find("--timeout SECONDS"), std::string::npos) << result.out;
    }
}

}  // namespace
