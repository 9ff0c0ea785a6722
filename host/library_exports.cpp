/*
 * Decides what a library file exports without loading it: the whole file is read into memory and
 * handed to the ELF or PE reader chosen at compile time. The module check then looks for the two
 * entry names among the symbols found. Failures travel up as false with a one-line reason.
 */
#include "host/library_exports.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "host/text_format.h"
#include "module_abi/entry_points.h"
#if defined(_WIN32)
#include "host/pe_exports.h"
#else
#include "host/elf_exports.h"
#endif

namespace host {

namespace {

// A module library is a few hundred kilobytes; anything far larger is not one.
constexpr size_t kMaxFileSize = 256u << 20;

// Returns false so that a caller can set the reason and leave in one statement; `error` must not
// be null.
bool fail(std::string* error, std::string message) {
    *error = std::move(message);
    return false;
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return fail(error, format("cannot read: %s", std::strerror(errno)));
    }
    // Tested before opening, since opening a named pipe could wait for a writer.
    if (!S_ISREG(status.st_mode)) {
        return fail(error, "cannot read: not a regular file");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return fail(error, format("cannot read: %s", std::strerror(errno)));
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    if (length < 0) {
        return fail(error, "cannot read: not a regular file");
    }
    // Checked before the resize, so an oversized file costs no memory. Exactly 256 MiB still
    // passes.
    if (static_cast<uint64_t>(length) > kMaxFileSize) {
        return fail(error, "not a module library (far too large for one)");
    }
    file.seekg(0);
    bytes->resize(static_cast<size_t>(length));
    // An empty file skips the read and succeeds with no bytes, leaving the verdict to the export
    // reader.
    if (length > 0 && !file.read(reinterpret_cast<char*>(bytes->data()), length)) {
        return fail(error, "cannot read the whole file");
    }
    return true;
}

}  // namespace

bool readLibraryExports(const std::string& path, std::vector<ExportedSymbol>* symbols,
                        std::string* error) {
    // Cleared first, so a file that cannot be read leaves no symbols from an earlier call.
    symbols->clear();
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, &bytes, error)) {
        return false;
    }
#if defined(_WIN32)
    return readPeExports(bytes.data(), bytes.size(), symbols, nullptr, error);
#else
    return readElfExports(bytes.data(), bytes.size(), symbols, error);
#endif
}

std::string notModuleLibrary(const std::string& path) {
    std::vector<ExportedSymbol> symbols;
    std::string error;
    if (!readLibraryExports(path, &symbols, &error)) {
        return error;
    }
    // Only the name counts, not whether the symbol is code or weak. The first missing name is the
    // one reported.
    for (const char* entry : {kGetModulePropertiesName, kMakeModuleName}) {
        bool found = false;
        for (const ExportedSymbol& symbol : symbols) {
            found = found || symbol.name == entry;
        }
        if (!found) {
            return std::string("not a module library (it exports no ") + entry + ")";
        }
    }
    return "";
}

}  // namespace host
