#include "tools/modhost/check/memory_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/modhost/check/check_context.h"

namespace modhost::check {

namespace {

constexpr size_t kChunk = 4096;

// The kernel reads the bytes on the way into a pipe and answers EFAULT instead of faulting, so
// a pipe of this process's own is a safe way to read an untrusted address. Made on first use in
// the process that reads, so that a test's child never shares it.
int probePipe(int end) {
    static int ends[2] = {-1, -1};
    if (ends[0] < 0) {
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            ends[0] = ends[1] = -1;
        }
    }
    return ends[end];
}

bool readChunk(const char* address, char* out, size_t size) {
    const int writeEnd = probePipe(1);
    const int readEnd = probePipe(0);
    if (writeEnd < 0) {
        return false;
    }
    ssize_t written;
    do {
        written = write(writeEnd, address, size);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return false;
    }
    size_t got = 0;
    while (got < static_cast<size_t>(written)) {
        const ssize_t n = read(readEnd, out + got, static_cast<size_t>(written) - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<size_t>(written) == size;
}

}  // namespace

bool readMemory(const void* address, void* out, size_t size) {
    const char* from = static_cast<const char*>(address);
    char* to = static_cast<char*>(out);
    if (from == nullptr) {
        return false;
    }
    while (size > 0) {
        const size_t chunk = size < kChunk ? size : kChunk;
        if (!readChunk(from, to, chunk)) {
            return false;
        }
        from += chunk;
        to += chunk;
        size -= chunk;
    }
    return true;
}

bool readText(const void* address, size_t maxLength, std::string* text, std::string* why) {
    text->clear();
    if (address == nullptr) {
        *why = "null";
        return false;
    }
    const char* from = static_cast<const char*>(address);
    char buffer[kChunk];
    while (text->size() <= maxLength) {
        // Never read across a page the text may not reach into.
        const uintptr_t at = reinterpret_cast<uintptr_t>(from);
        const size_t toPageEnd = kChunk - (at % kChunk);
        if (!readChunk(from, buffer, toPageEnd)) {
            *why = format("at %s, which is not readable",
                          hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address))).c_str());
            return false;
        }
        const void* end = std::memchr(buffer, '\0', toPageEnd);
        if (end != nullptr) {
            text->append(buffer, static_cast<size_t>(static_cast<const char*>(end) - buffer));
            if (text->size() > maxLength) {
                break;
            }
            return true;
        }
        text->append(buffer, toPageEnd);
        from += toPageEnd;
    }
    *why = format("has no NUL within %zu bytes", maxLength);
    return false;
}

std::string describeText(const void* address, size_t maxLength) {
    std::string text;
    std::string why;
    if (readText(address, maxLength, &text, &why)) {
        return quoted(text);
    }
    return "(text " + why + ")";
}

}  // namespace modhost::check
