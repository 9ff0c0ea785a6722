// What a control port's value means to a module parameter: the plug-in hands every control as a
// float each piece, the module holds 16-bit whole numbers within its list or range.
#ifndef BRIDGE_HELPER_CONTROL_VALUES_H
#define BRIDGE_HELPER_CONTROL_VALUES_H

#include <cstdint>

#include "tools/modhost/text/pin_text.h"

namespace bridge {

// The values a parameter takes: a list's item values, a range's bounds, or any 16-bit value for
// a parameter without either.
struct ControlRange {
    // The smallest and the largest value the control may give; for a list by index, the first
    // and the last item's place.
    int32_t low;
    int32_t high;
    // A list's items in the list's order, held by the choices they came from (which outlive
    // the range); null for a range or a parameter without either.
    const modhost::ListItem* items = nullptr;
    uint32_t count = 0;
    // The control carries an item's place in the list rather than its value (a bundle whose
    // module file is of the first version).
    bool byIndex = false;
};

ControlRange controlRange(const modhost::PinChoices& choices, bool listItemsByIndex);

// The value to store for `requested`; `held` for NaN, which names no value. A list gives the
// value of the item nearest to `requested`: between two items as near as each other, the one
// farther from zero (the higher one around 0), as a number halfway between two whole numbers is
// rounded; below the lowest or above the highest item, that item. By index, the item at the
// place rounded as a range's value is. A range or a parameter without either gives the nearest
// whole number (halves away from zero) within its bounds.
int16_t controlValue(float requested, const ControlRange& range, int16_t held);

}  // namespace bridge

#endif
