/*
 * Writes texts as Turtle string literals and reads such literals back. turtleString goes through
 * the text byte by byte: ASCII goes to appendAscii for escaping, well-formed UTF-8 is copied, and
 * other bytes are converted. readTurtleString undoes the escapes but not that conversion, so a
 * text that was not UTF-8 comes back as UTF-8. Both directions use appendUtf8.
 */
#include "tools/modhost/lv2/turtle_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tools/modhost/text/utf8_text.h"

namespace modhost::lv2 {

namespace {

// Picks the length by the size of the code point, with six bits in each following byte: 0xE9 needs
// two bytes, 0xC3 and 0xA9.
void appendUtf8(uint32_t codePoint, std::string* out) {
    if (codePoint < 0x80) {
        *out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        *out += static_cast<char>(0xC0 | (codePoint >> 6));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out += static_cast<char>(0xE0 | (codePoint >> 12));
        *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (codePoint >> 18));
        *out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The ASCII character as it stands in a literal.
void appendAscii(char c, std::string* out) {
    // A bare quote would end the literal and a bare backslash would start an escape, so both need
    // one in front.
    switch (c) {
        case '"':
            *out += "\\\"";
            return;
        case '\\':
            *out += "\\\\";
            return;
        case '\n':
            *out += "\\n";
            return;
        case '\r':
            *out += "\\r";
            return;
        case '\t':
            *out += "\\t";
            return;
        default:
            break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", byte);
        *out += escape;
        return;
    }
    *out += c;
}

bool readHex(const std::string& text, size_t at, size_t digits, uint32_t* value) {
    // substr would quietly return fewer digits at the end of the text, so the length is checked
    // first.
    if (at + digits > text.size()) {
        return false;
    }
    const std::string hex = text.substr(at, digits);
    char* end = nullptr;
    *value = static_cast<uint32_t>(std::strtoul(hex.c_str(), &end, 16));
    return *end == '\0';
}

}  // namespace

std::string turtleString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            appendAscii(text[at], &out);
            ++at;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = utf8Sequence(text, at, &codePoint);
        if (length == 0) {
            // A lone 0xE9 is written as the two bytes 0xC3 0xA9. Only this one byte is consumed,
            // so the next is judged afresh.
            appendUtf8(byte, &out);
            ++at;
        } else {
            out += text.substr(at, length);
            at += length;
        }
    }
    return out + "\"";
}

// Leaves *at and *value as they were unless a closing quote is found. Bytes of a UTF-8 sequence
// are all 0x80 or above, so none of them can be mistaken for a quote or a backslash.
bool readTurtleString(const std::string& text, size_t* at, std::string* value) {
    if (*at >= text.size() || text[*at] != '"') {
        return false;
    }
    std::string read;
    for (size_t i = *at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            *value = read;
            *at = i + 1;
            return true;
        }
        if (c != '\\') {
            read += c;
            continue;
        }
        // Steps onto the character after the backslash; a text that ends there has no complete
        // literal.
        if (++i >= text.size()) {
            return false;
        }
        uint32_t codePoint = 0;
        switch (text[i]) {
            case 'n':
                read += '\n';
                break;
            case 'r':
                read += '\r';
                break;
            case 't':
                read += '\t';
                break;
            case 'u':
                if (!readHex(text, i + 1, 4, &codePoint)) {
                    return false;
                }
                appendUtf8(codePoint, &read);
                // i stands on the 'u', so this moves it to the last digit and the loop's own step
                // goes past it.
                i += 4;
                break;
            // Covers the escaped quote and backslash, which stand for themselves.
            default:
                read += text[i];
                break;
        }
    }
    return false;
}

}  // namespace modhost::lv2
