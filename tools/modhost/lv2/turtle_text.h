// Texts in Turtle: a module's texts written as string literals, and read back from the files
// this command wrote.
#ifndef TOOLS_MODHOST_LV2_TURTLE_TEXT_H
#define TOOLS_MODHOST_LV2_TURTLE_TEXT_H

#include <string>

namespace modhost::lv2 {

// The text as a Turtle string literal in double quotes: quotes, backslashes and the control
// characters escaped. Module texts are 8-bit and need not be UTF-8; a byte that starts no
// well-formed UTF-8 sequence is taken as the Latin-1 character of its value, since Turtle is
// UTF-8 throughout.
std::string turtleString(const std::string& text);

// Reads the string literal that starts at text[*at] (a double quote), as turtleString writes
// them, into `value`, and moves *at past it. False when there is none.
bool readTurtleString(const std::string& text, size_t* at, std::string* value);

}  // namespace modhost::lv2

#endif
