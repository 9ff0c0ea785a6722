#include "tools/modhost/outputs/output_file.h"

#include "tools/modhost/process/guarded_run.h"
#include "tools/modhost/process/interruption.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace modhost {

namespace fs = std::filesystem;

namespace {

// What a straight output gathers before each write.
constexpr size_t kStraightBuffer = 64 * 1024;

std::string cannotWrite(const std::string& path, const std::string& why) {
    return (path == kStandardOutput ? std::string("- (standard output)") : path) +
           ": cannot write: " + why;
}

std::string cannotWrite(const std::string& path, int error) {
    return cannotWrite(path, std::strerror(error != 0 ? error : EIO));
}

// What a symbolic link (or a chain of them) finally names, which need not exist yet; empty with
// `error` set for a loop.
fs::path linkTarget(const fs::path& path, int* error) {
    fs::path target = path;
    std::error_code failed;
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(fs::symlink_status(target, failed))) {
            return target;
        }
        const fs::path next = fs::read_symlink(target, failed);
        if (failed) {
            *error = failed.value();
            return {};
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    *error = ELOOP;
    return {};
}

long long positionOf(std::FILE* stream) {
#if defined(_WIN32)
    return _ftelli64(stream);
#else
    return static_cast<long long>(ftello(stream));
#endif
}

bool seekTo(std::FILE* stream, long long offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(stream, offset, whence) == 0;
#else
    return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
#endif
}

// A stream written straight can be rewound only when it is a regular file written at its
// position (not appended to, where every write lands at the end).
bool canRewind(std::FILE* stream) {
#if defined(_WIN32)
    struct _stat64 facts {};
    return _fstat64(_fileno(stream), &facts) == 0 && (facts.st_mode & _S_IFREG) != 0;
#else
    struct stat facts {};
    const int flags = fcntl(fileno(stream), F_GETFL);
    return fstat(fileno(stream), &facts) == 0 && S_ISREG(facts.st_mode) && flags >= 0 &&
           (flags & O_APPEND) == 0;
#endif
}

// Writes to the stream's descriptor itself: stdio would go on with a write a signal cut short,
// and block again on a reader that reads no more. Returns 0 or the failure's errno.
int writeAll(std::FILE* stream, const char* bytes, size_t size) {
    while (size > 0) {
#if defined(_WIN32)
        const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 30));
        const int written = _write(_fileno(stream), bytes, static_cast<unsigned>(chunk));
#else
        const ssize_t written = ::write(fileno(stream), bytes, size);
#endif
        if (written < 0) {
            if (errno == EINTR && !interrupted()) {
                continue;
            }
            return errno != 0 ? errno : EIO;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
        if (size > 0 && interrupted()) {
            return EINTR;
        }
    }
    return 0;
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

// The path with its links followed, as an absolute path with no "." or "..".
fs::path resolved(const std::string& path) {
    int linkError = 0;
    const fs::path target = linkTarget(path, &linkError);
    std::error_code failed;
    const fs::path whole = fs::weakly_canonical(linkError == 0 ? target : fs::path(path), failed);
    return failed ? fs::absolute(path, failed).lexically_normal() : whole;
}

// True when `path` is the file standard output writes to.
bool isStandardOutput(const std::string& path) {
#if defined(_WIN32)
    (void)path;
    return false;
#else
    struct stat out {};
    struct stat named {};
    return fstat(STDOUT_FILENO, &out) == 0 && stat(path.c_str(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
#endif
}

}  // namespace

bool sameOutputFile(const std::string& a, const std::string& b) {
    if (a == kStandardOutput || b == kStandardOutput) {
        return a == b || isStandardOutput(a == kStandardOutput ? b : a);
    }
    std::error_code failed;
    return fs::equivalent(a, b, failed) || resolved(a) == resolved(b);
}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::open(const std::string& path, std::string* error) {
    discard();
    path_ = path;
    failure_ = 0;
    if (path == kStandardOutput) {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        stream_ = stdout;
        return takeStraight();
    }
    int linkError = 0;
    const fs::path target = linkTarget(path, &linkError);
    if (linkError != 0) {
        *error = cannotWrite(path, linkError);
        return false;
    }
    std::error_code ignored;
    switch (fs::status(target, ignored).type()) {
        case fs::file_type::fifo:
        case fs::file_type::character:
            return openStraight(target.string(), error);
        case fs::file_type::directory:
            *error = cannotWrite(path, EISDIR);
            return false;
        case fs::file_type::block:
            *error = cannotWrite(path, "a block device");
            return false;
        case fs::file_type::socket:
            *error = cannotWrite(path, "a socket");
            return false;
        default:
            return openReplacing(target.string(), error);
    }
}

bool OutputFile::openStraight(const std::string& target, std::string* error) {
    errno = 0;
    // A FIFO's open waits for a reader; the signal of a Ctrl-C ends the wait with EINTR.
    noteWaiting(true);
    stream_ = std::fopen(target.c_str(), "wb");
    noteWaiting(false);
    if (stream_ == nullptr) {
        *error = errno == EINTR ? cannotWrite(path_, "interrupted while waiting for a reader")
                                : cannotWrite(path_, errno);
        return false;
    }
    return takeStraight();
}

bool OutputFile::takeStraight() {
    straight_ = true;
    // Unbuffered by stdio, buffered here: what is pending when the run stops can be dropped,
    // where a reader that reads no more would block stdio's flush for ever.
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    pending_.reserve(kStraightBuffer);
    rewindable_ = canRewind(stream_);
    start_ = rewindable_ ? positionOf(stream_) : 0;
    return true;
}

bool OutputFile::openReplacing(const std::string& target, std::string* error) {
    straight_ = false;
    target_ = target;
    temporary_ = target + ".part";
    errno = 0;
    stream_ = std::fopen(temporary_.c_str(), "wb");
    if (stream_ == nullptr) {
        *error = cannotWrite(path_, errno);
        temporary_.clear();
        return false;
    }
    removeOnSecondInterrupt(temporary_);
    std::error_code missing;
    const fs::file_status replaced = fs::status(target, missing);
    if (!missing && fs::is_regular_file(replaced)) {
        std::error_code ignored;
        fs::permissions(temporary_, replaced.permissions(), fs::perm_options::replace, ignored);
    }
    rewindable_ = true;
    start_ = 0;
    return true;
}

void OutputFile::fail() {
    if (failure_ == 0) {
        failure_ = errno != 0 ? errno : EIO;
    }
}

void OutputFile::write(const void* bytes, size_t size) {
    if (stream_ == nullptr || failure_ != 0 || size == 0) {
        return;
    }
    if (!straight_) {
        errno = 0;
        if (std::fwrite(bytes, 1, size, stream_) != size) {
            fail();
        }
        return;
    }
    pending_.append(static_cast<const char*>(bytes), size);
    if (pending_.size() >= kStraightBuffer) {
        flushPending();
    }
}

void OutputFile::flushPending() {
    if (pending_.empty() || failure_ != 0) {
        return;
    }
    // A reader that reads slowly (sox playing in real time) holds up a straight write: that is
    // waiting, not the module's time.
    noteWaiting(true);
    const int failure = writeAll(stream_, pending_.data(), pending_.size());
    noteWaiting(false);
    if (failure != 0) {
        failure_ = failure;
    }
    pending_.clear();
}

void OutputFile::rewrite(long long offset, const void* bytes, size_t size) {
    if (stream_ == nullptr || failure_ != 0 || !rewindable_) {
        return;
    }
    flushPending();
    errno = 0;
    if (!seekTo(stream_, start_ + offset, SEEK_SET)) {
        fail();
        return;
    }
    errno = 0;
    if (std::fwrite(bytes, 1, size, stream_) != size) {
        fail();
        return;
    }
    errno = 0;
    if (!seekTo(stream_, 0, SEEK_END)) {
        fail();
    }
}

bool OutputFile::commit(std::string* error) {
    if (stream_ == nullptr) {
        *error = cannotWrite(path_, EBADF);
        return false;
    }
    flushPending();
    errno = 0;
    if (stream_ == stdout) {
        if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
            fail();
        }
    } else if (std::fclose(stream_) != 0) {
        fail();
    }
    stream_ = nullptr;
    if (failure_ == 0 && !temporary_.empty()) {
        errno = 0;
        if (!renameOver(temporary_, target_)) {
            fail();
        }
    }
    if (failure_ != 0) {
        *error = cannotWrite(path_, failure_);
        discard();
        return false;
    }
    forgetOnSecondInterrupt(temporary_);
    temporary_.clear();
    return true;
}

void OutputFile::discard() {
    pending_.clear();
    if (stream_ != nullptr && stream_ != stdout) {
        std::fclose(stream_);
    }
    stream_ = nullptr;
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        forgetOnSecondInterrupt(temporary_);
        temporary_.clear();
    }
}

}  // namespace modhost
