// The hand-over of one instance's restarts between its real-time side and the supervisor that
// runs them: the real-time side asks, the supervisor takes the request and runs it off the
// real-time thread, and says how it went. Asking and learning the outcome never allocate, lock
// or make a system call other than the futex wake; a side that may block (a free-wheeling run,
// activate) can wait for the outcome on a futex.
#ifndef BRIDGE_PLUGIN_RESTARTER_H
#define BRIDGE_PLUGIN_RESTARTER_H

#include <atomic>
#include <cstdint>

#include "bridge/shared/bridge_memory.h"

namespace bridge::plugin {

class Restarter {
  public:
    enum Outcome : uint32_t { kNone = 0, kRestarted = 1, kFailed = 2 };
    enum Reason : uint32_t {
        kNoReason = 0,
        kLate = 1,   // the helper let the grace go by without answering
        kEnded = 2,  // the helper process ended
        kReset = 3,  // the host deactivated the instance: a fresh module for the next activate
    };

    // Real-time (or any thread): asks for a new helper; the supervisor is woken by the caller.
    void request(Reason reason);
    // Real-time: the outcome of the last restart once it is known, then kNone until the next.
    Outcome outcome();
    // Off the real-time thread, or in a free-wheeling run: until the asked restart has an
    // outcome (at once when none is pending). Leaves the outcome for outcome() to take.
    void awaitOutcome();
    bool pending() const { return pending_.load(std::memory_order_acquire); }

    // The supervisor's side: the reason asked (then none), and the end of the restart.
    Reason takeRequest();
    void finish(bool restarted);

  private:
    std::atomic<uint32_t> asked_{kNoReason};
    std::atomic<bool> pending_{false};
    std::atomic<uint32_t> outcome_{kNone};
    // Bumped at each finish: what awaitOutcome sleeps on.
    FutexWord finished_{};
};

}  // namespace bridge::plugin

#endif
