#include "host/library_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/file_kind.h"
#include "host/library_exports.h"

namespace host {

namespace {

// The file's first bytes, or an error naming why they cannot be read.
bool readStart(const std::string& path, unsigned char* bytes, size_t want, size_t* got,
               std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    *got = std::fread(bytes, 1, want, file);
    const bool failed = std::ferror(file) != 0;
    const int reason = errno;
    std::fclose(file);
    if (failed) {
        *error = path + ": cannot read: " + std::strerror(reason);
        return false;
    }
    return true;
}

}  // namespace

bool checkLibraryFile(const std::string& path, std::string* error) {
    const std::string kind = notRegularFile(path);
    if (!kind.empty()) {
        *error = path + ": " + kind;
        return false;
    }
    unsigned char start[20] = {};
    size_t got = 0;
    if (!readStart(path, start, sizeof start, &got, error)) {
        return false;
    }
#if defined(_WIN32)
    if (got < 2 || start[0] != 'M' || start[1] != 'Z') {
        *error = path + ": not a module library (not a Windows DLL)";
        return false;
    }
#else
    if (got < 20 || std::memcmp(start,
                                "\x7F"
                                "ELF",
                                4) != 0) {
        *error = path + ": not a module library (not an ELF shared library)";
        return false;
    }
#endif
    // The loader maps the file as its headers describe it: a truncated or corrupt one would
    // crash the loader (a bus error), so the whole file is read and its tables checked first.
    // The reader also refuses a file of another class or machine.
    std::vector<host::ExportedSymbol> symbols;
    std::string why;
    if (!host::readLibraryExports(path, &symbols, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

std::string loaderPath(const std::string& path) {
#if defined(_WIN32)
    // The system looks for a bare name beside the program and in the system folders first.
    return path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
#else
    return path.find('/') == std::string::npos ? "./" + path : path;
#endif
}

std::unique_ptr<ModuleLibrary> openModuleLibrary(const std::string& path, std::string* error) {
    const std::string loadPath = loaderPath(path);
    std::string reason;
    auto library = ModuleLibrary::load(loadPath, &reason);
    if (library == nullptr) {
        *error = reason.compare(0, loadPath.size(), loadPath) == 0 ? reason : path + ": " + reason;
        return nullptr;
    }
    ModuleProperties probe{};
    if (library->getModuleProperties(0, &probe) != 1) {
        *error = path + ": not a module library of this interface (getModuleProperties(0) refused)";
        return nullptr;
    }
    return library;
}

std::unique_ptr<ModuleLibrary> loadModuleLibrary(const std::string& path, std::string* error) {
    if (!checkLibraryFile(path, error)) {
        return nullptr;
    }
    return openModuleLibrary(path, error);
}

}  // namespace host
