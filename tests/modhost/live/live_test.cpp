// modhost live against a real JACK server of the test's own (jackd, synchronous, dummy driver):
// our sender and recorder clients put MIDI on modhost live's inputs at known periods and frame
// offsets and keep what its outputs carried. The cases assert what arrived, never how fast.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/modhost/live/probe_report.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/jack/console_child.h"
#include "tests/support/jack/jack_test_server.h"
#include "tests/support/jack/test_clients.h"
#include "tests/support/library_paths.h"

// The test process's own: the JACK client library leaks when a client cannot open yet.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:jack_client_open\nleak:libdb-5.3.so\n";
}

namespace {

using test_support::eventually;
using test_support::sameBits;

using jack_test::ConsoleChild;
using jack_test::JackTestServer;
using jack_test::MidiSender;
using jack_test::Recorder;
using jack_test::ScheduledMessage;

const char kRunning[] = "running:";
constexpr int kDecoderOutputs = 5;

std::vector<std::string> lines(const std::string& text) {
    return test_support::lines(text);
}

// The decoder's five values for a message: the word, its status, its channel, its data bytes,
// each n * 0.1f taken in double and rounded once to single precision.
std::array<float, kDecoderOutputs> decoded(const std::vector<uint8_t>& bytes) {
    uint32_t word = 0;
    for (size_t b = 0; b < bytes.size(); ++b) {
        word |= uint32_t{bytes[b]} << (8 * b);
    }
    const uint32_t status = word & 0xF0u;
    const uint32_t channel = status == 0xF0u ? (word & 0x0Fu) : (word & 0x0Fu) + 1;
    auto scaled = [](uint32_t n) {
        return static_cast<float>(static_cast<double>(n) * static_cast<double>(0.1f));
    };
    return {scaled(word), scaled(status), scaled(channel), scaled((word >> 8) & 0xFFu),
            scaled((word >> 16) & 0xFFu)};
}

// Whether `signal` waits, not yet taken, for the process (its /proc status, in hex masks).
bool signalPending(pid_t pid, int signal) {
    std::istringstream status(test_support::readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    const unsigned long long bit = 1ull << (signal - 1);
    while (std::getline(status, line)) {
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
            if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
                return true;
            }
        }
    }
    return false;
}

class LiveTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.start(64, &error)) << error;
        client_ = "live_" + std::to_string(getpid());
    }

    // modhost live with these arguments under the client name client_, running.
    void startLive(std::vector<std::string> arguments,
                   const std::vector<std::string>& environment = {}) {
        arguments.insert(arguments.begin(), "live");
        arguments.insert(arguments.end(), {"--name", client_});
        ASSERT_TRUE(live_.start(MODHOST_PROGRAM, arguments, environment));
        ASSERT_TRUE(live_.waitForOutput(kRunning)) << live_.out() << live_.err();
    }

    std::string port(const std::string& name) const { return client_ + ":" + name; }

    // The sender with `senderPorts` MIDI outputs and the recorder with its inputs, running.
    void openClients(int senderPorts, int audioPorts, int midiPorts) {
        ASSERT_TRUE(sender_.open("sender_" + std::to_string(getpid())));
        ASSERT_TRUE(recorder_.open("recorder_" + std::to_string(getpid())));
        sender_.addPorts(senderPorts);
        recorder_.addAudioPorts(audioPorts);
        recorder_.addMidiPorts(midiPorts);
        ASSERT_TRUE(sender_.activate());
        ASSERT_TRUE(recorder_.activate());
    }

    // Sender ports 1..n to the live client's MIDI inputs, its outputs to the recorder.
    void wire(const std::vector<std::string>& inputs, const std::vector<std::string>& audio,
              const std::vector<std::string>& midiOut) {
        openClients(static_cast<int>(inputs.size()), static_cast<int>(audio.size()),
                    static_cast<int>(midiOut.size()));
        for (size_t k = 0; k < inputs.size(); ++k) {
            ASSERT_TRUE(sender_.connect(sender_.port(static_cast<int>(k)), port(inputs[k])));
        }
        for (size_t k = 0; k < audio.size(); ++k) {
            ASSERT_TRUE(
                recorder_.connect(port(audio[k]), recorder_.audioPort(static_cast<int>(k))));
        }
        for (size_t k = 0; k < midiOut.size(); ++k) {
            ASSERT_TRUE(
                recorder_.connect(port(midiOut[k]), recorder_.midiPort(static_cast<int>(k))));
        }
    }

    // Sends the schedule, records until a few periods after its last message, and stops the
    // clients so that what they kept can be read.
    // `meanwhile` runs once the messages have begun to go out.
    void play(
        const std::vector<ScheduledMessage>& schedule,
        const std::function<void()>& meanwhile = [] {}) {
        sender_.schedule(schedule);
        recorder_.arm();
        // A few periods for the new connections to take hold before anything is sent.
        const size_t settle = 20;
        ASSERT_TRUE(eventually([&] { return recorder_.periodsRecorded() >= settle; }));
        sender_.arm();
        meanwhile();
        ASSERT_TRUE(eventually([&] { return sender_.done(); }));
        const size_t after = recorder_.periodsRecorded() + 10;
        ASSERT_TRUE(eventually([&] { return recorder_.periodsRecorded() >= after; }));
        recorder_.stopRecording();
        recorder_.close();
        sender_.close();
    }

    std::string neighbours(size_t p) {
        std::ostringstream text;
        const auto periods = recorder_.periods();
        for (size_t q = p < 3 ? 0 : p - 3; q < periods.size() && q < p + 4; ++q) {
            text << "period " << q << " frame " << periods[q].frameTime << " frames "
                 << periods[q].frames << ": " << recorder_.samples(q, 0)[0] << "\n";
        }
        for (size_t m = 0; m < 60 && sender_.sentAt(m) != 0; ++m) {
            text << "sent " << m << " at " << sender_.sentAt(m) << "\n";
        }
        return text.str();
    }

    // Every recorded period holds, on all five ports and in every sample, the values of the
    // last message sent in or before it that the decoder takes (`takes`), or 0 before any.
    // Each sample of every period holds the values of the last message taken at or before its
    // frame: a message shows from its own offset in its period on.
    void expectDecoderValues(const std::vector<ScheduledMessage>& schedule,
                             const std::vector<bool>& takes) {
        const std::vector<jack_test::RecordedPeriod> periods = recorder_.periods();
        ASSERT_FALSE(periods.empty());
        int changes = 0;
        for (size_t p = 0; p < periods.size(); ++p) {
            for (int o = 0; o < kDecoderOutputs; ++o) {
                const std::vector<float> samples = recorder_.samples(p, o);
                ASSERT_FALSE(samples.empty());
                for (size_t s = 0; s < samples.size(); ++s) {
                    const std::array<float, kDecoderOutputs> expected =
                        valuesAt(schedule, takes, periods[p].frameTime, static_cast<uint32_t>(s));
                    ASSERT_TRUE(sameBits(samples[s], expected[static_cast<size_t>(o)]))
                        << "period " << p << " of " << periods.size() << " at frame "
                        << periods[p].frameTime << " output " << o << " sample " << s << ": "
                        << samples[s] << ", expected " << expected[static_cast<size_t>(o)] << "\n"
                        << neighbours(p);
                }
            }
            changes +=
                p > 0 && !sameBits(recorder_.samples(p, 0)[0], recorder_.samples(p - 1, 0)[0]);
        }
        EXPECT_GT(changes, 0);
    }

    // The decoder's values at `offset` into the period at `frameTime`: the latest message taken
    // up to there (the later one of two at the same frame).
    std::array<float, kDecoderOutputs> valuesAt(const std::vector<ScheduledMessage>& schedule,
                                                const std::vector<bool>& takes,
                                                jack_nframes_t frameTime, uint32_t offset) {
        std::array<float, kDecoderOutputs> values{};
        std::pair<jack_nframes_t, uint32_t> latest{0, 0};
        bool any = false;
        for (size_t m = 0; m < schedule.size() && sender_.done(); ++m) {
            const std::pair<jack_nframes_t, uint32_t> at{sender_.sentAt(m), schedule[m].offset};
            if (takes[m] && at.first != 0 && at <= std::make_pair(frameTime, offset) &&
                (!any || at >= latest)) {
                values = decoded(schedule[m].bytes);
                for (float& value : values) {
                    value *= gain_;
                }
                latest = at;
                any = true;
            }
        }
        return values;
    }

    // Ends modhost live through the end of its input; its exit code.
    int finish() {
        live_.closeInput();
        return live_.wait();
    }

    // What modhost live was told to scale its ports' samples by.
    float gain_ = 1.0f;
    JackTestServer server_;
    std::string client_;
    ConsoleChild live_;
    MidiSender sender_;
    Recorder recorder_;
};

