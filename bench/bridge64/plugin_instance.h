// One instance of the bridge's plug-in, loaded from a bundle as a host loads it: dlopen of its
// binary, lv2_lib_descriptor(bundle, features) with urid:map and the block length options, the
// descriptor whose URI is asked for, instantiate, a buffer on every port, activate. Its ports
// come from the bundle's module file of that URI.
#ifndef BENCH_BRIDGE64_PLUGIN_INSTANCE_H
#define BENCH_BRIDGE64_PLUGIN_INSTANCE_H

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bridge64/midi_load.h"
#include "bench/bridge64/urid_map.h"
#include "bridge/shared/bridge_memory.h"
#include "bridge/shared/module_file.h"

namespace bridgebench {

class PluginInstance {
  public:
    // Null with a one-line `error` when the bundle has no such module or the plug-in refuses.
    // `controls` are the control ports' values by ordinal (the rest stay 0).
    // `extra`: one more feature for the instance (a host's worker), or null.
    static std::unique_ptr<PluginInstance> load(const std::string& bundle, const std::string& uri,
                                                double rate, int32_t block,
                                                const std::vector<float>& controls, int perPeriod,
                                                std::string* error,
                                                const LV2_Feature* extra = nullptr);
    ~PluginInstance();

    // One run(frames) with the load's notes on the first MIDI input, written before the clock
    // starts; its nanoseconds.
    int64_t timedRun(uint32_t frames);

    const LV2_Descriptor* descriptor() const { return descriptor_; }
    LV2_Handle handle() const { return handle_; }
    // After a run: the events on the first MIDI output, and the last sample of signal output
    // `ordinal` (by its place among the signal outputs).
    uint32_t midiOutCount() const;
    float lastSample(uint32_t ordinal, uint32_t frames) const;
    // The last note of the last run's input.
    const Note& lastNote() const { return lastNote_; }

  private:
    explicit PluginInstance(int perPeriod) : load_(perPeriod) {}
    bool open(const std::string& bundle, const std::string& uri, double rate, int32_t block,
              const LV2_Feature* extra, std::string* error);
    void connectPorts(const std::vector<float>& controls);
    void writeInput(uint32_t frames);
    void clearOutputs();

    MidiLoad load_;
    UridMap urids_;
    LV2_URID midiEvent_ = 0;
    LV2_URID sequence_ = 0;
    LV2_URID chunk_ = 0;
    int32_t block_ = 0;
    std::vector<LV2_Options_Option> options_;
    std::vector<LV2_Feature> features_;
    std::vector<const LV2_Feature*> featureList_;
    void* library_ = nullptr;
    const LV2_Lib_Descriptor* lib_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    bool active_ = false;
    bridge::ModuleFile module_;
    // One buffer per port, 8-byte aligned: samples, a control value or an atom sequence.
    std::vector<std::vector<uint64_t>> buffers_;
    std::vector<size_t> midiInputs_;
    std::vector<size_t> midiOutputs_;
    std::vector<size_t> signalOutputs_;
    Note lastNote_{};
};

}  // namespace bridgebench

#endif
