#include "bench/baseline.h"

namespace bench {

namespace {

// The callback is read through a volatile so that every call is a real indirect call, as the
// module's is: the compiler can neither inline the host's answer nor fold the calls together.
HostCallback callbackOf(HostCallback callback) {
    HostCallback volatile opaque = callback;
    return opaque;
}

float scaled(uint32_t n) {
    return static_cast<float>(static_cast<double>(n) * static_cast<double>(0.1f));
}

// A plain loop, vectorised by the compiler into 16-byte stores.
void fill(float* block, int32_t samples, float value) {
    for (int32_t i = 0; i < samples; ++i) {
        block[i] = value;
    }
}

void announce(HostCallback callback, ModuleRecord* record, int32_t status) {
    for (int32_t pin = 3; pin <= 7; ++pin) {
        const int32_t clock = callback(record, HostOpcode::getSampleClock, 0, 0, nullptr, 0.0f);
        callback(record, HostOpcode::setPinStatus, pin, status,
                 reinterpret_cast<void*>(static_cast<intptr_t>(clock)), 0.0f);
    }
}

}  // namespace

void decoderWork(const DecoderWork& work, int32_t message) {
    const HostCallback callback = callbackOf(work.callback);
    const uint32_t word = static_cast<uint32_t>(message);
    const uint32_t status = word & 0xF0u;
    const uint32_t nibble = word & 0x0Fu;
    const float values[5] = {scaled(word), scaled(status),
                             scaled(status == 0xF0u ? nibble : nibble + 1),
                             scaled((word >> 8) & 0xFFu), scaled((word >> 16) & 0xFFu)};
    announce(callback, work.record, 2);
    for (int32_t output = 4; output >= 0; --output) {
        fill(work.blocks[output], work.samples, values[output]);
    }
    announce(callback, work.record, 1);
}

void selectorWork(HostCallback callback, ModuleRecord* record, int32_t clock, int32_t message) {
    callbackOf(callback)(record, HostOpcode::sendMidi, 1, message,
                         reinterpret_cast<void*>(static_cast<intptr_t>(clock)), 0.0f);
}

int32_t MODULE_CDECL emptyCallback(ModuleRecord*, HostOpcode, int32_t, int32_t, void*, float) {
    return 0;
}

}  // namespace bench