const std::vector<std::string> kDecoderPorts = {"Volts Combined", "Status", "Channel", "Data 1",
                                                "Data 2"};

TEST_F(LiveTest, DecoderPortsHoldEachMessagesValuesFromItsFrameOn) {
    startLive({host::decoderLibrary()});
    wire({"MIDI"}, kDecoderPorts, {});
    const std::vector<ScheduledMessage> schedule = {
        {0, 0, 10, {0x90, 0x3C, 0x64}},   // note-on, channel 1
        {5, 0, 63, {0xB2, 0x07, 0x7F}},   // at the period's last frame
        {9, 0, 0, {0xF8}},                // timing: stripped by default, the values stay
        {12, 0, 33, {0xE5, 0x00, 0x40}},  // pitch bend
        {15, 0, 5, {0x80, 0x3C, 0x00}},   // two in one period: the later one's values show
        {15, 0, 50, {0xC9, 0x11}},
        {20, 0, 0, {0xFA}},  // a system message the default keeps
    };
    play(schedule);
    expectDecoderValues(schedule, {true, true, false, true, true, true, true});
    EXPECT_EQ(finish(), 0) << live_.err();
    EXPECT_NE(live_.out().find("stopped (end of input)"), std::string::npos) << live_.out();
}

TEST_F(LiveTest, GainScalesEverySampleOfThePorts) {
    gain_ = 0.25f;
    startLive({host::decoderLibrary(), "--gain", "0.25"});
    wire({"MIDI"}, kDecoderPorts, {});
    const std::vector<ScheduledMessage> schedule = {
        {0, 0, 10, {0x90, 0x3C, 0x64}},
        {6, 0, 40, {0xB2, 0x07, 0x7F}},
    };
    play(schedule);
    expectDecoderValues(schedule, {true, true});
    EXPECT_EQ(finish(), 0) << live_.err();
}

