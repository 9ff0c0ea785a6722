// Starts an instance's helper again off the real-time thread: through the host's worker when it
// gave one, else on a thread of the plug-in's own. Either way the real-time side asks with
// request() and learns the outcome from outcome(), and neither allocates, locks or makes a
// system call other than the futex wake.
#ifndef BRIDGE_PLUGIN_RESTARTER_H
#define BRIDGE_PLUGIN_RESTARTER_H

#include <lv2/worker/worker.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "bridge/shared/bridge_memory.h"

namespace bridge::plugin {

class Restarter {
  public:
    // Runs off the real-time thread; true once the new helper is ready.
    using Restart = bool (*)(void* owner);

    enum Outcome : uint32_t { kNone = 0, kRestarted = 1, kFailed = 2 };

    Restarter(const LV2_Worker_Schedule* schedule, Restart restart, void* owner);
    ~Restarter();
    Restarter(const Restarter&) = delete;
    Restarter& operator=(const Restarter&) = delete;

    // Real-time: false when the host's worker refused the request (ask again later).
    bool request();
    // Real-time: the outcome of the last restart once it is known, then kNone until the next.
    Outcome outcome();

    // The worker interface's two halves.
    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle);
    LV2_Worker_Status workResponse(uint32_t size, const void* body);

  private:
    void ownThread();

    const LV2_Worker_Schedule* schedule_;
    Restart restart_;
    void* owner_;
    std::atomic<uint32_t> outcome_{kNone};
    // The own thread's wake-up: the real-time side bumps it, the thread waits on it.
    FutexWord wake_{};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace bridge::plugin

#endif
