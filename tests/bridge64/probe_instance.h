// One plug-in instance as the probe hosts it: a buffer for every port of the module file (a
// port can be left unconnected) and for the free-wheeling control after them, MIDI written into
// the input sequences and read back from the output ones, run() followed by the worker's
// responses. Running allocates nothing.
#ifndef TESTS_BRIDGE64_PROBE_INSTANCE_H
#define TESTS_BRIDGE64_PROBE_INSTANCE_H

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bridge/shared/module_file.h"
#include "tests/bridge64/probe_host.h"

namespace probe {

struct Midi {
    uint32_t frame;
    std::vector<uint8_t> bytes;
};

inline bool operator==(const Midi& a, const Midi& b) {
    return a.frame == b.frame && a.bytes == b.bytes;
}

class ProbeInstance {
  public:
    static constexpr uint32_t kMostFrames = 40000;
    static constexpr uint32_t kSequenceBytes = 1 << 16;

    // Null instance() when instantiate refused.
    // `worker` null: a host without one; else `client` is the instance's place in it.
    ProbeInstance(const LV2_Descriptor* descriptor, const bridge::ModuleFile& module, double rate,
                  const std::string& bundle, const LV2_Feature* const* features,
                  ProbeWorker* worker, uint32_t client);
    ~ProbeInstance();

    LV2_Handle instance() const { return instance_; }
    // Leaves port `index` unconnected (null) from now on.
    void disconnect(uint32_t index);

    void setControl(uint32_t ordinal, float value) { controls_[ordinal] = value; }
    // The free-wheeling port's value, as a host sets it for an export.
    void setFreeWheeling(bool on) { freeWheeling_ = on ? 1.0f : 0.0f; }
    void activate() { descriptor_->activate(instance_); }
    void deactivate() { descriptor_->deactivate(instance_); }
    float* signalIn(uint32_t ordinal) { return signalIns_[ordinal].data(); }
    const float* signalOut(uint32_t ordinal) const { return signalOuts_[ordinal].data(); }
    // The output port's capacity in bytes, as the host writes it into atom.size before run.
    void setOutputCapacity(uint32_t bytes) { outputCapacity_ = bytes; }

    // Empties every input sequence.
    void clearMidi();
    // Appends to input `ordinal`'s sequence (in frame order), without allocating.
    void addMidi(uint32_t ordinal, uint32_t frame, const uint8_t* bytes, uint32_t size);
    void addMidi(uint32_t ordinal, uint32_t frame, std::initializer_list<uint8_t> bytes);
    // The time unit input `ordinal`'s sequence says its events are stamped in.
    void setInputUnit(uint32_t ordinal, LV2_URID unit) {
        sequence(midiIns_[ordinal])->body.unit = unit;
    }
    // Takes `bytes` off the end of input `ordinal`'s sequence size (its events stay in the
    // buffer): a host's sequence whose last event does not fit it.
    void shortenInput(uint32_t ordinal, uint32_t bytes) {
        sequence(midiIns_[ordinal])->atom.size -= bytes;
    }
    // Any atom (a non-MIDI event), to see it ignored.
    void addAtom(uint32_t ordinal, uint32_t frame, LV2_URID type, const void* body, uint32_t size);
    std::vector<Midi> midiOut(uint32_t ordinal) const;
    // How many events output `ordinal`'s sequence holds, without allocating.
    uint32_t midiOutCount(uint32_t ordinal) const;

    // run(frames), then the worker's responses, as a host's cycle.
    void run(uint32_t frames);

  private:
    LV2_Atom_Sequence* sequence(std::vector<uint64_t>& buffer) {
        return reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
    }

    const LV2_Descriptor* descriptor_;
    bridge::ModuleFile module_;
    LV2_Handle instance_ = nullptr;
    ProbeWorker* worker_;
    uint32_t client_ = 0;
    float freeWheeling_ = 0.0f;
    LV2_URID sequenceType_ = 0;
    LV2_URID midiType_ = 0;
    LV2_URID chunkType_ = 0;
    uint32_t outputCapacity_ = kSequenceBytes;
    std::vector<std::vector<uint64_t>> midiIns_;
    std::vector<std::vector<uint64_t>> midiOuts_;
    std::vector<std::vector<float>> signalIns_;
    std::vector<std::vector<float>> signalOuts_;
    std::vector<float> controls_;
};

}  // namespace probe

#endif
