/*
 * Spawns a helper, polls its state word in shared memory until it is ready, and reaps it. spawn()
 * begins with end(), so an object holds at most one process, and pid_ tells whether there is one.
 * Both ended() and end() may do the reaping; whichever does clears pid_ and closes the pidfd. The
 * pipe's write end stays open until end(), even after ended() has returned true.
 */
#include "bridge/plugin/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace bridge::plugin {

namespace {

constexpr int kMemoryChildFd = 3;
constexpr int kPipeChildFd = 4;
// The pipe's ends must lie above the child's two targets: a read end at 3 would be overwritten
// when the memory is put there. With 5 and 6 free, ends made as 3 and 4 move to 5 and 6.
constexpr int kLowestKept = 5;

std::string failure(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

// A pipe whose ends are close-on-exec and above the helper's 3 and 4.
bool makePipe(int ends[2]) {
    int made[2];
    if (pipe2(made, O_CLOEXEC) != 0) {
        return false;
    }
    for (int e = 0; e < 2; ++e) {
        ends[e] = fcntl(made[e], F_DUPFD_CLOEXEC, kLowestKept);
        close(made[e]);
    }
    if (ends[0] < 0 || ends[1] < 0) {
        if (ends[0] >= 0)
            close(ends[0]);
        if (ends[1] >= 0)
            close(ends[1]);
        return false;
    }
    return true;
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void sleepFor(long nanoseconds) {
    const timespec step{0, nanoseconds};
    nanosleep(&step, nullptr);
}

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

bool HelperProcess::spawn(const std::string& program, const std::vector<std::string>& arguments,
                          int memoryFd, std::string* error) {
    end();
    int ends[2];
    if (!makePipe(ends)) {
        *error = failure("pipe", errno);
        return false;
    }
    std::vector<std::string> words{fileNameOf(program)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into `words`, which must not grow from here until posix_spawn has
    // returned.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The memory goes first, so that a memoryFd of 4 is copied before the pipe takes that number.
    posix_spawn_file_actions_adddup2(&actions, memoryFd, kMemoryChildFd);
    posix_spawn_file_actions_adddup2(&actions, ends[0], kPipeChildFd);
    // The host's signal mask and dispositions are its own; the helper starts from the defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // An exec keeps the signal mask and any ignored signals, so both need resetting explicitly.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int result =
        posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy by now; this side keeps just the write end, whose closing gives
    // the helper end-of-file.
    close(ends[0]);
    if (result != 0) {
        close(ends[1]);
        *error = failure(program, result);
        return false;
    }
    pid_ = child;
    pipeWrite_ = ends[1];
    // Not reaped before this: the child is this process's until end() or ended() waits for it.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    return true;
}

HelperState HelperProcess::awaitStart(const BridgeMemory* memory, double seconds,
                                      std::string* error) {
    const double until = secondsNow() + seconds;
    for (;;) {
        // Read before ended() is asked, so a helper that wrote its failure and has already exited
        // still counts as failed, with its message. `error` is set only on the two paths that
        // return kHelperStarting.
        const uint32_t state = __atomic_load_n(&memory->header.state, __ATOMIC_ACQUIRE);
        if (state == kHelperReady || state == kHelperFailed) {
            return static_cast<HelperState>(state);
        }
        if (ended()) {
            *error = "the helper ended before it was ready";
            return kHelperStarting;
        }
        if (secondsNow() > until) {
            *error = "the helper was not ready in time";
            return kHelperStarting;
        }
        // One millisecond, so a wait of 10 seconds takes at most about 10,000 polls.
        sleepFor(1000000);
    }
}

bool HelperProcess::ended() {
    if (pid_ < 0) {
        return true;
    }
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, WNOHANG);
    // ECHILD: a host that ignores SIGCHLD, or reaps its children itself, took it already.
    if (reaped == pid_ || (reaped < 0 && errno == ECHILD)) {
        // Once reaped, the pid may be given to another process; clearing it keeps a later end()
        // from killing that one.
        pid_ = -1;
        closePidfd();
        return true;
    }
    return false;
}

void HelperProcess::end() {
    if (pipeWrite_ >= 0) {
        close(pipeWrite_);
        pipeWrite_ = -1;
    }
    if (pid_ < 0) {
        return;
    }
    kill(pid_, SIGKILL);
    int status = 0;
    // Only an interrupted wait is repeated; ECHILD, when the child was already reaped elsewhere,
    // ends the loop.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    closePidfd();
}

void HelperProcess::closePidfd() {
    if (pidfd_ >= 0) {
        close(pidfd_);
        pidfd_ = -1;
    }
}

}  // namespace bridge::plugin
