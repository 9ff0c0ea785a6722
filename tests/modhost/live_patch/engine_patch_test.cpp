// The patch modhost live plays, driven without a server as the JACK client drives it: the period
// sizes it takes and what its blocks hold across a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/library_paths.h"
#include "tests/support/signal_modules/signal_values.h"
#include "tools/modhost/live_patch/engine_patch.h"

namespace {

using modhost::live::EnginePatch;
using modhost::live::LivePatch;

constexpr int32_t kStatus = 1;  // the decoder's second output

float scaled(uint32_t n) {
    return static_cast<float>(static_cast<double>(n) * static_cast<double>(0.1f));
}

// The block holds `before` up to sample `from`, then `value`.
bool holds(const float* block, int32_t samples, int32_t from, float before, float value) {
    if (block == nullptr) {
        return false;
    }
    for (int32_t n = 0; n < samples; ++n) {
        if (block[n] != (n < from ? before : value)) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<EnginePatch> decoder() {
    std::string error;
    auto patch = EnginePatch::create({{host::decoderLibrary(), {}}}, 0, &error);
    EXPECT_NE(patch, nullptr) << error;
    return patch;
}

TEST(LiveEnginePatch, APeriodPastTheCapacityIsRefusedAtStart) {
    auto patch = decoder();
    ASSERT_NE(patch, nullptr);
    std::string error;
    EXPECT_FALSE(patch->configure(LivePatch::kBlockCapacity + 1, 48000, &error));
    EXPECT_EQ(error, "periods of 8193 frames: modhost live takes 1 to 8192");
    EXPECT_TRUE(patch->configure(LivePatch::kBlockCapacity, 48000, &error)) << error;
}

// Each period's block holds the value of the last message from its frame on, and the value
// before it up to there, at whatever size the server runs; a size past the capacity leaves the
// blocks as they were.
TEST(LiveEnginePatch, EveryPeriodIsFilledWholeAcrossSizeChangesWithinTheCapacity) {
    auto patch = decoder();
    ASSERT_NE(patch, nullptr);
    std::string error;
    ASSERT_TRUE(patch->configure(64, 48000, &error)) << error;
    ASSERT_TRUE(patch->start(nullptr, &error)) << error;
    struct Period {
        int32_t frames;
        uint32_t message;  // 0: none in this period
        float status;
    };
    const Period periods[] = {{64, 0x00403C90u, scaled(0x90)},
                              {256, 0, scaled(0x90)},
                              {256, 0x00640BB0u, scaled(0xB0)},
                              {8192, 0x00003C80u, scaled(0x80)},
                              {32, 0, scaled(0x80)}};
    float before = 0.0f;
    for (const Period& period : periods) {
        SCOPED_TRACE(period.frames);
        ASSERT_TRUE(patch->configure(period.frames, 48000, &error)) << error;
        const int32_t start = patch->clock();
        if (period.message != 0) {
            patch->midiIn(0, start + period.frames - 1, period.message);
        }
        patch->process();
        EXPECT_EQ(patch->clock(), start + period.frames);
        const int32_t from = period.message != 0 ? period.frames - 1 : 0;
        EXPECT_TRUE(
            holds(patch->sampleOutput(kStatus), period.frames, from, before, period.status));
        before = period.status;
    }
    EXPECT_FALSE(patch->configure(LivePatch::kBlockCapacity + 1, 48000, &error));
    EXPECT_EQ(error, "periods of 8193 frames: modhost live takes 1 to 8192");
    const int32_t start = patch->clock();
    patch->process();
    EXPECT_EQ(patch->clock(), start + 32);
    EXPECT_TRUE(patch->blocksIntact());
    patch->close();
}

// Outputs rendered into the front end's own buffers (a new one in some periods, each filled with
// a sentinel first) hold, sample for sample, what the patch's own blocks hold in a patch given
// none: the samples before each message as they were, at every period size, with messages at the
// first frame, inside the period and at its last.
TEST(LiveEnginePatch, OutputsRenderedIntoTheFrontEndsBuffersHoldWhatThePatchsOwnBlocksHold) {
    auto rendered = decoder();
    auto own = decoder();
    ASSERT_NE(rendered, nullptr);
    ASSERT_NE(own, nullptr);
    std::string error;
    for (EnginePatch* patch : {rendered.get(), own.get()}) {
        ASSERT_TRUE(patch->configure(64, 48000, &error)) << error;
        ASSERT_TRUE(patch->start(nullptr, &error)) << error;
    }
    const size_t outputs = own->sampleOutputNames().size();
    ASSERT_EQ(outputs, 5u);
    struct Period {
        int32_t frames;
        std::vector<std::pair<int32_t, uint32_t>> messages;  // frame, message
        int buffers;                                         // which set of buffers
    };
    const Period periods[] = {
        {64, {{0, 0x00403C90u}, {17, 0x00003C80u}, {63, 0x00640BB0u}}, 0},
        {64, {}, 0},
        {64, {{40, 0x00405090u}}, 1},
        {1024, {{1, 0x00007F91u}, {512, 0x000000F8u}, {1000, 0x00200CE0u}}, 0},
        {256, {{255, 0x00003C80u}}, 1},
        {7, {}, 1}};
    std::vector<float> buffers[2][5];
    for (const Period& period : periods) {
        SCOPED_TRACE(period.frames);
        for (EnginePatch* patch : {rendered.get(), own.get()}) {
            ASSERT_TRUE(patch->configure(period.frames, 48000, &error)) << error;
        }
        for (size_t o = 0; o < outputs; ++o) {
            std::vector<float>& buffer = buffers[period.buffers][o];
            buffer.assign(static_cast<size_t>(period.frames), -777.0f);
            rendered->renderOutputInto(static_cast<int32_t>(o), buffer.data());
        }
        for (EnginePatch* patch : {rendered.get(), own.get()}) {
            const int32_t start = patch->clock();
            for (const auto& [frame, message] : period.messages) {
                patch->midiIn(0, start + frame, message);
            }
            patch->process();
        }
        for (size_t o = 0; o < outputs; ++o) {
            const auto output = static_cast<int32_t>(o);
            EXPECT_EQ(rendered->sampleOutput(output), buffers[period.buffers][o].data());
            ASSERT_NE(own->sampleOutput(output), nullptr);
            const std::vector<float> expected(own->sampleOutput(output),
                                              own->sampleOutput(output) + period.frames);
            EXPECT_EQ(buffers[period.buffers][o], expected) << "output " << o;
        }
    }
    // Given back its own blocks, the patch renders there again.
    for (size_t o = 0; o < outputs; ++o) {
        rendered->renderOutputInto(static_cast<int32_t>(o), nullptr);
    }
    for (EnginePatch* patch : {rendered.get(), own.get()}) {
        patch->midiIn(0, patch->clock() + 3, 0x00112233u & 0x007F7F9Fu);
        patch->process();
    }
    for (size_t o = 0; o < outputs; ++o) {
        const auto output = static_cast<int32_t>(o);
        EXPECT_NE(rendered->sampleOutput(output), buffers[1][o].data());
        EXPECT_TRUE(std::equal(own->sampleOutput(output), own->sampleOutput(output) + 7,
                               rendered->sampleOutput(output)));
    }
    EXPECT_TRUE(rendered->blocksIntact());
}

// A first module with a sample input and no MIDI input: the front end fills the block the patch
// hands out, which stays put across period sizes, and the module reads it in the same period.
TEST(LiveEnginePatch, TheFrontEndFillsEachSampleInputOncePerPeriod) {
    std::string error;
    auto patch = EnginePatch::create({{GAIN_LIBRARY, {{"Gain", "30"}}}}, 0, &error);
    ASSERT_NE(patch, nullptr) << error;
    EXPECT_TRUE(patch->midiInputNames().empty());
    EXPECT_EQ(patch->sampleInputNames(), (std::vector<std::string>{"In"}));
    EXPECT_EQ(patch->sampleOutputNames(), (std::vector<std::string>{"Out"}));
    ASSERT_TRUE(patch->configure(64, 48000, &error)) << error;
    ASSERT_TRUE(patch->start(nullptr, &error)) << error;
    float* const block = patch->sampleInput(0);
    ASSERT_NE(block, nullptr);
    std::vector<float> fed;
    std::vector<float> played;
    for (const int32_t frames : {64, 256, 8192, 1}) {
        SCOPED_TRACE(frames);
        ASSERT_TRUE(patch->configure(frames, 48000, &error)) << error;
        EXPECT_EQ(patch->sampleInput(0), block);
        std::vector<float> period(static_cast<size_t>(frames));
        for (float& sample : period) {
            sample = static_cast<float>(fed.size() % 1000) / 500.0f - 1.0f;
            fed.push_back(sample);
        }
        std::copy(period.begin(), period.end(), patch->sampleInput(0));
        patch->process();
        played.insert(played.end(), patch->sampleOutput(0), patch->sampleOutput(0) + frames);
    }
    EXPECT_EQ(played, signal_values::gain(fed, 30));
    EXPECT_TRUE(patch->blocksIntact());
}

// A module with no input at all plays; in a chain the module before feeds the next one's sample
// input in the same period, and that input is not the front end's.
TEST(LiveEnginePatch, AModuleWithoutMidiInputPlaysAloneAndInAChain) {
    for (const bool chained : {false, true}) {
        SCOPED_TRACE(chained);
        std::vector<modhost::ModuleSetup> modules = {{LFO_LIBRARY, {{"Rate", "100"}}}};
        if (chained) {
            modules.push_back({GAIN_LIBRARY, {{"Gain", "200"}}});
        }
        std::string error;
        auto patch = EnginePatch::create(modules, 0, &error);
        ASSERT_NE(patch, nullptr) << error;
        EXPECT_TRUE(patch->midiInputNames().empty());
        EXPECT_TRUE(patch->sampleInputNames().empty());
        ASSERT_TRUE(patch->configure(128, 44100, &error)) << error;
        ASSERT_TRUE(patch->start(nullptr, &error)) << error;
        std::vector<float> played;
        for (int period = 0; period < 3; ++period) {
            patch->process();
            played.insert(played.end(), patch->sampleOutput(0), patch->sampleOutput(0) + 128);
        }
        const std::vector<float> sine = signal_values::sineLfo(100, 44100, 3 * 128);
        EXPECT_EQ(played, chained ? signal_values::gain(sine, 200) : sine);
    }
}

TEST(LiveEnginePatch, AModuleTheOneBeforeCannotFeedAndInputsWithoutARepeatedPinAreRefused) {
    std::string error;
    EXPECT_EQ(EnginePatch::create({{host::selectorLibrary(), {}}, {GAIN_LIBRARY, {}}}, 0, &error),
              nullptr);
    EXPECT_EQ(error, "module 1 (Module.so) has no sample output to feed module 2 (signal_gain.so)");
    EXPECT_EQ(EnginePatch::create({{GAIN_LIBRARY, {}}}, 3, &error), nullptr);
    EXPECT_EQ(error,
              std::string(GAIN_LIBRARY) +
                  ": --inputs needs a module whose last pin is an auto-duplicated MIDI input");
}

}  // namespace
