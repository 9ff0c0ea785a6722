// A long run after an output has been set: hundreds of process calls and status changes, every
// block scanned for subnormal numbers, NaN and infinity after each.
#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/stimuli.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

// The first loop below makes this many process calls, one at a time, so that a step text names the
// exact call after which a block went bad.
constexpr int32_t kProcessCalls = 400;
constexpr int32_t kStatusChanges = 200;

// The mask drops the sign bit, so negative zero, 0x80000000, counts as 0 just as 0x00000000 does,
// while 0x3F800000, which is 1.0, counts as an output.
bool anyOutput(WatchedInstance& instance) {
    for (const uint32_t bits : instance.blockContents()) {
        if ((bits & 0x7FFFFFFFu) != 0) {
            return true;
        }
    }
    return false;
}

// The first of a few messages that sets an output to something other than 0.
int32_t setSomeOutput(CheckContext& context, WatchedInstance& instance) {
    const std::vector<int32_t> inputs = midiInputs(instance);
    // The status byte is the lowest: 0x7F3C90 is a note on, 0x90, for note 0x3C at velocity 0x7F.
    for (const int32_t message : {0x7F3C90, 0x403C90, 0x7F07B0, 0x2000E0, 0x0CC0, 0x40A0}) {
        for (const int32_t input : inputs) {
            context.step("long run: midiData 0x%06x input %d, for an output other than 0",
                         static_cast<unsigned>(message), input);
            instance.midi(instance.host().clock(), message, input);
            if (anyOutput(instance)) {
                return message;
            }
        }
    }
    // Nothing set an output. The caller goes on all the same, and its step texts then show
    // midiData 0x000000.
    return 0;
}

}  // namespace

void checkLongRun(CheckContext& context) {
    const host::HostOptions options = context.generousOptions();
    context.step("makeModule, block size 64, open with %d pins", options.pinCount);
    WatchedInstance instance(context, options);
    instance.setBlockSize(64);
    instance.open();
    const int32_t pins = instance.host().pinCount();

    int32_t message = setSomeOutput(context, instance);
    for (int32_t call = 1; call <= kProcessCalls; ++call) {
        context.step("long run after midiData 0x%06x: process %d of %d",
                     static_cast<unsigned>(message), call, kProcessCalls);
        instance.process();
    }
    // The outputs may have gone back to 0 during the process calls. A message goes out before the
    // outputs are looked at, so the first one is sent again even when an output is still set.
    message = setSomeOutput(context, instance);
    // Without pins the range from 0 to pins - 1 would be empty, so the test on pins comes before
    // randomInt is asked for one.
    for (int32_t change = 1; pins > 0 && change <= kStatusChanges; ++change) {
        const int32_t pin = context.randomInt(0, pins - 1);
        const int32_t status = context.randomInt(1, 2);
        context.step("long run after midiData 0x%06x: pinStatusChange pin %d status %d (%d of %d)",
                     static_cast<unsigned>(message), pin, status, change, kStatusChanges);
        instance.pinStatus(pin, status);
        context.step("long run after midiData 0x%06x: process after status change %d of %d",
                     static_cast<unsigned>(message), change, kStatusChanges);
        instance.process();
    }
    context.step("close after the long run");
    instance.close();
}

}  // namespace modhost::check
