#include "tools/modhost/outputs/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace modhost {

namespace {

std::string cannotWrite(const std::string& path, int error) {
    return path + ": cannot write: " + std::strerror(error != 0 ? error : EIO);
}

// Replaces `to` with `from`. On POSIX systems rename does so at once; on Windows it refuses an
// existing `to`, which then goes first.
bool renameOver(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
#if defined(_WIN32)
    return std::remove(to.c_str()) == 0 && std::rename(from.c_str(), to.c_str()) == 0;
#else
    return false;
#endif
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::open(const std::string& path, std::string* error) {
    discard();
    path_ = path;
    temporary_ = path + ".part";
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        *error = cannotWrite(path, EISDIR);
        return false;
    }
    errno = 0;
    stream_ = std::fopen(temporary_.c_str(), "wb");
    if (stream_ == nullptr) {
        *error = cannotWrite(path, errno);
        return false;
    }
    failure_ = 0;
    return true;
}

void OutputFile::write(const void* bytes, size_t size) {
    if (stream_ != nullptr && failure_ == 0 && size > 0 &&
        std::fwrite(bytes, 1, size, stream_) != size) {
        failure_ = errno != 0 ? errno : EIO;
    }
}

void OutputFile::rewrite(long offset, const void* bytes, size_t size) {
    if (stream_ == nullptr || failure_ != 0) {
        return;
    }
    if (std::fseek(stream_, offset, SEEK_SET) != 0) {
        failure_ = errno != 0 ? errno : EIO;
        return;
    }
    write(bytes, size);
    if (std::fseek(stream_, 0, SEEK_END) != 0 && failure_ == 0) {
        failure_ = errno != 0 ? errno : EIO;
    }
}

bool OutputFile::commit(std::string* error) {
    if (stream_ == nullptr) {
        *error = cannotWrite(path_, EBADF);
        return false;
    }
    errno = 0;
    if (std::fclose(stream_) != 0 && failure_ == 0) {
        failure_ = errno != 0 ? errno : EIO;
    }
    stream_ = nullptr;
    if (failure_ == 0) {
        errno = 0;
        if (!renameOver(temporary_, path_)) {
            failure_ = errno != 0 ? errno : EIO;
        }
    }
    if (failure_ != 0) {
        *error = cannotWrite(path_, failure_);
        std::remove(temporary_.c_str());
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace modhost
