// A control of inputs that repeat: a row of sample inputs, as many as the host gives, each one
// reading the block the host hands out through getPinBufferAddress, whose address the layer
// keeps from open on; the output holds their sum times Level / 10.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

class MixesInputs : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        selectProcessRoutine(&MixesInputs::processMix);
        ModuleBase::open();
        openBlockSize = getBlockSize();
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        switch (index) {
            case 0:
                description->variable = &level;
                description->direction = PinDirection::Input;
                description->dataType = PinDataType::Int16;
                description->name = "Level";
                description->defaultText = "5";
                description->listText = "range: 0,10";
                return true;
            case kOutPin:
                description->variable = &out;
                description->direction = PinDirection::Output;
                description->dataType = PinDataType::SampleBuffer;
                description->name = "Out";
                return true;
            case kFirstInPin:
                description->direction = PinDirection::Input;
                description->dataType = PinDataType::SampleBuffer;
                description->name = "In";
                description->flags = PinFlagAutoDuplicate | 0x40;
                return true;
            default:
                return false;
        }
    }

  private:
    static constexpr int32_t kOutPin = 1;
    static constexpr int32_t kFirstInPin = 2;

    static void MODULE_CDECL processMix(void* object) {
        auto* self = static_cast<MixesInputs*>(object);
        if (self->hasPin(kOutPin)) {
            self->mix();
        }
    }
    void mix() {
        const int32_t samples = openBlockSize < getBlockSize() ? openBlockSize : getBlockSize();
        const float scale = static_cast<float>(level) / 10.0f;
        pinAt(kOutPin)->sendStatus(sampleClock(), PinStatus::Updating);
        for (int32_t i = 0; out != nullptr && i < samples; ++i) {
            out[i] = 0.0f;
        }
        for (int32_t pin = kFirstInPin; hasPin(pin) && out != nullptr; ++pin) {
            const float* in;
            __builtin_memcpy(&in, pinAt(pin)->variable, sizeof in);
            for (int32_t i = 0; in != nullptr && i < samples; ++i) {
                out[i] += in[i] * scale;
            }
        }
        pinAt(kOutPin)->sendStatus(sampleClock(), PinStatus::Changed);
    }

    int16_t level = 5;
    float* out = nullptr;
    int32_t openBlockSize = 0;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E154Au, "Mix", "Mix (repeated inputs)",
                                      "Mix\nA row of sample inputs, as many as the host gives."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) MixesInputs(callback, hostData);
}
