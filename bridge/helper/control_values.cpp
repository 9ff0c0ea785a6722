#include "bridge/helper/control_values.h"

#include <cmath>
#include <limits>

namespace bridge {

namespace {

// In double, where every float and both bounds are exact; an infinity clamps like any other.
int32_t roundedWithin(double requested, int32_t low, int32_t high) {
    const double whole = std::round(requested);
    const double clamped = whole < low ? low : whole > high ? high : whole;
    return static_cast<int32_t>(clamped);
}

// One pass over the items, which need not be in order: the lists are short, and nothing is
// allocated to sort them.
int32_t nearestItemValue(double requested, const modhost::ListItem* items, uint32_t count) {
    int32_t best = items[0].value;
    for (uint32_t k = 1; k < count; ++k) {
        const int32_t value = items[k].value;
        const double distance = std::fabs(requested - value);
        const double bestDistance = std::fabs(requested - best);
        if (distance < bestDistance) {
            best = value;
        } else if (distance == bestDistance && value != best) {
            // Halfway: away from zero, the higher one when the middle is 0.
            const bool upward = requested >= 0;
            best = (value > best) == upward ? value : best;
        }
    }
    return best;
}

}  // namespace

ControlRange controlRange(const modhost::PinChoices& choices, bool listItemsByIndex) {
    switch (choices.kind) {
        case modhost::PinChoices::Kind::List: {
            const auto count = static_cast<uint32_t>(choices.items.size());
            if (listItemsByIndex) {
                return {0, static_cast<int32_t>(count) - 1, choices.items.data(), count, true};
            }
            return {choices.low, choices.high, choices.items.data(), count, false};
        }
        case modhost::PinChoices::Kind::Range:
            return {choices.low, choices.high};
        case modhost::PinChoices::Kind::None:
            break;
    }
    return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
}

int16_t controlValue(float requested, const ControlRange& range, int16_t held) {
    if (std::isnan(requested)) {
        return held;
    }
    const auto wanted = static_cast<double>(requested);
    if (range.items == nullptr || range.count == 0) {
        return static_cast<int16_t>(roundedWithin(wanted, range.low, range.high));
    }
    if (range.byIndex) {
        return static_cast<int16_t>(
            range.items[roundedWithin(wanted, range.low, range.high)].value);
    }
    return static_cast<int16_t>(nearestItemValue(wanted, range.items, range.count));
}

}  // namespace bridge
