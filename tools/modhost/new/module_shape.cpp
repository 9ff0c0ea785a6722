/*
 * Checks the names, lists and ranges given for a new module, and derives from them the names its
 * texts and code use. The readers fill a ParameterShape from one argument each and stop at the
 * first fault, with the reason in `why`. checkPinNames needs the finished ModuleShape, since it
 * compares the parameters with each other and with the generated pins. The name makers at the end
 * check nothing themselves: they count on names that have passed the readers.
 */
#include "tools/modhost/new/module_shape.h"

#include <algorithm>
#include <cctype>

#include "tools/modhost/text/number_text.h"

namespace modhost {
namespace {

// Shared by module, pin and item names. readModuleName's message spells the 32 out, so it has to
// change along with this.
constexpr size_t kLongestName = 32;
constexpr int32_t kMostListItems = 128;

// Quotes, backslashes, commas and '=' are left out on purpose of the callers' needs: names go
// unescaped into string literals, and commas part the items of a list.
bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == ' ' || c == '_' || c == '-' ||
           c == '+' || c == '.' || c == '/' || c == '(' || c == ')';
}

// A pin name or a list item: a letter or digit first and last, then the characters above, so
// that it stands in a C++ string and in a list text as it is.
bool readPlainName(const std::string& text, const char* what, std::string* why) {
    if (text.empty() || text.size() > kLongestName) {
        *why = std::string("a ") + what + " needs 1 to " + std::to_string(kLongestName) +
               " characters";
        return false;
    }
    const bool ends = std::isalnum(static_cast<unsigned char>(text.front())) != 0 &&
                      std::isalnum(static_cast<unsigned char>(text.back())) != 0;
    if (!ends || !std::all_of(text.begin(), text.end(), isNameCharacter)) {
        *why = std::string("the ") + what + " '" + text +
               "' may hold letters, digits, blanks and _-+./() only, a letter or digit at each end";
        return false;
    }
    return true;
}

// Gives one part more than there are separators, empty ones included: "A,,B" gives "A", "" and
// "B", and an empty text gives one empty part. The result therefore has at least one element.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The runs of letters and digits.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    bool inWord = false;
    for (const char c : text) {
        const bool wordCharacter = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (wordCharacter && !inWord) {
            // A word starts at the change from another character to a letter or digit, so a run of
            // separators makes no empty word: "Fine - Tune 2" gives "Fine", "Tune" and "2".
            words.emplace_back();
        }
        if (wordCharacter) {
            words.back() += c;
        }
        inWord = wordCharacter;
    }
    return words;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The parameter's name before '=', checked; what follows in `rest`.
bool readParameterName(const std::string& text, ParameterShape* parameter, std::string* rest,
                       std::string* why) {
    // Splits at the first '='; a later one stays in `rest`, where the item and number checks
    // refuse it.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        *why = "needs NAME=...";
        return false;
    }
    parameter->name = text.substr(0, equals);
    // Stricter than readPlainName, which lets a digit come first: memberNameOf puts the first word
    // at the front of a C++ name, and "2nd" would give "2ndValue", which is no identifier.
    if (parameter->name.empty() ||
        std::isalpha(static_cast<unsigned char>(parameter->name[0])) == 0) {
        *why = "a parameter's name starts with a letter";
        return false;
    }
    *rest = text.substr(equals + 1);
    return readPlainName(parameter->name, "parameter name", why);
}

// The bounds are those of int16_t, the type the generated parameter members have.
bool readBound(const std::string& text, const char* what, int32_t* value, std::string* why) {
    int64_t number = 0;
    if (!parseWholeNumber(text, INT16_MIN, INT16_MAX, &number)) {
        *why = std::string("the ") + what + " needs a whole number from -32768 to 32767";
        return false;
    }
    *value = static_cast<int32_t>(number);
    return true;
}

}  // namespace

bool readModuleName(const std::string& text, std::string* why) {
    // The emptiness test comes first because front() and back() need a character. Refusing '_' at
    // either end and "__" means splitAt finds no empty part in the name, which displayNameOf
    // relies on.
    bool fits = !text.empty() && text.size() <= kLongestName &&
                std::islower(static_cast<unsigned char>(text.front())) != 0 && text.back() != '_' &&
                text.find("__") == std::string::npos;
    for (const char c : text) {
        fits = fits && (std::islower(static_cast<unsigned char>(c)) != 0 ||
                        std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '_');
    }
    if (!fits) {
        *why =
            "a module name is 1 to 32 lower-case letters, digits and single '_' between "
            "them, a letter first (such as note_gate)";
    }
    return fits;
}

