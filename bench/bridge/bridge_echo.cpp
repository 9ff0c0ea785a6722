// The 32-bit side of the bridge benchmarks (bench/bridge64 spawns it). It maps the shared memory
// the driver hands it as fd 3, waits on the request word exactly as the bridge's helper does
// (spin, then FUTEX_WAIT) and answers on the reply word:
//   bridge_echo SPINS PRIORITY COUNT            answers at once: the bare round trip
//   bridge_echo SPINS PRIORITY COUNT LIBRARY    plays each piece through EnginePatch first, as the
//                                               helper does, and times the module's own work
// PRIORITY > 0 asks for SCHED_FIFO at that priority; header.realtime says whether it was given.
// A piece of 0 frames ends the run; the work mode then prints one line per piece size,
//   work FRAMES COUNT MEDIAN_NS P99_NS MAX_NS
// COUNT is the most pieces of one size the run will time (their room is made beforehand).
#include <sched.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bridge/latency_stats.h"
#include "bridge/shared/bridge_memory.h"
#include "bridge/shared/futex_word.h"
#include "tools/modhost/live_patch/engine_patch.h"

namespace {

constexpr float kRate = 48000.0F;

class NoMidiOut : public modhost::live::MidiOutSink {
  public:
    void midiOut(int32_t, int32_t, uint32_t) override {}
};

bridge::BridgeMemory* mapShared() {
    void* memory =
        mmap(nullptr, sizeof(bridge::BridgeMemory), PROT_READ | PROT_WRITE, MAP_SHARED, 3, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    auto* shared = static_cast<bridge::BridgeMemory*>(memory);
    const bridge::BridgeHeader& header = shared->header;
    if (header.magic != bridge::kMemoryMagic || header.version != bridge::kMemoryVersion ||
        header.size != sizeof(bridge::BridgeMemory)) {
        return nullptr;
    }
    return shared;
}

// As the helper does: SCHED_FIFO and locked memory where the system grants them.
void takePriority(int priority, bridge::BridgeHeader* header) {
    if (priority > 0) {
        sched_param param{};
        param.sched_priority = priority;
        if (sched_setscheduler(0, SCHED_FIFO, &param) == 0) {
            header->realtime = 1;
            header->priority = priority;
        }
    }
    header->memoryLocked = mlockall(MCL_CURRENT | MCL_FUTURE) == 0 ? 1 : 0;
}

void fail(bridge::BridgeMemory* shared, const std::string& message) {
    std::snprintf(shared->header.message, sizeof(shared->header.message), "%s", message.c_str());
    __atomic_store_n(&shared->header.state, uint32_t{bridge::kHelperFailed}, __ATOMIC_RELEASE);
    std::fprintf(stderr, "bridge_echo: %s\n", message.c_str());
}

void echo(bridge::BridgeMemory* shared, int spins) {
    uint32_t seen = __atomic_load_n(&shared->request.value, __ATOMIC_ACQUIRE);
    for (;;) {
        bridge::awaitChange(&shared->request, seen, spins, nullptr);
        seen = __atomic_load_n(&shared->request.value, __ATOMIC_ACQUIRE);
        const uint32_t frames = shared->period.frames;
        bridge::publish(&shared->reply, seen);
        if (frames == 0) {
            return;
        }
    }
}

// The module's own work of one piece: what the helper asks of EnginePatch between reading the
// piece and writing its outputs.
void playPiece(modhost::live::EnginePatch* patch, const bridge::BridgePeriod& period) {
    const int32_t start = patch->clock();
    for (uint32_t e = 0; e < period.inCount; ++e) {
        const bridge::BridgeEvent& in = period.in[e];
        uint32_t message = 0;
        for (uint32_t b = 0; b < in.size; ++b) {
            message |= uint32_t{in.bytes[b]} << (8 * b);
        }
        patch->midiIn(static_cast<int32_t>(in.port), start + static_cast<int32_t>(in.frame),
                      message);
    }
    patch->process();
}

void work(bridge::BridgeMemory* shared, int spins, size_t count,
          modhost::live::EnginePatch* patch) {
    std::map<uint32_t, std::vector<int64_t>> times;
    uint32_t blockSize = 0;
    std::string error;
    uint32_t seen = __atomic_load_n(&shared->request.value, __ATOMIC_ACQUIRE);
    for (;;) {
        bridge::awaitChange(&shared->request, seen, spins, nullptr);
        seen = __atomic_load_n(&shared->request.value, __ATOMIC_ACQUIRE);
        const uint32_t frames = shared->period.frames;
        if (frames == 0) {
            bridge::publish(&shared->reply, seen);
            break;
        }
        // A new size: as the helper does between pieces; not part of the module's work.
        if (frames != blockSize) {
            patch->configure(static_cast<int32_t>(frames), kRate, &error);
            blockSize = frames;
            times[frames].reserve(count);
        }
        std::vector<int64_t>& sizeTimes = times[frames];
        const int64_t begin = bridgebench::nowNanoseconds();
        playPiece(patch, shared->period);
        const int64_t end = bridgebench::nowNanoseconds();
        if (sizeTimes.size() < count) {
            sizeTimes.push_back(end - begin);
        }
        bridge::publish(&shared->reply, seen);
    }
    for (auto& [frames, samples] : times) {
        const bridgebench::LatencyStats stats = bridgebench::latencyStats(&samples);
        std::printf("work %u %zu %lld %lld %lld\n", frames, stats.count,
                    static_cast<long long>(stats.median), static_cast<long long>(stats.p99),
                    static_cast<long long>(stats.max));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: bridge_echo SPINS PRIORITY COUNT [LIBRARY] (memory on fd 3)\n");
        return 2;
    }
    const int spins = std::atoi(argv[1]);
    const int priority = std::atoi(argv[2]);
    const auto count = static_cast<size_t>(std::strtoul(argv[3], nullptr, 10));
    bridge::BridgeMemory* shared = mapShared();
    if (shared == nullptr) {
        std::fprintf(stderr, "bridge_echo: fd 3 is not the bridge's shared memory\n");
        return 2;
    }
    std::unique_ptr<modhost::live::EnginePatch> patch;
    NoMidiOut sink;
    if (argc == 5) {
        std::string error;
        patch = modhost::live::EnginePatch::create({modhost::ModuleSetup{argv[4], {}}}, 0, &error);
        if (patch == nullptr || !patch->configure(1024, kRate, &error) ||
            !patch->start(&sink, &error)) {
            fail(shared, error);
            return 1;
        }
    }
    takePriority(priority, &shared->header);
    __atomic_store_n(&shared->header.state, uint32_t{bridge::kHelperReady}, __ATOMIC_RELEASE);
    if (patch == nullptr) {
        echo(shared, spins);
    } else {
        work(shared, spins, count, patch.get());
        patch->close();
    }
    return 0;
}
