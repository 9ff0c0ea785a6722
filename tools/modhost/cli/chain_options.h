// The options of a command that plays a chain of modules: --then starts the next module, every
// --set sets the module it follows, and --feed OUT=IN after a --then chooses which output of the
// module before feeds which input of this one (MIDI or sample-buffer pins, each by its name or
// its number among the pins of its kind). A command that runs on a timeline (play) adds --at
// SECONDS, which makes the --set right after it wait for that time.
#ifndef TOOLS_MODHOST_CLI_CHAIN_OPTIONS_H
#define TOOLS_MODHOST_CLI_CHAIN_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/engine/patch.h"

namespace modhost {

class ChainOptions {
  public:
    // Declares --then and --set on `parser` and starts `modules` with one. `operands` is what
    // the parser's parse() fills; this must outlive the parsing.
    ChainOptions(OptionParser* parser, std::vector<ModuleSetup>* modules,
                 const std::vector<std::string>* operands);
    ChainOptions(const ChainOptions&) = delete;
    ChainOptions& operator=(const ChainOptions&) = delete;

    // Declares --at. Before parsing, checkTimes refuses a --at that no --set follows at once.
    void addTimes();
    bool checkTimes(int argc, char** argv, int* exitCode) const;

    // After parsing: each module's library from its first operand. The first module takes
    // `firstOperands` operands (or the fault `firstNeeds`), every later one exactly one. False
    // with the fault told and `exitCode` set.
    bool takeLibraries(size_t firstOperands, const char* firstNeeds, int* exitCode) const {
        return takeLibraries(firstOperands, firstOperands, firstNeeds, exitCode);
    }
    // The same with `fewest` to `most` operands for the first module.
    bool takeLibraries(size_t fewest, size_t most, const char* firstNeeds, int* exitCode) const;
    // After takeLibraries: the first module's operands, its library first.
    std::vector<std::string> firstOperands() const;

  private:
    std::vector<ModuleSetup>* modules_;
    const std::vector<std::string>* operands_;
    std::vector<size_t> starts_ = {0};
    OptionParser* parser_;
    // The time of the --at just read, for the --set after it; negative when there is none.
    double pendingAt_ = -1;
};

}  // namespace modhost

#endif
