/*
 * Walks the text byte by byte and picks one treatment for each: keep, short escape or prefix with
 * two hex digits. The caller decides through keptRun about bytes from 0x80 up, where 0 means
 * escape.
 */
#include "tools/modhost/text/quoted_text.h"

namespace modhost {

namespace {

void appendEscapedByte(std::string& out, const char* prefix, unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    out += prefix;
    // With the prefix \x, byte 0x1B gives the digits 1 and b: \x1b.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

std::string quotedText(const std::string& text, const char* bytePrefix, KeptRun keptRun) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        const size_t kept = byte >= 0x80 ? keptRun(text, at) : 0;
        if (kept != 0) {
            out.append(text, at, kept);
            // The loop adds the last step: after a run of three bytes, 2 here and 1 there.
            at += kept - 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte >= 0x7F) {
            appendEscapedByte(out, bytePrefix, byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace modhost
