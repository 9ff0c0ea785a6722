// Waiting on and waking a FutexWord of the shared memory, from either side. The words are shared
// between processes, so the futex calls are the shared (not private) ones. Nothing here
// allocates or locks; the only system calls are FUTEX_WAIT and FUTEX_WAKE.
#ifndef BRIDGE_SHARED_FUTEX_WORD_H
#define BRIDGE_SHARED_FUTEX_WORD_H

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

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

}  // namespace bridge

#endif
