/*
 * Builds the inputs of the helper tests and checks their results. The two module files take their
 * port lists from portsOf, so ordinals are counted in one place. Test messages go through spread,
 * which turns them into events in frame and port order, and the two answers to them end in
 * expectSameOutput. Nothing here keeps state between calls.
 */
#include "tests/bridge/helper_cases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "tests/support/library_paths.h"

namespace bridge_test {

using bridge::PortKind;

std::vector<bridge::Port> portsOf(const std::vector<PortKind>& kinds) {
    std::vector<bridge::Port> ports;
    // One running count per kind, indexed by the kind's numeric value, which must stay below 5.
    // Control, control, midiInput gives the ordinals 0, 1, 0.
    uint32_t counts[5] = {};
    for (PortKind kind : kinds) {
        ports.push_back({kind, counts[static_cast<int>(kind)]++});
    }
    return ports;
}

bridge::ModuleFile decoderModuleFile() {
    bridge::ModuleFile file;
    file.uri = "urn:quorvel-modules:lv2:Zarn%20Tessik";
    file.library = host::decoderLibrary();
    file.ports = portsOf({PortKind::control, PortKind::control, PortKind::midiInput,
                          PortKind::signalOutput, PortKind::signalOutput, PortKind::signalOutput,
                          PortKind::signalOutput, PortKind::signalOutput});
    return file;
}

bridge::ModuleFile selectorModuleFile(int32_t inputs) {
    bridge::ModuleFile file;
    file.uri = "urn:quorvel-modules:lv2:Quib_Oskrel:inputs-" + std::to_string(inputs);
    file.library = host::selectorLibrary();
    file.inputs = inputs;
    std::vector<PortKind> kinds = {PortKind::control};
    // The count becomes unsigned here, so `inputs` must not be negative. Three inputs make five
    // ports: one control, three MIDI inputs, one MIDI output.
    kinds.insert(kinds.end(), static_cast<size_t>(inputs), PortKind::midiInput);
    kinds.push_back(PortKind::midiOutput);
    file.ports = portsOf(kinds);
    return file;
}

std::vector<PieceEvent> spread(uint32_t frames, const std::vector<std::vector<uint8_t>>& messages,
                               uint32_t ports) {
    std::vector<PieceEvent> events;
    const size_t count = messages.size();
    for (size_t m = 0; m < count; ++m) {
        // Needs frames and ports of at least 1. Eight messages over 64 frames land on m * 63 / 7,
        // that is 0, 9, 18 up to 63; the fifth, due at 36, then moves back to 27 beside the
        // fourth.
        uint32_t frame = count < 2 ? 0 : static_cast<uint32_t>(m * (frames - 1) / (count - 1));
        // The middle two share a frame.
        if (count >= 4 && m == count / 2) {
            frame = events.back().frame;
        }
        events.push_back({frame, static_cast<uint32_t>(m % ports), messages[m]});
        // Equal frames in port order, as the plug-in merges its inputs.
        const size_t last = events.size() - 1;
        // Only the ports change places, the messages stay in order. With seven messages on three
        // ports the third and fourth share a frame on ports 2 and 0, and leave here on 0 and 2.
        if (last > 0 && events[last - 1].frame == frame &&
            events[last - 1].port > events[last].port) {
            std::swap(events[last - 1].port, events[last].port);
        }
    }
    return events;
}

void expectSameOutput(const PieceOutput& helper, const PieceOutput& reference) {
    // A fatal failure leaves only this function; a caller that must stop too has to check for it.
    ASSERT_EQ(helper.signals.size(), reference.signals.size());
    for (size_t o = 0; o < helper.signals.size(); ++o) {
        const std::vector<float>& got = helper.signals[o];
        const std::vector<float>& want = reference.signals[o];
        ASSERT_EQ(got.size(), want.size()) << "output " << o;
        // Comparing bits lets equal NaNs match and tells 0.0 from -0.0. The first difference ends
        // the output's loop, so a shifted signal reports one line and not thousands.
        for (size_t n = 0; n < got.size(); ++n) {
            // Bit for bit: the helper copies the module's samples, it computes none.
            if (std::memcmp(&got[n], &want[n], sizeof(float)) != 0) {
                ADD_FAILURE() << "output " << o << " frame " << n << ": " << got[n] << " where "
                              << want[n];
                break;
            }
        }
    }
    ASSERT_EQ(helper.events.size(), reference.events.size());
    for (size_t e = 0; e < helper.events.size(); ++e) {
        const bridge::BridgeEvent& got = helper.events[e];
        const bridge::BridgeEvent& want = reference.events[e];
        EXPECT_EQ(got.frame, want.frame) << "event " << e;
        EXPECT_EQ(got.port, want.port) << "event " << e;
        EXPECT_EQ(got.size, want.size) << "event " << e;
        // The whole array is compared, so the bytes past an event's size must agree as well.
        EXPECT_EQ(std::memcmp(got.bytes, want.bytes, sizeof got.bytes), 0) << "event " << e;
    }
}

}  // namespace bridge_test
