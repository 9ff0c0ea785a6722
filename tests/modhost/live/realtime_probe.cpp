// Preloaded into modhost live by the tests: wraps the process callback the program gives JACK
// and counts what happens on the real-time thread inside it, through the project's allocation
// hooks (which this library carries, so that they replace the allocator of the whole process)
// and a watch on mutex locks and on the C library's calls that print, read, write, wait or
// sleep. The one wake the callback may give the main thread, an eventfd write, is counted apart,
// with those made on a descriptor that could block. At exit it writes the counts to the file
// MODHOST_REALTIME_PROBE names:
// "periods N allocations A releases R locks L calls C wakes W blocking_wakes B".
#include <dlfcn.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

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
std::atomic<uint64_t> calls{0};
std::atomic<uint64_t> wakes{0};
std::atomic<uint64_t> blockingWakes{0};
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
        std::fprintf(out,
                     "periods %llu allocations %llu releases %llu locks %llu calls %llu wakes %llu "
                     "blocking_wakes %llu\n",
                     static_cast<unsigned long long>(periods.load()),
                     static_cast<unsigned long long>(allocations.load()),
                     static_cast<unsigned long long>(releases.load()),
                     static_cast<unsigned long long>(locks.load()),
                     static_cast<unsigned long long>(calls.load()),
                     static_cast<unsigned long long>(wakes.load()),
                     static_cast<unsigned long long>(blockingWakes.load()));
        std::fclose(out);
    }
}

// The C library's own `name`, found once.
template <typename Function>
Function real(Function* cache, const char* name) {
    if (*cache == nullptr) {
        *cache = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    }
    return *cache;
}

void noteCall() {
    if (inCallback) {
        ++calls;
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

// What prints, reads, writes, waits or sleeps, counted on the real-time thread inside the
// callback and passed on to the C library.
extern "C" ssize_t write(int file, const void* bytes, size_t count) {
    static ssize_t (*function)(int, const void*, size_t) = nullptr;
    noteCall();
    return real(&function, "write")(file, bytes, count);
}

extern "C" ssize_t read(int file, void* bytes, size_t count) {
    static ssize_t (*function)(int, void*, size_t) = nullptr;
    noteCall();
    return real(&function, "read")(file, bytes, count);
}

extern "C" int poll(pollfd* files, nfds_t count, int timeout) {
    static int (*function)(pollfd*, nfds_t, int) = nullptr;
    noteCall();
    return real(&function, "poll")(files, count, timeout);
}

extern "C" int nanosleep(const timespec* duration, timespec* left) {
    static int (*function)(const timespec*, timespec*) = nullptr;
    noteCall();
    return real(&function, "nanosleep")(duration, left);
}

extern "C" int usleep(useconds_t microseconds) {
    static int (*function)(useconds_t) = nullptr;
    noteCall();
    return real(&function, "usleep")(microseconds);
}

extern "C" size_t fwrite(const void* bytes, size_t size, size_t count, FILE* file) {
    static size_t (*function)(const void*, size_t, size_t, FILE*) = nullptr;
    noteCall();
    return real(&function, "fwrite")(bytes, size, count, file);
}

extern "C" int fputs(const char* text, FILE* file) {
    static int (*function)(const char*, FILE*) = nullptr;
    noteCall();
    return real(&function, "fputs")(text, file);
}

// The main thread's wake: counted, with whether its descriptor could block the writer (the
// probe's own fcntl is no call of the program's).
extern "C" int eventfd_write(int file, eventfd_t value) {
    static int (*function)(int, eventfd_t) = nullptr;
    if (inCallback) {
        ++wakes;
        if ((fcntl(file, F_GETFL) & O_NONBLOCK) == 0) {
            ++blockingWakes;
        }
    }
    return real(&function, "eventfd_write")(file, value);
}
