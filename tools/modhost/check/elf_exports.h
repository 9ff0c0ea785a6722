// What a module library file exports, read from its ELF dynamic symbol table.
#ifndef TOOLS_MODHOST_CHECK_ELF_EXPORTS_H
#define TOOLS_MODHOST_CHECK_ELF_EXPORTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace modhost::check {

struct ExportedSymbol {
    std::string name;
    bool function;  // STT_FUNC (or an indirect function)
    bool weak;
};

// The symbols `path` defines in its dynamic symbol table, as `nm -D --defined-only` lists them
// (version-node names left out). False with `error` set to one line when the file cannot be read,
// is no ELF file, is not a 32-bit little-endian i386 shared object, or is truncated or corrupt.
bool readElfExports(const std::string& path, std::vector<ExportedSymbol>* symbols,
                    std::string* error);

struct FunctionSymbol {
    std::string name;  // as the file has it, mangled
    uint32_t start;    // offset from the file's load address
};

// The function of the symbol table (or, without one, the dynamic symbol table) of the 32-bit
// shared object or position-independent executable `path` whose code holds `offset`.
bool findElfFunction(const std::string& path, uint32_t offset, FunctionSymbol* function);

}  // namespace modhost::check

#endif
