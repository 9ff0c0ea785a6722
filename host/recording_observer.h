// The observer that keeps what it sees: every request with its six arguments, and, if asked,
// every block the host replaces, poisoned. A host instance watches itself with one unless told
// otherwise, so that a test of a module can read the requests it made.
#ifndef HOST_RECORDING_OBSERVER_H
#define HOST_RECORDING_OBSERVER_H

#include <cstdint>
#include <vector>

#include "host/host_observer.h"
#include "host/host_request.h"
#include "host/sample_block.h"

namespace host {

// A block the host no longer uses, kept by a RecordingObserver.
struct ReplacedBlock {
    int32_t pin;
    SampleBlock block;
};

struct RecordingOptions {
    // Keep every request in requests(); off where only the replaced blocks are wanted.
    bool recordRequests = true;
    // Added to the clock after every getSampleClock answer, so that each answer is told apart.
    int32_t clockStep = 0;
    // Keep every block the host replaces, each sample holding the guard pattern, instead of
    // letting it be freed.
    bool keepReplacedBlocks = false;
};

class RecordingObserver : public HostObserver {
  public:
    explicit RecordingObserver(const RecordingOptions& options = RecordingOptions())
        : options_(options) {}

    void requestMade(const HostRequest& request) override;
    void blockReplaced(int32_t pin, SampleBlock& block) override;
    int32_t clockStep() const override { return options_.clockStep; }
    RecordingObserver* recording() override { return this; }

    const std::vector<HostRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    const std::vector<ReplacedBlock>& replacedBlocks() const { return replacedBlocks_; }

  private:
    RecordingOptions options_;
    std::vector<HostRequest> requests_;
    std::vector<ReplacedBlock> replacedBlocks_;
};

}  // namespace host

#endif
