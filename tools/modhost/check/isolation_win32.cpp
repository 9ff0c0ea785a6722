// Each test in a child process on Windows, where there is no fork: modhost.exe runs again with
// the same command line, and the child runs only the one isolated body its parent names in its
// environment, skipping the ones before it. The channel lives in a named file mapping that both
// processes map, so the step and the failure survive a crash or a hang of the child.
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tools/modhost/check/input_block_faults.h"
#include "tools/modhost/check/isolation.h"
#include "tools/modhost/check/isolation_outcome.h"
#include "tools/modhost/process/spawned_child.h"
#include "tools/modhost/text/exception_text.h"

namespace modhost::check {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kChildVariable[] = "MODHOST_ISOLATED_BODY";
constexpr char kSeedVariable[] = "MODHOST_CHECK_SEED";

// runIsolated calls in this process so far: a check makes them in the same order each run.
int isolatedCalls = 0;

struct ChildTask {
    int body = 0;  // the call to run; 0 in the parent
    std::string mapping;
};

ChildTask childTask() {
    ChildTask task;
    const char* value = std::getenv(kChildVariable);
    const char* colon = value != nullptr ? std::strchr(value, ':') : nullptr;
    if (colon != nullptr) {
        task.body = std::atoi(value);
        task.mapping = colon + 1;
    }
    return task;
}

constexpr DWORD kAccessViolation = 0xC0000005u;

// The child's channel and the filter that ends it, for the filter that first notes where an
// access violation went.
TestChannel* crashing = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER endingFilter = nullptr;

LONG WINAPI noteAccessViolation(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (crashing != nullptr && record->ExceptionCode == kAccessViolation &&
        record->NumberParameters >= 2) {
        // The first word says how the access went: 0 a read, 1 a write, 8 an execution.
        const ULONG_PTR kind = record->ExceptionInformation[0];
        const auto address = static_cast<uint32_t>(record->ExceptionInformation[1]);
        crashing->crashAddress = address;
        describeInputFault(address,
                           kind == 0   ? Access::read
                           : kind == 1 ? Access::write
                                       : Access::unknown,
                           crashing->crashNote, sizeof crashing->crashNote);
    }
    return endingFilter != nullptr ? endingFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

[[noreturn]] void runAsChild(const std::function<void(TestChannel&)>& body,
                             const std::string& mapping) {
    SharedMapping shared;
    if (!shared.open(mapping)) {
        _exit(3);
    }
    endChildOnException();
    crashing = static_cast<TestChannel*>(shared.view());
    endingFilter = SetUnhandledExceptionFilter(&noteAccessViolation);
    // Whatever the module prints must not mix into the report (the child's stdout is NUL until
    // here, so the report lines of the bodies it skipped went nowhere).
    std::fflush(stdout);
    _dup2(_fileno(stderr), _fileno(stdout));
    runBody(body, *static_cast<TestChannel*>(shared.view()));
    std::fflush(nullptr);
    _exit(0);
}

std::string endingOf(DWORD code) {
    if (isExceptionCode(code)) {
        return "crashed with " + exceptionText(code);
    }
    return code != 0 ? "exited with code " + std::to_string(code) : std::string();
}

}  // namespace

uint32_t runSeed(uint32_t drawn) {
    const char* inherited = std::getenv(kSeedVariable);
    if (inherited != nullptr && *inherited != '\0') {
        return static_cast<uint32_t>(std::strtoul(inherited, nullptr, 10));
    }
    SetEnvironmentVariableA(kSeedVariable, std::to_string(drawn).c_str());
    return drawn;
}

TestOutcome runIsolated(const std::function<void(TestChannel&)>& body,
                        const IsolationOptions& options) {
    const int call = ++isolatedCalls;
    const ChildTask task = childTask();
    if (task.body != 0) {
        if (task.body == call) {
            runAsChild(body, task.mapping);
        }
        TestOutcome skipped;  // the parent runs this one
        skipped.passed = true;
        return skipped;
    }
    const Clock::time_point start = Clock::now();
    if (options.inProcess) {
        TestChannel channel{};
        runBody(body, channel);
        return outcomeOf(channel, start);
    }

    TestOutcome outcome;
    const std::string mapping = "Local\\modhost-check-" + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(call);
    SharedMapping shared;
    if (!shared.create(mapping, sizeof(TestChannel))) {
        outcome.message = "cannot share memory with a child process";
        return outcome;
    }
    auto* channel = new (shared.view()) TestChannel{};
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.timeoutSeconds));
    const SpawnedEnding end = runAgain(kChildVariable, std::to_string(call) + ":" + mapping, true,
                                       [&] { return Clock::now() >= deadline; });
    if (end.failure != nullptr) {
        outcome.message = end.failure;
        return outcome;
    }
    std::string ending = end.timedOut ? "timed out after " + timeLimitText(options.timeoutSeconds)
                                      : endingOf(end.exitCode);
    if (!end.timedOut && end.exitCode == kAccessViolation) {
        ending +=
            std::string(channel->crashNote, strnlen(channel->crashNote, sizeof channel->crashNote));
    }
    outcome = outcomeOf(*channel, start);
    outcome.timedOut = end.timedOut;
    addEnding(&outcome, *channel, ending);
    return outcome;
}

}  // namespace modhost::check
