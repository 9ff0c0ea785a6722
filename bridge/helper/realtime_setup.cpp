/*
 * Gives the processing thread its SCHED_FIFO priority, at once from what the header holds and, if
 * the host's thread is not known by then, a second time from a detached thread that waits for it.
 * Both passes choose through priorityFor and apply through schedule; the first returns its grant,
 * the second stores it in the shared header. The grant is read back from the kernel, so it tells
 * what was given, not what was asked.
 */
#include "bridge/helper/realtime_setup.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "bridge/helper/memory_locks.h"
#include "bridge/helper/priority_choice.h"

namespace bridge {

namespace {

// A futex wait and three scheduling calls: a few hundred bytes of stack.
constexpr size_t kFollowStack = 64 * 1024;

struct Followed {
    BridgeMemory* memory = nullptr;
    int32_t fallback = 0;
    pid_t processing = 0;  // the processing thread's id
};
Followed followed;

ThreadScheduling schedulingOf(pid_t thread) {
    ThreadScheduling scheduling;
    sched_param parameters{};
    // Id 0 would make the kernel answer for the calling thread, so an unknown thread keeps policy
    // -1 instead.
    const int policy = thread > 0 ? sched_getscheduler(thread) : -1;
    if (policy >= 0 && sched_getparam(thread, &parameters) == 0) {
        // The kernel can report this flag ORed into the policy, and a comparison with SCHED_FIFO
        // would then fail.
        scheduling.policy = policy & ~SCHED_RESET_ON_FORK;
        scheduling.priority = parameters.sched_priority;
    }
    return scheduling;
}

int32_t priorityFor(const BridgeMemory* memory, int32_t fallback) {
    const BridgeHeader& header = memory->header;
    const auto hostThread =
        static_cast<pid_t>(__atomic_load_n(&header.hostThread, __ATOMIC_ACQUIRE));
    return chosenPriority(__atomic_load_n(&header.hostPriority, __ATOMIC_ACQUIRE),
                          schedulingOf(hostThread), fallback, sched_get_priority_max(SCHED_FIFO));
}

// SCHED_FIFO at `priority` for thread `thread` (0: the caller); the grant read back.
void schedule(pid_t thread, int32_t priority, RealtimeGrant* grant) {
    if (priority > 0) {
        sched_param wanted{};
        wanted.sched_priority = priority;
        sched_setscheduler(thread, SCHED_FIFO, &wanted);
    }
    // schedulingOf takes 0 as unknown, so the caller's real id is passed.
    const ThreadScheduling granted = schedulingOf(thread == 0 ? gettid() : thread);
    grant->realtime = granted.policy == SCHED_FIFO;
    grant->priority = grant->realtime ? granted.priority : 0;
}

void* follow(void*) {
    BridgeHeader& header = followed.memory->header;
    // Rechecked after each return, as a futex wait can end early; the kernel does not sleep if the
    // word is no longer 0, so a store just before the wait is not missed.
    while (__atomic_load_n(&header.hostThread, __ATOMIC_ACQUIRE) == 0) {
        syscall(SYS_futex, &header.hostThread, FUTEX_WAIT, 0, nullptr, nullptr, 0);
    }
    RealtimeGrant grant;
    schedule(followed.processing, priorityFor(followed.memory, followed.fallback), &grant);
    __atomic_store_n(&header.priority, grant.priority, __ATOMIC_RELAXED);
    // Stored last, with release: a reader that acquires realtime also sees the priority.
    __atomic_store_n(&header.realtime, grant.realtime ? 1U : 0U, __ATOMIC_RELEASE);
    return nullptr;
}

}  // namespace

RealtimeGrant setUpRealtime(const BridgeMemory* memory, int32_t fallback,
                            const std::string& library) {
    RealtimeGrant grant;
    schedule(0, priorityFor(memory, fallback), &grant);
    grant.memoryLocked = lockPeriodMemory(memory, library);
    return grant;
}

void followHostThread(BridgeMemory* memory, int32_t fallback) {
    const BridgeHeader& header = memory->header;
    if (__atomic_load_n(&header.hostPriority, __ATOMIC_ACQUIRE) > 0 ||
        __atomic_load_n(&header.hostThread, __ATOMIC_ACQUIRE) != 0) {
        return;
    }
    // Filled before the thread starts, and static because that thread outlives this call.
    followed = {memory, fallback, gettid()};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kFollowStack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Left at the fallback when the thread cannot start.
    pthread_t thread;
    pthread_create(&thread, &attributes, follow, nullptr);
    pthread_attr_destroy(&attributes);
}

}  // namespace bridge
