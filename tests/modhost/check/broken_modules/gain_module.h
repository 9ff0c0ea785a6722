// GainModule: the smallest module on the layer that processes a sample input: a range parameter,
// one sample input and one sample output, written in the process routine. It passes the whole
// check battery; each broken test module of sample inputs derives from it and adds one fault,
// so that a failure points at that fault alone.
#ifndef TESTS_MODHOST_CHECK_BROKEN_MODULES_GAIN_MODULE_H
#define TESTS_MODHOST_CHECK_BROKEN_MODULES_GAIN_MODULE_H

#include "module_base/module_base.h"

// Pins: 0 "Gain" (0 to 200 percent, default 50), 1 "In", 2 "Out". Each process call announces
// "Out" Updating, writes the input times Gain / 100 into it (silence for an unconnected input,
// whose variable is null) and announces it Changed. It reads and writes the smaller of the size
// taken at open and the host's current size: a host may announce a larger size before it hands
// out larger blocks.
class GainModule : public ModuleBase {
  public:
    GainModule(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) {}

    void open() override;
    bool getPinProperties(int32_t index, PinDescription* description) override;

  protected:
    static constexpr int32_t kInPin = 1;
    static constexpr int32_t kOutPin = 2;

    static void MODULE_CDECL processGain(void* object);
    // The input block to read this block: the host's, as its variable holds it now.
    virtual const float* inputBlock() { return in; }
    // How many samples of the blocks to read and write.
    virtual int32_t samplesToProcess();
    // Writes `samples` samples of `out` from those of `input`, which is null when unconnected.
    virtual void render(const float* input, float* output, int32_t samples);
    float factor() const { return static_cast<float>(gain) / 100.0f; }

    int16_t gain = 50;
    float* in = nullptr;
    float* out = nullptr;
    int32_t openBlockSize = 0;
};

#endif
