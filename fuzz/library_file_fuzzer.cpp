// libFuzzer entry: the readers of library files that modhost check and the loaders' pre-checks
// run on untrusted files, the ELF dynamic symbol table and the PE export and import tables.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/elf_exports.h"
#include "host/pe_exports.h"

namespace {

// What a reader hands back is whole: a failure names its cause, and every name is a text
// taken from within the file.
void requireSound(bool read, const std::vector<host::ExportedSymbol>& symbols,
                  const std::string& error, size_t size, const char* reader) {
    if (read ? !error.empty() : (error.empty() || !symbols.empty())) {
        std::fprintf(stderr, "%s: answer and error disagree (%s)\n", reader, error.c_str());
        std::abort();
    }
    for (const auto& symbol : symbols) {
        if (symbol.name.size() >= size) {
            std::fprintf(stderr, "%s: a name longer than the file\n", reader);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<host::ExportedSymbol> symbols;
    std::vector<std::string> imports;
    std::string error;
    const bool elf = host::readElfExports(data, size, &symbols, &error);
    requireSound(elf, symbols, error, size, "ELF reader");
    error.clear();
    const bool pe = host::readPeExports(data, size, &symbols, &imports, &error);
    requireSound(pe, symbols, error, size, "PE reader");
    if (elf && pe) {
        std::fprintf(stderr, "one file read as both ELF and PE\n");
        std::abort();
    }
    return 0;
}
