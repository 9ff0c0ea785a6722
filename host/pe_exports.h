// What a module DLL exports and imports, read from the bytes of its PE export and import tables.
// Plain byte reading, no system header: it builds and is fuzzed on any platform.
#ifndef HOST_PE_EXPORTS_H
#define HOST_PE_EXPORTS_H

#include <cstddef>
#include <string>
#include <vector>

#include "host/library_exports.h"

namespace host {

// The names the `size` bytes at `data` export (a name whose address lies in no code section is
// data; a forwarded name is neither) and, when `imports` is not null, the DLLs they import. False
// with `error` set to one line when the bytes are no PE file, not a 32-bit i386 DLL, or truncated
// or corrupt (a section or a table past the end), and both lists empty. Reads nothing outside
// [data, data + size).
bool readPeExports(const unsigned char* data, size_t size, std::vector<ExportedSymbol>* symbols,
                   std::vector<std::string>* imports, std::string* error);

}  // namespace host

#endif
