// Once prepared, the engine runs blocks without allocating or releasing anything: a real-time
// front end may call feed and runBlock from its audio thread.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
