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
// The time the waits of the period that found no answer took, in microseconds, in the lower
// half; the low 32 bits of the window's start in microseconds (which period it is of) in the
// upper half. A word of another period counts as nothing spent.
std::atomic<uint64_t> spent{0};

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
    const uint64_t seen = spent.load(std::memory_order_acquire);
    const int64_t used = (seen & ~uint64_t{0xFFFFFFFFU}) == tagOf(startMicros_)
                             ? static_cast<int64_t>(seen & 0xFFFFFFFFU) * 1000
                             : 0;
    const int64_t left = budget_ - reserve_ - used;
    return now + (left > share_ ? left : share_);
}

void PeriodBudget::missed(int64_t waitStart, int64_t deadline) const {
    const auto took =
        static_cast<uint64_t>(deadline > waitStart ? (deadline - waitStart + 999) / 1000 : 0);
    uint64_t seen = spent.load(std::memory_order_acquire);
    for (;;) {
        const bool ours = (seen & ~uint64_t{0xFFFFFFFFU}) == tagOf(startMicros_);
        const uint64_t before = ours ? seen & 0xFFFFFFFFU : 0;
        const uint64_t total = before + took < 0xFFFFFFFFU ? before + took : 0xFFFFFFFFU;
        if (spent.compare_exchange_weak(seen, tagOf(startMicros_) | total,
                                        std::memory_order_acq_rel)) {
            return;
        }
    }
}

}  // namespace bridge::plugin
