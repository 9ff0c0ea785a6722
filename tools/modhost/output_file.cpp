/*
 * Writes a file by way of a neighbour named with ".partial", which is renamed to the wanted path
 * only after the whole text is written and closed. open must succeed before commit; an object
 * destroyed in between closes and removes its partial file. A separate helper recognises ELF and
 * MZ files by their first bytes.
 */
#include "tools/modhost/output_file.h"

#include <cerrno>
#include <cstring>

namespace modhost {

namespace {

std::string cannotWrite(const std::string& path) {
    return path + ": cannot write: " + std::strerror(errno);
}

bool rename(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
#if defined(_WIN32)
    // Windows' rename will not replace a file: there the old one goes first.
    return std::remove(to.c_str()) == 0 && std::rename(from.c_str(), to.c_str()) == 0;
#else
    return false;
#endif
}

}  // namespace

OutputFile::~OutputFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        std::remove(partial_.c_str());
    }
}

bool OutputFile::open(const std::string& path, std::string* error) {
    path_ = path;
    partial_ = path + ".partial";
    file_ = std::fopen(partial_.c_str(), "wb");
    if (file_ == nullptr) {
        *error = cannotWrite(path);
        return false;
    }
    return true;
}

bool OutputFile::commit(const std::string& text, std::string* error) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    // fclose writes out what is still buffered, so its result counts as much as fwrite's.
    const bool closed = std::fclose(file_) == 0;
    // fclose ends the handle even when it fails; null keeps the destructor from closing it again.
    file_ = nullptr;
    if (!written || !closed || !rename(partial_, path_)) {
        *error = cannotWrite(path_);
        std::remove(partial_.c_str());
        return false;
    }
    return true;
}

bool looksLikeProgram(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char start[4] = {};
    const size_t got = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    // The literal is split because "\x7FELF" would take the E as a further hex digit.
    const bool elf = got == 4 && std::memcmp(start,
                                             "\x7F"
                                             "ELF",
                                             4) == 0;
    const bool pe = got >= 2 && start[0] == 'M' && start[1] == 'Z';
    return elf || pe;
}

}  // namespace modhost
