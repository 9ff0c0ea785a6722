/*
 * Carries a request one way and its outcome back in atomics, each swapped for none when taken.
 */
#include "bridge/plugin/restarter.h"

#include "bridge/shared/futex_word.h"

namespace bridge::plugin {

void Restarter::request(Reason reason) {
    // Set before the reason: a supervisor quick to take it and finish would otherwise have its
    // clearing of pending_ overwritten.
    pending_.store(true, std::memory_order_release);
    asked_.store(reason, std::memory_order_release);
}

Restarter::Outcome Restarter::outcome() {
    return static_cast<Outcome>(outcome_.exchange(kNone, std::memory_order_acq_rel));
}

void Restarter::awaitOutcome() {
    for (;;) {
        // Read before pending_, so a finish between that check and the sleep shows as a changed
        // word.
        const uint32_t seen = __atomic_load_n(&finished_.value, __ATOMIC_ACQUIRE);
        if (!pending_.load(std::memory_order_acquire)) {
            return;
        }
        sleepForChange(&finished_, seen, kNoDeadline);
    }
}

Restarter::Reason Restarter::takeRequest() {
    return static_cast<Reason>(asked_.exchange(kNoReason, std::memory_order_acq_rel));
}

void Restarter::finish(bool restarted) {
    // Stored before pending_ clears: a waiter that sees nothing pending finds the outcome there.
    outcome_.store(restarted ? kRestarted : kFailed, std::memory_order_release);
    pending_.store(false, std::memory_order_release);
    bump(&finished_);
}

}  // namespace bridge::plugin
