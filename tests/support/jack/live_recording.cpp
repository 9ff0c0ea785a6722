/*
 * Runs modhost live between a recorder and an optional sender, and joins what was recorded into
 * one run of samples. start() opens the test's own clients before live, because their port names
 * go into live's arguments. record() needs a start() that returned true; it arms the recorder
 * unless start() did, waits for the run to end, shuts everything down and only then gathers the
 * samples.
 */
#include "tests/support/jack/live_recording.h"

#include <jack/jack.h>
#include <unistd.h>

#include "tests/support/eventually.h"

namespace jack_test {

namespace {

// 20000 periods, 26 s at 64 frames: a recording from before live starts keeps all of it on a
// loaded machine.
constexpr size_t kPeriodsKept = 20000;

// The periods modhost live said it ran, from its summary line ("stopped (...): N periods").
uint64_t periodsRun(const std::string& out) {
    const size_t stopped = out.find("stopped (");
    const size_t colon = stopped == std::string::npos ? stopped : out.find("): ", stopped);
    // Skips the three characters of "): " and reads digits up to the first other character, so
    // "stopped (x): 300 periods" gives 300; without such a line the result is 0.
    return colon == std::string::npos ? 0 : std::stoull(out.substr(colon + 3));
}

// The xruns of the same line ("N periods, X xruns").
uint64_t xrunsRun(const std::string& out) {
    const size_t stopped = out.find("stopped (");
    const size_t periods = stopped == std::string::npos ? stopped : out.find(" periods, ", stopped);
    return periods == std::string::npos ? 0 : std::stoull(out.substr(periods + 10));
}

}  // namespace

bool LiveRecording::start(const Setup& setup, std::string* error) {
    setup_ = setup;
    const std::string suffix = setup.client + "_" + std::to_string(getpid());
    recorder_ = std::make_unique<Recorder>(kPeriodsKept, setup.period);
    if (!recorder_->open("recorder_" + suffix)) {
        *error = "the recorder did not open";
        return false;
    }
    recorder_->addAudioPorts(1);
    if (!recorder_->activate()) {
        *error = "the recorder did not start";
        return false;
    }
    std::vector<std::string> arguments = setup.arguments;
    // Placed right after the library, so setup.arguments must hold at least that entry: {lib, x}
    // becomes live, lib, --connect, Out=port, x, --name, client.
    arguments.insert(arguments.begin() + 1,
                     {"--connect", setup.output + "=" + recorder_->audioPort(0)});
    arguments.insert(arguments.begin(), "live");
    arguments.insert(arguments.end(), {"--name", setup.client});
    if (!setup.send.empty()) {
        sender_ = std::make_unique<AudioSender>();
        if (!sender_->open("sender_" + suffix)) {
            *error = "the sender did not open";
            return false;
        }
        sender_->addPort();
        sender_->setSamples(setup.send);
        if (!sender_->activate()) {
            *error = "the sender did not start";
            return false;
        }
        // Here live makes the sender's connection as it comes up, so the recorder has to be armed
        // before live is launched, or the block's first period could be missed.
        if (setup.connectedByLive) {
            arguments.insert(arguments.end(), {"--connect", setup.input + "=" + sender_->port()});
            recorder_->arm();
        }
    }
    if (!live_.start(setup.modhost, arguments, setup.environment) ||
        !live_.waitForOutput("running:")) {
        *error = "modhost live did not come up: " + live_.out() + live_.err();
        return false;
    }
    return true;
}

bool LiveRecording::record(std::string* error) {
    using test_support::eventually;
    if (!setup_.connectedByLive) {
        // A connection plays from the cycle in which the graph takes it, a cycle or more after
        // it is made: until then the recorder would read silence.
        jack_port_t* in = jack_port_by_name(recorder_->client(), recorder_->audioPort(0).c_str());
        if (!eventually([&] { return jack_port_connected(in) == 1; })) {
            *error = "live's output never reached the recorder";
            return false;
        }
        recorder_->arm();
        if (sender_ != nullptr) {
            // Three recorded periods come first, so the recording holds some of live's output from
            // before the sender was connected.
            if (!eventually([&] { return recorder_->periodsRecorded() >= 3; }) ||
                !sender_->connect(sender_->port(), setup_.client + ":" + setup_.input)) {
                *error = "the sender could not be connected to " + setup_.input;
                return false;
            }
        }
    }
    // A wait that ran out is only noted here: the clients and live are still shut down, and the
    // samples gathered, before the error is returned.
    const bool ended =
        sender_ != nullptr
            ? eventually([&] { return sender_->done(); })
            : eventually([&] { return recorder_->periodsRecorded() >= setup_.periods; });
    const size_t after = recorder_->periodsRecorded() + 5;
    const bool kept = eventually([&] { return recorder_->periodsRecorded() >= after; });
    recorder_->stopRecording();
    recorder_->close();
    live_.closeInput();
    // The summary is parsed after live has ended, since both counts would be 0 if its line were
    // not yet printed.
    exitCode_ = live_.wait();
    livePeriods_ = periodsRun(live_.out());
    liveXruns_ = xrunsRun(live_.out());
    if (sender_ != nullptr) {
        sender_->close();
    }
    const std::vector<RecordedPeriod> periods = recorder_->periods();
    for (size_t p = 0; p < periods.size(); ++p) {
        if (sender_ != nullptr && sender_->started() &&
            periods[p].frameTime == sender_->startedAt()) {
            // Taken before this period is appended, so it is the index of the period's first
            // sample: with 64 samples a period, a match at p = 5 gives 320. Without a match it
            // stays SIZE_MAX.
            senderFirst_ = samples_.size();
        }
        const std::vector<float> period = recorder_->samples(p, 0);
        samples_.insert(samples_.end(), period.begin(), period.end());
    }
    if (!ended || !kept) {
        *error = !ended ? "the run did not reach its end" : "the recorder stopped early";
        return false;
    }
    return true;
}

}  // namespace jack_test
