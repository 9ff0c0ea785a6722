// How a pin description reads to a person, and the parsed form of its list or range text.
#ifndef TOOLS_MODHOST_PIN_TEXT_H
#define TOOLS_MODHOST_PIN_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "module_base/abi/pin_description.h"

namespace modhost {

// The name in double quotes with each trailing blank shown as U+2423, so that "Strip Out " and
// "Strip Out" are told apart; "(null)" for a missing name.
std::string visibleName(const char* name);
// The name without its trailing blanks, as a person types it.
std::string trimmedName(const char* name);

const char* directionName(PinDirection direction);
// "Int16", "Midi", "SampleBuffer", ... or "code N" for codes no one names.
std::string dataTypeName(PinDataType type);
// The layer's bits by name, the host's bits in hex: "PinFlagSkip|PinFlagKeep|0x20000"; "0".
std::string flagsText(uint32_t flags);

struct ListItem {
    std::string name;
    int32_t value;
};

// The values a parameter accepts, from its list text.
struct PinChoices {
    enum class Kind { None, List, Range };
    Kind kind = Kind::None;
    std::vector<ListItem> items;  // Kind::List
    int32_t low = 0;              // Kind::Range
    int32_t high = 0;
};

// Parses "None=0,Timing,System" (an item may give its value, later ones count on from it) or
// "range: 0,99". A null or empty text gives Kind::None. False with `error` set for a text that
// is neither; values must fit a signed 16-bit parameter.
bool parseChoices(const char* listText, PinChoices* choices, std::string* error);
// "None=0, Timing=1, System=2", "0..99", or "-".
std::string choicesText(const PinChoices& choices);

// The number of characters, counting a UTF-8 sequence as one.
size_t displayWidth(const std::string& text);
// Pads `text` with blanks to `width` characters, counting a UTF-8 sequence as one.
std::string padded(const std::string& text, size_t width);

}  // namespace modhost

#endif
