// LiveRecording: modhost live run on the JACK server JACK_DEFAULT_SERVER names, one of its
// audio output ports recorded, and, when given samples, one of its audio input ports fed by the
// audio sender; for comparing what live played with another host's render of the same module.
// Every wait is for a condition, with a bound.
#ifndef TESTS_SUPPORT_JACK_LIVE_RECORDING_H
#define TESTS_SUPPORT_JACK_LIVE_RECORDING_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/jack/audio_sender.h"
#include "tests/support/jack/console_child.h"
#include "tests/support/jack/test_clients.h"

namespace jack_test {

class LiveRecording {
  public:
    struct Setup {
        std::string modhost;
        // What follows "live": the library first, then its settings and any chain.
        std::vector<std::string> arguments;
        // Added to live's environment ("NAME=VALUE").
        std::vector<std::string> environment;
        // live's client name; its port names follow it.
        std::string client;
        // The port of live recorded, the one the sender feeds.
        std::string output = "Out";
        std::string input = "In";
        // The sender's samples; none: no sender, and `periods` periods are recorded.
        std::vector<float> send;
        size_t periods = 300;
        // The server's period in frames (the recorder keeps that many samples a period).
        size_t period = 64;
        // Whether live connects the sender itself (--connect INPUT=SENDER, then recording from
        // before live starts), rather than the recording once it has begun.
        bool connectedByLive = false;
    };

    LiveRecording() = default;
    LiveRecording(const LiveRecording&) = delete;
    LiveRecording& operator=(const LiveRecording&) = delete;

    // Opens the recorder and the sender, and starts live, its output's connection to the
    // recorder its first --connect (which the graph so plays no later than any other). True
    // once live runs; false with `error`.
    bool start(const Setup& setup, std::string* error);
    // What live printed so far.
    std::string liveOut() const { return live_.out(); }
    std::string liveErr() const { return live_.err(); }

    // Records from the first period in which the graph plays the recorder's connection (or
    // from before live started, when it connects the sender); feeds the sender from a few
    // periods later; ends a few periods after the sender is done or `periods` are kept, then
    // ends live through the end of its input. False with `error` when a wait ran out.
    bool record(std::string* error);

    // After record(): every sample recorded, in order.
    const std::vector<float>& samples() const { return samples_; }
    // The index in samples() of the sender's first sample; SIZE_MAX without one.
    size_t senderFirst() const { return senderFirst_; }
    // The periods live said it ran, and its exit code.
    uint64_t livePeriods() const { return livePeriods_; }
    // The xruns live's summary counted: periods the server gave up on a client in (a loaded
    // machine), after which what the sender gave and what live read may part.
    uint64_t liveXruns() const { return liveXruns_; }
    int exitCode() const { return exitCode_; }

  private:
    Setup setup_;
    ConsoleChild live_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<AudioSender> sender_;
    std::vector<float> samples_;
    size_t senderFirst_ = SIZE_MAX;
    uint64_t livePeriods_ = 0;
    uint64_t liveXruns_ = 0;
    int exitCode_ = -1;
};

}  // namespace jack_test

#endif
