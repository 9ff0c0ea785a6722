#include "bridge/helper/system_call_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bridge/helper/landlock_domain.h"

namespace bridge {

namespace {

#if !defined(__i386__)
#error "the filter is written for the 32-bit x86 helper"
#endif

// ioprio_set's `which` for all of a user's processes (linux/ioprio.h).
constexpr uint32_t kIoprioWhoUser = 3;

class FilterProgram {
  public:
    // Calls `number` fail with EPERM whatever their arguments.
    void refuse(long number) {
        loadNumber();
        jumpUnless(static_cast<uint32_t>(number), 1);
        add(BPF_STMT(BPF_RET | BPF_K, refusal()));
    }

    // Calls `number` fail with EPERM unless argument `target` is one of `allowed`; a call
    // whose argument `firstValue` equals `refusedFirst` fails whatever its target, and one
    // whose argument `nullArgument` is 0 passes whatever its target (-1: no such rule).
    void onlyTargets(long number, int target, const std::vector<uint32_t>& allowed,
                     int nullArgument = -1, int firstValue = -1, uint32_t refusedFirst = 0) {
        std::vector<sock_filter> block;
        // The jumps are resolved once the block's length is known: ALLOW is its last
        // instruction, REFUSE the one before.
        struct Jump {
            size_t at;
            bool toAllow;
        };
        std::vector<Jump> jumps;
        if (nullArgument >= 0) {
            block.push_back(loadArgument(nullArgument));
            jumps.push_back({block.size(), true});
            block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 0));
        }
        if (firstValue >= 0) {
            block.push_back(loadArgument(firstValue));
            jumps.push_back({block.size(), false});
            block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, refusedFirst, 0, 0));
        }
        block.push_back(loadArgument(target));
        for (uint32_t value : allowed) {
            jumps.push_back({block.size(), true});
            block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 0));
        }
        block.push_back(BPF_STMT(BPF_RET | BPF_K, refusal()));
        block.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        const size_t allow = block.size() - 1;
        for (const Jump& jump : jumps) {
            const size_t to = jump.toAllow ? allow : allow - 1;
            block[jump.at].jt = static_cast<uint8_t>(to - jump.at - 1);
        }
        loadNumber();
        jumpUnless(static_cast<uint32_t>(number), block.size());
        program_.insert(program_.end(), block.begin(), block.end());
    }

    bool install() {
        add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        std::vector<sock_filter> whole = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        whole.insert(whole.end(), program_.begin(), program_.end());
        const sock_fprog filter{static_cast<unsigned short>(whole.size()), whole.data()};
        return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
    }

  private:
    static uint32_t refusal() { return SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA); }

    // The low word of argument `index`: the whole argument on this 32-bit architecture.
    static sock_filter loadArgument(int index) {
        return BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                        static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * index));
    }
    void loadNumber() { add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))); }
    void jumpUnless(uint32_t number, size_t skip) {
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, static_cast<uint8_t>(skip)));
    }
    void add(sock_filter instruction) { program_.push_back(instruction); }

    std::vector<sock_filter> program_;
};

}  // namespace

bool installSystemCallFilter(int landlock) {
    const auto self = static_cast<uint32_t>(getpid());
    // The process itself: 0, or its pid (also its main thread's id, the processing thread's).
    const std::vector<uint32_t> itself = {0, self};
    FilterProgram filter;
    for (long number :
         {SYS_sched_setscheduler, SYS_sched_setparam, SYS_sched_setattr, SYS_sched_setaffinity}) {
        filter.onlyTargets(number, 0, itself);
    }
    filter.onlyTargets(SYS_setpriority, 1, itself, -1, 0, PRIO_USER);
    filter.onlyTargets(SYS_ioprio_set, 1, itself, -1, 0, kIoprioWhoUser);
    filter.onlyTargets(SYS_prlimit64, 0, itself, 2);
    for (long number : {SYS_ipc, SYS_shmget, SYS_shmat, SYS_shmctl, SYS_shmdt, SYS_semget,
                        SYS_semctl, SYS_msgget, SYS_msgsnd, SYS_msgrcv, SYS_msgctl}) {
        filter.refuse(number);
    }
    if (landlock < kLandlockScopes) {
        // Its own process group too: the helper leads a session of its own.
        filter.onlyTargets(SYS_kill, 0,
                           {0, self, static_cast<uint32_t>(-static_cast<int32_t>(self))});
        for (long number : {SYS_tkill, SYS_tgkill, SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo}) {
            filter.onlyTargets(number, 0, {self});
        }
        filter.refuse(SYS_pidfd_send_signal);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // (The leak checker of a sanitized build stops the process's own threads with ptrace.)
    if (landlock == 0) {
        for (long number : {SYS_ptrace, SYS_process_vm_readv, SYS_process_vm_writev,
                            SYS_process_madvise, SYS_pidfd_getfd}) {
            filter.refuse(number);
        }
    }
#endif
    return filter.install();
}

}  // namespace bridge