// Fills `high` from the item count and leaves `low` and `defaultValue` alone, so a fresh
// ParameterShape is needed for the list to start, and default, at 0.
bool readListParameter(const std::string& text, ParameterShape* parameter, std::string* why) {
    std::string rest;
    if (!readParameterName(text, parameter, &rest, why)) {
        return false;
    }
    parameter->isList = true;
    parameter->items = splitAt(rest, ',');
    // Checked before the loops below, which compare each item with all the earlier ones.
    if (static_cast<int32_t>(parameter->items.size()) > kMostListItems) {
        *why = "a list has at most " + std::to_string(kMostListItems) + " items";
        return false;
    }
    for (size_t i = 0; i < parameter->items.size(); ++i) {
        if (!readPlainName(parameter->items[i], "list item", why)) {
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            // Case does not tell items apart: "Up,Down,up" is refused at its third item.
            if (lowered(parameter->items[j]) == lowered(parameter->items[i])) {
                *why = "the item '" + parameter->items[i] + "' is in the list twice";
                return false;
            }
        }
    }
    // Items are numbered from 0, so "Mode=Up,Down,Off" gives a highest value of 2.
    parameter->high = static_cast<int32_t>(parameter->items.size()) - 1;
    return true;
}

bool readRangeParameter(const std::string& text, ParameterShape* parameter, std::string* why) {
    std::string rest;
    if (!readParameterName(text, parameter, &rest, why)) {
        return false;
    }
    const std::vector<std::string> numbers = splitAt(rest, ',');
    if (numbers.size() != 3) {
        *why = "needs NAME=MIN,MAX,DEFAULT";
        return false;
    }
    // The || stops at the first bound that cannot be read, so `why` tells of that one.
    if (!readBound(numbers[0], "minimum", &parameter->low, why) ||
        !readBound(numbers[1], "maximum", &parameter->high, why) ||
        !readBound(numbers[2], "default", &parameter->defaultValue, why)) {
        return false;
    }
    // Equal bounds are refused too, so a range has at least two values and addParameters can find
    // one that differs from the default.
    if (parameter->low >= parameter->high) {
        *why = "the minimum must lie below the maximum";
        return false;
    }
    if (parameter->defaultValue < parameter->low || parameter->defaultValue > parameter->high) {
        *why = "the default must lie from the minimum to the maximum";
        return false;
    }
    return true;
}

bool checkPinNames(const ModuleShape& shape, std::string* why) {
    if (static_cast<int32_t>(shape.parameters.size()) > kMostPinsOfAKind) {
        *why = "a module made here has at most " + std::to_string(kMostPinsOfAKind) + " parameters";
        return false;
    }
    std::vector<std::string> names;
    for (const ParameterShape& parameter : shape.parameters) {
        names.push_back(parameter.name);
    }
    // These base names and counts have to match the fixed pins in module_texts.cpp, or a clash
    // with a generated pin would go unseen.
    const struct {
        const char* base;
        int32_t count;
    } kGenerated[] = {{"MIDI In", shape.midiInputs},
                      {"In", shape.sampleInputs},
                      {"Out", shape.sampleOutputs},
                      {"MIDI Out", shape.midiOutputs}};
    for (const auto& kind : kGenerated) {
        for (int32_t i = 0; i < kind.count; ++i) {
            names.push_back(numberedPinName(kind.base, kind.count, i));
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            // Compares what becomes of the names in code, without regard to case: "Fine Tune" and
            // "fine-tune" both end as "finetune" and clash, though their texts differ.
            if (lowered(codeNameOf(names[i])) == lowered(codeNameOf(names[j]))) {
                *why = "two pins named '" + names[j] + "' and '" + names[i] + "'";
                return false;
            }
        }
    }
    return true;
}

std::string displayNameOf(const std::string& moduleName) {
    std::string display;
    for (const std::string& part : splitAt(moduleName, '_')) {
        display += (display.empty() ? "" : " ") + part;
        // Raises the first letter of the part just added, found by counting back from the end: for
        // "gate" in "Note gate", 9 - 4 gives index 5. An empty part would point past the last
        // character.
        display[display.size() - part.size()] = static_cast<char>(
            std::toupper(static_cast<unsigned char>(display[display.size() - part.size()])));
    }
    return display;
}

// Only the first character of a word changes, the rest keeps its case: "MIDI In 2" becomes
// "MIDIIn2".
std::string codeNameOf(const std::string& pinName) {
    std::string code;
    for (std::string word : wordsOf(pinName)) {
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        code += word;
    }
    return code;
}

// The first word in lower case, and "Value" after the words, so that no parameter's member takes
// a name of C++, of the layer or of the class.
std::string memberNameOf(const std::string& pinName) {
    const std::vector<std::string> words = wordsOf(pinName);
    std::string member = words.empty() ? std::string() : lowered(words[0]);
    for (size_t i = 1; i < words.size(); ++i) {
        // Each later word goes through codeNameOf alone, which raises its first letter: "MIDI
        // Thru" gives "midi", then "midiThru", then "midiThruValue".
        member += codeNameOf(words[i]);
    }
    return member + "Value";
}

// `index` counts from 0 and the number shown from 1; with a count of 1 the index plays no part.
std::string numberedPinName(const char* base, int32_t count, int32_t index) {
    return count == 1 ? std::string(base) : std::string(base) + " " + std::to_string(index + 1);
}

}  // namespace modhost
