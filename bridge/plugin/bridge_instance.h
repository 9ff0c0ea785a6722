// One plug-in instance: the host's ports, the memory it shares with its helper, and run(), which
// plays the host's frames through the helper piece by piece. A helper that misses its time makes
// the instance silent, without waiting, until it answers after all, or else a new one is started
// off the real-time thread.
#ifndef BRIDGE_PLUGIN_BRIDGE_INSTANCE_H
#define BRIDGE_PLUGIN_BRIDGE_INSTANCE_H

#include <lv2/atom/atom.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/plugin/atom_midi.h"
#include "bridge/plugin/helper_launch.h"
#include "bridge/plugin/helper_process.h"
#include "bridge/plugin/host_features.h"
#include "bridge/plugin/restarter.h"
#include "bridge/plugin/shared_block.h"

namespace bridge::plugin {

class BridgeInstance {
  public:
    // Reads BUNDLE/fileName, makes the memory and starts the helper. Null with a one-line
    // `error` when any of it fails.
    static std::unique_ptr<BridgeInstance> create(const std::string& bundle,
                                                  const std::string& fileName, double rate,
                                                  const HostFeatures& features, std::string* error);
    // Ends the restarts, then the helper, then the memory.
    ~BridgeInstance();
    BridgeInstance(const BridgeInstance&) = delete;
    BridgeInstance& operator=(const BridgeInstance&) = delete;

    void connect(uint32_t port, void* data);
    // Real-time: any number of frames.
    void run(uint32_t frames);

    Restarter& restarter() { return *restarter_; }

  private:
    BridgeInstance() = default;
    static bool restartHelper(void* self);

    void takeRestartOutcome();
    void takeBackLateHelper();
    void startRun(uint32_t frames);
    // False when the helper missed its time: the piece is then left to silence().
    bool playPiece(uint32_t done, uint32_t frames);
    void writeRequest(uint32_t done, uint32_t frames);
    void readReply(uint32_t done, uint32_t frames);
    void silence(uint32_t done, uint32_t frames);
    void askRestart(uint32_t frames);

    HostFeatures features_;
    AtomTypes types_;
    double rate_ = 48000.0;
    HelperPlan plan_;
    std::unique_ptr<SharedBlock> block_;
    HelperProcess process_;
    std::unique_ptr<Restarter> restarter_;

    // The ports by kind and ordinal, as the host connected them (null: not connected).
    uint32_t counts_[5] = {};
    const LV2_Atom_Sequence* midiIns_[kMaxMidiInputs] = {};
    LV2_Atom_Sequence* midiOuts_[kMaxMidiOutputs] = {};
    float* signalOuts_[kMaxSignalOutputs] = {};
    const float* signalIns_[kMaxSignalInputs] = {};
    const float* controls_[kMaxControls] = {};
    float lastControls_[kMaxControls] = {};

    MidiInputs midiInput_;
    MidiOutput midiOutput_[kMaxMidiOutputs];

    uint32_t sequence_ = 0;    // the last request sent since the helper started
    bool failed_ = false;      // the helper missed its time and is not back yet
    bool lateHelper_ = false;  // failed, but the helper's answer may still come
    bool restarting_ = false;  // a restart is asked for and its outcome not yet known
    // Frames to let pass before asking for a restart: a late helper's grace, or the pause after
    // a restart that failed.
    uint64_t waitFrames_ = 0;
    uint64_t lateGraceFrames_ = 1;
    // Only the restarting side touches this: a failure streak is logged once.
    bool restartFailing_ = false;
};

}  // namespace bridge::plugin

#endif
