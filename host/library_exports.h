// What a module library file exports, read from the file itself before any loader sees it:
// the ELF dynamic symbol table on Linux, the PE export table of a DLL on Windows.
#ifndef HOST_LIBRARY_EXPORTS_H
#define HOST_LIBRARY_EXPORTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace host {

struct ExportedSymbol {
    std::string name;
    bool function;  // code, not data
    bool weak;
};

// The symbols the library file at `path` exports. False with `error` set to one line when the
// file cannot be read, is not a library for this platform's 32-bit x86 loader, or is truncated
// or corrupt where the loader would read it.
bool readLibraryExports(const std::string& path, std::vector<ExportedSymbol>* symbols,
                        std::string* error);

// Empty when the file at `path` is a module library by what it exports (getModuleProperties and
// makeModule), else why not, in one line: "not a module library (it exports no makeModule)".
std::string notModuleLibrary(const std::string& path);

}  // namespace host

#endif
