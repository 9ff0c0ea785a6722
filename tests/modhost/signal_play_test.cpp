// modhost play with signal modules, run as a child process: an LFO without a MIDI file, a gain
// fed by a chain, and the faults of inputs and feeds. The WAV files are read back with soxi and
// sox; what the modules must give is worked out here, with the operations each module is
// documented to make, in this 32-bit process, whose maths library the modules share.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/library_paths.h"
#include "tests/support/signal_modules/signal_values.h"

namespace {

using test_support::ChildResult;
using test_support::lines;
using test_support::readFile;
using test_support::runChild;

const std::string kShort = std::string(EXAMPLES_DIR) + "/short_format0.mid";

std::string temp(const std::string& name) {
    return testing::TempDir() + "signal_play_" + std::to_string(getpid()) + "_" + name;
}

ChildResult play(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "play");
    return runChild(MODHOST_PROGRAM, arguments);
}

std::string soxi(const std::string& wav, const char* what) {
    const ChildResult result = runChild("/usr/bin/soxi", {what, wav});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return lines(result.out).empty() ? "" : lines(result.out)[0];
}

// Channel `channel` (from 1) of a 32-bit float WAV file that play wrote: soxi tells its frames,
// channels and encoding, and the samples are the file's last bytes, every bit as written (sox's
// own conversion would round floats below 2^-8 and clip those past 1).
std::vector<float> wavSamples(const std::string& wav, size_t channel = 1) {
    EXPECT_EQ(soxi(wav, "-e"), "Floating Point PCM");
    EXPECT_EQ(soxi(wav, "-b"), "32");
    const size_t frames = std::stoul(soxi(wav, "-s"));
    const size_t channels = std::stoul(soxi(wav, "-c"));
    const std::string bytes = readFile(wav);
    const size_t data = frames * channels * sizeof(float);
    if (bytes.size() < data || channel > channels) {
        ADD_FAILURE() << wav << ": " << bytes.size() << " bytes for " << frames << " frames";
        return {};
    }
    std::vector<float> samples(frames);
    for (size_t n = 0; n < frames; ++n) {
        std::memcpy(
            &samples[n],
            bytes.data() + bytes.size() - data + (n * channels + channel - 1) * sizeof(float),
            sizeof(float));
    }
    return samples;
}

bool sameSamples(const std::vector<float>& got, const std::vector<float>& expected) {
    if (got.size() != expected.size()) {
        ADD_FAILURE() << got.size() << " samples where " << expected.size() << " were expected";
        return false;
    }
    for (size_t n = 0; n < got.size(); ++n) {
        if (std::memcmp(&got[n], &expected[n], sizeof(float)) != 0) {
            ADD_FAILURE() << "sample " << n << " is " << got[n] << ", not " << expected[n];
            return false;
        }
    }
    return true;
}

bool hasLine(const std::string& text, const std::string& line) {
    for (const std::string& one : lines(text)) {
        if (one == line) {
            return true;
        }
    }
    return false;
}

// The LFO alone, with no MIDI file: every sample the sine its Rate and the run's rate give, from
// the first block to the run's last sample, at any block size.
TEST(SignalPlay, TheLfoWithoutAMidiFileIsTheSineItMustGive) {
    struct Case {
        int32_t block;
        int32_t hertz;
        const char* seconds;
        int32_t rate;
    };
    const Case cases[] = {{1024, 5, "1", 44100}, {100, 441, "0.25", 48000}, {1, 3, "0.05", 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const std::string wav = temp("lfo.wav");
        const ChildResult result = play({LFO_LIBRARY, "--seconds", c.seconds, "--rate",
                                         std::to_string(c.rate), "--block", std::to_string(c.block),
                                         "--set", "Rate=" + std::to_string(c.hertz), "--wav", wav});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto samples = static_cast<size_t>(std::llround(std::stod(c.seconds) * c.rate));
        EXPECT_TRUE(sameSamples(
            wavSamples(wav), signal_values::sineLfo(c.hertz, static_cast<float>(c.rate), samples)));
        // Nothing of MIDI for a module that has none.
        EXPECT_EQ(lines(result.out)[0],
                  std::string("Sine LFO (signal_lfo.so) playing for ") + c.seconds + " s");
        EXPECT_EQ(lines(result.out)[1],
                  "host: " + std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.block) +
                      " samples, 2 pins; \"Rate\"=" + std::to_string(c.hertz));
        EXPECT_EQ(result.out.find("MIDI"), std::string::npos) << result.out;
        std::remove(wav.c_str());
    }
}

