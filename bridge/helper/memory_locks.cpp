#include "bridge/helper/memory_locks.h"

#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bridge {

namespace {

// Deeper than the helper's loop and any module's process call go.
constexpr size_t kStackWindow = 128 * 1024;
constexpr uintptr_t kPage = 4096;

// Grows the stack by the window (each page touched) and gives the lowest address touched.
__attribute__((noinline)) uintptr_t touchStack() {
    volatile char window[kStackWindow];
    for (size_t at = 0; at < kStackWindow; at += kPage) {
        window[at] = 0;
    }
    return reinterpret_cast<uintptr_t>(&window[0]);
}

bool lockRange(uintptr_t from, uintptr_t to) {
    from &= ~(kPage - 1);
    return to <= from || mlock(reinterpret_cast<void*>(from), to - from) == 0;
}

std::string realPath(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? resolved : path;
}

// Every mapping of /proc/self/maps that is the heap, the stack (from `stackLow` up), a mapping of
// file `executable` or `library`, or private and writable (the data of every library, and what
// malloc mapped on its own for a large block) but another thread's stack: anonymous, right above
// its guard page.
bool lockMappings(uintptr_t stackLow, const std::string& executable, const std::string& library) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) {
        return false;
    }
    bool locked = true;
    unsigned long guardEnd = 0;  // the end of the last inaccessible anonymous mapping
    char line[PATH_MAX + 128];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[8] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3 ||
            pathAt == 0) {
            continue;
        }
        std::string path = line + pathAt;
        while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) {
            path.pop_back();
        }
        const bool privateWritable = std::strncmp(perms, "rw-p", 4) == 0;
        const bool threadStack = privateWritable && path.empty() && start == guardEnd;
        guardEnd = std::strncmp(perms, "---p", 4) == 0 && path.empty() ? end : 0;
        if (path == "[stack]") {
            locked = lockRange(stackLow > start ? stackLow : start, end) && locked;
        } else if (path == "[heap]" || path == executable || path == library ||
                   (privateWritable && !threadStack)) {
            locked = lockRange(start, end) && locked;
        }
    }
    std::fclose(maps);
    return locked;
}

}  // namespace

bool lockPeriodMemory(const BridgeMemory* memory, const std::string& library) {
    bool locked = mlock(memory, sizeof(BridgeMemory)) == 0;
    const uintptr_t stackLow = touchStack();
    locked =
        lockMappings(stackLow, realPath("/proc/self/exe"), realPath(library.c_str())) && locked;
    return locked;
}

}  // namespace bridge
