// Waiting on and waking a FutexWord of the shared memory, from either side. The words are shared
// between processes, so the futex calls are the shared (not private) ones. Nothing here
// allocates or locks; the only system calls are the futex's. The clock is CLOCK_MONOTONIC read
// through the vDSO, which makes no system call where the clock source allows it (tsc, kvm-clock).
#ifndef BRIDGE_SHARED_FUTEX_WORD_H
#define BRIDGE_SHARED_FUTEX_WORD_H

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "bridge/shared/bridge_memory.h"

namespace bridge {

// The writer's side: a new value, then a wake when the other side sleeps on it.
inline void publish(FutexWord* word, uint32_t value) {
    __atomic_store_n(&word->value, value, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&word->sleeping, __ATOMIC_SEQ_CST) != 0) {
        syscall(SYS_futex, &word->value, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    }
}

// For a word any number of threads bump (each bump a change the one waiter sees), and every
// waiter woken.
inline void bump(FutexWord* word) {
    __atomic_fetch_add(&word->value, 1U, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&word->sleeping, __ATOMIC_SEQ_CST) != 0) {
        syscall(SYS_futex, &word->value, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    }
}

inline void cpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// The reader's side: true once word->value differs from `seen`. Spins `spins` times first, then
// sleeps in FUTEX_WAIT, for at most `timeout` in all when it is given (the spin counts towards
// nothing: keep it short). False when the time ran out with the value unchanged.
inline bool awaitChange(FutexWord* word, uint32_t seen, int spins, const timespec* timeout) {
    for (int s = 0; s < spins; ++s) {
        if (__atomic_load_n(&word->value, __ATOMIC_ACQUIRE) != seen) {
            return true;
        }
        cpuRelax();
    }
    __atomic_store_n(&word->sleeping, 1U, __ATOMIC_SEQ_CST);
    bool changed = __atomic_load_n(&word->value, __ATOMIC_SEQ_CST) != seen;
    if (!changed) {
        // A relative timeout; an early return (a signal, a spurious wake) waits again only when
        // there is no timeout, since the time left is not known without another call.
        do {
            const long result =
                syscall(SYS_futex, &word->value, FUTEX_WAIT, seen, timeout, nullptr, 0);
            changed = __atomic_load_n(&word->value, __ATOMIC_ACQUIRE) != seen;
            if (result != 0 && timeout != nullptr) {
                break;
            }
        } while (!changed && timeout == nullptr);
    }
    __atomic_store_n(&word->sleeping, 0U, __ATOMIC_SEQ_CST);
    return changed;
}

// CLOCK_MONOTONIC in nanoseconds.
inline int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

constexpr int64_t kNoDeadline = INT64_MAX;

// Polls word->value until it differs from `seen` (true) or the clock reaches `until` (false).
// The clock is read every few turns: a turn is a few tens of nanoseconds, a read about one.
inline bool spinForChange(const FutexWord* word, uint32_t seen, int64_t until) {
    for (uint32_t turn = 0;; ++turn) {
        if (__atomic_load_n(&word->value, __ATOMIC_ACQUIRE) != seen) {
            return true;
        }
        if ((turn & 15U) == 0 && monotonicNanoseconds() >= until) {
            return false;
        }
        cpuRelax();
    }
}

// The reader's side against one absolute deadline (CLOCK_MONOTONIC nanoseconds, kNoDeadline for
// none), without a spin: true once word->value differs from `seen`, false once the deadline has
// passed with it unchanged. Sleeps in FUTEX_WAIT_BITSET with the deadline itself as its absolute
// timeout, so that a wake that comes early (a signal, a late wake of an earlier round) costs
// another call with the same deadline, never more time.
inline bool sleepForChange(FutexWord* word, uint32_t seen, int64_t deadline) {
    timespec until{};
    if (deadline != kNoDeadline) {
        until.tv_sec = static_cast<time_t>(deadline / 1000000000);
        until.tv_nsec = static_cast<long>(deadline % 1000000000);
    }
    __atomic_store_n(&word->sleeping, 1U, __ATOMIC_SEQ_CST);
    bool changed = false;
    for (;;) {
        changed = __atomic_load_n(&word->value, __ATOMIC_SEQ_CST) != seen;
        if (changed || (deadline != kNoDeadline && monotonicNanoseconds() >= deadline)) {
            break;
        }
        syscall(SYS_futex, &word->value, FUTEX_WAIT_BITSET, seen,
                deadline != kNoDeadline ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    }
    __atomic_store_n(&word->sleeping, 0U, __ATOMIC_SEQ_CST);
    return changed;
}

}  // namespace bridge

#endif
