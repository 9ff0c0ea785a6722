#include "tools/modhost/engine/parameter_setting.h"

#include <climits>

#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost {

namespace {

bool isParameter(const host::PinSlot& slot) {
    return slot.descriptionIndex >= 0 && slot.description.direction == PinDirection::Input &&
           slot.description.dataType == PinDataType::Int16 && slot.description.variable != nullptr;
}

}  // namespace

bool parseSetting(const std::string& text, ParameterSetting* setting, std::string* error) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        *error = "--set needs NAME=VALUE, got \"" + text + "\"";
        return false;
    }
    setting->name = text.substr(0, equals);
    setting->value = text.substr(equals + 1);
    return true;
}

bool resolveSetting(const std::vector<host::PinSlot>& layout, const ParameterSetting& setting,
                    ResolvedSetting* resolved, std::string* error) {
    const std::string wanted = trimmedName(setting.name.c_str());
    const host::PinSlot* found = nullptr;
    std::string known;
    for (size_t pin = 0; pin < layout.size(); ++pin) {
        if (!isParameter(layout[pin])) {
            continue;
        }
        const std::string name = trimmedName(layout[pin].description.name);
        known += (known.empty() ? "" : ", ") + name;
        if (found == nullptr && name == wanted) {
            found = &layout[pin];
            resolved->pin = static_cast<int32_t>(pin);
        }
    }
    const std::string prefix = "--set " + setting.name + "=" + setting.value + ": ";
    if (found == nullptr) {
        *error = prefix + "no parameter named \"" + wanted +
                 "\" (parameters: " + (known.empty() ? "none" : known) + ")";
        return false;
    }
    PinChoices choices;
    std::string choicesError;
    if (!parameterChoices(found->description.listText, &choices, &choicesError)) {
        *error = prefix + "the module's list text is unreadable: " + choicesError;
        return false;
    }
    int64_t number = 0;
    const bool isNumber = parseWholeNumber(setting.value, INT32_MIN, INT32_MAX, &number);
    switch (choices.kind) {
        case PinChoices::Kind::List:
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
            *error = prefix + "not an item of the list (" + choicesText(choices) + ")";
            return false;
        case PinChoices::Kind::Range:
            if (!isNumber) {
                *error = prefix + "not a whole number (range " + choicesText(choices) + ")";
                return false;
            }
            if (number < choices.low || number > choices.high) {
                *error = prefix + "out of range " + choicesText(choices);
                return false;
            }
            resolved->value = static_cast<int16_t>(number);
            return true;
        case PinChoices::Kind::None:
            break;
    }
    if (!isNumber || number < -32768 || number > 32767) {
        *error = prefix + "not a 16-bit whole number";
        return false;
    }
    resolved->value = static_cast<int16_t>(number);
    return true;
}

}  // namespace modhost
