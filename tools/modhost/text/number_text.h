// Numbers as short text that still reads back to the same value, and whole numbers read back.
#ifndef TOOLS_MODHOST_TEXT_NUMBER_TEXT_H
#define TOOLS_MODHOST_TEXT_NUMBER_TEXT_H

#include <cstdint>
#include <string>

namespace modhost {

// The fewest significant digits that read back as the same float: 14.4f gives "14.4", not
// "14.3999996". NaN and infinities as "nan", "inf", "-inf".
std::string shortestFloat(float value);
// Seconds with up to three decimals, trailing zeros dropped: "0.5", "12", "1.234".
std::string secondsText(double seconds);

// "1 MIDI input", "2 MIDI inputs": a count with its noun, "s" added but for one; `many` where
// the plural is not the noun and "s" ("1 sysex", "2 sysex").
std::string countOf(int64_t count, const std::string& noun);
std::string countOf(int64_t count, const std::string& one, const std::string& many);

// A whole decimal number in [low, high], optionally signed, with nothing around it (no blanks).
bool parseWholeNumber(const std::string& text, int64_t low, int64_t high, int64_t* value);

}  // namespace modhost

#endif
