// The patch the helper plays, driven directly in the test's process with the same pieces: what
// the helper's answers must equal, sample for sample and message for message.
#ifndef TESTS_BRIDGE_REFERENCE_PATCH_H
#define TESTS_BRIDGE_REFERENCE_PATCH_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/bridge/helper_session.h"
#include "tools/modhost/live_patch/engine_patch.h"

namespace bridge_test {

class ReferencePatch : private modhost::live::MidiOutSink {
  public:
    // Started at `block` frames; check ready() before use.
    ReferencePatch(const std::string& library, int32_t inputs, int32_t block, float rate);
    bool ready() const { return patch_ != nullptr; }
    const std::string& error() const { return error_; }

    // One piece: each parameter set to `values` (stored where it differs from what the module
    // holds, as the bridge stores it), the events, process.
    PieceOutput runPiece(uint32_t frames, const std::vector<PieceEvent>& events,
                         const std::vector<int16_t>& values);

  private:
    void midiOut(int32_t output, int32_t clock, uint32_t message) override;

    std::unique_ptr<modhost::live::EnginePatch> patch_;
    std::string error_;
    int32_t block_;
    float rate_;
    int32_t pieceStart_ = 0;
    uint32_t frames_ = 0;
    std::vector<bridge::BridgeEvent> sent_;
};

}  // namespace bridge_test

#endif
