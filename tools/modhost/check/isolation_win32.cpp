// Each test in a child process on Windows, where there is no fork: modhost.exe runs again with
// the same command line, and the child runs only the one isolated body its parent names in its
// environment, skipping the ones before it. The channel lives in a named file mapping that both
// processes map, so the step and the failure survive a crash or a hang of the child.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tools/modhost/check/isolation.h"
#include "tools/modhost/check/isolation_outcome.h"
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

// An exception nothing handles ends the child at once with its code, which the parent reads:
// no debugger, no error box.
LONG WINAPI endWithException(EXCEPTION_POINTERS* info) {
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

[[noreturn]] void runAsChild(const std::function<void(TestChannel&)>& body,
                             const std::string& mapping) {
    HANDLE shared = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mapping.c_str());
    void* view = shared != nullptr ? MapViewOfFile(shared, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (view == nullptr) {
        _exit(3);
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&endWithException);
    // Whatever the module prints must not mix into the report (the child's stdout is NUL until
    // here, so the report lines of the bodies it skipped went nowhere).
    std::fflush(stdout);
    _dup2(_fileno(stderr), _fileno(stdout));
    runBody(body, *static_cast<TestChannel*>(view));
    std::fflush(nullptr);
    _exit(0);
}

std::string endingOf(DWORD code) {
    if (isExceptionCode(code)) {
        return "crashed with " + exceptionText(code);
    }
    return code != 0 ? "exited with code " + std::to_string(code) : std::string();
}

HANDLE inheritable(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    return handle;
}

// Starts this program again with the same command line, naming body `call` and the mapping.
bool startChild(int call, const std::string& mapping, PROCESS_INFORMATION* process) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
    HANDLE nowhere =
        CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &attributes, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = nowhere;
    startup.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    const std::string task = std::to_string(call) + ":" + mapping;
    SetEnvironmentVariableA(kChildVariable, task.c_str());
    std::string commandLine = GetCommandLineA();
    std::fflush(nullptr);
    const BOOL started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, process);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    if (nowhere != INVALID_HANDLE_VALUE) {
        CloseHandle(nowhere);
    }
    return started != 0;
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
    HANDLE shared = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(TestChannel), mapping.c_str());
    void* view = shared != nullptr ? MapViewOfFile(shared, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (view == nullptr) {
        outcome.message = "cannot share memory with a child process";
        return outcome;
    }
    auto* channel = new (view) TestChannel{};
    PROCESS_INFORMATION process{};
    if (!startChild(call, mapping, &process)) {
        UnmapViewOfFile(view);
        CloseHandle(shared);
        outcome.message = "cannot start a child process";
        return outcome;
    }
    const double milliseconds = options.timeoutSeconds * 1000.0;
    const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(milliseconds));
    std::string ending;
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        ending = "timed out after " + timeLimitText(options.timeoutSeconds);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        ending = endingOf(code);
    }
    outcome = outcomeOf(*channel, start);
    outcome.timedOut = waited != WAIT_OBJECT_0;
    addEnding(&outcome, *channel, ending);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    UnmapViewOfFile(view);
    CloseHandle(shared);
    return outcome;
}

}  // namespace modhost::check
