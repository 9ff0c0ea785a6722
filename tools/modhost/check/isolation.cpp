// Each test in a forked child, on POSIX.
#include "tools/modhost/check/isolation.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/modhost/check/crash_trace.h"
#include "tools/modhost/check/isolation_outcome.h"

namespace modhost::check {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `child` to end, at most until `deadline`; true when it ended, with its status.
bool waitUntil(pid_t child, int watchEnd, Clock::time_point deadline, int* status) {
    // The child holds the pipe's other end: the pipe closes when the child ends.
    struct pollfd watch = {watchEnd, POLLIN, 0};
    for (;;) {
        const pid_t ended = waitpid(child, status, WNOHANG);
        if (ended == child) {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        // After the pipe has closed (the module may close descriptors itself), poll returns at
        // once; fall back to short sleeps then.
        const int wait = watch.fd >= 0 ? static_cast<int>(left) : (left < 5 ? int(left) : 5);
        const int ready = poll(&watch, watch.fd >= 0 ? 1 : 0, wait);
        if (ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL | POLLIN)) != 0) {
            watch.fd = -1;
        }
    }
}

}  // namespace

uint32_t runSeed(uint32_t drawn) {
    return drawn;  // a forked child has its parent's memory, the seed with it
}

TestOutcome runIsolated(const std::function<void(TestChannel&)>& body,
                        const IsolationOptions& options) {
    TestOutcome outcome;
    const Clock::time_point start = Clock::now();
    if (options.inProcess) {
        TestChannel channel{};
        runBody(body, channel);
        outcome = outcomeOf(channel, start);
        outcome.crashStack = describeCrashStack(channel);
        return outcome;
    }

    void* shared = mmap(nullptr, sizeof(TestChannel), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        outcome.message = "cannot share memory with a child process";
        return outcome;
    }
    auto* channel = new (shared) TestChannel{};
    int watch[2];
    if (pipe(watch) != 0) {
        munmap(shared, sizeof(TestChannel));
        outcome.message = "cannot make a pipe";
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        close(watch[0]);
        close(watch[1]);
        munmap(shared, sizeof(TestChannel));
        outcome.message = "cannot fork";
        return outcome;
    }
    if (child == 0) {
        close(watch[0]);
        // Whatever the module prints must not mix into the report.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        traceCrashesInto(channel);
        runBody(body, *channel);
        std::fflush(nullptr);
        _exit(0);
    }
    close(watch[1]);
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.timeoutSeconds));
    int status = 0;
    const bool ended = waitUntil(child, watch[0], deadline, &status);
    close(watch[0]);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    outcome = outcomeOf(*channel, start);
    std::string ending;
    if (!ended) {
        outcome.timedOut = true;
        ending = "timed out after " + timeLimitText(options.timeoutSeconds);
    } else if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        ending =
            format("crashed with signal %d (%s)", signal, strsignal(signal)) + crashCause(*channel);
    } else if (options.memcheckErrorExit != 0 && WIFEXITED(status) &&
               WEXITSTATUS(status) == options.memcheckErrorExit) {
        ending = "memcheck found an error (its report is on stderr)";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        ending = format("exited with code %d", WEXITSTATUS(status));
    }
    // The stack of the crash, or of the call that broke a rule.
    outcome.crashStack = describeCrashStack(*channel);
    addEnding(&outcome, *channel, ending);
    munmap(shared, sizeof(TestChannel));
    return outcome;
}

}  // namespace modhost::check
