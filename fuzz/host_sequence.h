// A sequence of host actions read from bytes, run against a loaded module library through the
// module host library: the fuzzers' input format, and what the memory-check driver replays.
#ifndef FUZZ_HOST_SEQUENCE_H
#define FUZZ_HOST_SEQUENCE_H

#include <cstddef>
#include <cstdint>

#include "host/module_library.h"

namespace fuzz {

// The input is a series of actions until it runs out (at most kMaxActions). Each action is one
// byte: bits 0-3 choose the action, bit 7 the instance slot (two live instances at most). The
// action's operands follow in little-endian order; a missing byte reads as 0.
enum class Action : uint8_t {
    create = 0,         // u8 flags (bit 0: with a callback; the other bits reading 0x02: no
                        // setBlockSize(16) at once, the module keeps its default), u16 pin
                        // count % 301
    prepare = 1,        // the host reads the descriptions and stores defaults and block addresses
    setBlockSize = 2,   // i16 samples (0, negative; above 256 folded to % 256, but for 4096)
    setSampleRate = 3,  // u32 float bits
    open = 4,           // may be repeated
    setParameter = 5,   // u8 pin, u16 value: stored into an Int16 pin, then its status Changed
    event = 6,          // u8 kind, i32 timeStamp, value1, value2, extra; see EventKind
    process = 7,        // the process routine through the record
    getPinProperties = 8,  // i32 index, u8 fill byte for the host's record
    getProcessFunction = 9,
    close = 10,
    otherCommand = 11,  // i32 opcode, index, value, u32 float bits (not open/close/setBlockSize)
    getModuleProperties = 12,  // i32 index, u8 fill byte for the host's record (no slot)
    makeModule = 13,           // i32 index, i32 kind, u8 with a callback; closed at once (no slot)
};

// The low two bits of an event's kind byte: pinStatusChange, midiData, callRoutine (naming the
// harness's own routine when bit 0 of `extra` is set, else 0), or a raw type: an i32 type then
// follows the kind byte.
enum class EventKind : uint8_t { pinStatus = 0, midi = 1, routine = 2, raw = 3 };

constexpr size_t kMaxActions = 512;

// Runs the sequence; every instance still alive at the end is closed. Aborts, naming the broken
// rule, when the module breaks a rule of the interface that a sanitizer would not see.
void runHostSequence(const host::ModuleLibrary& library, const uint8_t* data, size_t size);

}  // namespace fuzz

#endif
