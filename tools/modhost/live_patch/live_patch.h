// LivePatch: what modhost live needs of the modules it plays, one period at a time. The JACK
// front end sees only this; the patch behind it owns the instances, their blocks and their clock.
#ifndef TOOLS_MODHOST_LIVE_PATCH_LIVE_PATCH_H
#define TOOLS_MODHOST_LIVE_PATCH_LIVE_PATCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modhost/text/pin_text.h"

namespace modhost::live {

// Receives what the last module sends on its MIDI outputs, while the period's events run.
class MidiOutSink {
  public:
    virtual ~MidiOutSink() = default;
    // `output` counts the last module's MIDI outputs from 0; `clock` is the message's time.
    virtual void midiOut(int32_t output, int32_t clock, uint32_t message) = 0;
};

// A parameter change resolved before it reaches the real-time thread.
struct PatchSetting {
    int32_t module;  // 0 = the first module of the chain
    int32_t pin;
    int16_t value;
};

// A parameter of a module of the chain: what the console lists and names.
struct PatchParameter {
    int32_t module;  // 0 = the first module of the chain
    int32_t pin;
    std::string name;
    PinChoices choices;
};

class LivePatch {
  public:
    virtual ~LivePatch() = default;

    // The pin names of the first module's MIDI inputs and sample-buffer inputs, of the last
    // module's sample-buffer outputs and of its MIDI outputs, in pin order. A module may have no
    // MIDI input, or no input at all.
    virtual std::vector<std::string> midiInputNames() const = 0;
    virtual std::vector<std::string> sampleInputNames() const = 0;
    virtual std::vector<std::string> sampleOutputNames() const = 0;
    virtual std::vector<std::string> midiOutputNames() const = 0;
    virtual int32_t moduleCount() const = 0;

    // A parameter by its name and a value as a person types them, for module `module` or, with
    // -1, the first module that has it. False with a one-line `error` when nothing matches.
    virtual bool resolveSetting(int32_t module, const std::string& name, const std::string& value,
                                PatchSetting* setting, std::string* error) const = 0;
    // After start(): every parameter of every module, in chain and pin order.
    virtual const std::vector<PatchParameter>& parameters() const = 0;
    // After start(), from any thread: the value last stored in parameters()[index].
    virtual int16_t parameterValue(size_t index) const = 0;

    // The largest period the patch takes: every block is made this long before the modules open,
    // so that a later period of any size up to it needs nothing but the announcement. JACK's own
    // largest buffer size.
    static constexpr int32_t kBlockCapacity = 8192;

    // Not on the real-time thread, with no period running: tells every module the rate and the
    // block size (its blocks stay; a grown block carries its last sample on to the new end).
    // Before start() it only prepares. False with a one-line `error`, the block size unchanged,
    // for more than kBlockCapacity samples.
    virtual bool configure(int32_t samples, float rate, std::string* error) = 0;
    // Opens every module and applies the settings given on the command line; false with a
    // one-line `error` when that cannot be done.
    virtual bool start(MidiOutSink* sink, std::string* error) = 0;

    // The sample clock at the first frame of the coming period.
    virtual int32_t clock() const = 0;
    // The real-time calls of one period, in this order: any settings, the period's MIDI events
    // in time order and its sample inputs filled, process. None of them allocates.
    virtual void apply(const PatchSetting& setting) = 0;
    virtual void midiIn(int32_t input, int32_t clock, uint32_t message) = 0;
    // After start(): the block of sample input `input` (counted from 0 as sampleInputNames lists
    // them) that the module reads in the coming period. The front end writes the period's frames
    // into it, one sample per frame, before process(): one copy from its own buffer (a JACK port,
    // the bridge's shared memory). The address holds from start() to close(), across every
    // configure(); what is not written keeps the samples of the period before. A module hears no
    // status on such an input: it reads the block in its process routine.
    virtual float* sampleInput(int32_t input) = 0;
    virtual void process() = 0;
    // Output `output`'s block as the period left it, one sample per frame.
    virtual const float* sampleOutput(int32_t output) const = 0;
    // Before process(): the period renders output `output` straight into `block` (the front end's
    // own buffer, one sample per frame of the period), and sampleOutput() gives `block` once it
    // ran, so that a front end that would copy the block out as it stands has nothing to copy.
    // It holds for that output until the next call; null renders into a block of the patch's own.
    virtual void renderOutputInto(int32_t output, float* block) = 0;

    // False once a module wrote past the end of a block.
    virtual bool blocksIntact() const = 0;
    // Closes every instance; nothing runs the patch afterwards.
    virtual void close() = 0;
};

}  // namespace modhost::live

#endif
