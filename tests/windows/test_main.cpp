// The main of every test program on Windows, in place of GoogleTest's own.
//
// From the first trace or failure report on a thread, GoogleTest keeps a thread of its own that
// waits for that thread to end. Were that the main thread, the watcher would still be waiting
// when the process ends, and wine now and then crashes a process (a segfault, after the
// program's last output) that ends with another thread alive. So the tests run on a thread of
// their own; when it ends, its watcher ends too, and the process ends on its main thread alone.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/windows/test_main.h"

namespace {

// A thread still running this long after the tests is reported rather than waited for.
constexpr DWORD kThreadEndWaitMs = 30000;

DWORD mainThread = 0;

DWORD WINAPI runTests(LPVOID result) {
    *static_cast<int*>(result) = RUN_ALL_TESTS();
    return 0;
}

// The other threads of this process now.
std::vector<DWORD> otherThreads() {
    std::vector<DWORD> threads;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return threads;
    }
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) {
            threads.push_back(entry.th32ThreadID);
        }
    }
    CloseHandle(snapshot);
    return threads;
}

// Waits for every other thread of this process to end, each for kThreadEndWaitMs at most; also
// for threads those start meanwhile. False when one is still running.
bool otherThreadsEnded() {
    std::vector<DWORD> waited;
    for (;;) {
        bool waitedForOne = false;
        for (DWORD id : otherThreads()) {
            if (std::find(waited.begin(), waited.end(), id) != waited.end()) {
                continue;
            }
            waited.push_back(id);
            waitedForOne = true;
            const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
            if (thread == nullptr) {
                continue;  // ended since the snapshot
            }
            const DWORD outcome = WaitForSingleObject(thread, kThreadEndWaitMs);
            CloseHandle(thread);
            if (outcome != WAIT_OBJECT_0) {
                return false;
            }
        }
        if (!waitedForOne) {
            return true;
        }
    }
}

}  // namespace

namespace test_support {

bool onMainThread() {
    return GetCurrentThreadId() == mainThread;
}

}  // namespace test_support

int main(int argc, char** argv) {
    mainThread = GetCurrentThreadId();
    testing::InitGoogleTest(&argc, argv);
    int result = 1;
    const HANDLE tests = CreateThread(nullptr, 0, &runTests, &result, 0, nullptr);
    if (tests == nullptr) {
        std::fprintf(stderr, "test main: cannot start the tests' thread (error %lu)\n",
                     GetLastError());
        return 1;
    }
    WaitForSingleObject(tests, INFINITE);
    CloseHandle(tests);
    if (!otherThreadsEnded()) {
        std::fprintf(stderr, "test main: a thread is still running after the tests\n");
        return 1;
    }
    return result;
}
