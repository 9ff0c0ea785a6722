// PinRow and describePin: a module's pins as a short table, written into a PinDescription.
#ifndef MODULE_BASE_PIN_ROW_H
#define MODULE_BASE_PIN_ROW_H

#include "module_abi/pin_description.h"

// One row of a module's table of pins: what getPinProperties tells the host about one
// description, apart from the pin's variable (a member of the instance, given at the call).
struct PinRow {
    PinDirection direction;
    PinDataType dataType;
    // The pin's name; trailing blanks are part of it.
    const char* name;
    // A parameter's default as text ("1"), and its list ("None=0,Timing,System") or range
    // ("range: 0,99"); null for a pin that has none.
    const char* defaultText;
    const char* listText;
    // PinFlag bits; 0 for none.
    uint32_t flags;
};

// [any] Writes `row` into `description` the way getPinProperties must, only the fields that
// apply: direction, data type and name always; default text, list text and flags when the row
// has them (not null, not 0). Every other field keeps what the caller put there. Returns true, the
// answer getPinProperties gives for a description it fills.
inline bool describePin(const PinRow& row, PinDescription* description) {
    description->direction = row.direction;
    description->dataType = row.dataType;
    description->name = row.name;
    if (row.defaultText != nullptr) {
        description->defaultText = row.defaultText;
    }
    if (row.listText != nullptr) {
        description->listText = row.listText;
    }
    if (row.flags != 0) {
        description->flags = row.flags;
    }
    return true;
}

// [any] The same, and `variable` written too, null included: the member through which the host
// stores the pin's value (a parameter's value, an output's block address).
inline bool describePin(const PinRow& row, void* variable, PinDescription* description) {
    description->variable = variable;
    return describePin(row, description);
}

#endif
