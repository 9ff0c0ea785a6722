/*
 * Runs a function on a thread of its own, where a seccomp filter traps system calls and a watcher
 * counts allocations, releases and locks, then hands the totals to the caller. The SIGSYS handler
 * is set first, then the thread installs the filter, starts the watcher, runs the function and
 * publishes a futex word the caller waits on. The counter, that word and the trap tally are shared
 * by every call, so one call must return before the next begins.
 */
#include "tests/bridge64/realtime_watch.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <thread>

#include "bridge/shared/futex_word.h"
#include "tools/modhost/hooks/allocation_hooks.h"

namespace probe {

namespace {

class CallCounter : public hooks::Watcher {
  public:
    void onCall(hooks::Call call, const void* released, const void* made) override {
        if (call == hooks::kMutexLock) {
            ++counts.locks;
            return;
        }
        // A call that reports both pointers, one block given up and another made, counts once on
        // each side.
        counts.allocations += made != nullptr ? 1 : 0;
        counts.releases += released != nullptr ? 1 : 0;
    }
    RealtimeCounts counts;
};

constexpr int kKept = 16;
std::atomic<uint64_t> trapped{0};
int trappedNumbers[kKept];

// Fetch_add yields the count before this trap, so the seventeenth gets 16 and is tallied without
// its number being kept. Storing to RAX sets the result the interrupted code sees.
void onTrap(int, siginfo_t* info, void* context) {
    const uint64_t n = trapped.fetch_add(1);
    if (n < kKept) {
        trappedNumbers[n] = info->si_syscall;
    }
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

// Allows futex, and rt_sigreturn, which the trap handler's return is; traps the rest.
bool installFilter() {
    // The architecture is checked first because call numbers differ between architectures. Jump
    // offsets count instructions to skip: 1, 0 steps over the trap on a match, and 0, 1 steps over
    // the allow on a mismatch.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // Without privileges the kernel refuses a filter until no_new_privs is set, so this order
    // matters. Flags of 0 bind the filter to the calling thread only.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace

RealtimeCounts watchRealtime(const std::function<void()>& body) {
    struct sigaction action {};
    action.sa_sigaction = &onTrap;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // This must come before the filter, as an unhandled SIGSYS ends the process.
    sigaction(SIGSYS, &action, nullptr);

    static CallCounter counter;  // the parked threads' watchers are gone once they report
    counter.counts = RealtimeCounts{};
    // Static: the parked thread may still read it after its wake.
    static bridge::FutexWord done;
    done = bridge::FutexWord{};
    bool filtered = false;
    std::thread([&] {
        // The thread's first allocation gives it an arena, with system calls; a host's
        // real-time thread is past that too.
        void* volatile warm = std::malloc(1);
        std::free(warm);
        filtered = installFilter();
        trapped.store(0);
        if (filtered) {
            hooks::watch(&counter);
            body();
            hooks::watch(nullptr);
        }
        counter.counts.systemCalls = trapped.load();
        // Once this is published the caller may return, so nothing after it may touch body or
        // filtered, which live in the caller's frame.
        bridge::publish(&done, 1);
        bridge::FutexWord never{};
        for (;;) {
            bridge::awaitChange(&never, 0, 0, nullptr);
        }
    }).detach();
    while (!bridge::awaitChange(&done, 0, 0, nullptr)) {
    }
    RealtimeCounts counts = counter.counts;
    // Without the filter the body never ran, and zero counts would pass for success; one system
    // call makes a caller that expects none fail.
    if (!filtered) {
        counts.callNumbers = "the filter could not be installed";
        counts.systemCalls = 1;
    }
    for (uint64_t n = 0; n < counts.systemCalls && n < kKept; ++n) {
        counts.callNumbers += std::to_string(trappedNumbers[n]) + " ";
    }
    return counts;
}

}  // namespace probe
