/*
 * Ties the life of the process to the write end of a pipe. watchHost checks the descriptor and
 * starts a detached thread, which sleeps in poll and ends the whole process at end of file or on
 * an error.
 */
#include "bridge/helper/host_watch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace bridge {

namespace {

void* watch(void* argument) {
    // The descriptor travels in the pointer's own value, so nothing has to outlive watchHost's
    // frame.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            _exit(0);
        }
        // Tested before POLLHUP: both can be set while bytes are left, and the hang-up shows again
        // on a later round.
        if ((watched.revents & POLLIN) != 0) {
            // The plug-in writes nothing; anything it did is read away. End of file: gone.
            char bytes[64];
            const ssize_t got = read(fd, bytes, sizeof bytes);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                // _exit runs no destructors or exit handlers, which could collide with the
                // processing thread still at work.
                _exit(0);
            }
            continue;
        }
        if ((watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            _exit(0);
        }
    }
    return nullptr;
}

}  // namespace

bool watchHost(int fd, std::string* error) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        *error = "descriptor " + std::to_string(fd) +
                 ": not a pipe (the host's end is handed over as descriptor 4)";
        return false;
    }
    pthread_t thread;
    // pthread_create returns its error number and does not set errno, so strerror gets the result.
    const int failed =
        pthread_create(&thread, nullptr, watch, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    if (failed != 0) {
        *error =
            std::string("cannot start the thread that watches the host: ") + std::strerror(failed);
        return false;
    }
    pthread_detach(thread);
    return true;
}

void leaveInterruptsToTheHost() {
    signal(SIGINT, SIG_IGN);
}

}  // namespace bridge