TEST_F(LiveTest, SelectorForwardsExactlyTheChosenInputsMessagesAtTheirOffsets) {
    startLive({host::selectorLibrary(), "--inputs", "3", "--set", "Select=2"});
    wire({"MIDI In 1", "MIDI In 2", "MIDI In 3"}, {}, {"MIDI Out"});
    std::vector<ScheduledMessage> schedule;
    for (int p = 0; p < 30; ++p) {
        const auto offset = static_cast<uint32_t>((p * 7) % 64);
        const auto key = static_cast<uint8_t>(40 + p);
        schedule.push_back({p, p % 3, offset, {0x90, key, static_cast<uint8_t>(1 + p % 3)}});
        if (p % 4 == 0) {
            schedule.push_back({p, 1, 63, {0xB0, key, 0x01}});
        }
    }
    play(schedule);
    std::vector<jack_test::RecordedMessage> expected;
    for (size_t m = 0; m < schedule.size(); ++m) {
        if (schedule[m].port == 1) {
            expected.push_back({sender_.sentAt(m), 0, schedule[m].offset, schedule[m].bytes});
        }
    }
    const std::vector<jack_test::RecordedMessage> got = recorder_.messages();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t m = 0; m < got.size(); ++m) {
        SCOPED_TRACE("message " + std::to_string(m));
        EXPECT_EQ(got[m].frameTime, expected[m].frameTime);
        EXPECT_EQ(got[m].offset, expected[m].offset);
        EXPECT_EQ(got[m].bytes, expected[m].bytes);
    }
    EXPECT_EQ(finish(), 0) << live_.err();
}

// --feed 1=2: the first selector's output reaches the second's input 2, which its Select 2
// passes on (output 1 to input 1 would be dropped there).
TEST_F(LiveTest, AFeedChoosesTheInputOfTheNextModule) {
    startLive({host::selectorLibrary(), "--inputs", "2", "--set", "Select=1", "--then",
               host::selectorLibrary(), "--feed", "1=2", "--set", "Select=2"});
    wire({"MIDI In 1", "MIDI In 2"}, {}, {"MIDI Out"});
    std::vector<ScheduledMessage> schedule;
    for (int p = 0; p < 10; ++p) {
        schedule.push_back({p, p % 2, static_cast<uint32_t>(p * 3), {0x90, 60, 100}});
    }
    play(schedule);
    const std::vector<jack_test::RecordedMessage> got = recorder_.messages();
    ASSERT_EQ(got.size(), 5u);
    for (size_t m = 0; m < got.size(); ++m) {
        EXPECT_EQ(got[m].frameTime, sender_.sentAt(2 * m));
        EXPECT_EQ(got[m].offset, schedule[2 * m].offset);
    }
    EXPECT_EQ(finish(), 0) << live_.err();
}

TEST_F(LiveTest, ChainOfSelectorAndDecoderDecodesOnlyTheChosenInput) {
    startLive({host::selectorLibrary(), "--inputs", "2", "--set", "Select=2", "--then",
               host::decoderLibrary()});
    wire({"MIDI In 1", "MIDI In 2"}, kDecoderPorts, {});
    std::vector<ScheduledMessage> schedule;
    std::vector<bool> takes;
    for (int p = 0; p < 24; ++p) {
        schedule.push_back({p * 2,
                            p % 2,
                            static_cast<uint32_t>(p * 5 % 64),
                            {static_cast<uint8_t>(0x90 + p % 16), static_cast<uint8_t>(30 + p),
                             static_cast<uint8_t>(100 - p)}});
        takes.push_back(p % 2 == 1);
    }
    play(schedule);
    expectDecoderValues(schedule, takes);
    EXPECT_EQ(finish(), 0) << live_.err();
}

TEST_F(LiveTest, SetLineSwitchesTheSelectorAtAPeriodAndABadLineDoesNotStopIt) {
    startLive({host::selectorLibrary(), "--inputs", "2", "--set", "Select=1"});
    wire({"MIDI In 1", "MIDI In 2"}, {}, {"MIDI Out"});
    std::vector<ScheduledMessage> schedule;
    for (int p = 0; p < 1500; ++p) {
        schedule.push_back(
            {p * 2,
             p % 2,
             3,
             {0x90, static_cast<uint8_t>(p % 128), static_cast<uint8_t>(0x40 + p % 2)}});
    }
    play(schedule, [&] {
        ASSERT_TRUE(eventually([&] { return sender_.sentAt(10) != 0; }));
        live_.sendLine("set Select");
        live_.sendLine("set Select 2");
    });

    // Select changes at the start of some period S: before it only input 1's messages come
    // through, from it on only input 2's, each in its own period. S itself cannot be seen, so
    // one of the periods the messages went out in must fit.
    const std::vector<jack_test::RecordedMessage> got = recorder_.messages();
    auto fitsSwitchAt = [&](jack_nframes_t switched) {
        size_t next = 0;
        for (size_t m = 0; m < schedule.size(); ++m) {
            const bool before = sender_.sentAt(m) < switched;
            if ((before && schedule[m].port == 0) || (!before && schedule[m].port == 1)) {
                if (next == got.size() || got[next].frameTime != sender_.sentAt(m) ||
                    got[next].offset != 3 || got[next].bytes != schedule[m].bytes) {
                    return false;
                }
                ++next;
            }
        }
        return next == got.size();
    };
    jack_nframes_t switched = 0;
    for (size_t m = 1; m < schedule.size() && switched == 0; ++m) {
        switched = fitsSwitchAt(sender_.sentAt(m)) ? sender_.sentAt(m) : 0;
    }
    ASSERT_NE(switched, 0u) << got.size() << " messages came through, fitting no switch";
    EXPECT_LT(switched, sender_.sentAt(schedule.size() - 1)) << "set Select 2 took no effect";
    EXPECT_EQ(finish(), 0);
    const std::vector<std::string> err = lines(live_.err());
    ASSERT_EQ(err.size(), 1u) << live_.err();
    EXPECT_NE(err[0].find("input line 1"), std::string::npos) << err[0];
}

