// Counts every allocation and release the calling thread makes while its counting is on, through
// the process's allocation hooks (every form of operator new and delete, malloc, calloc, realloc,
// the aligned allocators and free), which a library loaded at run time binds to too.
#ifndef TESTS_ALLOCATION_ALLOCATION_HOOKS_H
#define TESTS_ALLOCATION_ALLOCATION_HOOKS_H

#include <cstdint>
#include <ostream>

namespace allocation {

struct Counts {
    uint64_t allocations = 0;
    uint64_t releases = 0;
};

inline bool operator==(const Counts& a, const Counts& b) {
    return a.allocations == b.allocations && a.releases == b.releases;
}
inline std::ostream& operator<<(std::ostream& out, const Counts& counts) {
    return out << "{" << counts.allocations << " allocations, " << counts.releases << " releases}";
}

// Both act on the calling thread's count only.
void startCounting();
Counts stopCounting();

// What `action` allocates and releases, and nothing around it.
template <typename Action>
Counts countDuring(Action&& action) {
    startCounting();
    action();
    return stopCounting();
}

}  // namespace allocation

#endif
