// The least the modules' per-event work can cost: the same host requests and block fills, done
// in place with nothing of the module around them.
#ifndef BENCH_BASELINE_H
#define BENCH_BASELINE_H

#include <cstdint>

#include "module_abi/host_callback.h"

namespace bench {

// What the decoder touches for one accepted message: the host's callback and record, and the
// five blocks of its outputs in the order of the output pins 3 to 7.
struct DecoderWork {
    HostCallback callback;
    ModuleRecord* record;
    float* blocks[5];
    int32_t samples;
};

// Decodes `message` into the five values the decoder computes, then announces pins 3 to 7 as
// Updating, fills the five blocks and announces them Changed: ten getSampleClock and ten
// setPinStatus calls of the callback, 5 * samples stores.
void decoderWork(const DecoderWork& work, int32_t message);

// One sendMidi request on pin 1, the selector's whole work for a forwarded message.
void selectorWork(HostCallback callback, ModuleRecord* record, int32_t clock, int32_t message);

// A callback that answers nothing and does nothing: what the call itself costs, host aside.
int32_t MODULE_CDECL emptyCallback(ModuleRecord* record, HostOpcode opcode, int32_t index,
                                   int32_t value, void* pointer, float floatValue);

}  // namespace bench

#endif
