// A control port's float as a module parameter's value: a list's nearest item value, a range's
// nearest whole number within it (halves away from zero); NaN keeps what the module holds.
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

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
        // Item values of their own.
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
    const PinChoices three = list(3);
    const ControlRange ofList = controlRange(three, false);
    EXPECT_EQ(ofList.low, 10);
    EXPECT_EQ(ofList.high, 12);
    EXPECT_EQ(ofList.items, three.items.data());
    EXPECT_EQ(ofList.count, 3U);
    EXPECT_FALSE(ofList.byIndex);
    // A first-version bundle's list control: the item numbers.
    const ControlRange byIndex = controlRange(three, true);
    EXPECT_EQ(byIndex.low, 0);
    EXPECT_EQ(byIndex.high, 2);
    EXPECT_TRUE(byIndex.byIndex);
    for (bool index : {false, true}) {
        const ControlRange ofRange = controlRange(range(-5, 99), index);
        EXPECT_EQ(ofRange.low, -5);
        EXPECT_EQ(ofRange.high, 99);
        EXPECT_EQ(ofRange.items, nullptr);
        const ControlRange ofNone = controlRange(PinChoices{}, index);
        EXPECT_EQ(ofNone.low, -32768);
        EXPECT_EQ(ofNone.high, 32767);
        EXPECT_EQ(ofNone.items, nullptr);
    }
}

PinChoices listOf(const std::vector<int32_t>& values) {
    PinChoices choices;
    choices.kind = PinChoices::Kind::List;
    for (int32_t value : values) {
        choices.items.push_back({"item", value});
    }
    return choices;
}

// The nearest item's value; halfway between two, the one farther from zero (the higher around
// 0); past either end, that end's; NaN keeps what the module holds. The items need not be in
// order.
TEST(BridgeControlValues, AListGivesTheNearestItemsValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<int32_t> items;
        float requested;
        int16_t held;
        int16_t stored;
    };
    const std::vector<int32_t> shift = {-12, 0, 12};
    const std::vector<int32_t> apart = {30, -1, 7, 1};
    const Case cases[] = {
        {shift, -12.0f, 0, -12},
        {shift, 0.0f, 12, 0},
        {shift, 12.0f, 0, 12},
        {shift, 1.0f, 0, 0},
        {shift, 2.0f, 12, 0},
        {shift, 5.999f, 0, 0},
        {shift, 6.0f, 0, 12},
        {shift, -6.0f, 0, -12},
        {shift, -5.999f, 0, 0},
        {shift, 13.0f, 0, 12},
        {shift, -1e30f, 0, -12},
        {shift, infinity, 0, 12},
        {shift, -infinity, 0, -12},
        {shift, nan, 12, 12},
        {shift, nan, 5, 5},
        {apart, 0.0f, 7, 1},  // halfway between -1 and 1: the higher
        {apart, -0.4f, 0, -1},
        {apart, 4.0f, 0, 7},  // halfway between 1 and 7
        {apart, 18.5f, 0, 30},
        {apart, 18.49f, 0, 7},
        {apart, -5.0f, 0, -1},
        {{-9, -3}, -6.0f, 0, -9},  // halfway below 0: the lower
        {{42}, -1e30f, 0, 42},
        {{0, 1, 2}, 0.5f, 2, 1},  // values 0 to N-1 round as a range does
        {{0, 1, 2}, 1.5f, 0, 2},
        {{0, 1, 2}, 1.49f, 0, 1},
        {{32767, -32768}, 0.0f, 0, 32767},
        {{32767, -32768}, -0.5f, 0, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.requested << " among " << c.items.size() << " items, holding " << c.held);
        const PinChoices choices = listOf(c.items);
        EXPECT_EQ(controlValue(c.requested, controlRange(choices, false), c.held), c.stored);
    }
}

// A first-version bundle: the control is the item's place, rounded and clamped as a range's
// value, and the pin gets that item's value.
TEST(BridgeControlValues, ByIndexTheItemAtThePlaceGivesItsValue) {
    const PinChoices choices = listOf({-12, 0, 12});
    const ControlRange byIndex = controlRange(choices, true);
    const std::pair<float, int16_t> cases[] = {{0.0f, -12},  {1.0f, 0},    {2.0f, 12},
                                               {0.49f, -12}, {0.5f, 0},    {1.5f, 12},
                                               {7.0f, 12},   {-3.0f, -12}, {-1e30f, -12}};
    for (const auto& [requested, stored] : cases) {
        SCOPED_TRACE(requested);
        EXPECT_EQ(controlValue(requested, byIndex, 3), stored);
    }
    EXPECT_EQ(controlValue(std::numeric_limits<float>::quiet_NaN(), byIndex, 3), 3);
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
