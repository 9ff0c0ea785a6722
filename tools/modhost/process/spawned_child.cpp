/*
 * Runs the program a second time as a child and reports how that child ended. In the parent,
 * runAgain passes the child its orders through an environment variable, waits until it ends or
 * `expired` says stop, then reads the exit code. endChildOnException belongs to the child and
 * makes that exit code carry the exception. SharedMapping is the second channel, found by name
 * from both sides.
 */
#include "tools/modhost/process/spawned_child.h"

#include <algorithm>
#include <cstdio>

namespace modhost {

namespace {

LONG WINAPI endWithException(EXCEPTION_POINTERS* info) {
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A child receives only handles marked inheritable; a missing or invalid one is passed on
// unmarked.
HANDLE inheritable(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    return handle;
}

// Waits for the child; false when it is still running once `expired` says its time is up. Short
// waits at first: most children end within milliseconds.
bool waitForChild(HANDLE process, const std::function<bool()>& expired) {
    // The waits last 1, 2, 4, 8, 16 and then 20 ms each. `expired` is asked only after a wait in
    // which the child did not end.
    DWORD pause = 1;
    for (;;) {
        if (WaitForSingleObject(process, pause) == WAIT_OBJECT_0) {
            return true;
        }
        if (expired()) {
            return false;
        }
        pause = std::min<DWORD>(pause * 2, 20);
    }
}

}  // namespace

SharedMapping::~SharedMapping() {
    if (view_ != nullptr) {
        UnmapViewOfFile(view_);
    }
    if (handle_ != nullptr) {
        CloseHandle(handle_);
    }
}

bool SharedMapping::create(const std::string& name, size_t bytes) {
    handle_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                 static_cast<DWORD>(bytes), name.c_str());
    // A length of 0 maps the whole section. If this step fails, handle_ stays set and the
    // destructor closes it.
    view_ = handle_ != nullptr ? MapViewOfFile(handle_, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    return view_ != nullptr;
}

bool SharedMapping::open(const std::string& name) {
    handle_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    view_ = handle_ != nullptr ? MapViewOfFile(handle_, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    return view_ != nullptr;
}

void endChildOnException() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&endWithException);
}

SpawnedEnding runAgain(const char* variable, const std::string& value, bool quietOutput,
                       const std::function<bool()>& expired) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
    HANDLE nowhere = INVALID_HANDLE_VALUE;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (quietOutput) {
        nowhere = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &attributes, OPEN_EXISTING, 0,
                              nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
        startup.hStdOutput = nowhere;
        startup.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    }
    PROCESS_INFORMATION process{};
    SetEnvironmentVariableA(variable, value.c_str());
    // CreateProcessA takes a non-const command line, so it gets a copy of its own.
    std::string commandLine = GetCommandLineA();
    // Text still buffered here must go out before the child writes to the same output.
    std::fflush(nullptr);
    const BOOL started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    // The child took its copy of the environment when it was created; clearing the variable keeps
    // later children from inheriting these orders.
    SetEnvironmentVariableA(variable, nullptr);
    if (nowhere != INVALID_HANDLE_VALUE) {
        CloseHandle(nowhere);
    }
    SpawnedEnding ending;
    if (!started) {
        ending.failure = "cannot start a child process";
        return ending;
    }
    if (!waitForChild(process.hProcess, expired)) {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess returns before the child is gone, and until then the exit code would
        // read as still active.
        WaitForSingleObject(process.hProcess, INFINITE);
        ending.timedOut = true;
    }
    GetExitCodeProcess(process.hProcess, &ending.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ending;
}

}  // namespace modhost
