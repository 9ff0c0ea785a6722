/*
 * Turns the text of a --set option into a pin number and a 16-bit value, or into a fault that says
 * what would have been accepted. parseSetting only splits the text; resolveSetting then looks the
 * name up in a pin layout and checks the value against the choices read from that pin's list text.
 * A failed lookup or check leaves through refuse, which fills the SettingFault that
 * settingFaultText and optionFaultText put into words. Nothing here writes to a module.
 */
#include "tools/modhost/engine/parameter_setting.h"

#include <climits>
#include <utility>

#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost {

namespace {

// pinRoles rules out a negative descriptionIndex too and collects its parameters by the same type
// and variable tests, so a change here belongs there as well.
bool isParameter(const host::PinSlot& slot) {
    return slot.descriptionIndex >= 0 && slot.description.direction == PinDirection::Input &&
           slot.description.dataType == PinDataType::Int16 && slot.description.variable != nullptr;
}

}  // namespace

bool parseSetting(const std::string& text, ParameterSetting* setting, std::string* error) {
    const size_t equals = text.find('=');
    // "=5" is refused here, while "Volume=" passes with an empty value and "A=B=C" gives the name
    // "A" and the value "B=C". On refusal `setting` is left as it was.
    if (equals == std::string::npos || equals == 0) {
        *error = "--set needs NAME=VALUE, got \"" + text + "\"";
        return false;
    }
    setting->name = text.substr(0, equals);
    setting->value = text.substr(equals + 1);
    return true;
}

namespace {

// The result is false in every case, so a caller can fill the fault and return in one statement.
// The fault's name is not touched here; resolveSetting sets it before its first check.
bool refuse(SettingFault* fault, SettingFault::Kind kind, std::string accepted) {
    fault->kind = kind;
    fault->accepted = std::move(accepted);
    return false;
}

}  // namespace

bool resolveSetting(const std::vector<host::PinSlot>& layout, const ParameterSetting& setting,
                    ResolvedSetting* resolved, SettingFault* fault) {
    const std::string wanted = trimmedName(setting.name.c_str());
    fault->name = wanted;
    const host::PinSlot* found = nullptr;
    std::string known;
    for (size_t pin = 0; pin < layout.size(); ++pin) {
        if (!isParameter(layout[pin])) {
            continue;
        }
        const std::string name = trimmedName(layout[pin].description.name);
        known += (known.empty() ? "" : ", ") + name;
        // The first of several parameters with the same name wins. The loop runs on after a match
        // only to gather names, which are used when nothing matches. The pin is written before the
        // value is checked, so `resolved` counts only when the result is true.
        if (found == nullptr && name == wanted) {
            found = &layout[pin];
            resolved->pin = static_cast<int32_t>(pin);
        }
    }
    if (found == nullptr) {
        return refuse(fault, SettingFault::Kind::noParameter, known);
    }
    PinChoices choices;
    std::string choicesError;
    if (!parameterChoices(found->description.listText, &choices, &choicesError)) {
        return refuse(fault, SettingFault::Kind::unreadableList, choicesError);
    }
    int64_t number = 0;
    // The bounds are wider than the 16 bits stored, so 40000 against a range of 0 to 127 is still
    // a number and is refused as outOfRange, not as notWholeNumber.
    const bool isNumber = parseWholeNumber(setting.value, INT32_MIN, INT32_MAX, &number);
    switch (choices.kind) {
        case PinChoices::Kind::List:
            // Names are tried over the whole list before values. With an item named "2" of value 0
            // and another item of value 2, the text "2" stores 0.
            for (const ListItem& item : choices.items) {
                if (item.name == setting.value) {
                    resolved->value = static_cast<int16_t>(item.value);
                    return true;
                }
            }
            for (const ListItem& item : choices.items) {
                if (isNumber && item.value == number) {
                    resolved->value = static_cast<int16_t>(item.value);
                    return true;
                }
            }
            return refuse(fault, SettingFault::Kind::notAnItem, choicesText(choices));
        case PinChoices::Kind::Range:
            if (!isNumber) {
                return refuse(fault, SettingFault::Kind::notWholeNumber, choicesText(choices));
            }
            if (number < choices.low || number > choices.high) {
                return refuse(fault, SettingFault::Kind::outOfRange, choicesText(choices));
            }
            resolved->value = static_cast<int16_t>(number);
            return true;
        case PinChoices::Kind::None:
            break;
    }
    // With neither list nor range, the limits of int16_t are the only bounds, and they keep the
    // cast below from changing the number.
    if (!isNumber || number < -32768 || number > 32767) {
        return refuse(fault, SettingFault::Kind::notSixteenBit, "");
    }
    resolved->value = static_cast<int16_t>(number);
    return true;
}

std::string settingFaultText(const SettingFault& fault) {
    switch (fault.kind) {
        case SettingFault::Kind::noParameter:
            return "no parameter named \"" + fault.name +
                   "\" (parameters: " + (fault.accepted.empty() ? "none" : fault.accepted) + ")";
        case SettingFault::Kind::unreadableList:
            return "the module's list text is unreadable: " + fault.accepted;
        case SettingFault::Kind::notAnItem:
            return "not an item of the list (" + fault.accepted + ")";
        case SettingFault::Kind::notWholeNumber:
            return "not a whole number (range " + fault.accepted + ")";
        case SettingFault::Kind::outOfRange:
            return "out of range " + fault.accepted;
        case SettingFault::Kind::notSixteenBit:
            break;
    }
    return "not a 16-bit whole number";
}

std::string optionFaultText(const ParameterSetting& setting, const SettingFault& fault) {
    return "--set " + setting.name + "=" + setting.value + ": " + settingFaultText(fault);
}

}  // namespace modhost
