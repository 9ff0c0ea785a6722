// MixModule: a row of sample inputs on the layer, as many as the host gives, each reading the
// block the host hands out through getPinBufferAddress, whose address the layer keeps from open
// on. It passes the whole check battery; a broken test module of such rows derives from it and
// adds one fault.
#ifndef TESTS_MODHOST_CHECK_BROKEN_MODULES_MIX_MODULE_H
#define TESTS_MODHOST_CHECK_BROKEN_MODULES_MIX_MODULE_H

#include "module_base/module_base.h"

// Pins: 0 "Level" (0 to 10, default 5), 1 "Out", then "In" repeated for every pin the host adds
// (auto-duplicated, no variable). Each process call announces "Out" Updating, writes the sum of
// the inputs times Level / 10 into it (an input whose address is null adds nothing) and
// announces it Changed, over the smaller of the size taken at open and the host's current size.
class MixModule : public ModuleBase {
  public:
    MixModule(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) {}

    void open() override;
    bool getPinProperties(int32_t index, PinDescription* description) override;

  protected:
    static constexpr int32_t kOutPin = 1;
    static constexpr int32_t kFirstInPin = 2;

    static void MODULE_CDECL processMix(void* object);
    // Adds `samples` samples of `input`, the block of the row's input `row` (0 for the first),
    // times `scale` into `output`.
    virtual void add(int32_t row, const float* input, float* output, int32_t samples, float scale);

    int16_t level = 5;
    float* out = nullptr;
    int32_t openBlockSize = 0;

  private:
    void mix();
};

#endif
