/*
 * Derives the bounds of a module parameter from its list or range, and rounds and clamps a float
 * control value to a whole number within such bounds.
 */
#include "bridge/helper/control_values.h"

#include <cmath>
#include <limits>

namespace bridge {

ControlRange controlRange(const modhost::PinChoices& choices) {
    switch (choices.kind) {
        case modhost::PinChoices::Kind::List:
            return {0, static_cast<int32_t>(choices.items.size()) - 1};
        case modhost::PinChoices::Kind::Range:
            return {choices.low, choices.high};
        case modhost::PinChoices::Kind::None:
            break;
    }
    return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
}

int16_t controlValue(float requested, ControlRange range, int16_t held) {
    if (std::isnan(requested)) {
        return held;
    }
    // In double, where every float and both bounds are exact; an infinity clamps like any other.
    const double whole = std::round(static_cast<double>(requested));
    const double clamped = whole < range.low ? range.low : whole > range.high ? range.high : whole;
    // The bounds must fit 16 bits for this cast to keep the value. In a range of 0 to 3, 1.5
    // becomes 2 and 40000 becomes 3.
    return static_cast<int16_t>(clamped);
}

}  // namespace bridge