// The console: help, params (and controls) with each value and what it takes, each set echoed
// with its module in a chain, CRLF lines, and a line past the limit refused in one short line.
TEST_F(LiveTest, ConsoleListsParametersEchoesSetsAndRefusesALongLineBriefly) {
    startLive({host::selectorLibrary(), "--set", "Select=4", "--then", host::decoderLibrary()});
    live_.sendText("help\nparams\r\nset @2 Channel 3\r\nset Strip Out=System\n");
    live_.sendText(std::string(1 << 20, 'x') + "\nset Select 7\ncontrols\n");
    EXPECT_EQ(finish(), 0) << live_.err();
    const std::string out = live_.out();
    const char* const expected[] = {
        "quit ",
        "@1 Select = 4  (0..99)\n@2 Strip Out = Timing  (None=0, Timing=1, System=2)\n"
        "@2 Channel = All  (All=0, 1=1, ",
        "@2 Channel = 3\n@2 Strip Out = System\n@1 Select = 7\n"
        "@1 Select = 7  (0..99)\n@2 Strip Out = System  (None=0, Timing=1, System=2)\n"
        "@2 Channel = 3  (All=0, 1=1, ",
    };
    size_t at = 0;
    for (const char* text : expected) {
        at = out.find(text, at);
        ASSERT_NE(at, std::string::npos) << "no \"" << text << "\" in order in\n" << out;
    }
    const std::vector<std::string> err = lines(live_.err());
    ASSERT_EQ(err.size(), 1u) << live_.err().substr(0, 300);
    EXPECT_EQ(err[0], "modhost live: input line 5: longer than 4096 bytes, ignored");
}

// On a terminal it prompts, before the first command and after each.
TEST_F(LiveTest, ConsolePromptsOnATerminalOnly) {
    live_.onTerminal();
    startLive({host::decoderLibrary()});
    live_.sendLine("set Channel 3");
    ASSERT_TRUE(live_.waitForOutput("Channel = 3\n> ")) << live_.out();
    live_.sendLine("quit");
    EXPECT_EQ(live_.wait(), 0) << live_.err();
    EXPECT_NE(live_.out().find("stops\n> Channel = 3\n> "), std::string::npos) << live_.out();

    ConsoleChild piped;
    ASSERT_TRUE(piped.start(MODHOST_PROGRAM, {"live", host::decoderLibrary()}));
    ASSERT_TRUE(piped.waitForOutput(kRunning)) << piped.err();
    piped.sendLine("set Channel 3");
    piped.closeInput();
    EXPECT_EQ(piped.wait(), 0) << piped.err();
    EXPECT_EQ(piped.out().find("> "), std::string::npos) << piped.out();
}

// 100,000 set lines piped in at once: the reader waits for room instead of dropping any, the
// last is applied before the end of input stops it, and they take effect in order. The module
// holds its Value and how many changes it was told of; --print-outputs shows both.
TEST_F(LiveTest, EverySetLinePipedInTakesEffectInOrder) {
    startLive({SETTING_COUNT_LIBRARY, "--print-outputs"});
    constexpr int kLines = 100000;
    auto value = [](int line) { return (line * 7919 + 11) % 30001; };
    std::string text;
    for (int line = 0; line < kLines; ++line) {
        text += "set Value " + std::to_string(value(line)) + "\n";
    }
    live_.sendText(text + "params\n");
    EXPECT_EQ(finish(), 0) << live_.err();
    EXPECT_EQ(live_.err(), "");
    // "CLOCK Value Out V" then "CLOCK Changes N" at one clock: V must be the Nth line's value.
    float held = 0;
    int64_t lastChanges = -1;
    int64_t echoes = 0;
    for (const std::string& line : lines(live_.out())) {
        std::istringstream words(line);
        std::string clock, name, more;
        words >> clock >> name;
        echoes += line.rfind("Value = ", 0) == 0 && line.find('(') == std::string::npos;
        if (name == "Value" && words >> more && more == "Out") {
            words >> held;
        } else if (name == "Changes") {
            int64_t changes = 0;
            words >> changes;
            ASSERT_GT(changes, lastChanges) << line;
            ASSERT_GE(changes, 1) << line;
            ASSERT_LE(changes, kLines) << line;
            ASSERT_EQ(held, static_cast<float>(value(static_cast<int>(changes - 1)))) << line;
            lastChanges = changes;
        }
    }
    EXPECT_EQ(lastChanges, kLines);
    EXPECT_EQ(echoes, kLines);
    EXPECT_NE(live_.out().find("\nValue = " + std::to_string(value(kLines - 1)) + "  (0..30000)\n"),
              std::string::npos);
    EXPECT_NE(live_.out().find(", 0 output changes dropped"), std::string::npos) << live_.out();
}

