// The helper's processing thread from ready on: each piece the plug-in asks for, run through the
// module exactly as modhost live runs a period (settings, then the MIDI in time order and the
// sample inputs, then the process call), answered in the shared memory. Nothing here allocates,
// locks or enters the kernel but the futex wait and wake, and a block size change between pieces.
#ifndef BRIDGE_HELPER_PERIOD_LOOP_H
#define BRIDGE_HELPER_PERIOD_LOOP_H

#include <cstdint>

#include "bridge/helper/control_values.h"
#include "bridge/helper/module_opening.h"
#include "bridge/helper/out_events.h"
#include "bridge/shared/bridge_memory.h"
#include "tools/modhost/live_patch/engine_patch.h"

namespace bridge {

class PeriodLoop {
  public:
    // `module` started, with `out` its sink, at block size `block`.
    PeriodLoop(BridgeMemory* memory, OpenedModule* module, OutEvents* out, int32_t block,
               double rate);

    // Answers pieces until the process ends (the host watch ends it).
    [[noreturn]] void run();
    // Waits for the next request and answers it.
    void answerNext();

  private:
    void runPiece(uint32_t frames);
    // A piece of a size the bridge does not carry: silence, no MIDI, the clock where it was.
    void answerSilence(uint32_t frames);
    bool fitBlockSize(uint32_t frames);
    void applyControls();
    void feedEvents(uint32_t frames, int32_t pieceStart);
    void feedInputs(uint32_t frames);
    void writeOutputs(uint32_t frames);

    BridgeMemory* memory_;
    modhost::live::EnginePatch* patch_;
    OutEvents* out_;
    ModuleCounts counts_;
    int32_t block_;
    double rate_;
    uint32_t seen_;  // the request last answered
    // The last request said more pieces of its run follow: spin for the next one.
    bool moreFollow_ = false;
    ControlRange ranges_[kMaxControls] = {};
    modhost::live::PatchSetting settings_[kMaxControls] = {};
};

}  // namespace bridge

#endif
