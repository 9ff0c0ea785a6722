// The helper plays what the patch plays: the decoder and the selector, spawned as the plug-in
// spawns them, answer every piece with exactly what an EnginePatch driven directly in this
// process gives for the same input, across piece sizes and control values of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "tests/bridge/helper_cases.h"
#include "tests/bridge/reference_patch.h"
#include "tests/bridge/temp_bundle.h"
#include "tests/support/library_paths.h"

namespace bridge_test {
namespace {

constexpr float kRate = 48000;
constexpr int32_t kBlock = 1024;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// Decoder messages on channels 1 to 3, with timing and system ones that Strip Out removes.
const std::vector<std::vector<uint8_t>> kDecoderMessages = {
    {0x90, 0x3C, 0x40}, {0xF8},       {0x91, 0x40, 0x50}, {0xB2, 0x07, 0x64},
    {0xF2, 0x10, 0x20}, {0xC0, 0x05}, {0xE1, 0x00, 0x40}, {0x82, 0x3C, 0x00}};
// Selector messages, the ports taking them in turn.
const std::vector<std::vector<uint8_t>> kSelectorMessages = {
    {0x90, 0x3C, 0x40}, {0x91, 0x3E, 0x41}, {0x92, 0x40, 0x42}, {0xB0, 0x07, 0x10},
    {0xC1, 0x02},       {0xE2, 0x00, 0x40}, {0x80, 0x3C, 0x00}};

struct Played {
    TempBundle bundle;
    HelperSession session;
};

void startHelper(Played* played, const bridge::ModuleFile& file, int32_t block) {
    const std::string name = played->bundle.writeModule("module_under_test.module", file);
    ASSERT_TRUE(
        played->session.spawn({played->bundle.path(), name, std::to_string(static_cast<int>(kRate)),
                               std::to_string(block)}));
    ASSERT_EQ(played->session.awaitStartup(), bridge::kHelperReady)
        << played->session.headerMessage() << played->session.errorText();
}

// Every piece through the helper and through the patch; each pair equal.
void playBoth(const bridge::ModuleFile& file, const std::vector<Piece>& pieces) {
    Played played;
    ASSERT_NO_FATAL_FAILURE(startHelper(&played, file, kBlock));
    ReferencePatch reference(file.library, file.inputs, kBlock, kRate);
    ASSERT_TRUE(reference.ready()) << reference.error();
    for (size_t p = 0; p < pieces.size(); ++p) {
        const Piece& piece = pieces[p];
        SCOPED_TRACE("piece " + std::to_string(p) + " of " + std::to_string(piece.frames));
        PieceOutput helper;
        ASSERT_TRUE(played.session.runPiece(piece.frames, piece.events, piece.controls, &helper))
            << "no answer";
        const PieceOutput want = reference.runPiece(piece.frames, piece.events, piece.values);
        ASSERT_NO_FATAL_FAILURE(expectSameOutput(helper, want));
    }
    EXPECT_EQ(played.session.memory()->period.droppedIn, 0U);
    EXPECT_EQ(played.session.memory()->period.droppedOut, 0U);
}

std::vector<Piece> decoderPieces(const std::vector<std::vector<float>>& controls,
                                 const std::vector<std::vector<int16_t>>& values) {
    const uint32_t sizes[] = {64, 64, 256, 1024, 8192, 256, 1024};
    std::vector<Piece> pieces;
    for (size_t p = 0; p < controls.size(); ++p) {
        const uint32_t frames = sizes[p % (sizeof sizes / sizeof sizes[0])];
        pieces.push_back({frames, spread(frames, kDecoderMessages, 1), controls[p], values[p]});
    }
    return pieces;
}

TEST(BridgeHelperPlay, DecoderAnswersEqualThePatchAcrossPieceSizes) {
    // 64, 64, 256, 1024, 8192, 256, 1024 (the helper starts at 1024): changes between pieces.
    const std::vector<std::vector<float>> controls(7, {1.0f, 0.0f});
    const std::vector<std::vector<int16_t>> values(7, {1, 0});
    std::vector<Piece> pieces = decoderPieces(controls, values);
    // A piece with nothing in it holds what the last one left.
    pieces.insert(pieces.begin() + 2, Piece{64, {}, {1.0f, 0.0f}, {1, 0}});
    playBoth(decoderModuleFile(), pieces);
}

// Strip Out is a list of three (0..2), Channel one of seventeen (0..16).
TEST(BridgeHelperPlay, DecoderControlsAreRoundedAndClampedAsTheModuleTakesThem) {
    const std::vector<std::vector<float>> controls = {
        {1.4f, 0.0f},       // between list items: the nearer
        {0.5f, 2.5f},       // halves away from zero
        {7.0f, 40.0f},      // past the lists' ends
        {-3.0f, -0.5f},     // below them
        {kNaN, 1.49f},      // NaN leaves Strip Out as it is
        {2.0f, kInfinity},  // an infinity clamps
        {-0.49f, 15.5f}};
    const std::vector<std::vector<int16_t>> values = {{1, 0}, {1, 3},  {2, 16}, {0, 0},
                                                      {0, 1}, {2, 16}, {0, 16}};
    playBoth(decoderModuleFile(), decoderPieces(controls, values));
}

// A helper started again after a failure gets every control with its first piece: the module
// plays with them from that piece's first frame.
TEST(BridgeHelperPlay, AFreshHelperTakesEveryControlFromItsFirstPiece) {
    playBoth(decoderModuleFile(), decoderPieces({{2.0f, 5.0f}, {2.0f, 5.0f}}, {{2, 5}, {2, 5}}));
}

// The controls table above means something only if the settings change what the decoder gives.
TEST(BridgeHelperPlay, DecoderSettingsChangeItsOutput) {
    ReferencePatch held(host::decoderLibrary(), 0, kBlock, kRate);
    ReferencePatch changed(host::decoderLibrary(), 0, kBlock, kRate);
    ASSERT_TRUE(held.ready() && changed.ready()) << held.error();
    const std::vector<PieceEvent> events = spread(256, kDecoderMessages, 1);
    const PieceOutput a = held.runPiece(256, events, {1, 0});
    const PieceOutput b = changed.runPiece(256, events, {2, 3});
    EXPECT_NE(a.signals, b.signals);
}

std::vector<Piece> selectorPieces(uint32_t inputs) {
    const uint32_t sizes[] = {64, 256, 1024, 8192, 64};
    const std::vector<std::pair<float, int16_t>> selects = {
        {1.0f, 1}, {2.0f, 2}, {2.5f, 3}, {150.0f, 99}, {-1.0f, 0}, {1.5f, 2}, {kNaN, 2}, {0.4f, 0}};
    std::vector<Piece> pieces;
    for (size_t p = 0; p < selects.size(); ++p) {
        const uint32_t frames = sizes[p % (sizeof sizes / sizeof sizes[0])];
        pieces.push_back({frames,
                          spread(frames, kSelectorMessages, inputs),
                          {selects[p].first},
                          {selects[p].second}});
    }
    return pieces;
}

TEST(BridgeHelperPlay, SelectorAnswersEqualThePatchWithEachInputSelected) {
    playBoth(selectorModuleFile(3), selectorPieces(3));
}

TEST(BridgeHelperPlay, SelectorPlayedWithoutAnInputCountHasOneInput) {
    bridge::ModuleFile file = selectorModuleFile(4);
    file.inputs = 0;  // what the file says of a module played without --inputs
    file.ports = portsOf(
        {bridge::PortKind::control, bridge::PortKind::midiInput, bridge::PortKind::midiOutput});
    playBoth(file, selectorPieces(1));
}

// A bundle made with --copy: the library inside it, named relative to it, and the folder as an
// LV2 host hands it over, with its trailing '/'.
TEST(BridgeHelperPlay, LibraryCopiedIntoTheBundlePlaysTheSame) {
    Played played;
    std::filesystem::create_directories(played.bundle.path() + "/lib");
    std::filesystem::copy_file(host::decoderLibrary(), played.bundle.path() + "/lib/quorvel.so");
    bridge::ModuleFile file = decoderModuleFile();
    file.library = "lib/quorvel.so";
    const std::string name = played.bundle.writeModule("zarn_tessik.module", file);
    ASSERT_TRUE(played.session.spawn({played.bundle.path() + "/", name, "48000", "256"}));
    ASSERT_EQ(played.session.awaitStartup(), bridge::kHelperReady)
        << played.session.headerMessage();
    ReferencePatch reference(host::decoderLibrary(), 0, 256, kRate);
    ASSERT_TRUE(reference.ready()) << reference.error();
    const std::vector<PieceEvent> events = spread(256, kDecoderMessages, 1);
    PieceOutput helper;
    ASSERT_TRUE(played.session.runPiece(256, events, {1.0f, 0.0f}, &helper));
    expectSameOutput(helper, reference.runPiece(256, events, {1, 0}));
}

// A host whose blocks are longer than the bridge's: the helper opens the module at the bridge's
// longest piece, which is what the plug-in then sends.
TEST(BridgeHelperPlay, AHostBlockPastTheBridgesPlaysInItsLongestPieces) {
    Played played;
    ASSERT_NO_FATAL_FAILURE(startHelper(&played, decoderModuleFile(), 16384));
    ReferencePatch reference(host::decoderLibrary(), 0, bridge::kBlockFrames, kRate);
    ASSERT_TRUE(reference.ready()) << reference.error();
    for (int p = 0; p < 2; ++p) {
        const std::vector<PieceEvent> events = spread(bridge::kBlockFrames, kDecoderMessages, 1);
        PieceOutput helper;
        ASSERT_TRUE(played.session.runPiece(bridge::kBlockFrames, events, {1.0f, 0.0f}, &helper));
        expectSameOutput(helper, reference.runPiece(bridge::kBlockFrames, events, {1, 0}));
    }
}

// What the plug-in could not have meant is left out and counted; the rest plays as without it.
TEST(BridgeHelperPlay, EventsThatCannotBeDeliveredAreCountedAndSkipped) {
    Played played;
    ASSERT_NO_FATAL_FAILURE(startHelper(&played, selectorModuleFile(3), kBlock));
    ReferencePatch reference(host::selectorLibrary(), 3, kBlock, kRate);
    ASSERT_TRUE(reference.ready()) << reference.error();
    const std::vector<PieceEvent> good = {{3, 0, {0x90, 0x3C, 0x40}}, {9, 0, {0x80, 0x3C, 0x00}}};
    const std::vector<PieceEvent> sent = {{3, 0, {0x90, 0x3C, 0x40}},
                                          {4, 3, {0x90, 0x3D, 0x40}},        // no fourth input
                                          {5, 0, {}},                        // no bytes
                                          {6, 0, {0x90, 0x3D, 0x40, 0x00}},  // four bytes
                                          {9, 0, {0x80, 0x3C, 0x00}},
                                          {8, 0, {0x90, 0x3E, 0x40}},    // before the one above
                                          {64, 0, {0x90, 0x3F, 0x40}}};  // past the piece
    PieceOutput helper;
    ASSERT_TRUE(played.session.runPiece(64, sent, {1.0f}, &helper));
    expectSameOutput(helper, reference.runPiece(64, good, {1}));
    EXPECT_EQ(played.session.memory()->period.droppedIn, 5U);
}

// A count past in[]'s room: what fits plays, the rest is counted.
TEST(BridgeHelperPlay, EventsPastTheRoomAreCounted) {
    Played played;
    ASSERT_NO_FATAL_FAILURE(startHelper(&played, selectorModuleFile(3), kBlock));
    ReferencePatch reference(host::selectorLibrary(), 3, kBlock, kRate);
    ASSERT_TRUE(reference.ready()) << reference.error();
    std::vector<PieceEvent> events;
    for (uint32_t e = 0; e < bridge::kMaxEvents + 52; ++e) {
        events.push_back({e * 4 % bridge::kBlockFrames,
                          0,
                          {static_cast<uint8_t>(e % 2 == 0 ? 0x90 : 0x80), 0x3C, 0x40}});
    }
    std::sort(events.begin(), events.end(),
              [](const PieceEvent& a, const PieceEvent& b) { return a.frame < b.frame; });
    const std::vector<PieceEvent> delivered(events.begin(), events.begin() + bridge::kMaxEvents);
    PieceOutput helper;
    ASSERT_TRUE(played.session.runPiece(bridge::kBlockFrames, events, {1.0f}, &helper));
    expectSameOutput(helper, reference.runPiece(bridge::kBlockFrames, delivered, {1}));
    EXPECT_EQ(helper.events.size(), bridge::kMaxEvents);
    EXPECT_EQ(played.session.memory()->period.droppedIn, 52U);
}

// A piece of 0 frames or of more than the bridge carries gets silence and no MIDI at once, and
// the module's clock stays where it was: the next piece plays as if it had not been.
TEST(BridgeHelperPlay, PiecesOutsideTheBlockRangeAreAnsweredWithSilence) {
    Played played;
    ASSERT_NO_FATAL_FAILURE(startHelper(&played, selectorModuleFile(3), kBlock));
    ReferencePatch reference(host::selectorLibrary(), 3, kBlock, kRate);
    ASSERT_TRUE(reference.ready()) << reference.error();
    const std::vector<PieceEvent> events = spread(64, kSelectorMessages, 3);
    PieceOutput helper;
    ASSERT_TRUE(played.session.runPiece(64, events, {1.0f}, &helper));
    expectSameOutput(helper, reference.runPiece(64, events, {1}));
    for (uint32_t frames : {0U, bridge::kBlockFrames + 1, 0xFFFFFFFFU}) {
        SCOPED_TRACE(frames);
        ASSERT_TRUE(played.session.runPiece(frames, events, {2.0f}, &helper));
        EXPECT_TRUE(helper.events.empty());
    }
    ASSERT_TRUE(played.session.runPiece(64, events, {1.0f}, &helper));
    expectSameOutput(helper, reference.runPiece(64, events, {1}));
    EXPECT_EQ(played.session.memory()->period.droppedIn, 0U);
}

TEST(BridgeHelperPlay, SilenceOutsideTheBlockRangeFillsEveryOutput) {
    Played played;
    ASSERT_NO_FATAL_FAILURE(startHelper(&played, decoderModuleFile(), kBlock));
    bridge::BridgeMemory* memory = played.session.memory();
    for (auto& output : memory->outputs) {
        std::fill(std::begin(output), std::end(output), 7.0f);
    }
    PieceOutput helper;
    ASSERT_TRUE(played.session.runPiece(bridge::kBlockFrames + 1, spread(64, kDecoderMessages, 1),
                                        {1.0f, 0.0f}, &helper));
    ASSERT_EQ(helper.signals.size(), 5U);
    for (const std::vector<float>& signal : helper.signals) {
        EXPECT_EQ(signal, std::vector<float>(bridge::kBlockFrames, 0.0f));
    }
}

}  // namespace
}  // namespace bridge_test