TEST_F(LiveTest, BufferSizeChangesMidRunKeepTheValuesAndWriteNothingPastABlock) {
    startLive({host::decoderLibrary()});
    wire({"MIDI"}, kDecoderPorts, {});
    std::vector<ScheduledMessage> schedule;
    for (int m = 0; m < 60; ++m) {
        schedule.push_back({m * 10,
                            0,
                            static_cast<uint32_t>(m % 32),
                            {0x90, static_cast<uint8_t>(m), static_cast<uint8_t>(127 - m)}});
    }
    play(schedule, [&] {
        for (const auto& [afterMessage, frames] : {std::pair<size_t, jack_nframes_t>{15, 256},
                                                   std::pair<size_t, jack_nframes_t>{35, 32}}) {
            ASSERT_TRUE(eventually([&] { return sender_.sentAt(afterMessage) != 0; }));
            ASSERT_EQ(jack_set_buffer_size(sender_.client(), frames), 0);
        }
    });

    std::vector<jack_nframes_t> sizes;
    for (const jack_test::RecordedPeriod& period : recorder_.periods()) {
        if (sizes.empty() || sizes.back() != period.frames) {
            sizes.push_back(period.frames);
        }
    }
    EXPECT_EQ(sizes, (std::vector<jack_nframes_t>{64, 256, 32}));
    // Every sample of every period, the grown ones included: the decoder opened at the live
    // blocks' capacity, so it fills each period whole.
    expectDecoderValues(schedule, std::vector<bool>(schedule.size(), true));
    EXPECT_EQ(finish(), 0) << live_.err();
    EXPECT_EQ(live_.err(), "");
    // The line of the period size, at the start and after each change.
    std::vector<std::string> periodLines;
    for (const std::string& line : lines(live_.out())) {
        const size_t at = line.find("Hz, periods of ");
        if (line.rfind("modhost live: client ", 0) == 0 && at != std::string::npos) {
            periodLines.push_back(line.substr(at));
        }
    }
    EXPECT_EQ(periodLines,
              (std::vector<std::string>{"Hz, periods of 64 frames", "Hz, periods of 256 frames",
                                        "Hz, periods of 32 frames"}))
        << live_.out();
}

TEST_F(LiveTest, ConnectOptionsWireThePortsOnStartEitherWayRound) {
    openClients(1, 1, 0);
    startLive({host::decoderLibrary(), "--connect", "MIDI=" + sender_.port(0), "--connect",
               recorder_.audioPort(0) + "=Status"});
    jack_client_t* client = recorder_.client();
    // A connection shows in another client's view of the graph from the server's next cycle on.
    EXPECT_TRUE(eventually([&] {
        return jack_port_connected_to(jack_port_by_name(client, recorder_.audioPort(0).c_str()),
                                      port("Status").c_str());
    }));
    EXPECT_TRUE(eventually([&] {
        return jack_port_connected_to(jack_port_by_name(client, sender_.port(0).c_str()),
                                      port("MIDI").c_str());
    }));
    EXPECT_FALSE(jack_port_connected_to(jack_port_by_name(client, recorder_.audioPort(0).c_str()),
                                        port("Channel").c_str()));
    EXPECT_EQ(finish(), 0) << live_.err();
}

// A connection between two other clients' ports, which JACK would keep after live has gone, is
// removed at exit; one that was there before live made it stays.
TEST_F(LiveTest, ConnectionBetweenOtherClientsIsRemovedAtExitUnlessItWasThere) {
    openClients(2, 0, 2);
    ASSERT_TRUE(sender_.connect(sender_.port(1), recorder_.midiPort(1)));
    startLive({host::decoderLibrary(), "--connect", sender_.port(0) + "=" + recorder_.midiPort(0),
               "--connect", recorder_.midiPort(1) + "=" + sender_.port(1)});
    jack_port_t* first = jack_port_by_name(sender_.client(), sender_.port(0).c_str());
    jack_port_t* second = jack_port_by_name(sender_.client(), sender_.port(1).c_str());
    EXPECT_TRUE(
        eventually([&] { return jack_port_connected_to(first, recorder_.midiPort(0).c_str()); }));
    EXPECT_EQ(finish(), 0) << live_.err();
    EXPECT_TRUE(
        eventually([&] { return !jack_port_connected_to(first, recorder_.midiPort(0).c_str()); }));
    EXPECT_TRUE(jack_port_connected_to(second, recorder_.midiPort(1).c_str()));
}

TEST_F(LiveTest, EveryWayOfStoppingEndsWithTheSummaryAndExitCode0) {
    struct Way {
        const char* name;
        std::function<void(ConsoleChild&)> stop;
        const char* reason;
    };
    const Way ways[] = {
        {"end of input", [](ConsoleChild& live) { live.closeInput(); }, "end of input"},
        {"quit", [](ConsoleChild& live) { live.sendLine("quit"); }, "quit"},
        {"SIGTERM", [](ConsoleChild& live) { live.signal(SIGTERM); }, "signal"},
        {"SIGINT", [](ConsoleChild& live) { live.signal(SIGINT); }, "signal"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ConsoleChild live;
        ASSERT_TRUE(live.start(MODHOST_PROGRAM, {"live", host::decoderLibrary()}));
        ASSERT_TRUE(live.waitForOutput(kRunning)) << live.err();
        way.stop(live);
        EXPECT_EQ(live.wait(), 0) << live.err();
        EXPECT_NE(live.out().find(std::string("stopped (") + way.reason + "): "), std::string::npos)
            << live.out();
        EXPECT_NE(live.out().find("real-time thread per period: median "), std::string::npos);
        EXPECT_EQ(live.err(), "");
    }
}

// Stopped or killed, a server that goes away is exit code 1 with one line.
TEST_F(LiveTest, ServerGoingAwayEndsLiveWithOneLineAndExitCode1) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        std::string error;
        if (!server_.running()) {
            ASSERT_TRUE(server_.start(64, &error)) << error;
        }
        ConsoleChild live;
        ASSERT_TRUE(live.start(MODHOST_PROGRAM, {"live", host::decoderLibrary()}));
        ASSERT_TRUE(live.waitForOutput(kRunning)) << live.err();
        if (signal == SIGTERM) {
            server_.stop();
        } else {
            server_.signal(signal);
        }
        EXPECT_EQ(live.wait(), 1) << live.err();
        server_.stop();
        const std::vector<std::string> err = lines(live.err());
        ASSERT_EQ(err.size(), 1u) << live.err();
        EXPECT_EQ(err[0].rfind("modhost live: the JACK server went away", 0), 0u) << err[0];
        EXPECT_NE(live.out().find("stopped (server gone)"), std::string::npos) << live.out();
    }
}

