/*
 * Turns pin names, directions, data types, flag bits and list texts into words for a person, and
 * parses a list or range text into a PinChoices that choicesText can print back. The functions
 * share no state and work on their arguments alone. parseChoices is the strict part: it cuts the
 * text with splitCommas, reads numbers with parseInt16 and stops at the first fault with a
 * one-line error. padded measures with displayWidth, so a multi-byte character takes one column in
 * both.
 */
#include "tools/modhost/pin_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace modhost {

namespace {

const char* const kVisibleBlank = "\xE2\x90\xA3";  // U+2423 OPEN BOX

// A whole decimal integer in [-32768, 32767], blanks around it allowed.
bool parseInt16(const std::string& text, int32_t* value) {
    const char* begin = text.c_str();
    while (*begin == ' ') {
        ++begin;
    }
    // Blank text must be refused here: strtol would return 0 with `end` on the terminator, and the
    // check below would take that for a valid zero.
    if (*begin == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    while (*end == ' ') {
        ++end;
    }
    // Text without digits fails too: strtol then leaves `end` at `begin`, which is not the
    // terminator. In "12x" it stops at the x.
    if (errno != 0 || *end != '\0' || parsed < -32768 || parsed > 32767) {
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // Empty parts are kept: "A,,B" gives three parts and an empty text gives one, so the
        // result has at least one element and the callers can report the gap.
        parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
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
    // The bound on `blanks` comes first, so that a name of nothing but blanks ends the loop before
    // the index runs below 0.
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

std::string flagsText(uint32_t flags) {
    static const struct {
        uint32_t bit;
        const char* name;
    } kNamed[] = {{PinFlagAutoDuplicate, "PinFlagAutoDuplicate"},
                  {PinFlagSkip, "PinFlagSkip"},
                  {PinFlagKeep, "PinFlagKeep"}};
    std::string out;
    uint32_t rest = flags;
    for (const auto& named : kNamed) {
        if ((flags & named.bit) != 0) {
            out += (out.empty() ? "" : "|") + std::string(named.name);
            rest &= ~named.bit;
        }
    }
    // Bits without a name stay in `rest` and follow the names as one hex number. With no bits set,
    // both `out` and `rest` are empty and the text is "0".
    if (rest != 0 || out.empty()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", rest);
        out += (out.empty() ? "" : "|") + std::string(rest == 0 ? "0" : hex);
    }
    return out;
}

bool parseChoices(const char* listText, PinChoices* choices, std::string* error) {
    *choices = PinChoices();
    if (listText == nullptr || *listText == '\0') {
        return true;
    }
    const std::string text(listText);
    static const char kRange[] = "range:";
    if (text.compare(0, sizeof kRange - 1, kRange) == 0) {
        const std::vector<std::string> bounds = splitCommas(text.substr(sizeof kRange - 1));
        if (bounds.size() != 2 || !parseInt16(bounds[0], &choices->low) ||
            !parseInt16(bounds[1], &choices->high)) {
            *error = "range text \"" + text + "\" is not \"range: LOW,HIGH\"";
            return false;
        }
        if (choices->low > choices->high) {
            *error = "range text \"" + text + "\" has its low bound above its high bound";
            return false;
        }
        // The kind is set only once both bounds have passed, so a refused text leaves Kind::None,
        // though `low` or `high` may already hold a parsed number.
        choices->kind = PinChoices::Kind::Range;
        return true;
    }
    int32_t next = 0;
    for (const std::string& part : splitCommas(text)) {
        const size_t equals = part.find('=');
        // An item starts with the counted value, and parseInt16 replaces it when there is an '='.
        // "A=5,B" gives A 5 and B 6.
        ListItem item{part.substr(0, equals), next};
        if (equals != std::string::npos && !parseInt16(part.substr(equals + 1), &item.value)) {
            *error = "list item \"" + part + "\" has no whole-number value after '='";
            return false;
        }
        if (item.name.empty()) {
            *error = "list text \"" + text + "\" has an empty item";
            return false;
        }
        // Only a counted value can get here, since parseInt16 caps a given one: in "A=32767,B" B
        // would be 32768.
        if (item.value > 32767) {
            *error = "list item \"" + part + "\" counts past 32767";
            return false;
        }
        next = item.value + 1;
        choices->items.push_back(item);
    }
    choices->kind = PinChoices::Kind::List;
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
        // UTF-8 continuation bytes have the top bits 10 and are not counted, so the three bytes of
        // U+2423 add 1.
        characters += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return characters;
}

// Text already as wide as the column comes back whole and is not cut.
std::string padded(const std::string& text, size_t width) {
    const size_t characters = displayWidth(text);
    return characters >= width ? text : text + std::string(width - characters, ' ');
}

}  // namespace modhost
