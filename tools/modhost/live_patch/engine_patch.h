// EnginePatch: the play engine's patch and engine, played as a LivePatch. The engine watches the
// last module; this is its sink, and hands the module's blocks and sent messages on.
#ifndef TOOLS_MODHOST_LIVE_PATCH_ENGINE_PATCH_H
#define TOOLS_MODHOST_LIVE_PATCH_ENGINE_PATCH_H

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/pin_layout.h"
#include "tools/modhost/engine/engine.h"
#include "tools/modhost/engine/patch.h"
#include "tools/modhost/live_patch/live_patch.h"

namespace modhost::live {

class EnginePatch : public LivePatch, private Sink {
  public:
    // Loads every module of the chain (the first one's auto-duplicated MIDI input repeated
    // `inputs` times; 0 when --inputs was not given) and checks its settings. The first module's
    // MIDI and sample inputs are the front end's to feed; it may have neither. Null with a
    // one-line `error` for a library that does not load, a setting it refuses, modules that
    // cannot be chained, a later module's sample input that nothing feeds, or --inputs for a
    // first module without an auto-duplicated MIDI input.
    static std::unique_ptr<EnginePatch> create(const std::vector<ModuleSetup>& modules,
                                               int32_t inputs, std::string* error);
    ~EnginePatch() override;

    std::vector<std::string> midiInputNames() const override;
    std::vector<std::string> sampleInputNames() const override;
    std::vector<std::string> sampleOutputNames() const override;
    std::vector<std::string> midiOutputNames() const override;
    int32_t moduleCount() const override { return static_cast<int32_t>(patch_->size()); }
    bool resolveSetting(int32_t module, const std::string& name, const std::string& value,
                        PatchSetting* setting, std::string* error) const override;
    const std::vector<PatchParameter>& parameters() const override { return parameters_; }
    int16_t parameterValue(size_t index) const override {
        return values_[index].load(std::memory_order_relaxed);
    }

    bool configure(int32_t samples, float rate, std::string* error) override;
    bool start(MidiOutSink* sink, std::string* error) override;
    int32_t clock() const override { return engine_->blockStart(); }
    void apply(const PatchSetting& setting) override;
    void midiIn(int32_t input, int32_t clock, uint32_t message) override;
    float* sampleInput(int32_t input) override { return inputs_[static_cast<size_t>(input)]; }
    void process() override;
    const float* sampleOutput(int32_t output) const override;
    void renderOutputInto(int32_t output, float* block) override {
        engine_->renderInto(static_cast<size_t>(output), block);
    }
    bool blocksIntact() const override { return engine_->moduleWritingPastBlocks() < 0; }
    void close() override;

  private:
    EnginePatch() = default;
    void onEvent(const EventOutcome& outcome) override;
    void onBlock(const BlockOutcome& outcome) override;
    void sendOut(const SentMidi* sent, size_t count);
    std::vector<std::string> names(size_t module, const std::vector<int32_t>& pins) const;
    // "module 2: Strip Out, Channel" (without the module in a patch of one).
    std::string parameterNames(size_t module) const;
    // The parameters as the opened modules' tables give them, with the values they hold.
    bool listParameters(std::string* error);

    std::unique_ptr<Patch> patch_;
    std::unique_ptr<Engine> engine_;
    // Each module's pins as its table will be, known before it opens.
    std::vector<std::vector<host::PinSlot>> layouts_;
    EngineSettings settings_;
    MidiOutSink* sink_ = nullptr;
    std::vector<const float*> outputs_;
    // The first module's sample-input blocks, from start() on.
    std::vector<float*> inputs_;
    std::vector<PatchParameter> parameters_;
    // Per parameter, what apply() stored last; per module and pin, its parameter's index or -1.
    std::unique_ptr<std::atomic<int16_t>[]> values_;
    std::vector<std::vector<int32_t>> parameterOfPin_;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace modhost::live

#endif
