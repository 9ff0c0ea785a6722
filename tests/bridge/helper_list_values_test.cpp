// A list parameter whose items have values of their own ("Down=-12,Same=0,Up=12"): the helper
// sets the pin to the value of the item a control names, as `modhost play --set` does, and a
// bundle of the first module-file version, whose controls carry the item's place in the list,
// plays each item's value too. The module's output holds the value its parameter holds.
#include <gtest/gtest.h>

#include <limits>

#include "tests/bridge/helper_cases.h"
#include "tests/bridge/temp_bundle.h"

namespace bridge_test {
namespace {

using bridge::PortKind;

constexpr uint32_t kFrames = 64;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

bridge::ModuleFile listValuesFile(bool byIndex) {
    bridge::ModuleFile file;
    file.uri = "urn:quorvel-modules:lv2:List%20Values";
    file.library = LIST_VALUES_LIBRARY;
    file.listItemsByIndex = byIndex;
    file.ports = portsOf({PortKind::control, PortKind::midiInput, PortKind::signalOutput});
    return file;
}

struct Setting {
    float control;
    float held;  // what the module then holds, as its output shows it
};

void expectHeld(bool byIndex, const std::vector<Setting>& settings) {
    TempBundle bundle;
    HelperSession session;
    // Through the text, as the helper reads it.
    const std::string name = bundle.writeModule("list_values.module", listValuesFile(byIndex));
    ASSERT_TRUE(session.spawn({bundle.path(), name, "48000", std::to_string(kFrames)}));
    ASSERT_EQ(session.awaitStartup(), bridge::kHelperReady)
        << session.headerMessage() << session.errorText();
    for (const Setting& setting : settings) {
        SCOPED_TRACE(testing::Message() << "control " << setting.control);
        PieceOutput output;
        ASSERT_TRUE(session.runPiece(kFrames, {}, {setting.control}, &output));
        ASSERT_EQ(output.signals.size(), 1U);
        EXPECT_EQ(output.signals[0], std::vector<float>(kFrames, setting.held));
    }
}

TEST(BridgeHelperListValues, AControlSetsTheValueOfTheNearestItem) {
    expectHeld(false, {
                          {0.0f, 0.0f},      // Same, the default
                          {-12.0f, -12.0f},  // Down
                          {12.0f, 12.0f},    // Up
                          {1.0f, 0.0f},      // the item at place 1 is Same, but 1 is nearest 0
                          {2.0f, 0.0f},
                          {5.9f, 0.0f},
                          {6.0f, 12.0f},  // halfway between Same and Up: away from zero
                          {-6.0f, -12.0f},
                          {-5.99f, 0.0f},
                          {6.01f, 12.0f},
                          {kNaN, 12.0f},  // NaN leaves the parameter as it is
                          {-100.0f, -12.0f},
                          {kInfinity, 12.0f},
                          {-kInfinity, -12.0f},
                          {1e30f, 12.0f},
                      });
}

TEST(BridgeHelperListValues, AFirstVersionBundlesControlNamesTheItemByItsPlace) {
    expectHeld(true, {
                         {1.0f, 0.0f},  // its Turtle's default: the second item
                         {0.0f, -12.0f},
                         {2.0f, 12.0f},
                         {0.49f, -12.0f},
                         {0.5f, 0.0f},  // rounded as before, halves away from zero
                         {1.5f, 12.0f},
                         {7.0f, 12.0f},
                         {-3.0f, -12.0f},
                         {kNaN, -12.0f},
                     });
}

}  // namespace
}  // namespace bridge_test
