// The guarded run on Windows, where there is no fork: modhost.exe runs again with the same
// command line, and the child, finding the name of the note's file mapping in its environment,
// runs the command itself.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "tools/modhost/process/guarded_run.h"
#include "tools/modhost/text/exception_text.h"

namespace modhost {

namespace {

constexpr char kNoteVariable[] = "MODHOST_GUARD_NOTE";

LONG WINAPI endWithException(EXCEPTION_POINTERS* info) {
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

int runAsChild(CommandFunction command, int argc, char** argv, const char* mapping) {
    HANDLE shared = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mapping);
    void* view = shared != nullptr ? MapViewOfFile(shared, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (view != nullptr) {
        setActiveGuardNote(static_cast<GuardNote*>(view));
    }
    // An exception nothing handles ends the child with its code: no debugger, no error box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&endWithException);
    const int code = command(argc, argv);
    noteCommandFinished();
    std::fflush(nullptr);
    return code;
}

// Waits as the POSIX run does (see GuardTimer).
bool waitForChild(HANDLE process, const GuardNote& note, double timeoutSeconds) {
    GuardTimer timer(timeoutSeconds);
    DWORD pause = 1;
    for (;;) {
        if (WaitForSingleObject(process, pause) == WAIT_OBJECT_0) {
            return true;
        }
        if (timer.expired(note)) {
            return false;
        }
        pause = std::min<DWORD>(pause * 2, 20);
    }
}

}  // namespace

int runGuarded(const char* name, CommandFunction command, int argc, char** argv,
               double timeoutSeconds) {
    const char* inherited = std::getenv(kNoteVariable);
    if (inherited != nullptr && *inherited != '\0') {
        return runAsChild(command, argc, argv, inherited);
    }
    const std::string mapping = "Local\\modhost-guard-" + std::to_string(GetCurrentProcessId());
    HANDLE shared = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(GuardNote), mapping.c_str());
    void* view = shared != nullptr ? MapViewOfFile(shared, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (view == nullptr) {
        std::fprintf(stderr, "modhost %s: cannot share memory with a child process\n", name);
        return 2;
    }
    auto* note = new (view) GuardNote{};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    SetEnvironmentVariableA(kNoteVariable, mapping.c_str());
    std::string commandLine = GetCommandLineA();
    std::fflush(nullptr);
    const BOOL started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableA(kNoteVariable, nullptr);
    if (!started) {
        std::fprintf(stderr, "modhost %s: cannot start a child process\n", name);
        return 2;
    }
    int code;
    if (!waitForChild(process.hProcess, *note, timeoutSeconds)) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        code = reportHang(name, *note, timeoutSeconds, "stopped (TerminateProcess)");
    } else {
        DWORD exitCode = 0;
        GetExitCodeProcess(process.hProcess, &exitCode);
        if (isExceptionCode(exitCode)) {
            code = reportCrash(name, *note, "crashed with " + exceptionText(exitCode));
        } else {
            code = reportEnding(name, *note, static_cast<int>(exitCode));
        }
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    UnmapViewOfFile(view);
    CloseHandle(shared);
    return code;
}

}  // namespace modhost
