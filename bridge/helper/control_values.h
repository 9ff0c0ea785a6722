// What a control port's value means to a module parameter: the plug-in hands every control as a
// float each piece, the module holds 16-bit whole numbers within its list or range.
#ifndef BRIDGE_HELPER_CONTROL_VALUES_H
#define BRIDGE_HELPER_CONTROL_VALUES_H

#include <cstdint>

#include "tools/modhost/text/pin_text.h"

namespace bridge {

// The values a parameter takes: a list's item numbers 0 to count - 1, a range's bounds, or any
// 16-bit value for a parameter without either.
struct ControlRange {
    int32_t low;
    int32_t high;
};

ControlRange controlRange(const modhost::PinChoices& choices);

// The value to store for `requested`: the nearest whole number (halves away from zero) within
// the range; `held` for NaN, which names no value.
int16_t controlValue(float requested, ControlRange range, int16_t held);

}  // namespace bridge

#endif
