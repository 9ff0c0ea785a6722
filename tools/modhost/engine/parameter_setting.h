// "--set NAME=VALUE": a parameter value given by a person, checked against what the pin accepts.
#ifndef TOOLS_MODHOST_ENGINE_PARAMETER_SETTING_H
#define TOOLS_MODHOST_ENGINE_PARAMETER_SETTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/pin_layout.h"

namespace modhost {

struct ParameterSetting {
    std::string name;
    std::string value;
};

// Splits "NAME=VALUE" at the first '='; false with `error` set when there is none or the name is
// empty.
bool parseSetting(const std::string& text, ParameterSetting* setting, std::string* error);

struct ResolvedSetting {
    int32_t pin;
    int16_t value;
};

// Finds the parameter (an Int16 input with a variable) whose name, trailing blanks ignored,
// is the setting's, and turns the value into the number to store: a list item by its name or
// its value, a ranged or plain number inside its bounds. False with a one-line `error` naming
// what went wrong and what would be accepted.
bool resolveSetting(const std::vector<host::PinSlot>& layout, const ParameterSetting& setting,
                    ResolvedSetting* resolved, std::string* error);

}  // namespace modhost

#endif
