// The lines modhost live reads on standard input while it plays.
#ifndef TOOLS_MODHOST_LIVE_INPUT_LINE_H
#define TOOLS_MODHOST_LIVE_INPUT_LINE_H

#include <cstdint>
#include <string>
#include <vector>

namespace modhost::live {

struct InputCommand {
    enum class Kind { Nothing, Set, Quit };
    Kind kind = Kind::Nothing;
    // For Set: the module (0-based; -1 for the first that has the parameter), name and value.
    int32_t module = -1;
    std::string name;
    std::string value;
};

// "set [@K] NAME VALUE" (or NAME=VALUE; a name may hold blanks, the value is the last word),
// "quit", or a blank or "#" line. False with `error` for anything else.
bool parseInputLine(const std::string& line, InputCommand* command, std::string* error);

// Standard input, a line at a time, without blocking the loop that also watches the server.
class InputLines {
  public:
    // Waits up to `milliseconds` for input and adds the lines that are complete; false at the
    // end of input (a last line without its line end counts).
    bool poll(int milliseconds, std::vector<std::string>* lines);

  private:
    std::string pending_;
};

}  // namespace modhost::live

#endif
