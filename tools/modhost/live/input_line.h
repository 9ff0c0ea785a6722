// The lines modhost live reads on standard input while it plays.
#ifndef TOOLS_MODHOST_LIVE_INPUT_LINE_H
#define TOOLS_MODHOST_LIVE_INPUT_LINE_H

#include <cstdint>
#include <string>
#include <vector>

namespace modhost::live {

struct InputCommand {
    enum class Kind { Nothing, Set, Params, Help, Quit };
    Kind kind = Kind::Nothing;
    // For Set: the module (0-based; -1 for the first that has the parameter), name and value.
    int32_t module = -1;
    std::string name;
    std::string value;
};

// "set [@K] NAME VALUE" (or NAME=VALUE; a name may hold blanks, the value is the last word),
// "params" (or "controls"), "help", "quit", or a blank or "#" line. False with `error` for
// anything else.
bool parseInputLine(const std::string& line, InputCommand* command, std::string* error);

// A line as read: its text without the line end (LF or CRLF), or, for a line longer than
// InputLines::kLineLimit, no text and `tooLong`.
struct InputLine {
    std::string text;
    bool tooLong = false;
};

// Standard input (or another file), a line at a time, without blocking the loop that also
// watches the server. It holds at most kLineLimit bytes of a line: the rest of a longer one is
// read in fixed chunks and dropped up to its line end.
class InputLines {
  public:
    static constexpr size_t kLineLimit = 4096;

    explicit InputLines(int file = 0) : file_(file) {}
    // The file read, for a caller that polls it among others.
    int file() const { return file_; }
    // Waits up to `milliseconds` for input and adds the lines that are complete; false at the
    // end of input (a last line without its line end counts).
    bool poll(int milliseconds, std::vector<InputLine>* lines);
    // Once the file is ready (a poll said so): one read, and the lines it completes; false at
    // the end of input.
    bool read(std::vector<InputLine>* lines);
    // The bytes of the line under way that are kept.
    size_t pendingBytes() const { return pending_.size(); }

  private:
    void endLine(std::vector<InputLine>* lines);

    int file_;
    std::string pending_;
    bool discarding_ = false;
};

}  // namespace modhost::live

#endif
