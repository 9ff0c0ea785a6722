/*
 * Replaces pthread_create so that a test decides when new threads begin their work. While holding
 * is set, the replacement wraps the start function and its argument in a HeldStart, and the new
 * thread waits on one futex word shared by all held threads. Once let go, it records its kernel id
 * for threadLetGo and runs the real start function. Call holdNewThreads before the threads are
 * created and releaseNewThreads afterwards, so that none stays held.
 */
#include "tests/bridge64/thread_gate.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/shared/futex_word.h"

namespace probe {

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

constexpr uint32_t kNumbered = 16;

std::atomic<bool> holding{false};
std::atomic<uint32_t> numbers{0};
// How many held threads may go: a held thread waits until it is above its number.
bridge::FutexWord allowed{};
std::atomic<pid_t> running[kNumbered];

struct HeldStart {
    void* (*start)(void*);
    void* argument;
    uint32_t number;
};

void* startWhenLetGo(void* held) {
    const HeldStart start = *static_cast<HeldStart*>(held);
    delete static_cast<HeldStart*>(held);
    for (;;) {
        const uint32_t seen = __atomic_load_n(&allowed.value, __ATOMIC_SEQ_CST);
        if (seen > start.number) {
            break;
        }
        // A wake reaches threads that may not go yet: after letThreadsGo(1), number 0 leaves the
        // loop and number 1 waits again.
        bridge::awaitChange(&allowed, seen, 0, nullptr);
    }
    if (start.number < kNumbered) {
        running[start.number].store(gettid());
    }
    return start.start(start.argument);
}

// RTLD_NEXT finds the definition after this program's own; calling pthread_create by name would
// come back here.
Create libraryCreate() {
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return create;
}

void sleepMillisecond() {
    const timespec step{0, 1000000};
    nanosleep(&step, nullptr);
}

}  // namespace

void holdNewThreads() {
    libraryCreate();
    numbers.store(0);
    for (std::atomic<pid_t>& thread : running) {
        thread.store(0);
    }
    bridge::publish(&allowed, 0);
    // Set last, so that a thread created from here on finds the numbers and the count already
    // reset.
    holding.store(true);
}

void letThreadsGo(uint32_t count) {
    bridge::publish(&allowed, count);
    syscall(SYS_futex, &allowed.value, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

pid_t threadLetGo(uint32_t number) {
    for (int attempt = 0; attempt < 20000 && number < kNumbered; ++attempt) {
        const pid_t thread = running[number].load();
        if (thread != 0) {
            return thread;
        }
        sleepMillisecond();
    }
    return 0;
}

void releaseNewThreads() {
    holding.store(false);
    letThreadsGo(UINT32_MAX);
}

bool awaitSleepingIn(pid_t thread, long call) {
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    for (int attempt = 0; attempt < 20000; ++attempt) {
        std::ifstream stat(task + "/stat");
        std::string text;
        std::getline(stat, text);
        // The thread's name stands in parentheses and may itself contain ')', so the last one ends
        // it; the state letter follows after a space.
        const size_t close = text.rfind(')');
        std::ifstream syscallFile(task + "/syscall");
        long number = -1;
        syscallFile >> number;
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S' &&
            number == call) {
            return true;
        }
        sleepMillisecond();
    }
    return false;
}

}  // namespace probe

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    const probe::Create create = probe::libraryCreate();
    if (!probe::holding.load()) {
        return create(thread, attributes, start, argument);
    }
    auto* held = new probe::HeldStart{start, argument, probe::numbers.fetch_add(1)};
    const int made = create(thread, attributes, &probe::startWhenLetGo, held);
    // No thread took over the HeldStart, which startWhenLetGo would otherwise delete.
    if (made != 0) {
        delete held;
    }
    return made;
}
