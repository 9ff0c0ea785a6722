#include "bridge/plugin/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/plugin/helper_environment.h"
#include "bridge/plugin/helper_spawn.h"
#include "bridge/plugin/shared_block.h"

extern char** environ;

namespace bridge::plugin {

namespace {

std::string failure(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

// A pipe whose ends are close-on-exec and above the helper's own descriptors.
bool makePipe(int ends[2]) {
    int made[2];
    if (pipe2(made, O_CLOEXEC) != 0) {
        return false;
    }
    for (int e = 0; e < 2; ++e) {
        ends[e] = fcntl(made[e], F_DUPFD_CLOEXEC, kLowestHandedOver);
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

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Reaps the process of `pidfd` when it has ended and nobody reaped it yet; -1 with ECHILD when
// the host did (or the kernel, for a host that ignores SIGCHLD).
int reap(int pidfd, int options) {
    siginfo_t info{};
    int result = 0;
    do {
        result = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                        WEXITED | options);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? -1 : info.si_pid != 0 ? 1 : 0;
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
    SpawnRequest request;
    request.program = program;
    request.arguments = {fileNameOf(program)};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = helperEnvironment(environ);
    request.memoryFd = memoryFd;
    request.pipeRead = ends[0];
    SpawnedHelper spawned;
    const bool started = spawnHelper(request, &spawned, error);
    close(ends[0]);
    if (!started) {
        close(ends[1]);
        return false;
    }
    pid_ = spawned.pid;
    pidfd_ = spawned.pidfd;
    pipeWrite_ = ends[1];
    return true;
}

HelperState HelperProcess::awaitStart(const BridgeMemory* memory, double seconds,
                                      std::string* error) {
    const double until = secondsNow() + seconds;
    for (;;) {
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
        // A millisecond at most, less when the helper ends meanwhile.
        pollfd exit{pidfd_, POLLIN, 0};
        poll(&exit, 1, 1);
    }
}

bool HelperProcess::ended() {
    if (pidfd_ < 0) {
        return true;
    }
    // Readable once the process has ended, whoever reaped it.
    pollfd exit{pidfd_, POLLIN, 0};
    if (poll(&exit, 1, 0) <= 0 || (exit.revents & POLLIN) == 0) {
        return false;
    }
    reap(pidfd_, WNOHANG);
    forget();
    return true;
}

void HelperProcess::end() {
    if (pipeWrite_ >= 0) {
        close(pipeWrite_);
        pipeWrite_ = -1;
    }
    if (pidfd_ < 0) {
        return;
    }
    // ESRCH when it has ended already; the pidfd never names another process.
    syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    reap(pidfd_, 0);
    forget();
}

void HelperProcess::forget() {
    if (pidfd_ >= 0) {
        close(pidfd_);
    }
    pidfd_ = -1;
    pid_ = -1;
}

}  // namespace bridge::plugin
