/*
 * Interposes syscall() and keeps one thread's futex waits in a fixed array. watchFutexWaits()
 * zeroes the shared count and sets the calling thread's flag; while it is set, syscall() passes
 * futex calls to record() before forwarding them. watchedFutexWaits() clears that thread-local
 * flag and copies the entries out, so it belongs on the watched thread.
 */
#include "tests/bridge64/futex_watch.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>

#include <atomic>
#include <cstdarg>

namespace probe {

namespace {

using SyscallFunction = long (*)(long, ...);

constexpr size_t kKept = 4096;
FutexWait kept[kKept];
std::atomic<size_t> count{0};
thread_local bool watching = false;

SyscallFunction libraryCall() {
    // RTLD_NEXT skips this definition; calling syscall by name would recurse into the one below.
    static const auto call = reinterpret_cast<SyscallFunction>(dlsym(RTLD_NEXT, "syscall"));
    return call;
}

// Found before any test runs, so that no lookup happens on a watched thread.
[[maybe_unused]] const SyscallFunction kResolved = libraryCall();

int64_t nanosecondsOf(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void record(long operation, const void* word, const timespec* timeout) {
    const int command = static_cast<int>(operation) & FUTEX_CMD_MASK;
    if (command != FUTEX_WAIT && command != FUTEX_WAIT_BITSET) {
        return;
    }
    // The count runs on past kKept while the extra waits are dropped, so readers must clamp it.
    const size_t at = count.fetch_add(1);
    if (at >= kKept) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    FutexWait& wait = kept[at];
    wait.operation = command;
    wait.absolute = command == FUTEX_WAIT_BITSET;
    wait.word = word;
    wait.deadline = -1;
    wait.allowed = -1;
    if (timeout != nullptr) {
        wait.deadline =
            wait.absolute ? nanosecondsOf(*timeout) : nanosecondsOf(now) + nanosecondsOf(*timeout);
        // A relative 2 ms timeout at 5 s gives deadline 5002000000 and allowed 2000000; an
        // absolute time already past gives a negative value.
        wait.allowed = wait.deadline - nanosecondsOf(now);
    }
}

}  // namespace

void watchFutexWaits() {
    count.store(0);
    watching = true;
}

std::vector<FutexWait> watchedFutexWaits() {
    watching = false;
    const size_t made = count.load();
    return std::vector<FutexWait>(kept, kept + (made < kKept ? made : kKept));
}

}  // namespace probe

extern "C" long syscall(long number, ...) {
    va_list list;
    va_start(list, number);
    // Linux system calls take at most six arguments, so forwarding six covers each of them.
    long arguments[6];
    for (long& argument : arguments) {
        argument = va_arg(list, long);
    }
    va_end(list);
    if (number == SYS_futex && probe::watching) {
        probe::record(arguments[1], reinterpret_cast<const void*>(arguments[0]),
                      reinterpret_cast<const timespec*>(arguments[3]));
    }
    return probe::libraryCall()(number, arguments[0], arguments[1], arguments[2], arguments[3],
                                arguments[4], arguments[5]);
}
