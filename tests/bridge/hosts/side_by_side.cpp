/*
 * Runs `modhost live` and jalv as two JACK clients, sends both the same MIDI and records both, so
 * that their outputs can be compared frame by frame. start() opens the test's clients, brings up
 * the hosts and wires them; play() then sends the schedule and ends the recording, which the query
 * methods read. The recorder's ports hold live's outputs first and jalv's after them, in the same
 * order, and the queries rely on that layout. Their windows take in `from` and leave out `until`,
 * a frame being its period's start plus the offset within it.
 */
#include "tests/bridge/hosts/side_by_side.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/bridge/hosts/process_table.h"
#include "tests/support/eventually.h"

namespace bridge_test {

namespace {

using test_support::eventually;
using test_support::sameBits;

const char kLiveRunning[] = "running:";

// The pid keeps test processes that run at once apart, and the count, shared by all prefixes,
// keeps names apart within one: with pid 4321 the first two calls give "sender_4321_1" and
// "later_4321_2".
std::string uniqueName(const char* what) {
    static int count = 0;
    return std::string(what) + "_" + std::to_string(getpid()) + "_" + std::to_string(++count);
}

}  // namespace

SideBySide::SideBySide(size_t periods, size_t samplesPerPeriod)
    : recorder_(periods, samplesPerPeriod) {}

// Ports are paired by their position in the lists, so the counts must agree before anything is
// started. The steps depend on their order: startJalv() looks up ports through the sender's
// client, and wire() needs both hosts' names and ports. The first step that fails ends the chain
// and leaves its reason in `error`.
bool SideBySide::start(const PairSetup& setup, std::string* error) {
    signals_ = setup.livePorts.signalOutputs.size();
    midiOutputs_ = setup.livePorts.midiOutputs.size();
    if (setup.jalvPorts.signalOutputs.size() != signals_ ||
        setup.jalvPorts.midiOutputs.size() != midiOutputs_ ||
        setup.jalvPorts.midiInputs.size() != setup.livePorts.midiInputs.size()) {
        *error = "the plug-in's ports do not pair with live's";
        return false;
    }
    return openClients(error) && startLive(setup, error) && startJalv(setup, error) &&
           wire(setup, error);
}

bool SideBySide::openClients(std::string* error) {
    if (!sender_.open(uniqueName("sender")) || !later_.open(uniqueName("later")) ||
        !recorder_.open(uniqueName("recorder"))) {
        *error = "the test's clients did not open";
        return false;
    }
    return true;
}

bool SideBySide::startLive(const PairSetup& setup, std::string* error) {
    liveName_ = uniqueName("live");
    std::vector<std::string> arguments = {"live"};
    arguments.insert(arguments.end(), setup.liveArguments.begin(), setup.liveArguments.end());
    arguments.insert(arguments.end(), {"--name", liveName_});
    // wire() connects to live's ports without waiting for them, so this wait for live's own line
    // has to come first.
    if (!live_.start(MODHOST_PROGRAM, arguments) || !live_.waitForOutput(kLiveRunning)) {
        *error = "modhost live did not come up: " + live_.out() + live_.err();
        return false;
    }
    return true;
}

bool SideBySide::startJalv(const PairSetup& setup, std::string* error) {
    jalvName_ = uniqueName("jalv");
    // With -x jalv takes the name given by -n exactly or gives up; under an altered name the port
    // lookups below would find nothing.
    std::vector<std::string> arguments = {"-x", "-n", jalvName_};
    arguments.insert(arguments.end(), setup.jalvArguments.begin(), setup.jalvArguments.end());
    arguments.push_back(setup.uri);
    // Its console's echoes as they come: to a file, jalv would print them only as it ends.
    jalv_.outputOnTerminal();
    if (!jalv_.start(JALV_PROGRAM, arguments)) {
        *error = "jalv did not start";
        return false;
    }
    // Up once all its ports are there.
    std::vector<std::string> ports = setup.jalvPorts.midiInputs;
    ports.insert(ports.end(), setup.jalvPorts.signalOutputs.begin(),
                 setup.jalvPorts.signalOutputs.end());
    ports.insert(ports.end(), setup.jalvPorts.midiOutputs.begin(),
                 setup.jalvPorts.midiOutputs.end());
    const bool up = eventually([&] {
        // A jalv that has ended will never show its ports, so the wait stops at once. That makes
        // `up` true as well, which is why ended() is asked again after the wait.
        if (ended(jalv_.pid())) {
            return true;
        }
        for (const std::string& port : ports) {
            if (jack_port_by_name(sender_.client(), jalvPort(port).c_str()) == nullptr) {
                return false;
            }
        }
        return true;
    });
    if (!up || ended(jalv_.pid())) {
        *error = "jalv did not come up with its ports: " + jalv_.out() + jalv_.err();
        return false;
    }
    return true;
}

bool SideBySide::wire(const PairSetup& setup, std::string* error) {
    const auto inputs = static_cast<int>(setup.livePorts.midiInputs.size());
    sender_.addPorts(inputs);
    later_.addPorts(inputs);
    // Twice the outputs: with two signals, ports 0 and 1 record live and ports 2 and 3 record
    // jalv. The MIDI ports are split in the same way.
    recorder_.addAudioPorts(static_cast<int>(2 * signals_));
    recorder_.addMidiPorts(static_cast<int>(2 * midiOutputs_));
    // JACK connects ports only of active clients, so activation comes before the connections.
    if (!sender_.activate() || !later_.activate() || !recorder_.activate()) {
        *error = "the test's clients did not activate";
        return false;
    }
    const std::string live = liveName_ + ":";
    bool connected = true;
    for (int k = 0; k < inputs; ++k) {
        const auto at = static_cast<size_t>(k);
        // Each sender port feeds the same input of both hosts, so one message reaches live and
        // jalv in the same cycle. After a failed connection the && chain skips all the others.
        for (jack_test::MidiSender* sender : {&sender_, &later_}) {
            connected = connected &&
                        sender->connect(sender->port(k), live + setup.livePorts.midiInputs[at]) &&
                        sender->connect(sender->port(k), jalvPort(setup.jalvPorts.midiInputs[at]));
        }
    }
    for (size_t o = 0; o < signals_; ++o) {
        connected = connected &&
                    recorder_.connect(live + setup.livePorts.signalOutputs[o],
                                      recorder_.audioPort(static_cast<int>(o))) &&
                    recorder_.connect(jalvPort(setup.jalvPorts.signalOutputs[o]),
                                      recorder_.audioPort(static_cast<int>(signals_ + o)));
    }
    for (size_t o = 0; o < midiOutputs_; ++o) {
        connected = connected &&
                    recorder_.connect(live + setup.livePorts.midiOutputs[o],
                                      recorder_.midiPort(static_cast<int>(o))) &&
                    recorder_.connect(jalvPort(setup.jalvPorts.midiOutputs[o]),
                                      recorder_.midiPort(static_cast<int>(midiOutputs_ + o)));
    }
    if (!connected) {
        *error = "the ports did not connect";
        return false;
    }
    // A connection is made in the server at once but plays only from the cycle in which the
    // graph takes it, a cycle or more later on a loaded machine: until then the recorder reads
    // silence. Recording begins once every port of the test's clients is in the graph played.
    std::vector<std::pair<std::string, int>> ours;  // a port and its connections
    for (size_t o = 0; o < 2 * signals_; ++o) {
        ours.emplace_back(recorder_.audioPort(static_cast<int>(o)), 1);
    }
    for (size_t o = 0; o < 2 * midiOutputs_; ++o) {
        ours.emplace_back(recorder_.midiPort(static_cast<int>(o)), 1);
    }
    for (int k = 0; k < inputs; ++k) {
        // Two connections for a sender's port, one to live and one to jalv; a recorder port has a
        // single source.
        ours.emplace_back(sender_.port(k), 2);
        ours.emplace_back(later_.port(k), 2);
    }
    const bool played = eventually([&] {
        for (const auto& [name, connections] : ours) {
            jack_port_t* port = jack_port_by_name(recorder_.client(), name.c_str());
            if (port == nullptr || jack_port_connected(port) < connections) {
                return false;
            }
        }
        return true;
    });
    if (!played) {
        *error = "the connections were not taken into the graph";
    }
    return played;
}

// Blocks until the whole recording is over; `meanwhile` runs on the calling thread once the sender
// is armed, and can use settle() and periodStart() on the recording as it grows. The recorder is
// armed before the sender, so the recording starts ahead of the first message. A run that gets as
// far as the recording's end closes the test's clients, so another play() needs a new start().
bool SideBySide::play(const std::vector<jack_test::ScheduledMessage>& schedule,
                      const std::function<void()>& meanwhile, std::string* error) {
    sender_.schedule(schedule);
    recorder_.arm();
    // A few periods for the new connections to take hold before anything is sent.
    const size_t settle = 20;
    if (!eventually([&] { return recorder_.periodsRecorded() >= settle; })) {
        *error = "the recorder saw no periods";
        return false;
    }
    sender_.arm();
    meanwhile();
    if (!eventually([&] { return sender_.done() && later_.done(); })) {
        *error = "the messages did not all go out";
        return false;
    }
    // Ten more periods catch what the hosts still put out after the last message: with 300
    // recorded by now, recording goes on to at least 310.
    const size_t after = recorder_.periodsRecorded() + 10;
    const bool recorded = eventually([&] { return recorder_.periodsRecorded() >= after; });
    recorder_.stopRecording();
    recorder_.close();
    sender_.close();
    later_.close();
    if (!recorded) {
        *error = "the recorder stopped before the end";
    }
    return recorded;
}

// `liveOutput` and `jalvOutput` are port numbers of the recorder, not of the hosts. Sample 10 of a
// period that starts at frame 4096 is frame 4106, and only frames inside the window are compared,
// without tolerance. The text is empty when nothing differs, and also when the window holds no
// recorded frame.
std::string SideBySide::firstDifference(size_t liveOutput, size_t jalvOutput, jack_nframes_t from,
                                        jack_nframes_t until) const {
    const std::vector<jack_test::RecordedPeriod> periods = recorder_.periods();
    for (size_t p = 0; p < periods.size(); ++p) {
        const std::vector<float> expected = recorder_.samples(p, static_cast<int>(liveOutput));
        const std::vector<float> got = recorder_.samples(p, static_cast<int>(jalvOutput));
        for (size_t s = 0; s < got.size(); ++s) {
            const jack_nframes_t frame = periods[p].frameTime + static_cast<jack_nframes_t>(s);
            if (frame >= from && frame < until && !sameBits(got[s], expected[s])) {
                std::ostringstream text;
                text << "output " << liveOutput << " at frame " << frame << " (period " << p
                     << " of " << periods.size() << ", " << periods[p].frames << " frames, sample "
                     << s << "): jalv " << got[s] << ", live " << expected[s];
                return text.str();
            }
        }
    }
    return "";
}

// Goes output by output, so the difference told is the earliest of the first output that has one,
// not necessarily the earliest in time.
std::string SideBySide::signalDifference(jack_nframes_t from, jack_nframes_t until) const {
    for (size_t o = 0; o < signals_; ++o) {
        const std::string difference = firstDifference(o, signals_ + o, from, until);
        if (!difference.empty()) {
            return difference;
        }
    }
    return "";
}

// Compares the messages of each output pair by their order within the window: the first from live
// with the first from jalv, and so on. A pair matches only if period start, offset and bytes are
// all equal, so the same bytes one frame late are a difference.
std::string SideBySide::messageDifference(jack_nframes_t from, jack_nframes_t until) const {
    const std::vector<jack_test::RecordedMessage> messages = recorder_.messages();
    for (size_t o = 0; o < midiOutputs_; ++o) {
        std::vector<jack_test::RecordedMessage> expected, got;
        for (const jack_test::RecordedMessage& message : messages) {
            const jack_nframes_t frame = message.frameTime + message.offset;
            if (frame < from || frame >= until) {
                continue;
            }
            if (message.port == static_cast<int>(o)) {
                expected.push_back(message);
            } else if (message.port == static_cast<int>(midiOutputs_ + o)) {
                got.push_back(message);
            }
        }
        // Runs to the end of the longer list. With three messages from live and two from jalv,
        // whose first two match, it stops at message 2 with "one has more", before either list is
        // read past its end.
        for (size_t m = 0; m < expected.size() || m < got.size(); ++m) {
            std::ostringstream text;
            text << "MIDI output " << o << ", message " << m << " of " << expected.size()
                 << " from live, " << got.size() << " from jalv: ";
            if (m == expected.size() || m == got.size()) {
                return text.str() + "one has more";
            }
            if (got[m].frameTime != expected[m].frameTime || got[m].offset != expected[m].offset ||
                got[m].bytes != expected[m].bytes) {
                text << "jalv's at " << got[m].frameTime << "+" << got[m].offset << ", live's at "
                     << expected[m].frameTime << "+" << expected[m].offset << ", bytes "
                     << (got[m].bytes == expected[m].bytes ? "equal" : "differ");
                return text.str();
            }
        }
    }
    return "";
}

// Counts the steps in live's first output, for signalDifference() is empty as well when both hosts
// stay silent. The last value starts at 0 and carries over from period to period: 0, 0, 1, 1, 0
// makes two changes. Without signal outputs there is no port 0 to read, and the count is 0.
size_t SideBySide::liveSignalChanges() const {
    size_t changes = 0;
    float last = 0;
    const size_t periods = signals_ == 0 ? 0 : recorder_.periods().size();
    for (size_t p = 0; p < periods; ++p) {
        for (const float sample : recorder_.samples(p, 0)) {
            changes += !sameBits(sample, last);
            last = sample;
        }
    }
    return changes;
}

size_t SideBySide::liveMessages() const {
    size_t count = 0;
    for (const jack_test::RecordedMessage& message : recorder_.messages()) {
        // Port 0 is live's first MIDI output; messages of its other outputs are not counted.
        count += message.port == 0;
    }
    return count;
}

// The frame of the first non-zero sample on any of jalv's outputs, or 0 when there is none. Within
// a period the outputs are scanned in turn and the lowest frame wins: first sounds at 4110 and
// 4103 give 4103. The first period with a sound settles it, as later ones hold later frames.
jack_nframes_t SideBySide::jalvSoundBetween(jack_nframes_t from, jack_nframes_t until) const {
    const std::vector<jack_test::RecordedPeriod> periods = recorder_.periods();
    for (size_t p = 0; p < periods.size(); ++p) {
        jack_nframes_t first = 0;
        for (size_t o = 0; o < signals_; ++o) {
            const std::vector<float> got = recorder_.samples(p, static_cast<int>(signals_ + o));
            for (size_t s = 0; s < got.size(); ++s) {
                const jack_nframes_t frame = periods[p].frameTime + static_cast<jack_nframes_t>(s);
                if (frame >= from && frame < until && got[s] != 0.0f) {
                    first = first == 0 || frame < first ? frame : first;
                    break;
                }
            }
        }
        if (first != 0) {
            return first;
        }
    }
    return 0;
}

// Checks that each jalv output keeps the value it had one frame before `from`, until it falls to
// zero, if it does, and then stays at zero. With 0.5 held, the samples 0.5, 0, 0 pass, while 0.5,
// 0, 0.5 fails at the third. If the frame before `from` was not recorded, the first frame of the
// window is reported as "(unrecorded)".
std::string SideBySide::jalvHeldThenSilent(jack_nframes_t from, jack_nframes_t until) const {
    const std::vector<jack_test::RecordedPeriod> periods = recorder_.periods();
    for (size_t o = 0; o < signals_; ++o) {
        bool known = false;
        bool silent = false;
        float held = 0.0f;
        for (size_t p = 0; p < periods.size(); ++p) {
            const std::vector<float> got = recorder_.samples(p, static_cast<int>(signals_ + o));
            for (size_t s = 0; s < got.size(); ++s) {
                const jack_nframes_t frame = periods[p].frameTime + static_cast<jack_nframes_t>(s);
                if (frame + 1 == from) {
                    held = got[s];
                    known = true;
                }
                if (frame < from || frame >= until) {
                    continue;
                }
                // Set before `wanted` is chosen, so that the first zero itself passes; from then
                // on it stays set for this output. An output held at zero never sets it and must
                // simply stay zero.
                silent = silent || (got[s] == 0.0f && held != 0.0f);
                const float wanted = silent ? 0.0f : held;
                if (!known || !sameBits(got[s], wanted)) {
                    std::ostringstream text;
                    text << "jalv output " << o << " at frame " << frame << ": " << got[s]
                         << ", not " << (known ? "" : "(unrecorded) ") << wanted
                         << (silent ? " (silent since a new helper)" : " (held)");
                    return text.str();
                }
            }
        }
    }
    return "";
}

// The earliest frame at which any jalv output leaves the value it had just before `from`, or 0 for
// none. All outputs are searched, since a later one may change sooner: changes at 1030 and 1012
// give 1012. An output whose frame before `from` was not recorded has nothing to be compared with
// and is passed over.
jack_nframes_t SideBySide::jalvChangeBetween(jack_nframes_t from, jack_nframes_t until) const {
    const std::vector<jack_test::RecordedPeriod> periods = recorder_.periods();
    jack_nframes_t first = 0;
    for (size_t o = 0; o < signals_; ++o) {
        bool known = false;
        float held = 0.0f;
        for (size_t p = 0; p < periods.size(); ++p) {
            const std::vector<float> got = recorder_.samples(p, static_cast<int>(signals_ + o));
            for (size_t s = 0; s < got.size(); ++s) {
                const jack_nframes_t frame = periods[p].frameTime + static_cast<jack_nframes_t>(s);
                if (frame + 1 == from) {
                    held = got[s];
                    known = true;
                } else if (known && frame >= from && frame < until && !sameBits(got[s], held) &&
                           (first == 0 || frame < first)) {
                    first = frame;
                }
            }
        }
    }
    return first;
}

bool SideBySide::settle(size_t count) const {
    // One more than `count`, for the period that may already be under way: with 50 recorded and a
    // count of 3 it waits for 54.
    const size_t until = recorder_.periodsRecorded() + count + 1;
    return eventually([&] { return recorder_.periodsRecorded() >= until; });
}

jack_nframes_t SideBySide::periodStart(size_t index) const {
    const std::vector<jack_test::RecordedPeriod> periods = recorder_.periods();
    // 0 stands for a period that has not been recorded.
    return index < periods.size() ? periods[index].frameTime : 0;
}

}  // namespace bridge_test
