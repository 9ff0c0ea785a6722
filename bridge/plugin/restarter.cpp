/*
 * Carries a restart request off the real-time thread and its result back, by one of two routes
 * fixed at construction. With a host worker, request() schedules work(), whose response reaches
 * workResponse(); without one, request() bumps wake_ and ownThread() does the job. Both routes end
 * in outcome_.
 */
#include "bridge/plugin/restarter.h"

#include "bridge/shared/futex_word.h"

namespace bridge::plugin {

namespace {

// What run() hands the worker, and what the worker hands back.
constexpr uint32_t kRestartMessage = 0x52535452U;

}  // namespace

Restarter::Restarter(const LV2_Worker_Schedule* schedule, Restart restart, void* owner)
    : schedule_(schedule), restart_(restart), owner_(owner) {
    if (schedule_ == nullptr) {
        thread_ = std::thread(&Restarter::ownThread, this);
    }
}

Restarter::~Restarter() {
    if (thread_.joinable()) {
        // Set before the wake: a thread that woke and still read false would restart the helper
        // and sleep again, and join() would never return.
        stopping_.store(true);
        publish(&wake_, __atomic_load_n(&wake_.value, __ATOMIC_RELAXED) + 1);
        thread_.join();
    }
}

bool Restarter::request() {
    if (schedule_ != nullptr) {
        return schedule_->schedule_work(schedule_->handle, sizeof kRestartMessage,
                                        &kRestartMessage) == LV2_WORKER_SUCCESS;
    }
    // Two requests made before the thread wakes merge into one restart.
    publish(&wake_, __atomic_load_n(&wake_.value, __ATOMIC_RELAXED) + 1);
    return true;
}

Restarter::Outcome Restarter::outcome() {
    // The exchange empties the slot as it reads, so each result is handed out once.
    return static_cast<Outcome>(outcome_.exchange(kNone, std::memory_order_acq_rel));
}

LV2_Worker_Status Restarter::work(LV2_Worker_Respond_Function respond,
                                  LV2_Worker_Respond_Handle handle) {
    const uint32_t result = restart_(owner_) ? kRestarted : kFailed;
    return respond(handle, sizeof result, &result);
}

LV2_Worker_Status Restarter::workResponse(uint32_t size, const void* body) {
    if (size != sizeof(uint32_t) || body == nullptr) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    outcome_.store(*static_cast<const uint32_t*>(body), std::memory_order_release);
    return LV2_WORKER_SUCCESS;
}

void Restarter::ownThread() {
    uint32_t seen = 0;
    for (;;) {
        // Both start at 0, so the thread sleeps until the first request; one made before it got
        // here has already moved the word to 1 and is not lost.
        awaitChange(&wake_, seen, 0, nullptr);
        // Taken before the restart, so a request arriving during it leaves the word different and
        // brings another round.
        seen = __atomic_load_n(&wake_.value, __ATOMIC_ACQUIRE);
        if (stopping_.load()) {
            return;
        }
        outcome_.store(restart_(owner_) ? kRestarted : kFailed, std::memory_order_release);
    }
}

}  // namespace bridge::plugin
