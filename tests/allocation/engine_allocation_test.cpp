// Once prepared, the engine runs blocks without allocating or releasing anything: a real-time
// front end may call feed and runBlock from its audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/allocation/allocation_hooks.h"
#include "tests/support/library_paths.h"
#include "tools/modhost/engine/engine.h"

namespace {

// Reads what a front end's sink would read: the outputs and the sent messages.
class ReadingSink : public modhost::Sink {
  public:
    void onEvent(const modhost::EventOutcome& outcome) override {
        for (size_t o = 0; o < outcome.outputs.count; ++o) {
            const float* value = modhost::blockValueAt(outcome.outputs.blocks[o],
                                                       outcome.blockStart, outcome.event.clock);
            total += value != nullptr ? *value : 0.0f;
        }
        sent += outcome.sentCount;
    }
    void onBlock(const modhost::BlockOutcome& outcome) override { sent += outcome.sentCount; }
    float total = 0;
    size_t sent = 0;
};

TEST(EngineAllocation, RunningBlocksOfAChainAllocatesNothing) {
    for (size_t watched : {0u, 1u}) {
        SCOPED_TRACE(watched);
        std::string error;
        auto patch = modhost::Patch::create(
            {{host::selectorLibrary(), {{"Select", "1"}}}, {host::decoderLibrary(), {}}}, 1,
            &error);
        ASSERT_NE(patch, nullptr) << error;
        modhost::Engine engine(*patch);
        modhost::EngineSettings settings;
        settings.blockSize = 32;
        settings.watched = watched;
        ASSERT_TRUE(engine.prepare(settings, &error)) << error;
        ReadingSink sink;
        engine.addSink(&sink);
        const allocation::Counts counts = allocation::countDuring([&] {
            for (int32_t block = 0; block < 200; ++block) {
                for (int32_t m = 0; m < 8; ++m) {
                    const int32_t clock = block * 32 + m * 4;
                    engine.feed({clock, 0x00403C90u + static_cast<uint32_t>(m << 8), 0});
                }
                engine.runBlock();
            }
        });
        EXPECT_EQ(counts, allocation::Counts());
        EXPECT_EQ(sink.sent, watched == 0 ? 1600u : 0u);
        // The decoder's outputs read after each of its events; the selector has none.
        EXPECT_EQ(sink.total != 0.0f, watched == 1);
        EXPECT_EQ(engine.droppedMessages(), 0u);
    }
}

// With a block capacity a size change between blocks only announces: the blocks stay.
TEST(EngineAllocation, ABlockSizeChangeWithinTheCapacityAllocatesNothing) {
    std::string error;
    auto patch = modhost::Patch::create(
        {{host::selectorLibrary(), {{"Select", "1"}}}, {host::decoderLibrary(), {}}}, 1, &error);
    ASSERT_NE(patch, nullptr) << error;
    modhost::Engine engine(*patch);
    modhost::EngineSettings settings;
    settings.blockSize = 64;
    settings.blockCapacity = 1024;
    settings.watched = 1;
    ASSERT_TRUE(engine.prepare(settings, &error)) << error;
    ReadingSink sink;
    engine.addSink(&sink);
    const allocation::Counts counts = allocation::countDuring([&] {
        for (const int32_t size : {256, 32, 1024, 64}) {
            EXPECT_TRUE(engine.changeBlockSize(size));
            engine.feed({engine.blockStart() + size - 1, 0x00403C90u, 0});
            engine.runBlock();
        }
    });
    EXPECT_EQ(counts, allocation::Counts());
    EXPECT_NE(sink.total, 0.0f);
}

// Sample inputs on the block path: a chain's copy from the output before (with the statuses the
// LFO and the decoder announce on it, delivered to the input) and the front end's fill of an
// input, at a fixed size and across size changes within the capacity.
TEST(EngineAllocation, FeedingSampleInputsAllocatesNothing) {
    modhost::ModuleSetup fedGain{GAIN_LIBRARY, {{"Gain", "50"}}};
    fedGain.feeds = {{-1, -1, "Status", "In"}};
    modhost::ModuleSetup filledGain{GAIN_LIBRARY, {}};
    filledGain.filledInputs = {{"In", "--input In=test"}};
    const std::vector<std::vector<modhost::ModuleSetup>> patches = {
        {{LFO_LIBRARY, {}}, {GAIN_LIBRARY, {}}},
        {{host::decoderLibrary(), {}}, fedGain},
        {filledGain, {GAIN_LIBRARY, {}}},
    };
    for (size_t p = 0; p < patches.size(); ++p) {
        SCOPED_TRACE(p);
        std::string error;
        auto patch = modhost::Patch::create(patches[p], 1, &error);
        ASSERT_NE(patch, nullptr) << error;
        modhost::Engine engine(*patch);
        modhost::EngineSettings settings;
        settings.blockSize = 64;
        settings.blockCapacity = 1024;
        settings.watched = 1;
        ASSERT_TRUE(engine.prepare(settings, &error)) << error;
        ReadingSink sink;
        engine.addSink(&sink);
        class SampleSink : public modhost::Sink {
          public:
            void onBlock(const modhost::BlockOutcome& outcome) override {
                total += outcome.outputs.blocks[0].data[outcome.samples - 1];
            }
            float total = 0;
        } samples;
        engine.addSink(&samples);
        const std::vector<float> source(1024, 0.25f);
        float* input = engine.sampleInput(0, 0);
        const allocation::Counts counts = allocation::countDuring([&] {
            for (int32_t block = 0; block < 200; ++block) {
                const int32_t size = block % 50 == 49 ? 1024 : 64 + block % 7;
                EXPECT_TRUE(engine.changeBlockSize(size));
                if (input != nullptr) {
                    std::copy(source.begin(), source.begin() + size, input);
                }
                engine.feed({engine.blockStart() + size - 1, 0x00403C90u, 0});
                engine.runBlock();
            }
        });
        EXPECT_EQ(counts, allocation::Counts());
        EXPECT_NE(samples.total, 0.0f);
        EXPECT_EQ(engine.droppedMessages(), 0u);
    }
}

}  // namespace
