// The memory one bridge plug-in instance shares with its helper. The plug-in (a 64-bit process)
// makes it with memfd_create, maps it, and hands the descriptor to the helper (a 32-bit process)
// as fd 3; the helper maps it too. Every field has a fixed width, no field is wider than 32 bits,
// and every section starts on its own 64-byte line, so that the layout is the same on both sides;
// the asserts at the end hold in both builds.
//
// One period ("a piece": at most kBlockFrames frames of the host's run(n)) goes:
//   plug-in: writes period.frames, period.flags, period.inCount, period.in[],
//            period.controls[]; request.value += 1 (release); wakes request when
//            request.sleeping; waits until reply.value == request.value, spinning first, until
//            one absolute deadline (none while the host free-wheels).
//   helper:  waits until request.value changes (spinning first only when the piece before said
//            more pieces follow, else straight to the futex); runs the piece through the module;
//            writes outputs[], period.outCount, period.out[], period.dropped*;
//            reply.value = request.value (release); wakes reply when reply.sleeping.
// A waiter sets `sleeping` to 1 before it reads `value` for the last time and enters
// FUTEX_WAIT; a waker stores `value` before it reads `sleeping` (both sequentially consistent),
// so no wake is lost. Only the plug-in writes `request`, only the helper `reply` (and, once the
// helper has ended, the plug-in, to wake a wait that would otherwise last for ever).
// The plug-in trusts nothing the helper writes: a module runs in the helper and may scribble
// over the whole mapping, so each such field is read once, bounded, and only then used.
#ifndef BRIDGE_SHARED_BRIDGE_MEMORY_H
#define BRIDGE_SHARED_BRIDGE_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace bridge {

constexpr uint32_t kMemoryMagic = 0x4D42324CU;  // "L2BM" in memory
constexpr uint32_t kMemoryVersion = 2;
// The longest piece: the live host's block capacity. A longer run(n) goes in pieces.
constexpr uint32_t kBlockFrames = 8192;
// The most ports of each kind one module may have in a bundle; install refuses more.
constexpr uint32_t kMaxSignalOutputs = 32;
constexpr uint32_t kMaxSignalInputs = 8;
constexpr uint32_t kMaxControls = 64;
constexpr uint32_t kMaxMidiInputs = 64;
constexpr uint32_t kMaxMidiOutputs = 16;
// MIDI messages per piece each way; more are dropped and counted.
constexpr uint32_t kMaxEvents = 2048;
// The bytes of an LV2 MIDI output buffer that carries every message of a piece and the resets
// after a restart (all-notes-off and sustain off on each of 16 channels), each message a frame
// stamp, an atom header and up to 3 bytes padded to 8 (24 bytes), after the sequence's header
// and body (16 bytes): what the bundle declares as rsz:minimumSize.
constexpr uint32_t kMidiOutputEventBytes = 24;
constexpr uint32_t kMidiOutputMinimumBytes = 16 + kMidiOutputEventBytes * (kMaxEvents + 2 * 16);

// BridgePeriod::flags, written by the plug-in with each piece.
enum PieceFlags : uint32_t {
    // More pieces of the same run(n) follow this one at once: the helper spins for the next
    // request instead of sleeping (a piece that ends a run is followed only by the next period).
    kMorePiecesFollow = 1U << 0,
};

// A futex word on a cache line of its own, so that the two sides' spinning never shares a line.
struct alignas(64) FutexWord {
    uint32_t value;     // the sequence number; written by one side only (see above)
    uint32_t sleeping;  // 1 while the other side waits in FUTEX_WAIT on `value`
    uint8_t unused[56];
};

// One MIDI message of a piece: up to three bytes, as the module interface carries them.
struct BridgeEvent {
    uint32_t frame;    // from the piece's first frame, 0 to frames - 1
    uint32_t port;     // the ordinal among the MIDI inputs (in[]) or outputs (out[])
    uint32_t size;     // 1 to 3
    uint8_t bytes[4];  // bytes[size..3] are 0
};

enum HelperState : uint32_t {
    kHelperStarting = 0,  // the plug-in's value when it spawns the helper
    kHelperReady = 1,     // the module is open; the counts below hold
    kHelperFailed = 2,    // `message` says why; the helper exits
};

