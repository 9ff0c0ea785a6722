// LevelModule: the smallest module on the layer with a parameter, a MIDI input and a sample
// output. It passes the whole check battery; each broken test module derives from it and adds
// one fault, so that a failure points at that fault alone.
#ifndef TESTS_MODHOST_CHECK_BROKEN_MODULES_LEVEL_MODULE_H
#define TESTS_MODHOST_CHECK_BROKEN_MODULES_LEVEL_MODULE_H

#include "module_base/module_base.h"

// Pins: 0 "Level" (0 to 10, default 5), 1 "MIDI In", 2 "Out". Every note-on sets "Out" to its
// velocity times Level / 1270, in the whole block; a status change sets it to 0. The block is
// filled to the smaller of the size taken at open and the host's current size: a host may
// announce a larger size before it hands out larger blocks.
class LevelModule : public ModuleBase {
  public:
    LevelModule(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) {}

    void open() override;
    void onPinStatusChanged(Pin* pin) override;
    bool getPinProperties(int32_t index, PinDescription* description) override;
    void onMidiData(int32_t clock, int32_t message, int16_t input) override;

  protected:
    static constexpr int32_t kOutPin = 2;

    // The value a note-on of this velocity gives.
    virtual float levelFor(int32_t velocity) const;
    // Writes `value` into the first `samples` samples of the block.
    virtual void fill(float* block, int32_t samples, float value);
    // How many samples of the block to fill.
    virtual int32_t samplesToFill();
    void write(float value);

    int16_t level = 5;
    float* out = nullptr;
    int32_t openBlockSize = 0;
};

#endif
