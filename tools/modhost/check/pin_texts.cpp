/*
 * Judges a pin's default text and picks values to try, both from the parsed choices.
 * defaultAllowed reads the text as a number once, then tests it against the bounds of a range or
 * the items of a list. oddValues gathers fixed and derived candidates in 64 bits, then narrows
 * them to distinct 16-bit values in the order they were first met.
 */
#include "tools/modhost/check/pin_texts.h"

#include <algorithm>
#include <climits>

#include "tools/modhost/check/check_context.h"
#include "tools/modhost/text/number_text.h"

namespace modhost::check {

bool defaultAllowed(const std::string& text, const PinChoices& choices, std::string* why) {
    int64_t parsed = 0;
    const bool numeric = parseWholeNumber(trimmed(text), INT32_MIN, INT32_MAX, &parsed);
    const auto value = static_cast<int32_t>(parsed);
    if (choices.kind == PinChoices::Kind::Range) {
        if (!numeric) {
            *why = format("the default %s is no integer", quoted(text).c_str());
            return false;
        }
        if (value < choices.low || value > choices.high) {
            *why = format("the default %d lies outside the range %d to %d", value, choices.low,
                          choices.high);
            return false;
        }
        return true;
    }
    for (const ListItem& item : choices.items) {
        // The number was read from the trimmed text, but the name is compared with the text as it
        // stands: " 5" can match the value 5, not the name "5".
        if ((numeric && item.value == value) || item.name == text) {
            return true;
        }
    }
    *why = format("the default %s is no value or item of the list", quoted(text).c_str());
    return false;
}

std::vector<int16_t> oddValues(const PinChoices* choices) {
    // 64 bits, so that a bound at the 32-bit limit steps past it without overflowing.
    std::vector<int64_t> values = {INT16_MIN, -1, 0, 1, 2, 3, 16, 17, 99, 100, INT16_MAX};
    if (choices != nullptr) {
        // A range of 0 to 10 adds -1, 0, 1, 9, 10 and 11, so that both sides of each bound are
        // tried.
        for (const int64_t bound : {choices->low, choices->high}) {
            values.push_back(bound - 1);
            values.push_back(bound);
            values.push_back(bound + 1);
        }
        for (const auto& item : choices->items) {
            values.push_back(item.value);
        }
    }
    std::vector<int16_t> odd;
    for (const int64_t value : values) {
        // A bound of 40000 becomes 32767, which the fixed values already hold, so it is not added
        // again.
        const int64_t clamped = std::max<int64_t>(INT16_MIN, std::min<int64_t>(INT16_MAX, value));
        if (std::find(odd.begin(), odd.end(), static_cast<int16_t>(clamped)) == odd.end()) {
            odd.push_back(static_cast<int16_t>(clamped));
        }
    }
    return odd;
}

}  // namespace modhost::check
