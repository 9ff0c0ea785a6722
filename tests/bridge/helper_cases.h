// What the helper tests share: the two modules' module files, the pieces they send, and the
// comparison of the helper's answers with the patch's own.
#ifndef TESTS_BRIDGE_HELPER_CASES_H
#define TESTS_BRIDGE_HELPER_CASES_H

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/shared/module_file.h"
#include "tests/bridge/helper_session.h"

namespace bridge_test {

// A sanitizer's runtime takes a module's fault first: its report, then it ends the helper its
// own way (an abort, or exit status 1), often before the helper can say anything.
#if defined(SANITIZED_BUILD)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The decoder "Zarn Tessik": Strip Out, Channel, one MIDI input, five sample-buffer outputs.
bridge::ModuleFile decoderModuleFile();
// The selector with `inputs` MIDI inputs: Select, the inputs, one MIDI output.
bridge::ModuleFile selectorModuleFile(int32_t inputs);
// The ports of `kinds`, in index order, each with its ordinal among its kind.
std::vector<bridge::Port> portsOf(const std::vector<bridge::PortKind>& kinds);

struct Piece {
    uint32_t frames;
    std::vector<PieceEvent> events;
    std::vector<float> controls;  // what the plug-in sends
    std::vector<int16_t> values;  // what the module must then hold
};

// `messages` spread over the piece on `ports` in turn: the first at frame 0, the last at the
// last frame, two on one frame in the middle (port order).
std::vector<PieceEvent> spread(uint32_t frames, const std::vector<std::vector<uint8_t>>& messages,
                               uint32_t ports);

// The helper's answer and the patch's, sample for sample and message for message.
void expectSameOutput(const PieceOutput& helper, const PieceOutput& reference);

}  // namespace bridge_test

#endif