// The environment that preloads `library` into modhost live, in sanitized builds too (whose
// runtime would have to come first).
std::vector<std::string> preloading(const std::string& library) {
    const char* options = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" + library,
            "ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") +
                (options != nullptr && *options != '\0' ? ":" : "") + "verify_asan_link_order=0"};
}

// A loss the client library never reports (it never calls the shutdown callback, as when
// another client of the same name took its notification socket while both opened): live sees
// its connection to the server close, and ends with the same line and exit code all the same.
TEST_F(LiveTest, ServerLossTheClientLibraryNeverReportsEndsLiveAllTheSame) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        std::string error;
        if (!server_.running()) {
            ASSERT_TRUE(server_.start(64, &error)) << error;
        }
        ConsoleChild live;
        ASSERT_TRUE(live.start(MODHOST_PROGRAM, {"live", host::decoderLibrary()},
                               preloading(NO_SHUTDOWN_NOTICE_LIBRARY)));
        ASSERT_TRUE(live.waitForOutput(kRunning)) << live.err();
        if (signal == SIGTERM) {
            server_.stop();
        } else {
            server_.signal(signal);
        }
        EXPECT_EQ(live.wait(), 1) << live.err();
        server_.stop();
        const std::vector<std::string> err = lines(live.err());
        ASSERT_EQ(err.size(), 1u) << live.err();
        EXPECT_EQ(err[0].rfind("modhost live: the JACK server went away", 0), 0u) << err[0];
        EXPECT_NE(live.out().find("stopped (server gone)"), std::string::npos) << live.out();
    }
}

// A server stopped under a live that has just heard of it still writes to its clients as it
// stops: live stays until the server has closed its ends, and the server ends of itself (a
// client gone too early kills it with SIGPIPE, which leaves its place in the registry taken).
TEST_F(LiveTest, AServerStoppedUnderLiveEndsOfItself) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string error;
        if (!server_.running()) {
            ASSERT_TRUE(server_.start(64, &error)) << error;
        }
        ConsoleChild live;
        ASSERT_TRUE(live.start(MODHOST_PROGRAM, {"live", host::decoderLibrary()}));
        ASSERT_TRUE(live.waitForOutput(kRunning)) << live.err();
        EXPECT_TRUE(server_.stop());
        EXPECT_EQ(live.wait(), 1) << live.err();
    }
}

// Two clients of one name, each on a server of its own, opened at the same moment. The client
// library names a client's notification socket after the client and the user alone, so two such
// opens take each other's socket: one is refused ("a communication error with the server") or
// never hears from its server. Ten pairs of lives under the default name all come up, and each
// ends with its own server.
TEST(LiveSameName, TwoLivesOfOneNameOnTwoServersBothComeUpAndEachEndsWithItsServer) {
    JackTestServer first;
    JackTestServer second;
    std::string error;
    ASSERT_TRUE(second.start(64, &error)) << error;
    for (int pair = 0; pair < 10; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        ASSERT_TRUE(first.start(64, &error)) << error;
        ConsoleChild one;
        ConsoleChild two;
        ASSERT_TRUE(one.start(MODHOST_PROGRAM, {"live", host::decoderLibrary()},
                              {"JACK_DEFAULT_SERVER=" + first.name()}));
        ASSERT_TRUE(two.start(MODHOST_PROGRAM, {"live", host::decoderLibrary()},
                              {"JACK_DEFAULT_SERVER=" + second.name()}));
        ASSERT_TRUE(one.waitForOutput(kRunning)) << one.err();
        ASSERT_TRUE(two.waitForOutput(kRunning)) << two.err();
        first.stop();
        EXPECT_EQ(one.wait(), 1) << one.err();
        EXPECT_EQ(lines(one.err()).size(), 1u) << one.err();
        two.closeInput();
        EXPECT_EQ(two.wait(), 0) << two.err();
        EXPECT_EQ(two.err(), "");
    }
}

// JACK's metadata database is one environment under /dev/shm for every JACK process of the
// user, whatever its server; a process that dies inside it leaves its locks held for all the
// others. live keeps the client library from making it: over a run, stopped, the library never
// tried.
TEST_F(LiveTest, LiveLeavesJacksMetadataDatabaseAlone) {
    const std::string report = testing::TempDir() + "metadata_" + std::to_string(getpid());
    std::vector<std::string> environment = preloading(METADATA_WATCH_LIBRARY);
    environment.push_back("MODHOST_METADATA_WATCH=" + report);
    startLive({host::decoderLibrary()}, environment);
    EXPECT_EQ(finish(), 0) << live_.err();
    EXPECT_EQ(test_support::readFile(report), "metadata_environments 0\n");
    unlink(report.c_str());
}

// The voluntary switches of a process's main thread so far: each is a wake after a sleep.
int64_t mainThreadWakes(pid_t pid) {
    std::istringstream status(test_support::readFile("/proc/" + std::to_string(pid) + "/task/" +
                                                     std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stoll(line.substr(24));
        }
    }
    return -1;
}

