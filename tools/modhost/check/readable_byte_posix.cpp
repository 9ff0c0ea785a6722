// Whether a byte is readable, on POSIX: through a pipe, which cannot fault.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tools/modhost/check/memory_probe.h"

namespace modhost::check {

namespace {

// The kernel reads the bytes on the way into a pipe and answers EFAULT instead of faulting, so
// a pipe of this process's own is a safe way to try an untrusted address. Made on first use in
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

}  // namespace

// One byte through the pipe; the rest of a readable page is then read directly, so that
// nothing past what is asked for is touched (a sanitizer would rightly object).
bool byteReadable(const char* address) {
    const int writeEnd = probePipe(1);
    const int readEnd = probePipe(0);
    if (writeEnd < 0) {
        return false;
    }
    ssize_t written;
    do {
        written = write(writeEnd, address, 1);
    } while (written < 0 && errno == EINTR);
    char byte;
    return written == 1 && read(readEnd, &byte, 1) == 1;
}

}  // namespace modhost::check