// The LFO into the gain: the gain's input holds the LFO's block of the same block, so that the
// chain's render is the sine times the gain, with no block of delay; --show 1 is the sine.
TEST(SignalPlay, TheLfoIntoTheGainIsTheSineTimesTheGain) {
    const std::vector<float> sine = signal_values::sineLfo(7, 44100, 22050);
    for (const int show : {1, 2}) {
        SCOPED_TRACE(show);
        const std::string wav = temp("chain.wav");
        const ChildResult result =
            play({LFO_LIBRARY, "--seconds", "0.5", "--set", "Rate=7", "--block", "300", "--then",
                  GAIN_LIBRARY, "--set", "Gain=75", "--show", std::to_string(show), "--wav", wav});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(hasLine(result.out,
                            "then: module 2, 3 pins, In from module 1's Out; "
                            "\"Gain\"=75"))
            << result.out;
        EXPECT_TRUE(sameSamples(wavSamples(wav), show == 1 ? sine : signal_values::gain(sine, 75)));
        std::remove(wav.c_str());
    }
}

// The decoder's "Status" into the gain, the feed named by names, numbers or both: the gain plays
// the decoder's render of that output, sample for sample, times its gain.
TEST(SignalPlay, TheDecodersOutputIntoTheGainIsItsRenderTimesTheGain) {
    const std::string lone = temp("decoder.wav");
    ASSERT_EQ(play({host::decoderLibrary(), kShort, "--wav", lone}).exitCode, 0);
    const std::vector<float> status = wavSamples(lone, 2);
    ASSERT_FALSE(status.empty());
    std::remove(lone.c_str());
    for (const char* feed : {"Status=In", "2=1", "2=In"}) {
        SCOPED_TRACE(feed);
        const std::string wav = temp("status_gain.wav");
        const ChildResult result =
            play({host::decoderLibrary(), kShort, "--block", "64", "--then", GAIN_LIBRARY, "--feed",
                  feed, "--set", "Gain=150", "--wav", wav});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(sameSamples(wavSamples(wav), signal_values::gain(status, 150)));
        std::remove(wav.c_str());
    }
}

// The fields of a CSV row that holds no quoted comma.
std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t comma = row.find(','); comma != std::string::npos; comma = row.find(',', from)) {
        out.push_back(row.substr(from, comma - from));
        from = comma + 1;
    }
    out.push_back(row.substr(from));
    return out;
}

// A module that acts only on its input's statuses, fed the decoder's "Status": it hears each
// Updating and Changed the decoder announces at that clock, before its process call, and so
// plays the decoder's render of that output (at a sample of several messages, its last value);
// each Changed is a row of its table, which counts no message of the file.
TEST(SignalPlay, AnInputHearsTheStatusesOfTheOutputFeedingItAtTheirClocks) {
    const std::string loneWav = temp("decoder.wav");
    const std::string loneCsv = temp("decoder.csv");
    ASSERT_EQ(play({host::decoderLibrary(), kShort, "--wav", loneWav, "--csv", loneCsv}).exitCode,
              0);
    const std::string wav = temp("held.wav");
    const std::string csv = temp("held.csv");
    const ChildResult result =
        play({host::decoderLibrary(), kShort, "--then", HELD_INPUT_LIBRARY, "--feed", "Status=In",
              "--block", "100", "--every", "0", "--wav", wav, "--csv", csv});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("\n0 messages of 20 changed the outputs; "), std::string::npos)
        << result.out;
    EXPECT_TRUE(sameSamples(wavSamples(wav), wavSamples(loneWav, 2)));
    const std::vector<std::string> decoderRows = lines(readFile(loneCsv));
    const std::vector<std::string> heldRows = lines(readFile(csv));
    ASSERT_EQ(heldRows.size(), decoderRows.size());
    EXPECT_EQ(heldRows[0], "clock,time (s),message,meaning,Out");
    for (size_t r = 1; r < heldRows.size(); ++r) {
        SCOPED_TRACE(heldRows[r]);
        const std::vector<std::string> held = fields(heldRows[r]);
        const std::vector<std::string> decoded = fields(decoderRows[r]);
        ASSERT_EQ(held.size(), 5u);
        EXPECT_EQ(held[0], decoded[0]);
        EXPECT_EQ(held[2], "-");
        EXPECT_EQ(held[3], "status In=Changed");
        // The decoder's Status as played at that clock: after the last message of that sample.
        size_t last = r;
        while (last + 1 < decoderRows.size() && fields(decoderRows[last + 1])[0] == held[0]) {
            ++last;
        }
        EXPECT_EQ(held[4], fields(decoderRows[last])[5]);
    }
    for (const std::string& path : {loneWav, loneCsv, wav, csv}) {
        std::remove(path.c_str());
    }
}

