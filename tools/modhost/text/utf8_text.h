// Reading texts a module or a user hands out as UTF-8, where they are UTF-8.
#ifndef TOOLS_MODHOST_TEXT_UTF8_TEXT_H
#define TOOLS_MODHOST_TEXT_UTF8_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace modhost {

// The length (2 to 4) of the well-formed UTF-8 sequence of a character above ASCII that starts
// at text[at], with its code point; 0 when the bytes there are not one (a stray byte, a
// truncated or overlong sequence, a surrogate, or past U+10FFFF).
size_t utf8Sequence(const std::string& text, size_t at, uint32_t* codePoint);

}  // namespace modhost

#endif
