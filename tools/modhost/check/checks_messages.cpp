// Every MIDI message there is, one after the other; and the memory of many messages of one kind.
#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/stimuli.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

// Small blocks: the checks after each of the tens of thousands of messages scan every block.
constexpr int32_t kSweepBlockSize = 16;

// The caller's holder owns the instance, and the reference returned is good only as long as the
// holder keeps it. The block size is set before open, as in the long run.
WatchedInstance& openForSweep(CheckContext& context, std::unique_ptr<WatchedInstance>* holder) {
    const host::HostOptions options = context.generousOptions();
    context.step("makeModule, block size %d, open with %d pins", kSweepBlockSize, options.pinCount);
    *holder = std::make_unique<WatchedInstance>(context, options);
    (*holder)->setBlockSize(kSweepBlockSize);
    (*holder)->open();
    return **holder;
}

}  // namespace

void checkEveryMessage(CheckContext& context) {
    std::unique_ptr<WatchedInstance> holder;
    WatchedInstance& instance = openForSweep(context, &holder);
    const std::vector<int32_t> inputs = midiInputs(instance);
    uint32_t sent = 0;
    // 128 status bytes, 128 first data bytes and 4 values of the second make 65536 messages. The
    // second byte takes only its ends, the value next to 0 and the middle, which keeps the sweep
    // short enough to check after each message.
    for (int32_t status = 0x80; status <= 0xFF; ++status) {
        for (int32_t first = 0; first <= 0x7F; ++first) {
            for (const int32_t second : {0, 1, 64, 127}) {
                // Status 0x90, first 0x3C and second 0x40 give 0x403C90.
                const int32_t message = status | (first << 8) | (second << 16);
                // The inputs take turns, so the list must not be empty. With two inputs, the
                // second data bytes 0 and 64 go to one and 1 and 127 to the other.
                const int32_t input = inputs[sent % inputs.size()];
                context.step("every message: midiData 0x%06x input %d",
                             static_cast<unsigned>(message), input);
                instance.midi(instance.host().clock(), message, input);
                ++sent;
            }
        }
        context.step("every message: process after status byte 0x%02x",
                     static_cast<unsigned>(status));
        instance.process();
    }
    context.step("close after %u messages", sent);
    instance.close();
}

// Measures three kinds of work in turn: messages for each status byte, status changes for each
// pin, and process calls. Each time the heap in use is read first and handed to requireHeapSteady
// with the number of repetitions since, so growth can be set against the work done.
void checkEventMemory(CheckContext& context) {
    constexpr int32_t kWarmUp = 16;
    constexpr int32_t kRepetitions = 256;
    std::unique_ptr<WatchedInstance> holder;
    WatchedInstance& instance = openForSweep(context, &holder);
    const std::vector<int32_t> inputs = midiInputs(instance);
    for (int32_t status = 0x80; status <= 0xFF; ++status) {
        uint64_t before = 0;
        for (int32_t i = 0; i < kWarmUp + kRepetitions; ++i) {
            // Read after 16 messages and before the 17th, so that what a module allocates once, on
            // first use, is not taken for growth. The 256 messages that follow are the ones
            // measured.
            if (i == kWarmUp) {
                before = heapInUse();
            }
            const int32_t message =
                status | (context.randomInt(0, 0x7F) << 8) | (context.randomInt(0, 0x7F) << 16);
            const int32_t input = inputs[static_cast<size_t>(i) % inputs.size()];
            context.step("status byte 0x%02x, message %d: midiData 0x%06x input %d",
                         static_cast<unsigned>(status), i + 1, static_cast<unsigned>(message),
                         input);
            instance.midi(instance.host().clock(), message, input);
            // Among the 272 messages of a status byte, process runs after messages 32, 64 and so
            // on up to 256, eight times in all and each time after the first reading.
            if (i % 32 == 31) {
                context.step("status byte 0x%02x, message %d: process",
                             static_cast<unsigned>(status), i + 1);
                instance.process();
            }
        }
        context.step("status byte 0x%02x: the memory in use", static_cast<unsigned>(status));
        requireHeapSteady(
            context, before, kRepetitions,
            format("midiData with status byte 0x%02x", static_cast<unsigned>(status)).c_str());
    }
    for (int32_t pin = 0; pin < instance.host().pinCount(); ++pin) {
        for (const int32_t status : {1, 2}) {
            // No warm-up here: the reading comes before the first of 64 equal status changes, so
            // even a single allocation that stays falls within the measured stretch.
            uint64_t before = heapInUse();
            for (int32_t i = 0; i < kRepetitions / 4; ++i) {
                context.step("pinStatusChange pin %d status %d, %d of %d", pin, status, i + 1,
                             kRepetitions / 4);
                instance.pinStatus(pin, status);
            }
            requireHeapSteady(context, before, kRepetitions / 4,
                              format("pinStatusChange pin %d status %d", pin, status).c_str());
        }
    }
    const uint64_t before = heapInUse();
    context.step("%d process calls", kRepetitions);
    instance.process(kRepetitions);
    requireHeapSteady(context, before, kRepetitions, "process");
    context.step("close");
    instance.close();
}

}  // namespace modhost::check
