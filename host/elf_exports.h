// What a module library exports, read from the bytes of an ELF file's dynamic symbol table.
#ifndef HOST_ELF_EXPORTS_H
#define HOST_ELF_EXPORTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/library_exports.h"

namespace host {

// The symbols the `size` bytes at `data` define in their dynamic symbol table, as
// `nm -D --defined-only` lists them (version-node names left out). False with `error` set to one
// line when the bytes are no ELF file, not a 32-bit little-endian i386 shared object, or
// truncated or corrupt (a section table or a loadable segment past the end), and `symbols`
// empty. Reads nothing outside [data, data + size).
bool readElfExports(const unsigned char* data, size_t size, std::vector<ExportedSymbol>* symbols,
                    std::string* error);

struct FunctionSymbol {
    std::string name;  // as the file has it, mangled
    uint32_t start;    // offset from the file's load address
};

// The function of the symbol table (or, without one, the dynamic symbol table) of the 32-bit
// shared object or position-independent executable `path` whose code holds `offset`.
bool findElfFunction(const std::string& path, uint32_t offset, FunctionSymbol* function);

}  // namespace host

#endif
