// Each test in a forked child, on POSIX.
#include "tools/modhost/check/isolation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/modhost/check/crash_trace.h"
#include "tools/modhost/check/isolation_outcome.h"
#include "tools/modhost/process/forked_child.h"

namespace modhost::check {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Because of that, no seed has to be handed over here.
uint32_t runSeed(uint32_t drawn) {
    return drawn;  // a forked child has its parent's memory, the seed with it
}

// The result comes back in two parts: what the body wrote into the channel, and how its process
// ended. outcomeOf reads the first, addEnding merges in the second.
TestOutcome runIsolated(const std::function<void(TestChannel&)>& body,
                        const IsolationOptions& options) {
    TestOutcome outcome;
    const Clock::time_point start = Clock::now();
    // No deadline is kept on this path, so a body that hangs also hangs the tool, and timedOut
    // stays false.
    if (options.inProcess) {
        TestChannel channel{};
        runBody(body, channel);
        outcome = outcomeOf(channel, start);
        outcome.crashStack = describeCrashStack(channel);
        return outcome;
    }

    // MAP_SHARED makes the child's writes visible here. With a private mapping the child would
    // write to its own copy, and the channel would still say running.
    void* shared = mmap(nullptr, sizeof(TestChannel), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        outcome.message = "cannot share memory with a child process";
        return outcome;
    }
    // Built before the fork, so that a child that dies before its body starts still leaves a
    // channel in its initial state to read.
    auto* channel = new (shared) TestChannel{};
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.timeoutSeconds));
    const ChildEnding end = runInChild(
        [&] {
            // Whatever the module prints must not mix into the report.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            traceCrashesInto(channel);
            runBody(body, *channel);
            return 0;
        },
        [](pid_t) {}, [&] { return Clock::now() >= deadline; });
    if (end.failure != nullptr) {
        munmap(shared, sizeof(TestChannel));
        outcome.message = end.failure;
        return outcome;
    }
    // This replaces the whole outcome, so timedOut, crashStack and the ending have to be set after
    // it.
    outcome = outcomeOf(*channel, start);
    std::string ending;
    // The time limit is tested first, so a child stopped for it is reported as timed out, whatever
    // signal or exit code comes with that.
    if (end.timedOut) {
        outcome.timedOut = true;
        ending = "timed out after " + timeLimitText(options.timeoutSeconds);
    } else if (end.signal != 0) {
        ending = format("crashed with signal %d (%s)", end.signal, strsignal(end.signal)) +
                 crashCause(*channel);
    } else if (options.memcheckErrorExit != 0 && end.exitCode == options.memcheckErrorExit) {
        ending = "memcheck found an error (its report is on stderr)";
    } else if (end.exitCode != 0) {
        ending = format("exited with code %d", end.exitCode);
    }
    // The stack of the crash, or of the call that broke a rule.
    outcome.crashStack = describeCrashStack(*channel);
    // Has to come before the munmap, since the channel is read once more to see whether it already
    // tells of a failure.
    addEnding(&outcome, *channel, ending);
    munmap(shared, sizeof(TestChannel));
    return outcome;
}

}  // namespace modhost::check
