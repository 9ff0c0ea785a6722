// The instances the benchmarks and the instruction counts drive: each module, or its floor,
// created and opened through the module host library with a host that records nothing.
#ifndef BENCH_BENCH_INSTANCES_H
#define BENCH_BENCH_INSTANCES_H

#include <cstdint>
#include <memory>

#include "host/host_instance.h"
#include "host/module_library.h"

namespace bench {

constexpr int32_t kNoteOn = 0x00403C90;  // channel 1, key 60, velocity 64
constexpr int32_t kTimingClock = 0xF8;
constexpr int32_t kFirstOutput = 3;
constexpr int32_t kStripOutPin = 0;
constexpr int32_t kChannelPin = 1;
constexpr int32_t kSelectPin = 0;

// The module itself, or the floor of its event paths (bench/floors/).
enum class Side { module, floor };

host::ModuleLibrary& decoderLibrary(Side side = Side::module);
host::ModuleLibrary& selectorLibrary(Side side = Side::module);

// No request log and no observer: the host's answer allocates nothing and does the least a host
// can do, so what is measured is the module and the calls the interface demands.
host::HostOptions quietHost(int32_t pinCount = -1);

std::unique_ptr<host::HostInstance> openDecoder(int32_t samples, Side side = Side::module);
std::unique_ptr<host::HostInstance> openSelector(int32_t pins, int16_t select,
                                                 Side side = Side::module);

}  // namespace bench

#endif