TEST(SignalPlay, EachBadInputOrFeedIsOneLineAndExitTwo) {
    const std::string tone = temp("tone.wav");
    const std::string stereo = temp("stereo.wav");
    const std::string fast = temp("fast.wav");
    for (const auto& [path, options] :
         {std::pair{tone, std::vector<std::string>{"-r", "44100", "-c", "1"}},
          std::pair{stereo, std::vector<std::string>{"-r", "44100", "-c", "2"}},
          std::pair{fast, std::vector<std::string>{"-r", "48000", "-c", "1"}}}) {
        std::vector<std::string> sox = {"-n", "-b", "16"};
        sox.insert(sox.end(), options.begin(), options.end());
        sox.insert(sox.end(), {path, "synth", "0.1", "sine", "440"});
        ASSERT_EQ(runChild("/usr/bin/sox", sox).exitCode, 0);
    }
    const std::string notWav = temp("not.wav");
    {
        FILE* file = std::fopen(notWav.c_str(), "wb");
        std::fputs("RIFF\x04\0\0\0AVI ", file);
        std::fclose(file);
    }
    const std::string fifo = temp("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string lfo = LFO_LIBRARY;
    const std::string gain = GAIN_LIBRARY;
    const std::string decoder = host::decoderLibrary();
    const std::string selector = host::selectorLibrary();
    const std::string help = " (see modhost play --help)";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // the whole stderr line, less "modhost play: "
    };
    const Case cases[] = {
        {{lfo}, "needs LIB and FILE.mid, or LIB and --seconds S or an --input PIN=FILE.wav" + help},
        {{gain, "--input", "In=" + notWav}, notWav + ": not a WAV file (no RIFF WAVE header)"},
        {{gain, "--input", "In=/nonexistent.wav"},
         "/nonexistent.wav: cannot open: No such file or directory"},
        {{gain, "--input", "In=" + fifo}, fifo + ": not a regular file (a FIFO)"},
        {{gain, "--input", "In=" + kShort}, kShort + ": not a WAV file (no RIFF WAVE header)"},
        {{gain, "--input", "Gain=" + tone},
         "--input Gain=" + tone +
             ": signal_gain.so has no sample input named \"Gain\" (sample inputs: In)"},
        {{gain, "--input", "2=" + tone},
         "--input 2=" + tone + ": signal_gain.so has 1 sample input"},
        {{gain, "--input", "In=" + stereo + ":3"},
         "--input In=" + stereo + ":3: the file has 2 channels"},
        {{gain, "--input", "In=" + stereo},
         "--input In=" + stereo + ": the file has 2 channels; name one (In=" + stereo +
             ":1 to :2)"},
        {{gain, "--input", "In=" + fast},
         "--input In=" + fast +
             ": the file is at 48000 Hz and the run at 44100 Hz; play does not resample (--rate "
             "48000 plays it)"},
        {{gain, "--input", "In=" + tone, "--input", "1=" + tone},
         "--input 1=" + tone +
             ": sample input In of signal_gain.so is fed already, by --input In=" + tone},
        {{gain, "--seconds", "1"},
         "signal_gain.so: nothing feeds sample input In (--input In=FILE.wav)"},
        {{gain, "--input", "In"},
         "--input In: needs PIN=FILE.wav, or PIN=FILE.wav:CHANNEL with a channel from 1" + help},
        {{gain, "--input", "In=" + tone + ":0"},
         "--input In=" + tone +
             ":0: needs PIN=FILE.wav, or PIN=FILE.wav:CHANNEL with a channel "
             "from 1" +
             help},
        {{lfo, "--seconds", "0"}, "--seconds 0: needs a time in seconds above 0" + help},
        {{lfo, "--seconds", "1e6"}, "--seconds 1000000: past the 32-bit sample clock at 44100 Hz"},
        {{decoder, kShort, "--then", gain},
         "module 2 (signal_gain.so) has 1 sample input for the 5 sample outputs of module 1 "
         "(quorvel.so) (--feed OUT=IN chooses)"},
        {{selector, kShort, "--then", gain, "--feed", "MIDI Out=In"},
         "--feed MIDI Out=In: MIDI Out is a MIDI output and In a sample input: a feed joins two "
         "pins of one kind"},
        {{decoder, kShort, "--then", gain, "--feed", "Channel=In", "--feed", "Data 1=In"},
         "--feed Data 1=In: module 2 (signal_gain.so)'s sample input In is fed already (--feed "
         "Channel=In)"},
        {{decoder, kShort, "--then", gain, "--feed", "MIDI=In"},
         "--feed MIDI=In: module 1 (quorvel.so) has no output named \"MIDI\" (outputs: Volts "
         "Combined, Status, Channel, Data 1, Data 2)"},
        {{selector, kShort, "--then", gain, "--input", "In=" + tone},
         "module 1 (Module.so) has no sample output to feed module 2 (signal_gain.so)"},
        {{lfo, "--seconds", "1", "--then", gain, "--input", "In=" + tone},
         "--input In=" + tone +
             ": sample input In of module 2 (signal_gain.so) is fed already, by "
             "module 1"},
        {{lfo, "--seconds", "1", "--then", lfo},
         "module 2 (signal_lfo.so) has no MIDI or sample input to chain after module 1 "
         "(signal_lfo.so)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ChildResult result = play(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, "modhost play: " + c.message + "\n");
        EXPECT_EQ(result.out, "");
    }
    for (const std::string& path : {tone, stereo, fast, notWav, fifo}) {
        std::remove(path.c_str());
    }
}

}  // namespace
