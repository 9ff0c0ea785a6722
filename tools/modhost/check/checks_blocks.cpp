// Block sizes and sample rates, set before open and changed while the instance runs.
#include <algorithm>
#include <climits>

#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/stimuli.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

const int32_t kBlockSizes[] = {1, 17, 256, 1024, 2027, 4096, 16384};
// Sizes no block can have, which a careless host may still send.
const int32_t kOddBlockSizes[] = {0, -1, -1024, INT_MIN};
const float kSampleRates[] = {8000.0f,  11025.0f, 16000.0f, 22050.0f,  32000.0f, 44100.0f,
                              48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};

// What a host does with an instance for a while: messages, parameter changes, process calls.
void run(CheckContext& context, WatchedInstance& instance, const std::string& where) {
    playTraffic(instance, context, 12, where);
    for (const int32_t pin : instance.parameterPins()) {
        context.step("%s: %s set to 1", where.c_str(), instance.pinLabel(pin).c_str());
        instance.setParameter(pin, 1);
    }
    playTraffic(instance, context, 4, where);
    context.step("%s: process", where.c_str());
    instance.process(3);
}

// A host may announce a larger size and hand out larger blocks only later (at the next open, or
// a block at a time): until then the module writes into the blocks it has, of the old size.
void raisedWhileKept(CheckContext& context, int32_t from, int32_t to) {
    const std::string where =
        format("block size raised from %d to %d after open, the host keeping its %d-sample blocks",
               from, to, from);
    context.step("%s: makeModule, setBlockSize %d, open", where.c_str(), from);
    // A guard as long as the raised size, so that a module filling that many samples is caught
    // in the guard rather than in the host's heap.
    host::HostOptions options = context.generousOptions();
    options.guardSamples = to;
    WatchedInstance instance(context, options);
    instance.setBlockSize(from);
    instance.open();
    context.step("%s: setBlockSize %d", where.c_str(), to);
    instance.announceBlockSize(to);
    run(context, instance, where);
    const std::string reopened = format("blocks of %d samples handed out, then open again", to);
    context.step("%s: setBlockSize %d, open", reopened.c_str(), to);
    instance.setBlockSize(to);
    instance.open();
    run(context, instance, reopened);
    const std::string shrunk = format("block size lowered from %d to %d after open", to, from);
    context.step("%s: setBlockSize %d", shrunk.c_str(), from);
    instance.setBlockSize(from);
    run(context, instance, shrunk);
    context.step("%s: close", shrunk.c_str());
    instance.close();
}

}  // namespace

void checkBlockSizes(CheckContext& context) {
    std::vector<int32_t> beforeOpen(std::begin(kBlockSizes), std::end(kBlockSizes));
    beforeOpen.insert(beforeOpen.end(), std::begin(kOddBlockSizes), std::end(kOddBlockSizes));
    for (const int32_t size : beforeOpen) {
        const std::string where = format("block size %d set before open", size);
        context.step("%s: makeModule, setBlockSize, open", where.c_str());
        WatchedInstance instance(context, context.generousOptions());
        instance.setBlockSize(size);
        instance.open();
        run(context, instance, where);
        context.step("%s: close", where.c_str());
        instance.close();
    }

    context.step("makeModule and open with the default block size");
    WatchedInstance instance(context, context.generousOptions());
    instance.open();
    std::vector<int32_t> sizes = beforeOpen;
    std::vector<int32_t> order;
    for (int pass = 0; pass < 2; ++pass) {
        std::shuffle(sizes.begin(), sizes.end(), context.random());
        order.insert(order.end(), sizes.begin(), sizes.end());
    }
    int32_t previous = instance.host().blockSize();
    for (const int32_t size : order) {
        const std::string where =
            format("block size changed from %d to %d after open", previous, size);
        context.step("%s: setBlockSize", where.c_str());
        instance.setBlockSize(size);
        run(context, instance, where);
        previous = size;
    }
    context.step("close after the block size changes");
    instance.close();

    raisedWhileKept(context, 256, 1024);
    raisedWhileKept(context, 17, 4096);
}

void checkSampleRates(CheckContext& context) {
    for (const float rate : kSampleRates) {
        const std::string where = format("sample rate %.0f set before open", double(rate));
        context.step("%s: makeModule, setSampleRate, open", where.c_str());
        WatchedInstance instance(context, context.generousOptions());
        instance.setSampleRate(rate);
        instance.open();
        run(context, instance, where);
        context.step("%s: close", where.c_str());
        instance.close();
    }

    context.step("makeModule and open with the default sample rate");
    WatchedInstance instance(context, context.generousOptions());
    instance.open();
    std::vector<float> rates(std::begin(kSampleRates), std::end(kSampleRates));
    std::shuffle(rates.begin(), rates.end(), context.random());
    for (const float rate : rates) {
        // Hosts change the rate and the block size together, as when the audio device changes.
        const int32_t size = kBlockSizes[context.randomInt(0, 6)];
        const std::string where =
            format("sample rate changed to %.0f after open, block size %d", double(rate), size);
        context.step("%s: setSampleRate, setBlockSize", where.c_str());
        instance.setSampleRate(rate);
        instance.setBlockSize(size);
        run(context, instance, where);
    }
    context.step("close after the sample rate changes");
    instance.close();
}

}  // namespace modhost::check
