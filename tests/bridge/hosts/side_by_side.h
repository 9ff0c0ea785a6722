// One module played twice on one JACK server: by `modhost live`, and by jalv through the LV2
// bridge. The same senders feed both hosts' MIDI inputs and one recorder keeps both hosts'
// outputs, so that the two can be compared period for period, sample for sample.
#ifndef TESTS_BRIDGE_HOSTS_SIDE_BY_SIDE_H
#define TESTS_BRIDGE_HOSTS_SIDE_BY_SIDE_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/jack/console_child.h"
#include "tests/support/jack/test_clients.h"

namespace bridge_test {

// A host's ports by their names inside its JACK client.
struct HostPorts {
    std::vector<std::string> midiInputs;
    std::vector<std::string> signalOutputs;
    std::vector<std::string> midiOutputs;
};

struct PairSetup {
    // After "live", before "--name".
    std::vector<std::string> liveArguments;
    HostPorts livePorts;
    std::string uri;
    // Before the URI: "-c", "SYMBOL=VALUE", ...
    std::vector<std::string> jalvArguments;
    HostPorts jalvPorts;
};

class SideBySide {
  public:
    static constexpr jack_nframes_t kEndOfTime = ~jack_nframes_t{0};

    // Records up to `periods` periods, of each the first `samplesPerPeriod` samples.
    SideBySide(size_t periods, size_t samplesPerPeriod);

    // Both hosts running and wired to the senders and the recorder; false with `error`.
    bool start(const PairSetup& setup, std::string* error);
    // Sends the schedule (from the first sender), records until a few periods after the last
    // message of both senders, and closes the clients. `meanwhile` runs once the messages have
    // begun to go out; the second sender sends whatever it schedules there.
    bool play(const std::vector<jack_test::ScheduledMessage>& schedule,
              const std::function<void()>& meanwhile, std::string* error);

    // After play(), for the absolute frames [from, until): the first place where a jalv output
    // differs in any bit from live's, described, or "" when they are equal.
    std::string signalDifference(jack_nframes_t from, jack_nframes_t until = kEndOfTime) const;
    std::string messageDifference(jack_nframes_t from, jack_nframes_t until = kEndOfTime) const;
    // How often live's first signal output changed value: a comparison of silence shows nothing.
    size_t liveSignalChanges() const;
    // The messages live's first MIDI output carried.
    size_t liveMessages() const;
    // The first frame in [from, until) at which a jalv signal output is not 0, or 0 if none.
    jack_nframes_t jalvSoundBetween(jack_nframes_t from, jack_nframes_t until = kEndOfTime) const;
    // After play(), for the absolute frames [from, until): "" when every jalv signal output
    // holds the value it had at frame from - 1 and then, from some frame on, 0 (a helper lost,
    // then a new one's module that has had no message yet); else the first frame that does not.
    std::string jalvHeldThenSilent(jack_nframes_t from, jack_nframes_t until) const;
    // The first frame in [from, until) at which a jalv signal output differs from its value at
    // frame from - 1, or 0 if none.
    jack_nframes_t jalvChangeBetween(jack_nframes_t from, jack_nframes_t until = kEndOfTime) const;
    // After play(): the first frame of recorded period `index` (0 past the last one).
    jack_nframes_t periodStart(size_t index) const;

    jack_test::ConsoleChild& live() { return live_; }
    jack_test::ConsoleChild& jalv() { return jalv_; }
    jack_test::MidiSender& sender() { return sender_; }
    jack_test::MidiSender& later() { return later_; }
    jack_test::Recorder& recorder() { return recorder_; }
    // The jalv client's full name of its port `port`.
    std::string jalvPort(const std::string& port) const { return jalvName_ + ":" + port; }
    // While playing: the periods recorded so far. Those before have ended; the one of this
    // index may run now; the one after begins only after this call.
    size_t periodsRecorded() const { return recorder_.periodsRecorded(); }
    // While playing: waits until the period running now and `count` more have ended, so that
    // whatever the senders have sent has reached both hosts; false if they never do.
    bool settle(size_t count) const;

  private:
    bool openClients(std::string* error);
    bool startLive(const PairSetup& setup, std::string* error);
    bool startJalv(const PairSetup& setup, std::string* error);
    bool wire(const PairSetup& setup, std::string* error);
    std::string firstDifference(size_t liveOutput, size_t jalvOutput, jack_nframes_t from,
                                jack_nframes_t until) const;

    size_t signals_ = 0;
    size_t midiOutputs_ = 0;
    std::string liveName_;
    std::string jalvName_;
    jack_test::ConsoleChild live_;
    jack_test::ConsoleChild jalv_;
    jack_test::MidiSender sender_;
    jack_test::MidiSender later_;
    jack_test::Recorder recorder_;
};

}  // namespace bridge_test

#endif
