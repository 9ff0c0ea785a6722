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

// Why a setting cannot be stored, with what would be accepted; each front end words it.
struct SettingFault {
    enum class Kind {
        noParameter,     // no parameter has the name; `accepted`: the names there are
        unreadableList,  // the module's list text cannot be read; `accepted`: why not
        notAnItem,       // `accepted`: the list's items
        notWholeNumber,  // `accepted`: the range
        outOfRange,      // `accepted`: the range
        notSixteenBit,   // a parameter without list or range took no 16-bit whole number
    };
    Kind kind = Kind::noParameter;
    std::string name;  // the name looked for, trailing blanks taken off
    std::string accepted;
};

// Finds the parameter (an Int16 input with a variable) whose name, trailing blanks ignored,
// is the setting's, and turns the value into the number to store: a list item by its name or
// its value, a ranged or plain number inside its bounds. False with `fault` set.
bool resolveSetting(const std::vector<host::PinSlot>& layout, const ParameterSetting& setting,
                    ResolvedSetting* resolved, SettingFault* fault);

// The fault in the words of --set: what went wrong and what would be accepted ("no parameter
// named \"Volume\" (parameters: Strip Out, Channel)"), without the setting itself.
std::string settingFaultText(const SettingFault& fault);

// "--set NAME=VALUE: " and the fault's text, the one line a command-line setting is refused with.
std::string optionFaultText(const ParameterSetting& setting, const SettingFault& fault);

}  // namespace modhost

#endif
