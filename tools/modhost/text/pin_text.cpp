/*
 * Turns raw pin fields into readable text, and a pin's list text into PinChoices. parseChoices
 * tells a range from a list by its prefix, splits at commas and reads numbers through parseInt32;
 * parameterChoices wraps it with a 16-bit limit. Parsing accepts repeated values, so a caller that
 * minds them must also call valuesDistinct. choicesText prints the parsed form. For tables,
 * printColumns measures cells with displayWidth and fills them with padded, which counts the same
 * way, or the columns would not line up.
 */
#include "tools/modhost/text/pin_text.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/quoted_text.h"

namespace modhost {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    // A text of blanks alone has no first character to cut from, and substr would throw at npos.
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

namespace {

const char* const kVisibleBlank = "\xE2\x90\xA3";  // U+2423 OPEN BOX

// A whole number with blanks around it allowed.
bool parseInt32(const std::string& text, int32_t* value) {
    int64_t parsed = 0;
    // The limits passed here make the cast below lossless. On failure *value is left untouched.
    if (!parseWholeNumber(trimmed(text), INT32_MIN, INT32_MAX, &parsed)) {
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

// Empty parts are kept: "a,,b" gives three parts, "a," gives two and an empty text gives one, so
// the callers can report a missing item.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

}  // namespace

std::string visibleName(const char* name) {
    if (name == nullptr) {
        return "(null)";
    }
    std::string text(name);
    size_t blanks = 0;
    // Only blanks at the end are counted; those inside the name stay plain. A name of two blanks
    // becomes two visible marks between the quotes.
    while (blanks < text.size() && text[text.size() - 1 - blanks] == ' ') {
        ++blanks;
    }
    std::string out = "\"" + text.substr(0, text.size() - blanks);
    for (size_t i = 0; i < blanks; ++i) {
        out += kVisibleBlank;
    }
    return out + "\"";
}

std::string trimmedName(const char* name) {
    std::string text(name != nullptr ? name : "");
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

const char* directionName(PinDirection direction) {
    switch (direction) {
        case PinDirection::Input:
            return "input";
        case PinDirection::Output:
            return "output";
    }
    // Reached when the value is none of the enumerators, which a cast from a raw number can
    // produce.
    return "unknown";
}

std::string dataTypeName(PinDataType type) {
    switch (type) {
        case PinDataType::Int16:
            return "Int16";
        case PinDataType::Midi:
            return "Midi";
        case PinDataType::Byte:
            return "Byte";
        case PinDataType::SampleBuffer:
            return "SampleBuffer";
        case PinDataType::Word6:
            return "Word6";
        case PinDataType::Word8:
            return "Word8";
    }
    return "code " + std::to_string(static_cast<int32_t>(type));
}

// flagsText prints names in this order, so moving an entry changes its output.
const NamedFlag kNamedFlags[5] = {{PinFlagAutoDuplicate, "PinFlagAutoDuplicate", true},
                                  {PinFlagHostNumbered, "PinFlagHostNumbered", false},
                                  {PinFlagSkip, "PinFlagSkip", true},
                                  {PinFlagKeep, "PinFlagKeep", true},
                                  {PinFlagHostMonophonic, "PinFlagHostMonophonic", false}};

std::string flagsText(uint32_t flags) {
    std::string out;
    uint32_t rest = flags;
    for (const NamedFlag& named : kNamedFlags) {
        if ((flags & named.bit) != 0) {
            out += (out.empty() ? "" : "|") + std::string(named.name);
            rest &= ~named.bit;
        }
    }
    // What is left in `rest` are bits without a name. With flags 0 nothing was added and `rest` is
    // 0, so the text is "0"; with named bits alone this block is skipped.
    if (rest != 0 || out.empty()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", rest);
        out += (out.empty() ? "" : "|") + std::string(rest == 0 ? "0" : hex);
    }
    return out;
}

std::string quoted(const std::string& text) {
    // Bytes above ASCII are the module's own encoding: a person's terminal shows them.
    return quotedText(text, "\\x", [](const std::string&, size_t) -> size_t { return 1; });
}

// `kind` is set only once the text has passed its checks. After a failure it is still None, though
// items or bounds may be partly filled.
bool parseChoices(const std::string& text, PinChoices* choices, std::string* why) {
    *choices = PinChoices();
    static const std::string kRange = "range:";
    // The prefix must stand at the very start. For "range: 0,99" the bounds are " 0" and "99", and
    // parseInt32 drops the blank; a third number is refused.
    if (text.compare(0, kRange.size(), kRange) == 0) {
        const std::vector<std::string> bounds = splitCommas(text.substr(kRange.size()));
        if (bounds.size() != 2 || !parseInt32(bounds[0], &choices->low) ||
            !parseInt32(bounds[1], &choices->high)) {
            *why = "a range is \"range: LOW,HIGH\" with two integers";
            return false;
        }
        if (choices->low > choices->high) {
            *why = "the range runs backwards, from " + std::to_string(choices->low) + " down to " +
                   std::to_string(choices->high);
            return false;
        }
        choices->kind = PinChoices::Kind::Range;
        return true;
    }
    if (trimmed(text).empty()) {
        *why = "the list has no items";
        return false;
    }
    // The value the next item gets if it names none. "A=5,B,C=2,D" gives 5, 6, 2 and 3, so low is
    // 2 and high is 6. It is 64 bits wide so that counting past INT32_MAX does not overflow.
    int64_t next = 0;
    for (const std::string& item : splitCommas(text)) {
        const size_t equals = item.find('=');
        // With no "=" in the item, `equals` is npos and substr takes the whole item.
        const std::string name = trimmed(item.substr(0, equals));
        // A trailing comma ends up here too: "A,B," is refused because item 3 has no name.
        if (name.empty()) {
            *why = "item " + std::to_string(choices->items.size() + 1) + " has no name";
            return false;
        }
        if (equals != std::string::npos) {
            int32_t value;
            if (!parseInt32(item.substr(equals + 1), &value)) {
                *why = "item " + quoted(name) + " gives no integer after \"=\"";
                return false;
            }
            next = value;
        }
        // Tested when an item uses the value, not when it is counted up, so a last item may stand
        // for INT32_MAX itself.
        if (next > INT32_MAX) {
            *why = "the item values run past the largest integer";
            return false;
        }
        choices->items.push_back({name, static_cast<int32_t>(next)});
        ++next;
    }
    choices->kind = PinChoices::Kind::List;
    // The list has at least one item here, as an empty text was refused above. Explicit values may
    // come in any order, so the ends have to be searched for.
    choices->low = choices->items.front().value;
    choices->high = choices->items.front().value;
    for (const ListItem& item : choices->items) {
        choices->low = std::min(choices->low, item.value);
        choices->high = std::max(choices->high, item.value);
    }
    return true;
}

// Ranges and empty choices have no items and pass. The pair reported is the one whose later item
// comes first: for values 1, 2, 2, 1 it is the second and third.
bool valuesDistinct(const PinChoices& choices, std::string* why) {
    for (size_t later = 1; later < choices.items.size(); ++later) {
        for (size_t earlier = 0; earlier < later; ++earlier) {
            if (choices.items[earlier].value == choices.items[later].value) {
                *why = "items " + quoted(choices.items[earlier].name) + " and " +
                       quoted(choices.items[later].name) + " both stand for " +
                       std::to_string(choices.items[later].value);
                return false;
            }
        }
    }
    return true;
}

bool parameterChoices(const char* listText, PinChoices* choices, std::string* why) {
    *choices = PinChoices();
    if (listText == nullptr || *listText == '\0') {
        return true;
    }
    if (!parseChoices(listText, choices, why)) {
        return false;
    }
    // Checking the two ends covers each item between them. On this failure *choices keeps what was
    // parsed, with its kind set.
    if (choices->low < INT16_MIN || choices->high > INT16_MAX) {
        *why = "the values reach past a 16-bit parameter";
        return false;
    }
    return true;
}

std::string choicesText(const PinChoices& choices) {
    switch (choices.kind) {
        case PinChoices::Kind::None:
            return "-";
        case PinChoices::Kind::Range:
            return std::to_string(choices.low) + ".." + std::to_string(choices.high);
        case PinChoices::Kind::List:
            break;
    }
    std::string out;
    for (const ListItem& item : choices.items) {
        out += (out.empty() ? "" : ", ") + item.name + "=" + std::to_string(item.value);
    }
    return out;
}

size_t displayWidth(const std::string& text) {
    size_t characters = 0;
    for (unsigned char c : text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence and add nothing: the two bytes C3
        // A9 count as one character.
        characters += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return characters;
}

std::string padded(const std::string& text, size_t width) {
    const size_t characters = displayWidth(text);
    // A text already wide enough is returned whole; the unsigned subtraction would wrap around if
    // it were longer.
    return characters >= width ? text : text + std::string(width - characters, ' ');
}

void printColumns(const std::vector<std::vector<std::string>>& rows, const char* indent,
                  FILE* out) {
    // All rows are measured before any is printed. Rows may differ in length, and `widths` grows
    // to the longest.
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], displayWidth(row[c]));
        }
    }
    for (const auto& row : rows) {
        std::string line = indent;
        for (size_t c = 0; c < row.size(); ++c) {
            line += c == 0 ? "" : "  ";
            // The last cell of each row stays unpadded, so short rows get no blanks added at their
            // end either.
            line += c + 1 < row.size() ? padded(row[c], widths[c]) : row[c];
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

}  // namespace modhost
