/*
 * Stores requests and takes over replaced blocks, each only if its option is on.
 */
#include "host/recording_observer.h"

#include <utility>

namespace host {

void RecordingObserver::requestMade(const HostRequest& request) {
    if (options_.recordRequests) {
        requests_.push_back(request);
    }
}

void RecordingObserver::blockReplaced(int32_t pin, SampleBlock& block) {
    if (options_.keepReplacedBlocks) {
        // Poisoned before the move, which leaves the caller's block without storage.
        block.fillBits(SampleBlock::kGuardBits);
        replacedBlocks_.push_back({pin, std::move(block)});
    }
}

}  // namespace host
