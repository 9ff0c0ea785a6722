// A text in double quotes with what would not read plainly escaped, the common ground of the
// quoted texts a person reads and of the strings in JSON.
#ifndef TOOLS_MODHOST_TEXT_QUOTED_TEXT_H
#define TOOLS_MODHOST_TEXT_QUOTED_TEXT_H

#include <cstddef>
#include <string>

namespace modhost {

// The length of the run of bytes starting at text[at] (a byte above ASCII) that stays as it is;
// 0 to escape that byte.
using KeptRun = size_t (*)(const std::string& text, size_t at);

// The text in double quotes: a quote or a backslash after a backslash, newline and tab as \n and
// \t, a run `keptRun` keeps as it is, and every other byte outside printable ASCII as
// `bytePrefix` and its two lowercase hex digits.
std::string quotedText(const std::string& text, const char* bytePrefix, KeptRun keptRun);

}  // namespace modhost

#endif
