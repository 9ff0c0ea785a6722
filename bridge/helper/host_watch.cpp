/*
 * Ends the helper from a detached thread when the host goes away. openHostProcess settles which
 * pidfd stands for the host, and watchHost stores it with the pipe in `watched` and starts the
 * thread. That thread sleeps in poll without a timeout and leaves the process through hostGone.
 */
#include "bridge/helper/host_watch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bridge/helper/own_descriptors.h"

namespace bridge {

namespace {

// poll and a read: a few hundred bytes of stack.
constexpr size_t kWatchStack = 64 * 1024;

struct Watched {
    int pipe;
    int host;
};
Watched watched{-1, -1};

[[noreturn]] void hostGone() {
    // Not exit: the other threads are still running, and static destructors or atexit handlers
    // would run beneath them.
    _exit(0);
}

void* watch(void*) {
    pollfd both[2] = {{watched.pipe, POLLIN, 0}, {watched.host, POLLIN, 0}};
    // Without a pidfd the second entry stays out of the poll.
    const nfds_t count = watched.host >= 0 ? 2 : 1;
    for (;;) {
        if (poll(both, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            hostGone();
        }
        // The host process ended (a pidfd reads as ready), or it left an error.
        if (count == 2 && both[1].revents != 0) {
            hostGone();
        }
        if ((both[0].revents & POLLIN) != 0) {
            // The plug-in writes nothing; anything it did is read away. End of file: gone.
            char bytes[64];
            const ssize_t got = read(watched.pipe, bytes, sizeof bytes);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                hostGone();
            }
            continue;
        }
        // Linux reports a closed write end with nothing left to read as POLLHUP without POLLIN, so
        // a plain close ends up here rather than at the read of 0 bytes.
        if ((both[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            hostGone();
        }
    }
    return nullptr;
}

bool isPidfd(int fd) {
    char target[64];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    // readlink writes no terminator, hence the byte kept free above.
    target[length] = '\0';
    return std::strcmp(target, "anon_inode:[pidfd]") == 0;
}

}  // namespace

int openHostProcess() {
    if (isPidfd(kHostProcessDescriptor)) {
        return kHostProcessDescriptor;
    }
    close(kHostProcessDescriptor);
    const int opened = static_cast<int>(syscall(SYS_pidfd_open, getppid(), 0));
    // On descriptor 5 too, as the plug-in hands it over.
    if (opened < 0 || opened == kHostProcessDescriptor ||
        dup2(opened, kHostProcessDescriptor) < 0) {
        // Either -1, descriptor 5 itself (closing it after a dup2 onto itself would lose the
        // pidfd), or the number it was opened on when dup2 failed.
        return opened;
    }
    close(opened);
    return kHostProcessDescriptor;
}

bool watchHost(int pipeFd, int hostProcess, std::string* error) {
    struct stat status {};
    if (fstat(pipeFd, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        *error = "descriptor " + std::to_string(pipeFd) +
                 ": not a pipe (the host's end is handed over as descriptor 4)";
        return false;
    }
    // Set before pthread_create, which makes the values visible to the new thread without a lock.
    watched = {pipeFd, hostProcess};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWatchStack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, watch, nullptr);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        *error =
            std::string("cannot start the thread that watches the host: ") + std::strerror(failed);
        return false;
    }
    return true;
}

void leaveInterruptsToTheHost() {
    signal(SIGINT, SIG_IGN);
}

}  // namespace bridge
