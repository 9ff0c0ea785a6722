// What the tests of a module with sample outputs share: the host options with a clock that moves
// by a fixed step, the requests of one output write, the blocks marked unwritten, a float's bits.
#ifndef TESTS_SUPPORT_OUTPUT_WRITES_H
#define TESTS_SUPPORT_OUTPUT_WRITES_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/host_instance.h"
#include "tests/support/expected_request.h"

namespace test_support {

// A host with `pinCount` pins (-1: all the module describes), with or without a callback,
// whose clock answers move on by `clockStep`.
inline host::HostOptions hostOptions(int32_t pinCount, bool withCallback, int32_t clockStep = 0) {
    host::HostOptions result;
    result.pinCount = pinCount;
    result.withCallback = withCallback;
    host::RecordingOptions recording;
    recording.clockStep = clockStep;
    result.observer = std::make_shared<host::RecordingObserver>(recording);
    return result;
}

// The requests of one output write for those of `outputPins` below `pinCount`: all announced
// Updating, then all Changed, each announcement after a clock request, the clock answers starting
// at `clock` and moving on by `clockStep`.
template <typename Pins>
std::vector<host::HostRequest> outputWriteRequests(const ModuleRecord* record, int32_t clock,
                                                   int32_t clockStep, const Pins& outputPins,
                                                   int32_t pinCount) {
    std::vector<host::HostRequest> requests;
    for (PinStatus status : {PinStatus::Updating, PinStatus::Changed}) {
        for (int32_t pin : outputPins) {
            if (pin < pinCount) {
                requests.push_back(request(record, HostOpcode::getSampleClock));
                requests.push_back(request(record, HostOpcode::setPinStatus, pin,
                                           static_cast<int32_t>(status), clock));
                clock += clockStep;
            }
        }
    }
    return requests;
}

// Fills every block the host has for `outputPins` with `bits`.
template <typename Pins>
void fillOutputBlocks(host::HostInstance& host, const Pins& outputPins, uint32_t bits) {
    for (int32_t pin : outputPins) {
        if (host::SampleBlock* block = host.block(pin)) {
            block->fillBits(bits);
        }
    }
}

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace test_support

#endif
