// InstancePatch: a chain of module instances on the stand-in host, played as a LivePatch. Each
// module's MIDI outputs feed the next module's MIDI inputs (output k to input k) within the
// same event, so the chain adds no latency; the last module's outputs are the patch's.
#ifndef TOOLS_MODHOST_LIVE_INSTANCE_PATCH_H
#define TOOLS_MODHOST_LIVE_INSTANCE_PATCH_H

#include <memory>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "host/module_library.h"
#include "tools/modhost/live/live_patch.h"
#include "tools/modhost/parameter_setting.h"

namespace modhost::live {

struct PatchStage {
    std::string library;
    std::vector<ParameterSetting> settings;
};

class InstancePatch : public LivePatch {
  public:
    // Loads every stage's library and lays out its pins, the first module's auto-duplicated
    // MIDI input repeated to `inputs` pins (0 leaves it as described). Null with a one-line
    // `error` for a library that does not load, a setting it refuses, a first module without a
    // MIDI input, or a later one whose input nothing can feed.
    static std::unique_ptr<InstancePatch> create(const std::vector<PatchStage>& stages,
                                                 int32_t inputs, std::string* error);
    ~InstancePatch() override;

    std::vector<std::string> midiInputNames() const override;
    std::vector<std::string> sampleOutputNames() const override;
    std::vector<std::string> midiOutputNames() const override;
    int32_t moduleCount() const override { return static_cast<int32_t>(modules_.size()); }
    bool resolveSetting(int32_t module, const std::string& name, const std::string& value,
                        PatchSetting* setting, std::string* error) const override;

    void configure(int32_t samples, float rate) override;
    void start(MidiOutSink* sink) override;
    void beginPeriod(int32_t clock) override;
    void apply(const PatchSetting& setting) override;
    void midiIn(int32_t input, int32_t clock, uint32_t message) override;
    void process() override;
    const float* sampleOutput(int32_t output) const override;
    bool blocksIntact() const override;
    void close() override;

  private:
    struct Module {
        std::unique_ptr<host::ModuleLibrary> library;
        std::unique_ptr<host::HostInstance> instance;
        std::vector<ResolvedSetting> settings;
        std::vector<int32_t> midiInputs;
        std::vector<int32_t> midiOutputs;
        std::vector<int32_t> sampleOutputs;
        // For every pin, its number among the MIDI outputs, or -1.
        std::vector<int32_t> outputNumber;
    };

    InstancePatch() = default;
    bool addModule(const PatchStage& stage, int32_t inputs, std::string* error);
    // A message module `from` sent: to the next module's input of the same number, or out.
    void route(size_t from, int32_t pin, int32_t clock, uint32_t message);
    std::vector<std::string> names(const Module& module, const std::vector<int32_t>& pins) const;
    // The last module's output blocks, looked up once per block size rather than every period.
    void findOutputBlocks();

    std::vector<Module> modules_;
    std::vector<const float*> outputBlocks_;
    MidiOutSink* sink_ = nullptr;
    int32_t samples_ = 0;
    float rate_ = 0.0f;
    bool started_ = false;
};

}  // namespace modhost::live

#endif
