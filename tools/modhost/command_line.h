// The small pieces every modhost command parses its arguments with.
#ifndef TOOLS_MODHOST_COMMAND_LINE_H
#define TOOLS_MODHOST_COMMAND_LINE_H

#include <cstdint>
#include <string>

namespace modhost {

// True when any argument is --help or -h.
bool wantsHelp(int argc, char** argv);

// When argv[*i] is option `name`, as "--name VALUE" or "--name=VALUE": stores the value, moves
// *i past it and returns true. A missing value sets `error` (and still returns true).
bool takeOption(int argc, char** argv, int* i, const char* name, std::string* value,
                std::string* error);

// A whole number in [low, high]; false with `error` naming the option otherwise.
bool parseInteger(const std::string& option, const std::string& text, int64_t low, int64_t high,
                  int64_t* value, std::string* error);
// A finite number in [low, high].
bool parseNumber(const std::string& option, const std::string& text, double low, double high,
                 double* value, std::string* error);

// The usual last words of a failed command: "modhost: MESSAGE" on stderr; returns 2.
int badInput(const std::string& message);

}  // namespace modhost

#endif
