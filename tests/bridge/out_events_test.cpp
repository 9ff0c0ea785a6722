// The module's sent messages as the plug-in writes them to its atom sequences: at their frame
// within the piece, clamped to it, never before the port's previous one, with their length
// from the status byte; what cannot go is counted.
#include <gtest/gtest.h>

#include <memory>

#include "bridge/helper/out_events.h"

namespace bridge {
namespace {

struct Sent {
    int32_t output;
    int32_t clock;
    uint32_t message;
};

struct Written {
    uint32_t frame;
    uint32_t port;
    uint32_t size;
    uint8_t bytes[4];
};

TEST(BridgeOutEvents, FramesClampedAndInOrderPerPort) {
    auto period = std::make_unique<BridgePeriod>();
    OutEvents out(period.get(), 2);
    const int32_t start = 1000;
    out.beginPiece(start, 64);
    const Sent sent[] = {
        {0, 1010, 0x403C90},  // frame 10
        {0, 990, 0x403C80},   // before the piece, and before frame 10 on its port: 10
        {1, 990, 0x0000F8},   // before the piece on the other port: 0
        {1, 1100, 0x0005C1},  // past it: the last frame
        {0, 1005, 0x000AF2},  // before the port's last one: 10
        {0, 1063, 0x002AF3},  // the last frame
        {2, 1020, 0x403C90},  // no third output: counted
        {0, 1020, 0x00403C},  // a data byte first: counted
    };
    for (const Sent& s : sent) {
        out.midiOut(s.output, s.clock, s.message);
    }
    const Written want[] = {{10, 0, 3, {0x90, 0x3C, 0x40, 0}}, {10, 0, 3, {0x80, 0x3C, 0x40, 0}},
                            {0, 1, 1, {0xF8, 0, 0, 0}},        {63, 1, 2, {0xC1, 0x05, 0, 0}},
                            {10, 0, 3, {0xF2, 0x0A, 0x00, 0}}, {63, 0, 2, {0xF3, 0x2A, 0, 0}}};
    ASSERT_EQ(period->outCount, sizeof want / sizeof want[0]);
    for (uint32_t e = 0; e < period->outCount; ++e) {
        SCOPED_TRACE(e);
        const BridgeEvent& got = period->out[e];
        EXPECT_EQ(got.frame, want[e].frame);
        EXPECT_EQ(got.port, want[e].port);
        EXPECT_EQ(got.size, want[e].size);
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(got.bytes[b], want[e].bytes[b]) << b;
        }
    }
    EXPECT_EQ(period->droppedOut, 2U);
    // The next piece starts empty, every port free from its first frame again.
    out.beginPiece(start + 64, 32);
    out.midiOut(0, start + 64, 0x403C90);
    ASSERT_EQ(period->outCount, 1U);
    EXPECT_EQ(period->out[0].frame, 0U);
}

TEST(BridgeOutEvents, MessagesPastTheRoomAreCounted) {
    auto period = std::make_unique<BridgePeriod>();
    OutEvents out(period.get(), 1);
    out.beginPiece(0, kBlockFrames);
    for (uint32_t m = 0; m < kMaxEvents + 5; ++m) {
        out.midiOut(0, static_cast<int32_t>(m % kBlockFrames), 0x0000F8);
    }
    EXPECT_EQ(period->outCount, kMaxEvents);
    EXPECT_EQ(period->droppedOut, 5U);
}

}  // namespace
}  // namespace bridge