// Written by the plug-in before it spawns the helper (magic, version, size) and by the helper
// before it says ready or failed (the rest); read by the other side after that.
struct alignas(64) BridgeHeader {
    uint32_t magic;    // kMemoryMagic
    uint32_t version;  // kMemoryVersion
    uint32_t size;     // sizeof(BridgeMemory)
    uint32_t state;    // HelperState; the helper stores it last (release)
    // What the helper's module has, for the plug-in to hold against the bundle's port list.
    uint32_t midiInputs;
    uint32_t midiOutputs;
    uint32_t signalOutputs;
    uint32_t signalInputs;
    uint32_t controls;
    // 1 when the helper's processing thread got SCHED_FIFO, and at which priority (0 when not).
    uint32_t realtime;
    int32_t priority;
    // 1 when mlockall succeeded in the helper.
    uint32_t memoryLocked;
    // Written by the plug-in: the pieces it gave up waiting for since this helper was started
    // (each played as silence). For a person or a test looking at a running bridge.
    uint32_t missedPieces;
    // Written by the plug-in before it spawns the helper: the SCHED_FIFO priority the host says
    // its audio threads run at, 0 when it says none.
    int32_t hostPriority;
    // Written by the plug-in: the kernel thread id of the host thread that calls run(), from its
    // first run() on (0 before); a FUTEX_WAKE on this word follows the first store. The helper
    // takes that thread's real-time priority when the host said none.
    uint32_t hostThread;
    // Written by the plug-in at each run: 1 while the host free-wheels (an export), else 0.
    uint32_t freeWheeling;
    // With kHelperFailed: one line, NUL-terminated, naming what failed. With kHelperReady: empty,
    // or one line on a protection of the host this system lacks, for the host's log.
    char message[448];
};

// One piece. The plug-in writes the first part before it bumps request; the helper writes the
// second part before it answers.
struct alignas(64) BridgePeriod {
    uint32_t frames;   // 1 to kBlockFrames
    uint32_t inCount;  // messages in in[], in frame order (equal frames in port order)
    uint32_t flags;    // PieceFlags
    uint32_t unusedIn;
    // Every control port's value, by its ordinal among the control ports, each period. The
    // helper rounds, clamps and stores those that differ from what the module holds.
    float controls[kMaxControls];
    BridgeEvent in[kMaxEvents];
    uint32_t outCount;    // messages in out[], in the order the module sent them
    uint32_t droppedIn;   // messages the helper could not deliver, from the start
    uint32_t droppedOut;  // messages the module sent past out[]'s room, from the start
    uint32_t unused;
    BridgeEvent out[kMaxEvents];
};

struct BridgeMemory {
    BridgeHeader header;
    FutexWord request;  // bumped by the plug-in: a piece is ready
    FutexWord reply;    // set by the helper to request's value: its outputs are ready
    BridgePeriod period;
    // Each sample-buffer output's samples for the piece, by ordinal (helper writes).
    alignas(64) float outputs[kMaxSignalOutputs][kBlockFrames];
    // Each sample-buffer input's samples for the piece, by ordinal (plug-in writes).
    alignas(64) float inputs[kMaxSignalInputs][kBlockFrames];
};

static_assert(sizeof(FutexWord) == 64, "a futex word fills its line");
static_assert(sizeof(BridgeEvent) == 16, "an event is four words");
static_assert(sizeof(BridgeHeader) == 512, "the header is eight lines");
static_assert(offsetof(BridgeHeader, state) == 12, "header word 4");
static_assert(offsetof(BridgeHeader, missedPieces) == 48, "header word 13");
static_assert(offsetof(BridgeHeader, hostPriority) == 52, "header word 14");
static_assert(offsetof(BridgeHeader, hostThread) == 56, "header word 15");
static_assert(offsetof(BridgeHeader, freeWheeling) == 60, "header word 16");
static_assert(offsetof(BridgeHeader, message) == 64, "the message starts line 2");
static_assert(offsetof(BridgePeriod, flags) == 8, "period word 3");
static_assert(offsetof(BridgePeriod, controls) == 16, "period word 5");
static_assert(offsetof(BridgePeriod, in) == 272, "the input events");
static_assert(offsetof(BridgePeriod, outCount) == 272 + 16 * kMaxEvents, "after the inputs");
static_assert(offsetof(BridgePeriod, out) == 288 + 16 * kMaxEvents, "the output events");
static_assert(sizeof(BridgePeriod) == 65856, "the period's size");
static_assert(offsetof(BridgeMemory, request) == 512, "request after the header");
static_assert(offsetof(BridgeMemory, reply) == 576, "reply on the next line");
static_assert(offsetof(BridgeMemory, period) == 640, "the period after the words");
static_assert(offsetof(BridgeMemory, outputs) == 66496, "the outputs after the period");
static_assert(offsetof(BridgeMemory, inputs) == 66496 + 4 * kMaxSignalOutputs * kBlockFrames,
              "the inputs after the outputs");
static_assert(sizeof(BridgeMemory) ==
                  66496 + 4 * (kMaxSignalOutputs + kMaxSignalInputs) * kBlockFrames,
              "the whole block");
static_assert(alignof(BridgeMemory) == 64, "64-byte aligned on both sides");

}  // namespace bridge

#endif
