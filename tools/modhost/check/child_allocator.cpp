/*
 * Answers whether a Counts holds any call and puts its nonzero counts into words, without touching
 * the hooks that do the counting.
 */
#include "tools/modhost/check/child_allocator.h"

#include "tools/modhost/text/number_text.h"

namespace modhost::check::allocator {

namespace {

// Indexed by Entry, in the enum's order: an entry added there without a name here leaves a null
// pointer for text().
const char* const kEntryNames[kEntries] = {
    "malloc", "calloc", "realloc", "free", "operator new", "operator delete", "pthread_mutex_lock"};

}  // namespace

bool Counts::any() const {
    for (const uint32_t count : calls) {
        if (count != 0) {
            return true;
        }
    }
    return false;
}

std::string Counts::text() const {
    std::string text;
    for (int entry = 0; entry < kEntries; ++entry) {
        if (calls[entry] != 0) {
            text += (text.empty() ? "" : ", ") + countOf(calls[entry], "call") + " of " +
                    kEntryNames[entry];
        }
    }
    return text;
}

}  // namespace modhost::check::allocator
