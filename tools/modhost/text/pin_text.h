// How a pin description reads to a person, and the parsed form of its list or range text.
#ifndef TOOLS_MODHOST_TEXT_PIN_TEXT_H
#define TOOLS_MODHOST_TEXT_PIN_TEXT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "module_abi/pin_description.h"

namespace modhost {

// The name in double quotes with each trailing blank shown as U+2423, so that "Strip Out " and
// "Strip Out" are told apart; "(null)" for a missing name.
std::string visibleName(const char* name);
// The name without its trailing blanks, as a person types it.
std::string trimmedName(const char* name);
// The text without its leading and trailing blanks.
std::string trimmed(const std::string& text);

const char* directionName(PinDirection direction);
// "Int16", "Midi", "SampleBuffer", ... or "code N" for codes no one names.
std::string dataTypeName(PinDataType type);
// The flag bits the headers name, in the order of their values; `layers` for the bits the layer
// acts on, the others being the host's.
struct NamedFlag {
    uint32_t bit;
    const char* name;
    bool layers;
};
extern const NamedFlag kNamedFlags[5];
// The named bits by name, any other in hex: "PinFlagSkip|PinFlagKeep|PinFlagHostMonophonic",
// "PinFlagKeep|0x1"; "0".
std::string flagsText(uint32_t flags);

// The text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text);

struct ListItem {
    std::string name;
    int32_t value;
};

// The values a pin accepts, from its list text.
struct PinChoices {
    enum class Kind { None, List, Range };
    Kind kind = Kind::None;
    std::vector<ListItem> items;  // Kind::List
    // The range's bounds, or the smallest and the largest item value.
    int32_t low = 0;
    int32_t high = 0;
};

// Parses "None=0,Timing,System" (an item may give its value after "=", the ones after it count
// on from it, the first counts from 0; blanks around names and values are layout) or
// "range: 0,99". False with `why` set when the text is neither, an item has no name, the values
// run past a 32-bit integer, or a range runs backwards.
bool parseChoices(const std::string& text, PinChoices* choices, std::string* why);
// False with `why` naming the first two items that stand for one value.
bool valuesDistinct(const PinChoices& choices, std::string* why);
// The choices of a 16-bit parameter: parseChoices, but a null or empty text gives Kind::None and
// the values must fit the parameter.
bool parameterChoices(const char* listText, PinChoices* choices, std::string* why);
// "None=0, Timing=1, System=2", "0..99", or "-".
std::string choicesText(const PinChoices& choices);

// The number of characters, counting a UTF-8 sequence as one.
size_t displayWidth(const std::string& text);
// Pads `text` with blanks to `width` characters, counting a UTF-8 sequence as one.
std::string padded(const std::string& text, size_t width);
// Prints one line a row, `indent` first, each column but the last padded to its widest cell and
// two blanks between columns.
void printColumns(const std::vector<std::vector<std::string>>& rows, const char* indent,
                  FILE* out = stdout);

}  // namespace modhost

#endif
