// How every modhost command reads its command line and reports a fault in it: one option parser,
// one message format ("modhost COMMAND: MESSAGE"), one exit code (2).
#ifndef TOOLS_MODHOST_CLI_COMMAND_LINE_H
#define TOOLS_MODHOST_CLI_COMMAND_LINE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace modhost {

// The command being run ("info", "play", "check"), named in every message; main sets it.
void setCommandName(const char* name);
const char* commandName();

// "modhost COMMAND: MESSAGE" on stderr; returns 2, the exit code of bad input.
int badInput(const std::string& message);
// A fault in the command line: "modhost COMMAND: MESSAGE (see modhost COMMAND --help)"; returns 2.
int badUsage(const std::string& message);

// "modhost VERSION" on stdout; returns 0.
int printVersion();

// True when any argument is --help or -h.
bool wantsHelp(int argc, char** argv);

// A command's options, declared once. An option with a value is given as "--name VALUE" or
// "--name=VALUE"; a later one overrides an earlier one unless its reader collects them. Words
// that are not options are operands, and so is every word after "--". --help, -h and --version
// are every command's: anywhere on the line they print the help or the version instead.
class OptionParser {
  public:
    // Stores the value; false with `why` set to what is wrong with it ("needs a whole number
    // from 1 to 4"), which the message shows after the option and the value.
    using Reader = std::function<bool(const std::string& value, std::string* why)>;

    explicit OptionParser(std::function<void(FILE*)> printHelp);

    // --name, which takes no value.
    void flag(const char* name, bool* given);
    // --name, which takes no value and does something each time it is given (such as --then,
    // which starts the next module of a chain: the options after it are that module's).
    void action(const char* name, std::function<void()> act);
    // --name VALUE.
    void option(const char* name, Reader read);
    // --name [VALUE]: the next word is its value unless it is missing or another option ("-" is
    // a value); `absent` is what the reader gets then.
    void optionalValue(const char* name, const char* absent, Reader read);
    void text(const char* name, std::string* value);
    void integer(const char* name, int64_t low, int64_t high, int64_t* value);
    void number(const char* name, double low, double high, double* value);
    // True to run the command. False when it is done, with `exitCode` 0 after the help or the
    // version, or 2 after the one line of a fault.
    bool parse(int argc, char** argv, std::vector<std::string>* operands, int* exitCode);

  private:
    struct OptionRule {
        std::string name;
        enum class Kind { Flag, Value, OptionalValue } kind;
        std::function<void()> act;
        Reader read;
        std::string absent;
    };
    const OptionRule* find(const std::string& name) const;
    bool take(const OptionRule& rule, int argc, char** argv, int* i,
              const std::string* inlineValue);

    std::function<void(FILE*)> printHelp_;
    std::vector<OptionRule> rules_;
};

// A whole number in [low, high]; false with `error` naming the option otherwise.
bool parseInteger(const std::string& option, const std::string& text, int64_t low, int64_t high,
                  int64_t* value, std::string* error);
// A finite number in [low, high].
bool parseNumber(const std::string& option, const std::string& text, double low, double high,
                 double* value, std::string* error);

// When argv[*i] is option `name`, as "--name VALUE" or "--name=VALUE": stores the value, moves
// *i past it and returns true. A missing value sets `error` (and still returns true). For code
// that walks its arguments itself; commands use OptionParser.
bool takeOption(int argc, char** argv, int* i, const char* name, std::string* value,
                std::string* error);

}  // namespace modhost

#endif
