// An instance's life over and over: create, open, run, close; and what memory that leaves.
#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/stimuli.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

void openRunClose(CheckContext& context, const char* kind, int32_t cycle, int32_t opens) {
    context.step("%s %d: makeModule", kind, cycle);
    WatchedInstance instance(context);
    for (int32_t open = 1; open <= opens; ++open) {
        context.step("%s %d: open (%d of %d)", kind, cycle, open, opens);
        instance.open();
    }
    playTraffic(instance, context, 4, format("%s %d", kind, cycle));
    context.step("%s %d: process", kind, cycle);
    instance.process(2);
    context.step("%s %d: close", kind, cycle);
    instance.close();
}

}  // namespace

void checkOpenClose(CheckContext& context) {
    constexpr int32_t kCycles = 100;
    // The first cycles may set up what the library keeps for good, and fill the allocator's
    // caches of freed blocks.
    for (int32_t cycle = 1; cycle <= 20; ++cycle) {
        openRunClose(context, "warm-up cycle", cycle, cycle % 3 + 1);
    }

    uint64_t before = heapInUse();
    for (int32_t cycle = 1; cycle <= kCycles; ++cycle) {
        openRunClose(context, "cycle", cycle, 1);
    }
    requireHeapSteady(context, before, kCycles, "create, open, process, close");

    before = heapInUse();
    for (int32_t cycle = 1; cycle <= kCycles; ++cycle) {
        context.step("cycle %d: makeModule, then close without open", cycle);
        WatchedInstance instance(context);
        instance.close();
    }
    requireHeapSteady(context, before, kCycles, "create and close without open");

    before = heapInUse();
    for (int32_t cycle = 1; cycle <= kCycles / 2; ++cycle) {
        openRunClose(context, "cycle", cycle, 3);
    }
    requireHeapSteady(context, before, kCycles / 2, "create, open three times, process, close");

    // A host may give no callback at all: every request is then skipped.
    host::HostOptions silent;
    silent.withCallback = false;
    before = heapInUse();
    for (int32_t cycle = 1; cycle <= 10; ++cycle) {
        context.step("cycle %d without a host callback: makeModule and open", cycle);
        WatchedInstance instance(context, silent);
        instance.open();
        playTraffic(instance, context, 8, format("cycle %d without a host callback", cycle));
        context.step("cycle %d without a host callback: process and close", cycle);
        instance.process(2);
        instance.close();
    }
    requireHeapSteady(context, before, 10, "open and close without a host callback");
}

}  // namespace modhost::check
