// A control port's float as a module parameter's value: the nearest whole number, halves away
// from zero, within the parameter's list or range; NaN keeps what the module holds.
#include <gtest/gtest.h>

#include <limits>

#include "bridge/helper/control_values.h"

namespace bridge {
namespace {

using modhost::PinChoices;

// The items carry the values 10, 11, 12 and so on, and low and high follow them: 10 and 12 for
// three items. A range read from those two fields would thus miss the 0..2 expected below. Needs
// at least one item, since none would put high under low.
PinChoices list(size_t items) {
    PinChoices choices;
    choices.kind = PinChoices::Kind::List;
    for (size_t k = 0; k < items; ++k) {
        // Item values of their own: the range is still the item numbers.
        choices.items.push_back({"item", static_cast<int32_t>(10 + k)});
    }
    choices.low = 10;
    choices.high = static_cast<int32_t>(10 + items - 1);
    return choices;
}

PinChoices range(int32_t low, int32_t high) {
    PinChoices choices;
    choices.kind = PinChoices::Kind::Range;
    choices.low = low;
    choices.high = high;
    return choices;
}

TEST(BridgeControlValues, RangesOfEachKindOfParameter) {
    const ControlRange ofList = controlRange(list(3));
    EXPECT_EQ(ofList.low, 0);
    EXPECT_EQ(ofList.high, 2);
    const ControlRange ofRange = controlRange(range(-5, 99));
    EXPECT_EQ(ofRange.low, -5);
    EXPECT_EQ(ofRange.high, 99);
    // Choices with nothing set get the whole span of int16_t, the type a value is stored in.
    const ControlRange ofNone = controlRange(PinChoices{});
    EXPECT_EQ(ofNone.low, -32768);
    EXPECT_EQ(ofNone.high, 32767);
}

TEST(BridgeControlValues, RoundedToTheNearestAndClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float requested;
        ControlRange range;
        // Differs from the stored value in each row with a number, so an answer that merely kept
        // it would fail. The NaN rows give it back unclamped: 7 stays 7 in 0..2.
        int16_t held;
        int16_t stored;
    };
    // 0.5 gives 1 and 2.5 gives 3, where halves to even would give 0 and 2. 0.49999997 gives 0,
    // although adding 0.5 to it in float arithmetic yields 1. 32767.5 rounds to 32768, one past
    // int16_t, so the limit has to apply before the value is narrowed.
    const Case cases[] = {
        {1.0f, {0, 2}, 0, 1},
        {1.4f, {0, 2}, 0, 1},
        {1.5f, {0, 2}, 0, 2},
        {0.5f, {0, 2}, 2, 1},
        {2.5f, {0, 16}, 0, 3},
        {-0.5f, {-5, 5}, 0, -1},
        {-2.5f, {-5, 5}, 0, -3},
        {-0.49f, {-5, 5}, 3, 0},
        {7.0f, {0, 2}, 0, 2},
        {-3.0f, {0, 2}, 1, 0},
        {1e30f, {0, 99}, 0, 99},
        {-1e30f, {-32768, 32767}, 0, -32768},
        {infinity, {0, 16}, 0, 16},
        {-infinity, {0, 16}, 5, 0},
        {nan, {0, 2}, 1, 1},
        {nan, {0, 2}, 7, 7},
        {32767.5f, {-32768, 32767}, 0, 32767},
        {0.49999997f, {0, 2}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " in " << c.range.low << ".."
                                        << c.range.high << " holding " << c.held);
        EXPECT_EQ(controlValue(c.requested, c.range, c.held), c.stored);
    }
}

}  // namespace
}  // namespace bridge
