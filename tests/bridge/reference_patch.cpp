/*
 * Plays a module's patch in the test's own process, one piece at a time, and returns its signals
 * and messages as the expected result. runPiece() brings the patch to the piece's size, parameters
 * and events and processes it; the messages the patch sends arrive through midiOut(), which
 * gathers them in sent_ for the piece's output.
 */
#include "tests/bridge/reference_patch.h"

#include <gtest/gtest.h>

namespace bridge_test {

ReferencePatch::ReferencePatch(const std::string& library, int32_t inputs, int32_t block,
                               float rate)
    : block_(block), rate_(rate) {
    auto patch = modhost::live::EnginePatch::create({{library, {}}}, inputs, &error_);
    // patch_ is set only when all three steps have succeeded, so ready() covers them all and
    // error_ tells which failed. The patch gets this object as the sink for its messages.
    if (patch != nullptr && patch->configure(block, rate, &error_) && patch->start(this, &error_)) {
        patch_ = std::move(patch);
    }
}

PieceOutput ReferencePatch::runPiece(uint32_t frames, const std::vector<PieceEvent>& events,
                                     const std::vector<int16_t>& values) {
    if (static_cast<int32_t>(frames) != block_) {
        EXPECT_TRUE(patch_->configure(static_cast<int32_t>(frames), rate_, &error_)) << error_;
        block_ = static_cast<int32_t>(frames);
    }
    // Taken before the events and process(), because midiOut() subtracts it to turn a clock into a
    // frame of this piece.
    pieceStart_ = patch_->clock();
    frames_ = frames;
    sent_.clear();
    const auto& parameters = patch_->parameters();
    for (size_t k = 0; k < values.size() && k < parameters.size(); ++k) {
        if (patch_->parameterValue(k) != values[k]) {
            patch_->apply({parameters[k].module, parameters[k].pin, values[k]});
        }
    }
    for (const PieceEvent& event : events) {
        uint32_t message = 0;
        for (size_t b = 0; b < event.bytes.size(); ++b) {
            // The first byte goes lowest: 90 3C 40 becomes 0x403C90.
            message |= uint32_t{event.bytes[b]} << (8 * b);
        }
        patch_->midiIn(static_cast<int32_t>(event.port),
                       pieceStart_ + static_cast<int32_t>(event.frame), message);
    }
    patch_->process();
    PieceOutput output;
    for (size_t o = 0; o < patch_->sampleOutputNames().size(); ++o) {
        const float* block = patch_->sampleOutput(static_cast<int32_t>(o));
        // An output without a block counts as silence of full length, so the sizes still match.
        output.signals.push_back(block != nullptr ? std::vector<float>(block, block + frames)
                                                  : std::vector<float>(frames, 0.0f));
    }
    output.events = sent_;
    return output;
}

void ReferencePatch::midiOut(int32_t output, int32_t clock, uint32_t message) {
    // The modules under test send at the time of the message that caused it, within the piece.
    const int32_t frame = clock - pieceStart_;
    EXPECT_TRUE(frame >= 0 && frame < static_cast<int32_t>(frames_)) << clock;
    bridge::BridgeEvent event{static_cast<uint32_t>(frame), static_cast<uint32_t>(output), 0, {}};
    const uint32_t status = message & 0xFF;
    // By the MIDI standard's table of message lengths.
    const bool two = (status & 0xE0) == 0xC0 || status == 0xF1 || status == 0xF3;
    // Program change and channel pressure (0xC0 to 0xDF) take 2 bytes and other channel messages
    // 3. So 0xC1 gives 2, 0x90 gives 3, 0xF2 gives 3 and 0xF8 gives 1.
    event.size = status < 0xF0 ? (two ? 2 : 3) : status == 0xF2 ? 3 : two ? 2 : 1;
    for (uint32_t b = 0; b < event.size; ++b) {
        event.bytes[b] = static_cast<uint8_t>(message >> (8 * b));
    }
    sent_.push_back(event);
}

}  // namespace bridge_test
