// The helper's answer to a piece allocates and releases nothing, whatever the piece carries:
// MIDI in and out, sample inputs, control changes, every kind of bad event, a size the bridge
// does not carry, and a size change between pieces.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/helper/period_loop.h"
#include "tests/allocation/allocation_hooks.h"
#include "tests/support/library_paths.h"

namespace bridge {
namespace {

struct Loop {
    std::unique_ptr<BridgeMemory> memory = std::make_unique<BridgeMemory>();
    OpenedModule module;
    std::unique_ptr<OutEvents> out;
    std::unique_ptr<PeriodLoop> loop;
};

void openLoop(Loop* loop, const std::string& library, int32_t inputs, uint32_t midiOutputs) {
    std::string error;
    loop->out = std::make_unique<OutEvents>(&loop->memory->period, midiOutputs);
    loop->module.patch = modhost::live::EnginePatch::create({{library, {}}}, inputs, &error);
    ASSERT_NE(loop->module.patch, nullptr) << error;
    modhost::live::EnginePatch& patch = *loop->module.patch;
    ASSERT_TRUE(patch.configure(256, 48000, &error) && patch.start(loop->out.get(), &error))
        << error;
    loop->module.counts = {static_cast<uint32_t>(patch.midiInputNames().size()),
                           static_cast<uint32_t>(patch.midiOutputNames().size()),
                           static_cast<uint32_t>(patch.sampleOutputNames().size()),
                           static_cast<uint32_t>(patch.sampleInputNames().size()),
                           static_cast<uint32_t>(patch.parameters().size())};
    for (uint32_t i = 0; i < loop->module.counts.signalInputs; ++i) {
        for (uint32_t n = 0; n < kBlockFrames; ++n) {
            loop->memory->inputs[i][n] = static_cast<float>(n % 100) / 100.0f - 0.5f;
        }
    }
    loop->loop = std::make_unique<PeriodLoop>(loop->memory.get(), &loop->module, loop->out.get(),
                                              256, 48000.0);
}

// Piece `p`: a size of its own, messages on every input with bad ones among them, controls
// that change every few pieces.
void writePiece(BridgePeriod* period, uint32_t p, uint32_t inputs, uint32_t controls) {
    const uint32_t sizes[] = {256, 256, 64, 8192, 0, 1024, kBlockFrames + 1, 256};
    period->frames = sizes[p % 8];
    const uint32_t frames =
        period->frames == 0 || period->frames > kBlockFrames ? 64 : period->frames;
    period->inCount = 0;
    for (uint32_t e = 0; e < 40; ++e) {
        BridgeEvent& event = period->in[period->inCount++];
        event.frame = e * (frames - 1) / 39;
        event.port = e % (inputs + 1);  // the last one no input has
        event.size = e % 7 == 6 ? 0 : 3;
        event.bytes[0] = static_cast<uint8_t>(0x90 + e % 3);
        event.bytes[1] = static_cast<uint8_t>(0x30 + e);
        event.bytes[2] = static_cast<uint8_t>(e % 2 == 0 ? 0x40 : 0);
        event.bytes[3] = 0;
    }
    for (uint32_t k = 0; k < controls; ++k) {
        period->controls[k] = static_cast<float>((p / 3) % 4) + 0.3f * static_cast<float>(k);
    }
}

TEST(BridgePeriodLoopAllocation, AnsweringPiecesAllocatesNothing) {
    struct Case {
        const char* name;
        std::string library;
        int32_t inputs;
        uint32_t midiOutputs;
    };
    const Case cases[] = {{"decoder", host::decoderLibrary(), 0, 0},
                          {"selector", host::selectorLibrary(), 3, 1},
                          {"gain, a sample input and no MIDI", GAIN_LIBRARY, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop;
        ASSERT_NO_FATAL_FAILURE(openLoop(&loop, c.library, c.inputs, c.midiOutputs));
        // Once round every size first: what the module does the first time is its own affair.
        for (uint32_t p = 0; p < 8; ++p) {
            writePiece(&loop.memory->period, p, loop.module.counts.midiInputs,
                       loop.module.counts.controls);
            loop.memory->request.value += 1;
            loop.loop->answerNext();
        }
        uint64_t sent = 0;
        const allocation::Counts counts = allocation::countDuring([&] {
            for (uint32_t p = 0; p < 200; ++p) {
                writePiece(&loop.memory->period, p, loop.module.counts.midiInputs,
                           loop.module.counts.controls);
                loop.memory->request.value += 1;
                loop.loop->answerNext();
                sent += loop.memory->period.outCount;
            }
        });
        EXPECT_EQ(counts, allocation::Counts());
        EXPECT_EQ(loop.memory->reply.value, loop.memory->request.value);
        EXPECT_NE(loop.memory->period.droppedIn, 0U);
        if (loop.module.counts.signalInputs > 0) {
            // The last piece, of 256 frames, played the input at the gain the controls set.
            const float gain = static_cast<float>(loop.module.patch->parameterValue(0)) / 100.0f;
            EXPECT_EQ(loop.memory->outputs[0][255], loop.memory->inputs[0][255] * gain);
            EXPECT_NE(loop.memory->outputs[0][255], 0.0f);
        }
        EXPECT_EQ(sent != 0, c.midiOutputs != 0);
    }
}

}  // namespace
}  // namespace bridge
