// The options of a command that plays a chain of modules: --then starts the next module, and
// every --set sets the module it follows.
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

    // After parsing: each module's library from its first operand. The first module takes
    // `firstOperands` operands (or the fault `firstNeeds`), every later one exactly one. False
    // with the fault told and `exitCode` set.
    bool takeLibraries(size_t firstOperands, const char* firstNeeds, int* exitCode) const;

  private:
    std::vector<ModuleSetup>* modules_;
    const std::vector<std::string>* operands_;
    std::vector<size_t> starts_ = {0};
};

}  // namespace modhost

#endif
