/*
 * Escapes text for XML in one pass, copying whole UTF-8 characters and handling whatever else it
 * meets byte by byte.
 */
#include "tools/modhost/text/xml_text.h"

#include <cstdint>
#include <cstdio>

#include "tools/modhost/text/utf8_text.h"

namespace modhost {

std::string xmlText(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        uint32_t codePoint = 0;
        const size_t sequence = byte >= 0x80 ? utf8Sequence(text, at, &codePoint) : 0;
        char escaped[16];
        // XML 1.0 excludes U+FFFE and U+FFFF, so their bytes are escaped singly: EF BF BE becomes
        // &#239;&#191;&#190;.
        if (sequence != 0 && codePoint != 0xFFFE && codePoint != 0xFFFF) {
            out.append(text, at, sequence);
            // The loop's own increment steps over the last byte.
            at += sequence - 1;
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&apos;";
        } else if (c == '\n' || c == '\t' || byte >= 0x7F) {
            // As references, newline and tab survive attribute normalization, which turns literal
            // ones into spaces.
            std::snprintf(escaped, sizeof escaped, "&#%d;", byte);
            out += escaped;
        } else if (byte < 0x20) {
            // Carriage return lands here too, as \x0d.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace modhost
