// Two instances on two threads at once must give what each gives alone: a host runs instances
// of one library on as many threads as it likes.
#include <atomic>
#include <chrono>
#include <thread>

#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/input_feed.h"
#include "tools/modhost/check/stimuli.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

constexpr int32_t kEvents = 2000;
// Rounds go on, past the first few, until this much time has passed: on a busy machine two
// threads may share one core for a whole round, and a collision needs them side by side.
constexpr int32_t kRounds = 3;
constexpr int32_t kMostRounds = 60;
constexpr auto kRoundsTime = std::chrono::milliseconds(1500);

struct Work {
    int32_t message;
    int32_t input;
    bool process;
};

uint64_t mix(uint64_t digest, uint64_t value) {
    return (digest ^ value) * 1099511628211ull;
}

// An instance of its own thread, with the battery's blocks in its sample inputs: a read past one
// faults there, instead of reading what the heap holds, which differs from run to run.
struct Threaded {
    // Before the instance, which hands out its blocks, and so goes first.
    std::unique_ptr<InputFeed> inputs;
    std::unique_ptr<host::HostInstance> instance;
};

// The outputs after each piece of work: every block and the MIDI messages sent since.
std::vector<uint64_t> perform(Threaded& threaded, const std::vector<Work>& script,
                              const std::atomic<bool>* go) {
    host::HostInstance& instance = *threaded.instance;
    while (go != nullptr && !go->load()) {
        std::this_thread::yield();
    }
    std::vector<uint64_t> digests;
    digests.reserve(script.size());
    size_t requests = 0;
    for (const Work& work : script) {
        instance.sendMidi(instance.clock(), work.message, work.input);
        if (work.process) {
            threaded.inputs->fill(instance);
            instance.process();
        }
        uint64_t digest = 1469598103934665603ull;
        for (int32_t pin = 0; pin < instance.pinCount(); ++pin) {
            if (const host::SampleBlock* block = instance.block(pin)) {
                for (int32_t i = 0; i < block->samples(); ++i) {
                    digest = mix(digest, block->bitsAt(i));
                }
            }
        }
        for (; requests < instance.requests().size(); ++requests) {
            const host::HostRequest& request = instance.requests()[requests];
            if (request.opcode == HostOpcode::sendMidi) {
                digest = mix(mix(digest, static_cast<uint32_t>(request.index)),
                             static_cast<uint32_t>(request.value));
            }
        }
        instance.clearRequests();
        requests = 0;
        digests.push_back(digest);
    }
    return digests;
}

Threaded openInstance(CheckContext& context, const char* which) {
    host::HostOptions options = context.generousOptions();
    context.step("makeModule and open %s", which);
    Threaded threaded;
    threaded.inputs = std::make_unique<InputFeed>();
    threaded.inputs->offerBlocks(options);
    threaded.instance = host::HostInstance::create(context.library(), options);
    context.require(threaded.instance != nullptr, "makeModule(0, 1) returned null");
    threaded.instance->prepare();
    threaded.inputs->attach(*threaded.instance);
    threaded.instance->open();
    threaded.inputs->render(*threaded.instance);
    return threaded;
}

std::vector<Work> script(CheckContext& context, const std::vector<int32_t>& inputs) {
    std::vector<Work> script;
    for (int32_t i = 0; i < kEvents; ++i) {
        script.push_back(
            {ordinaryMessage(context),
             inputs[static_cast<size_t>(context.randomInt(0, int32_t(inputs.size()) - 1))],
             i % 8 == 7});
    }
    return script;
}

void requireAlike(CheckContext& context, const std::vector<Work>& work,
                  const std::vector<uint64_t>& alone, const std::vector<uint64_t>& together,
                  int32_t thread) {
    for (size_t i = 0; i < alone.size(); ++i) {
        if (together[i] != alone[i]) {
            context.fail(
                "the instance on thread %d gave other outputs than the same work run alone, "
                "first after midiData 0x%06x (message %zu of %zu): instances running at once on "
                "two threads share some state",
                thread, static_cast<unsigned>(work[i].message & 0xFFFFFF), i + 1, alone.size());
        }
    }
}

}  // namespace

void checkThreads(CheckContext& context) {
    std::vector<int32_t> inputs;
    {
        context.step("makeModule and open, for the MIDI inputs");
        WatchedInstance probe(context, context.generousOptions());
        probe.open();
        inputs = midiInputs(probe);
        probe.close();
    }
    // Each thread has work of its own: two threads doing the very same work in step could share
    // state and still agree.
    const std::vector<Work> work[2] = {script(context, inputs), script(context, inputs)};
    std::vector<uint64_t> reference[2];
    for (int32_t k = 0; k < 2; ++k) {
        Threaded alone = openInstance(context, "an instance run alone");
        context.step("the %d messages of thread %d to one instance alone", kEvents, k + 1);
        reference[k] = perform(alone, work[k], nullptr);
        context.step("close the instance run alone");
        alone.instance->close();
    }

    // Threads that share state collide only when their work overlaps in time: several rounds.
    const auto start = std::chrono::steady_clock::now();
    for (int32_t round = 1; round <= kMostRounds; ++round) {
        if (round > kRounds && std::chrono::steady_clock::now() - start > kRoundsTime) {
            break;
        }
        Threaded first = openInstance(context, "instance 1 for thread 1");
        Threaded second = openInstance(context, "instance 2 for thread 2");
        context.step(
            "%d messages each to instances 1 and 2 on two threads at once (round %d of at most %d)",
            kEvents, round, kMostRounds);
        std::atomic<bool> go(false);
        std::vector<uint64_t> together[2];
        std::thread one([&] { together[0] = perform(first, work[0], &go); });
        std::thread two([&] { together[1] = perform(second, work[1], &go); });
        go = true;
        one.join();
        two.join();
        requireAlike(context, work[0], reference[0], together[0], 1);
        requireAlike(context, work[1], reference[1], together[1], 2);
        context.step("close instances 1 and 2 (round %d)", round);
        first.instance->close();
        second.instance->close();
    }
}

}  // namespace modhost::check