// Nothing typed and nothing to print: live's main thread sleeps through hundreds of periods
// without waking once, reading its console or not.
TEST_F(LiveTest, WithNothingTypedTheMainThreadSleepsThroughThePeriods) {
    const std::vector<std::string> modes[] = {{}, {"--stdin", "ignore"}};
    for (const std::vector<std::string>& mode : modes) {
        SCOPED_TRACE(mode.empty() ? "reading" : "ignoring");
        const std::string name = client_ + (mode.empty() ? "_reading" : "_ignoring");
        std::vector<std::string> arguments = {"live", host::decoderLibrary(), "--name", name};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        ConsoleChild live;
        ASSERT_TRUE(live.start(MODHOST_PROGRAM, arguments));
        ASSERT_TRUE(live.waitForOutput(kRunning)) << live.err();
        Recorder periods;
        ASSERT_TRUE(periods.open("periods_" + std::to_string(getpid())));
        ASSERT_TRUE(periods.activate());
        const int64_t before = mainThreadWakes(live.pid());
        periods.arm();
        // 600 periods of 64 frames: the old 20 ms look at the flags would have woken it 40 times.
        ASSERT_TRUE(eventually([&] { return periods.periodsRecorded() >= 600; }));
        const int64_t after = mainThreadWakes(live.pid());
        ASSERT_GE(before, 0);
        // One for the sleep it may have been entering when first counted.
        EXPECT_LE(after - before, 1);
        periods.close();
        live.signal(SIGTERM);
        EXPECT_EQ(live.wait(), 0) << live.err();
    }
}

// With the server frozen the first Ctrl-C cannot finish (JACK does not answer); the second
// ends the program at once.
TEST_F(LiveTest, SecondSignalEndsLiveAtOnceWithTheServerFrozen) {
    startLive({host::decoderLibrary()});
    server_.signal(SIGSTOP);
    live_.signal(SIGINT);
    // The first one taken before the second is sent: two pending ones would be one.
    ASSERT_TRUE(eventually([&] { return !signalPending(live_.pid(), SIGINT); }));
    live_.signal(SIGINT);
    const int code = live_.wait();
    server_.signal(SIGCONT);
    EXPECT_EQ(code, 128 + SIGINT) << live_.out() << live_.err();
    EXPECT_NE(live_.err().find("modhost live: stopped at once by a second signal"),
              std::string::npos)
        << live_.err();
}

// --stdin ignore: standard input closed from the start, it plays on until a signal.
TEST_F(LiveTest, StdinIgnoreRunsWithInputClosedUntilASignal) {
    startLive({host::decoderLibrary(), "--stdin", "ignore"});
    live_.closeInput();
    wire({"MIDI"}, kDecoderPorts, {});
    const std::vector<ScheduledMessage> schedule = {{0, 0, 3, {0x90, 0x3C, 0x64}},
                                                    {30, 0, 7, {0xB1, 0x07, 0x20}}};
    play(schedule);
    expectDecoderValues(schedule, {true, true});
    live_.signal(SIGTERM);
    EXPECT_EQ(live_.wait(), 0) << live_.err();
    EXPECT_NE(live_.out().find("stopped (signal)"), std::string::npos) << live_.out();
    EXPECT_EQ(live_.err(), "");
}

// Bad input: one line on stderr and exit 2.
struct BadCase {
    const char* what;
    std::vector<std::string> arguments;
    bool serverRunning;
    const char* saying;
};

void PrintTo(const BadCase& bad, std::ostream* out) {
    *out << bad.what;
}

class LiveBadInput : public testing::TestWithParam<BadCase> {};

