#include "bridge/plugin/period_budget.h"

#include <atomic>

namespace bridge::plugin {

namespace {

// The window of the host period running now: its start in microseconds (the upper 48 bits) and
// how many runs have begun in it (the lower 16), in one word, so that a run joins a window or
// opens the next with one compare-and-swap.
std::atomic<uint64_t> window{0};
// How many runs the window before had: the runs to expect in this one.
std::atomic<uint32_t> runsBefore{0};
// When the period's first sleeping wait ends: the low 32 bits of the window's start in
// microseconds (which window it is of) in the upper half, the end in microseconds after that
// start in the lower. 0: no wait of this period has slept.
std::atomic<uint64_t> stall{0};

constexpr uint64_t kCountBits = 16;
constexpr uint64_t kCountMask = (uint64_t{1} << kCountBits) - 1;

uint64_t tagOf(uint64_t startMicros) {
    return (startMicros & 0xFFFFFFFFU) << 32;
}

}  // namespace

PeriodBudget PeriodBudget::begin(int64_t now, int64_t periodNanoseconds) {
    const uint64_t nowMicros = static_cast<uint64_t>(now) / 1000;
    // A run this far past the window's start belongs to the next period: the host's next cycle
    // starts about a period later, give or take its wake-up's jitter.
    const uint64_t opensAfter = static_cast<uint64_t>(periodNanoseconds) * 3 / 4 / 1000;
    uint64_t seen = window.load(std::memory_order_acquire);
    PeriodBudget budget;
    uint32_t index = 0;
    for (;;) {
        const uint64_t seenStart = seen >> kCountBits;
        const auto seenCount = static_cast<uint32_t>(seen & kCountMask);
        const bool opens = seen == 0 || nowMicros >= seenStart + opensAfter;
        const uint64_t next = opens                    ? (nowMicros << kCountBits) | 1
                              : seenCount < kCountMask ? seen + 1
                                                       : seen;
        if (window.compare_exchange_weak(seen, next, std::memory_order_acq_rel)) {
            if (opens) {
                runsBefore.store(seenCount, std::memory_order_relaxed);
            }
            budget.startMicros_ = opens ? nowMicros : seenStart;
            index = opens ? 0 : seenCount;
            break;
        }
    }
    budget.budget_ = periodNanoseconds / 2;
    // Each run expected in the period keeps a share of the budget: a stall early in the period
    // leaves the runs after it the time of an answer each.
    const uint32_t before = runsBefore.load(std::memory_order_relaxed);
    const uint32_t expected = before > index + 1 ? before : index + 1;
    budget.share_ = budget.budget_ / (2 * static_cast<int64_t>(expected));
    budget.reserve_ = budget.share_ * static_cast<int64_t>(expected - index - 1);
    return budget;
}

int64_t PeriodBudget::deadline(int64_t now) const {
    const uint64_t seen = stall.load(std::memory_order_acquire);
    if (seen != 0 && (seen & ~uint64_t{0xFFFFFFFFU}) == tagOf(startMicros_)) {
        // A wait of this period has slept already: the budget ends when it does.
        const int64_t end = static_cast<int64_t>(startMicros_ + (seen & 0xFFFFFFFFU)) * 1000;
        const int64_t own = now + share_;
        return end > own ? end : own;
    }
    return now + budget_ - reserve_;
}

void PeriodBudget::sleeping(int64_t deadline) const {
    const uint64_t startNanoseconds = startMicros_ * 1000;
    if (deadline <= static_cast<int64_t>(startNanoseconds)) {
        return;
    }
    const uint64_t after = (static_cast<uint64_t>(deadline) - startNanoseconds) / 1000;
    const uint64_t mine = tagOf(startMicros_) | (after < 0xFFFFFFFFU ? after : 0xFFFFFFFFU);
    uint64_t seen = stall.load(std::memory_order_acquire);
    // The first sleeper of the period sets its end; a word of an earlier period is replaced.
    while ((seen == 0 || (seen & ~uint64_t{0xFFFFFFFFU}) != tagOf(startMicros_)) &&
           !stall.compare_exchange_weak(seen, mine, std::memory_order_acq_rel)) {
    }
}

}  // namespace bridge::plugin
