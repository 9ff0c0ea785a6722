// What each probe test starts from: a bundle with one helper, the plug-in loaded from it, and
// instances hosted with or without a worker; the decoder's known outputs for a message.
#ifndef TESTS_BRIDGE64_BRIDGE_PROBE_H
#define TESTS_BRIDGE64_BRIDGE_PROBE_H

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tests/bridge64/probe_host.h"
#include "tests/bridge64/probe_instance.h"
#include "tests/bridge64/test_bundle.h"

namespace probe {

// A low rate gives each piece a long share of time: no test depends on the machine's speed.
constexpr double kTestRate = 1000.0;

// An instance with the host parts it was given; the instance goes before its worker.
struct Hosted {
    std::shared_ptr<ProbeWorker> worker;
    std::unique_ptr<HostFeatures> features;
    std::unique_ptr<ProbeInstance> instance;
    ProbeInstance& operator*() const { return *instance; }
    ProbeInstance* operator->() const { return instance.get(); }
};

class BridgeProbe {
  public:
    explicit BridgeProbe(Helper helper) : bundle_(helper) {}

    TestBundle& bundle() { return bundle_; }
    LogRecorder& log() { return log_; }
    UridMap& map() { return map_; }
    // Loads the plug-in from the bundle on first use.
    PluginLibrary& library();

    bridge::ModuleFile addDecoder(const std::string& stem);
    // For the fake helper: two MIDI inputs, a MIDI output that echoes every message, a signal
    // input carried to signal output 5, the decoder's two controls and five outputs before it.
    bridge::ModuleFile addEcho(const std::string& stem);
    // The log's lines that hold every one of `words`, once at least `count` of them are there
    // (a bounded wait: the supervisor writes them off the real-time thread).
    std::vector<std::string> awaitLines(const std::vector<std::string>& words, size_t count = 1);
    // `blockLength` 0: no block length option; `schedPriority` 0: no priority option (no
    // options feature without either). `shared`: the worker of other instances too (with a
    // worker only).
    Hosted host(const bridge::ModuleFile& module, bool withWorker = true, double rate = kTestRate,
                bool withMap = true, int32_t blockLength = 256, int32_t schedPriority = 0,
                const std::shared_ptr<ProbeWorker>& shared = nullptr);

  private:
    TestBundle bundle_;
    UridMap map_;
    LogRecorder log_{&map_};
    std::unique_ptr<PluginLibrary> library_;
};

// The decoder's five outputs after it accepts `bytes`: (word, status, channel, data1, data2),
// each times 0.1f, the word the bytes little-endian.
std::array<float, 5> decoderValues(const std::vector<uint8_t>& bytes);

// The frames of output `o` in [from, to) that differ from `value`, as "frame: got" text.
std::string framesOtherThan(const ProbeInstance& instance, uint32_t o, uint32_t from, uint32_t to,
                            float value);

}  // namespace probe

#endif
