// One plug-in instance: the host's ports, the memory it shares with its helper, and run(), which
// plays the host's frames through the helper piece by piece. A helper that misses its time
// costs the instance nothing it was sent: the outputs hold their last values, the input waits
// in a backlog, and the helper's late answer (or, after a restart, the new helper) takes up
// where it left off. The supervisor writes the log lines and runs the restarts.
#ifndef BRIDGE_PLUGIN_BRIDGE_INSTANCE_H
#define BRIDGE_PLUGIN_BRIDGE_INSTANCE_H

#include <lv2/atom/atom.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "bridge/plugin/atom_midi.h"
#include "bridge/plugin/helper_launch.h"
#include "bridge/plugin/helper_process.h"
#include "bridge/plugin/host_features.h"
#include "bridge/plugin/input_backlog.h"
#include "bridge/plugin/period_budget.h"
#include "bridge/plugin/shared_block.h"
#include "bridge/plugin/supervisor.h"

namespace bridge::plugin {

class BridgeInstance : private SupervisedHelper {
  public:
    // Reads BUNDLE/fileName, makes the memory and starts the helper. Null with a one-line
    // `error` when any of it fails.
    static std::unique_ptr<BridgeInstance> create(const std::string& bundle,
                                                  const std::string& fileName, double rate,
                                                  const HostFeatures& features, std::string* error);
    // Ends the supervision (and any restart it runs), then the helper, then the memory.
    ~BridgeInstance() override;
    BridgeInstance(const BridgeInstance&) = delete;
    BridgeInstance& operator=(const BridgeInstance&) = delete;

    // `port` past the module file's ports is the free-wheeling control.
    void connect(uint32_t port, void* data);
    // Not on the real-time thread. Deactivate starts a fresh helper when the one there has
    // played (its module has a history); activate waits for it and forgets every miss.
    void activate();
    void deactivate();
    // Real-time: any number of frames.
    void run(uint32_t frames);

  private:
    enum class Answer { kAnswered, kMissed, kEnded };

    BridgeInstance() = default;

    bool relaunch(std::string* error) override;
    pid_t helperPid() const override { return process_.pid(); }
    int helperPidfd() const override { return process_.pidfd(); }
    void helperEnded() override;

    bool freeWheeling() const { return freeWheeling_ != nullptr && *freeWheeling_ > 0.5f; }
    bool playable() const;
    void startRun(uint32_t frames);
    void keepRunOfNoFrames();
    void takeRestartOutcome(int64_t now);
    void lookAtLateHelper(int64_t now, bool freeWheeling);
    void takeBack(int64_t now);
    void askRestart(Restarter::Reason reason);
    void endStreak(StreakReport::Ending ending, int64_t now);
    void whenFreeWheelingRestart(int64_t now);

    // Without a budget: free-wheeling, no deadline.
    void playPiece(uint32_t done, uint32_t frames, bool more, const PeriodBudget* budget);
    uint32_t stageEvents(uint32_t done, uint32_t frames);
    void sendStaged(uint32_t done, uint32_t frames, bool more, uint32_t count);
    Answer awaitAnswer(uint32_t next, const PeriodBudget* budget);
    void readReply(uint32_t done, uint32_t frames);
    void sendMidi(const BridgePeriod& period, uint32_t done, uint32_t frames, bool atStart);
    void sendResets(uint32_t frame);
    void holdOutputs(uint32_t done, uint32_t frames);
    void holdPiece(uint32_t done, uint32_t frames);
    void noteLosses();

    HostFeatures features_;
    AtomTypes types_;
    double rate_ = 48000.0;
    HelperPlan plan_;
    std::unique_ptr<SharedBlock> block_;
    HelperProcess process_;
    Watched watched_;
    bool attached_ = false;

    // The ports by kind and ordinal, as the host connected them (null: not connected).
    uint32_t counts_[5] = {};
    const LV2_Atom_Sequence* midiIns_[kMaxMidiInputs] = {};
    LV2_Atom_Sequence* midiOuts_[kMaxMidiOutputs] = {};
    float* signalOuts_[kMaxSignalOutputs] = {};
    const float* signalIns_[kMaxSignalInputs] = {};
    const float* controls_[kMaxControls] = {};
    const float* freeWheeling_ = nullptr;
    float lastControls_[kMaxControls] = {};
    // Each signal output's last sample: what it holds while no answer comes.
    float held_[kMaxSignalOutputs] = {};

    MidiInputs midiInput_;
    MidiOutput midiOutput_[kMaxMidiOutputs];
    // The events of the piece being sent; those of the last one the helper never answered.
    BridgeEvent sent_[kMaxEvents] = {};
    BridgeEvent unanswered_[kMaxEvents] = {};
    uint32_t unansweredCount_ = 0;
    InputBacklog backlog_;
    MidiLosses runLosses_;
    uint32_t helperDroppedIn_ = 0;
    uint32_t helperDroppedOut_ = 0;

    // Set by the supervisor's thread when the helper process ended.
    std::atomic<bool> ended_{false};
    uint32_t sequence_ = 0;      // the last request sent since the helper started
    bool helperRunning_ = true;  // false after a restart that failed, until one succeeds
    bool restarting_ = false;    // a restart is asked for and its outcome not yet taken
    Restarter::Reason restartReason_ = Restarter::kNoReason;
    bool late_ = false;          // the helper missed its time; its answer may still come
    bool played_ = false;        // the helper has been sent a piece since it started
    bool resetsDue_ = false;     // a new helper: all-notes-off at the start of its first run
    bool replaying_ = false;     // a lost helper's unanswered input is with the new one
    int64_t missedAt_ = 0;       // when the streak's first piece was given up
    uint32_t streakPieces_ = 0;  // pieces without an answer in the streak
    uint32_t streakFrames_ = 0;  // the frames of its first piece
    int64_t retryAt_ = 0;        // after a restart that failed: when to ask again
};

}  // namespace bridge::plugin

#endif