TEST_P(LiveBadInput, SaysWhatIsWrongInOneLineAndExits2) {
    const BadCase& bad = GetParam();
    JackTestServer server;
    if (bad.serverRunning) {
        std::string error;
        ASSERT_TRUE(server.start(64, &error)) << error;
    } else {
        setenv("JACK_DEFAULT_SERVER", ("modhost_no_server_" + std::to_string(getpid())).c_str(), 1);
    }
    // A client of the same name already there, for the server to refuse the second.
    ConsoleChild first;
    std::vector<std::string> arguments = {"live"};
    for (const std::string& argument : bad.arguments) {
        arguments.push_back(argument == "DECODER"    ? host::decoderLibrary()
                            : argument == "SELECTOR" ? host::selectorLibrary()
                                                     : argument);
    }
    if (std::string(bad.what) == "name taken") {
        ASSERT_TRUE(first.start(MODHOST_PROGRAM, arguments));
        ASSERT_TRUE(first.waitForOutput(kRunning)) << first.err();
    }
    const test_support::ChildResult result = test_support::runChild(MODHOST_PROGRAM, arguments);
    EXPECT_EQ(result.exitCode, 2) << result.out;
    const std::vector<std::string> err = lines(result.err);
    ASSERT_EQ(err.size(), 1u) << result.err;
    EXPECT_NE(err[0].find(bad.saying), std::string::npos) << err[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveBadInput,
    testing::Values(
        BadCase{"no server", {"DECODER"}, false, "jackd -d"},
        BadCase{"name taken", {"DECODER", "--name", "taken"}, true, "refused the client"},
        BadCase{"missing port",
                {"DECODER", "--connect", "MIDI=nowhere:out"},
                true,
                "no JACK port named \"nowhere:out\""},
        BadCase{
            "chain into no MIDI input", {"DECODER", "--then", NO_MIDI_INPUT_LIBRARY}, true, "MIDI"},
        BadCase{"feed from an output the module before lacks",
                {"SELECTOR", "--then", "DECODER", "--feed", "2=1"},
                false,
                "--feed 2=1: module 1 (Module.so) has 1 MIDI output"},
        BadCase{"both gains",
                {"DECODER", "--gain", "2", "--gain-db", "6"},
                false,
                "--gain and --gain-db are one setting"},
        BadCase{"inputs on a module without repeats",
                {"DECODER", "--inputs", "3"},
                false,
                "auto-duplicated MIDI input"}),
    [](const testing::TestParamInfo<BadCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

#ifdef REALTIME_PROBE
using probe_report::expectQuietPeriods;
using probe_report::probeCount;

std::vector<std::string> probeEnvironment(const std::string& report) {
    return probe_report::probeEnvironment(REALTIME_PROBE, report);
}

// The process callback, watched from inside modhost live by a preloaded probe that carries the
// allocation hooks: over a run with messages, a setting and MIDI out, nothing on the real-time
// thread allocates, frees, takes a lock, or calls the C library to print, read, write, wait or
// sleep.
TEST_F(LiveTest, ProcessCallbackNeitherAllocatesNorLocksNorPrintsNorWaits) {
    const std::string report = testing::TempDir() + "probe_" + std::to_string(getpid());
    startLive({host::selectorLibrary(), "--inputs", "2", "--set", "Select=1"},
              probeEnvironment(report));
    wire({"MIDI In 1", "MIDI In 2"}, {}, {"MIDI Out"});
    std::vector<ScheduledMessage> schedule;
    for (int p = 0; p < 200; ++p) {
        schedule.push_back({p, p % 2, static_cast<uint32_t>(p % 64), {0x90, 60, 100}});
    }
    live_.sendLine("set Select 2");
    play(schedule);
    EXPECT_FALSE(recorder_.messages().empty());
    EXPECT_EQ(finish(), 0) << live_.err();
    expectQuietPeriods(report, 200);
}

// The real-time thread wakes the main thread only with news for it, never on a descriptor that
// could block it: not once over a run with messages, settings and nothing to print; with
// --print-outputs, with the outputs' changes in batches, a 20th of a second of the sample clock
// (2400 frames, 37.5 periods of 64) apart at the closest.
TEST_F(LiveTest, TheRealTimeThreadWakesTheMainThreadOnlyWithNews) {
    struct Case {
        const char* what;
        bool printOutputs;
    };
    for (const Case& one : {Case{"nothing to print", false}, Case{"printing outputs", true}}) {
        SCOPED_TRACE(one.what);
        const std::string report =
            testing::TempDir() + "probe_wakes_" + std::to_string(getpid()) + one.what[0];
        const std::string name = client_ + (one.printOutputs ? "_printing" : "_quiet");
        std::vector<std::string> arguments = {"live", host::decoderLibrary(), "--name", name};
        if (one.printOutputs) {
            arguments.push_back("--print-outputs");
        }
        ConsoleChild live;
        ASSERT_TRUE(live.start(MODHOST_PROGRAM, arguments, probeEnvironment(report)));
        ASSERT_TRUE(live.waitForOutput(kRunning)) << live.err();
        MidiSender sender;
        ASSERT_TRUE(sender.open("wake_sender_" + std::to_string(getpid())));
        sender.addPorts(1);
        ASSERT_TRUE(sender.activate());
        ASSERT_TRUE(sender.connect(sender.port(0), name + ":MIDI"));
        std::vector<ScheduledMessage> schedule;
        for (int p = 0; p < 100; ++p) {
            schedule.push_back({20 + 2 * p, 0, 7, {0x90, static_cast<uint8_t>(p), 100}});
        }
        sender.schedule(schedule);
        live.sendLine("set Channel 1");
        sender.arm();
        ASSERT_TRUE(eventually([&] { return sender.done(); }));
        sender.close();
        live.closeInput();
        EXPECT_EQ(live.wait(), 0) << live.err();
        const uint64_t periods = probeCount(report, "periods");
        const uint64_t wakes = probeCount(report, "wakes");
        EXPECT_GT(periods, 200u);
        EXPECT_EQ(probeCount(report, "blocking_wakes"), 0u);
        if (one.printOutputs) {
            EXPECT_GE(wakes, 1u);
            EXPECT_LE(wakes, periods * 64 / 2400 + 1);
            EXPECT_NE(live.out().find(" Data 2 10\n"), std::string::npos) << live.out();
        } else {
            EXPECT_EQ(wakes, 0u);
        }
        unlink(report.c_str());
    }
}

// The same with --print-outputs: the changes go into their ring on the real-time thread and are
// printed off it.
TEST_F(LiveTest, PrintedOutputChangesLeaveTheProcessCallbackQuiet) {
    const std::string report = testing::TempDir() + "probe_outputs_" + std::to_string(getpid());
    startLive({host::decoderLibrary(), "--print-outputs"}, probeEnvironment(report));
    wire({"MIDI"}, kDecoderPorts, {});
    std::vector<ScheduledMessage> schedule;
    for (int p = 0; p < 200; ++p) {
        schedule.push_back(
            {p,
             0,
             static_cast<uint32_t>(p % 64),
             {0x90, static_cast<uint8_t>(p % 128), static_cast<uint8_t>(1 + p % 100)}});
    }
    live_.sendLine("set Channel 1");
    play(schedule);
    EXPECT_EQ(finish(), 0) << live_.err();
    // Velocity 100 (the last message's) shows as 10 on Data 2.
    EXPECT_NE(live_.out().find(" Data 2 10\n"), std::string::npos) << live_.out();
    expectQuietPeriods(report, 200);
}
#endif

}  // namespace
