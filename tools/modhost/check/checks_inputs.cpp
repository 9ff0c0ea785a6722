// Sample inputs fed what a host hands on: silence, DC, full scale, a sine and white noise at every
// parameter value and block size, NaN and infinity from a module upstream, nothing at all (an
// unconnected input, its variable null), and blocks the host moves between calls and opens.
// After every step the instance is verified as everywhere (see WatchedInstance::verify): no
// sample written into an input, finite outputs for finite inputs; a read past an input block, or
// through an address the host has replaced, faults on the no-access page there and is named.
#include <cstring>

#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/stimuli.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

constexpr int32_t kBlock = 64;
constexpr int32_t kBlocksPerSignal = 8;
constexpr float kRate = 44100.0f;
// Outputs that pass on a non-finite input must be finite again within a second of finite input.
constexpr int32_t kRecoverySamples = 44100;

void processFed(CheckContext& context, WatchedInstance& instance, InputSignal signal,
                int32_t blocks, const std::string& where) {
    instance.inputs().feed(signal);
    for (int32_t call = 1; call <= blocks; ++call) {
        context.step("%s, the inputs fed %s: process %d of %d (block of %d)", where.c_str(),
                     signalName(signal), call, blocks, instance.host().blockSize());
        instance.process();
    }
}

void everySignal(CheckContext& context, WatchedInstance& instance, const std::string& where) {
    for (const InputSignal signal : kFiniteSignals) {
        processFed(context, instance, signal, kBlocksPerSignal, where);
    }
}

// Full scale and noise at each value a parameter may take: a gain at its extremes included.
void everyParameterValue(CheckContext& context, WatchedInstance& instance) {
    for (const int32_t pin : instance.parameterPins()) {
        int16_t before;
        std::memcpy(&before, instance.host().layout()[size_t(pin)].description.variable,
                    sizeof before);
        for (const int16_t value : parameterValues(instance, pin)) {
            context.step("%s set to %d, status Changed", instance.pinLabel(pin).c_str(), value);
            instance.setParameter(pin, value);
            const std::string where = format("%s at %d", instance.pinLabel(pin).c_str(), value);
            processFed(context, instance, InputSignal::fullScale, 2, where);
            processFed(context, instance, InputSignal::noise, 2, where);
        }
        context.step("%s back to %d", instance.pinLabel(pin).c_str(), before);
        instance.setParameter(pin, before);
    }
}

void blockSizes(CheckContext& context, WatchedInstance& instance) {
    for (const int32_t size : {1, 17, 256, 4096, 16384, kBlock}) {
        context.step("sample inputs: setBlockSize %d", size);
        instance.setBlockSize(size);
        processFed(context, instance, InputSignal::noise, 3, format("block size %d", size));
    }
}

// A host may store a new block address at any time between calls, and hands out new blocks
// between two opens.
void movedBlocks(CheckContext& context, WatchedInstance& instance) {
    instance.inputs().feed(InputSignal::noise);
    for (int32_t move = 1; move <= 3; ++move) {
        context.step("the host moves the input blocks between two process calls (%d of 3)", move);
        instance.moveInputs();
        context.step("the input blocks moved, fed white noise: process (%d of 3)", move);
        instance.process();
    }
    context.step("the host hands out new input blocks, then open again");
    instance.open();
    processFed(context, instance, InputSignal::noise, 4, "new input blocks after a repeated open");
}

void unconnected(CheckContext& context, WatchedInstance& instance) {
    for (const int32_t pin : instance.inputs().variablePins()) {
        const std::string where =
            format("%s unconnected, its variable null", instance.pinLabel(pin).c_str());
        context.step("%s", where.c_str());
        instance.inputs().disconnect(pin);
        processFed(context, instance, InputSignal::noise, 4, where);
        context.step("%s connected again", instance.pinLabel(pin).c_str());
        instance.inputs().reconnect(pin);
    }
    if (instance.inputs().variablePins().size() > 1) {
        instance.inputs().disconnect(-1);
        processFed(context, instance, InputSignal::noise, 4, "every input unconnected");
        instance.inputs().reconnect(-1);
    }
}

