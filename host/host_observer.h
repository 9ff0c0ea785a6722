// What watches a host instance: the requests its module makes, the blocks the host replaces and
// the host's answers to the sample clock. Whatever watches an instance does it through one
// observer of its own, given at creation or by setObserver: modhost's engine (what each module
// announces and sends), the check, the fuzzer, the tests. A plain host needs none of it.
#ifndef HOST_HOST_OBSERVER_H
#define HOST_HOST_OBSERVER_H

#include <cstdint>

#include "host/host_request.h"
#include "host/sample_block.h"

namespace host {

class RecordingObserver;

// Watches nothing: each call does nothing, so that a host that only runs modules (a
// measurement) pays for no log, and a watcher overrides only what it looks at.
class HostObserver {
  public:
    virtual ~HostObserver() = default;
    // Every request, before it is answered, while the module waits for the answer.
    virtual void requestMade(const HostRequest& request) { (void)request; }
    // A block of `pin` the host no longer uses: an observer that wants to keep it moves it out
    // (a module still writing into an old block can then be caught at it); what is left is freed.
    virtual void blockReplaced(int32_t pin, SampleBlock& block) {
        (void)pin;
        (void)block;
    }
    // How far the host's clock moves on after it answered getSampleClock, so that each answer
    // can be told apart; 0, as a host does, keeps it for the block.
    virtual int32_t clockStep() const { return 0; }
    // The recording observer this is, or null: what HostInstance::requests() reads.
    virtual RecordingObserver* recording() { return nullptr; }
};

}  // namespace host

#endif
