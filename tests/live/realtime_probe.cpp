// Preloaded into modhost live by the tests: wraps the process callback the program gives JACK
// and counts what happens on the real-time thread inside it, through the project's allocation
// hooks (which this library carries, so that they replace the allocator of the whole process)
// and a watch on mutex locks. At exit it writes the counts to the file
// MODHOST_REALTIME_PROBE names: "periods N allocations A releases R locks L".
#include <dlfcn.h>
#include <jack/jack.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "tests/allocation/allocation_hooks.h"

namespace {

using LockFunction = int (*)(pthread_mutex_t*);

JackProcessCallback programCallback = nullptr;
void* programArgument = nullptr;
std::atomic<uint64_t> periods{0};
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> releases{0};
std::atomic<uint64_t> locks{0};
__attribute__((tls_model("initial-exec"))) thread_local bool inCallback = false;
LockFunction realLock = nullptr;

int countedPeriod(jack_nframes_t frames, void*) {
    allocation::startCounting();
    inCallback = true;
    const int result = programCallback(frames, programArgument);
    inCallback = false;
    const allocation::Counts counts = allocation::stopCounting();
    allocations += counts.allocations;
    releases += counts.releases;
    ++periods;
    return result;
}

__attribute__((destructor)) void writeReport() {
    const char* path = std::getenv("MODHOST_REALTIME_PROBE");
    if (path == nullptr) {
        return;
    }
    if (std::FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "periods %llu allocations %llu releases %llu locks %llu\n",
                     static_cast<unsigned long long>(periods.load()),
                     static_cast<unsigned long long>(allocations.load()),
                     static_cast<unsigned long long>(releases.load()),
                     static_cast<unsigned long long>(locks.load()));
        std::fclose(out);
    }
}

}  // namespace

extern "C" int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback,
                                         void* argument) {
    using SetCallback = int (*)(jack_client_t*, JackProcessCallback, void*);
    static auto real = reinterpret_cast<SetCallback>(dlsym(RTLD_NEXT, "jack_set_process_callback"));
    programCallback = callback;
    programArgument = argument;
    return real(client, &countedPeriod, nullptr);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (inCallback) {
        ++locks;
    }
    if (realLock == nullptr) {
        realLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    }
    return realLock(mutex);
}