// Outputs may hand on NaN or infinity while an input holds them, but recover once it is finite.
void nonFinite(CheckContext& context, WatchedInstance& instance) {
    const int32_t block = instance.host().blockSize();
    for (const InputSignal bad : kNonFiniteSignals) {
        instance.allowNonFiniteOutputs(true);
        processFed(context, instance, bad, 2, "non-finite samples");
        instance.inputs().feed(InputSignal::noise);
        for (int32_t samples = block, call = 1;; samples += block, ++call) {
            context.step("after %s, the inputs fed white noise again: process %d (block of %d)",
                         signalName(bad), call, block);
            instance.process();
            const std::string still = instance.nonFiniteOutput();
            if (still.empty()) {
                break;
            }
            context.require(samples < kRecoverySamples,
                            "%s %d samples after the inputs were finite again, more than a "
                            "second at %.0f Hz: a module may hand on NaN or infinity while an "
                            "input holds them, but its outputs are finite again within a second "
                            "of finite input",
                            still.c_str(), samples, double(kRate));
        }
        instance.allowNonFiniteOutputs(false);
        processFed(context, instance, InputSignal::noise, 2, format("after %s", signalName(bad)));
    }
}

// A host that leaves an input unconnected from the start: null before open.
void unconnectedFromOpen(CheckContext& context) {
    const host::HostOptions options = context.generousOptions();
    context.step("makeModule, every input's variable null before open");
    WatchedInstance instance(context, options);
    instance.setSampleRate(kRate);
    instance.setBlockSize(kBlock);
    instance.prepare();
    instance.inputs().disconnect(-1);
    context.step("open with every input unconnected");
    instance.open();
    processFed(context, instance, InputSignal::noise, 4, "every input unconnected since open");
    context.step("close with every input unconnected");
    instance.close();
}

// Announced larger while the host keeps its blocks: a module that reads the announced size of
// an input reads past the block it has.
void raisedWhileKept(CheckContext& context) {
    constexpr int32_t kFrom = 256;
    constexpr int32_t kTo = 1024;
    host::HostOptions options = context.generousOptions();
    // Room for an output filled to the raised size, found in the guard rather than the heap.
    options.guardSamples = kTo;
    const std::string where =
        format("block size raised from %d to %d after open, the host keeping its %d-sample blocks",
               kFrom, kTo, kFrom);
    context.step("%s: makeModule, setBlockSize %d, open", where.c_str(), kFrom);
    WatchedInstance instance(context, options);
    instance.setBlockSize(kFrom);
    instance.open();
    context.step("%s: setBlockSize %d", where.c_str(), kTo);
    instance.announceBlockSize(kTo);
    everySignal(context, instance, where);
    context.step("%s: close", where.c_str());
    instance.close();
}

}  // namespace

void checkSampleInputs(CheckContext& context) {
    const host::HostOptions options = context.generousOptions();
    context.step("makeModule, sample rate %.0f, block size %d, open with %d pins", double(kRate),
                 kBlock, options.pinCount);
    WatchedInstance instance(context, options);
    instance.setSampleRate(kRate);
    instance.setBlockSize(kBlock);
    instance.prepare();
    if (instance.inputs().empty()) {
        context.step("no sample input to feed: close");
        instance.close();
        return;
    }
    instance.open();
    everySignal(context, instance, format("block size %d", kBlock));
    everyParameterValue(context, instance);
    movedBlocks(context, instance);
    blockSizes(context, instance);
    unconnected(context, instance);
    nonFinite(context, instance);
    context.step("close after the sample inputs");
    instance.close();

    unconnectedFromOpen(context);
    raisedWhileKept(context);
}

}  // namespace modhost::check
