// The texts of a pin description that a host parses: list items and ranges, and defaults.
#ifndef TOOLS_MODHOST_CHECK_PIN_TEXTS_H
#define TOOLS_MODHOST_CHECK_PIN_TEXTS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace modhost::check {

struct PinChoices {
    bool isRange = false;
    // The range's bounds, or the smallest and the largest item value.
    int32_t low = 0;
    int32_t high = 0;
    // List items with their values; empty for a range.
    std::vector<std::pair<std::string, int32_t>> items;
};

// A whole decimal integer, optionally signed, nothing else around it.
bool parseInteger(const std::string& text, int32_t* value);

// "None=0,Timing,System" (an item may give its value after "=", the ones after it count on from
// it, the first counts from 0) or "range: 0,99". False with `why` set when the text is neither,
// an item has no name, two items stand for one value, or a range runs backwards.
bool parseChoices(const std::string& text, PinChoices* choices, std::string* why);

// Whether `text` (a value, or for a list also an item's name) is one the choices allow.
bool defaultAllowed(const std::string& text, const PinChoices& choices, std::string* why);

// Values a parameter with these choices may be set to, and a few it may not, for a host that
// stores whatever it likes.
std::vector<int16_t> oddValues(const PinChoices* choices);

}  // namespace modhost::check

#endif
