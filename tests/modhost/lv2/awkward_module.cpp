// A module whose texts are hard to carry into Turtle and port symbols: names that start with a
// digit, hold '/', repeat once made symbols, end in a blank or are not ASCII; a list with quotes,
// backslashes and tabs in its items; an about text with control characters and a Latin-1 byte.
// It has every kind of pin a port is made of, and one that makes none. Built with TOO_WIDE, it
// has more sample-buffer inputs than the bridge has room for.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

#if defined(TOO_WIDE)
constexpr int32_t kWideInputs = 9;
#endif

class AwkwardModule : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        selectProcessRoutine(&ModuleBase::processSleep);
        ModuleBase::open();
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
#if defined(TOO_WIDE)
        if (index < kWideInputs) {
            description->variable = &inputs_[index];
            description->direction = PinDirection::Input;
            description->dataType = PinDataType::SampleBuffer;
            description->name = "In";
            return true;
        }
        return false;
#else
        switch (index) {
            case 0:
                parameter(description, &gain_, "2 Gain", "3", "range: -5,10");
                return true;
            case 1:
                parameter(description, &choice_, "A/B", "3",
                          "Say \"hi\"=2, Back\\slash, Tab\tItem");
                return true;
            case 2:
                connection(description, PinDirection::Input, PinDataType::Midi, "a b");
                return true;
            case 3:
                description->variable = &out_;
                connection(description, PinDirection::Output, PinDataType::SampleBuffer,
                           "Strip Out ");
                return true;
            case 4:
                description->variable = &in_;
                connection(description, PinDirection::Input, PinDataType::SampleBuffer,
                           "\xC3\x9Cn\xC3\xAF"
                           "code");
                return true;
            case 5:
                connection(description, PinDirection::Output, PinDataType::Midi,
                           "\xC3\x84\xC3\x96");
                return true;
            case 6:
                parameter(description, &level_, "Level", "-7", nullptr);
                return true;
            case 7:
                description->variable = &mode_;
                connection(description, PinDirection::Input, PinDataType::Byte, "Mode");
                return true;
            default:
                return false;
        }
#endif
    }

  private:
    static void parameter(PinDescription* description, int16_t* variable, const char* name,
                          const char* defaultText, const char* listText) {
        description->variable = variable;
        description->direction = PinDirection::Input;
        description->dataType = PinDataType::Int16;
        description->name = name;
        description->defaultText = defaultText;
        description->listText = listText;
    }
    static void connection(PinDescription* description, PinDirection direction, PinDataType type,
                           const char* name) {
        description->direction = direction;
        description->dataType = type;
        description->name = name;
    }

    int16_t gain_ = 0;
    int16_t choice_ = 0;
    int16_t level_ = 0;
    uint8_t mode_ = 0;
    float* out_ = nullptr;
    float* in_ = nullptr;
#if defined(TOO_WIDE)
    float* inputs_[kWideInputs] = {};
#endif
};

}  // namespace

#if defined(TOO_WIDE)
const DeliverableInfo kDeliverable = {0x1E7E1A0Bu, "Too Wide", "Too Wide",
                                      "Nine sample-buffer inputs."};
#else
const DeliverableInfo kDeliverable = {
    0x1E7E1A0Au, "Awkward \"Names\"", "Awk/ward 2 Names?",
    "About \"quoted\" \\ back\ttab\x01 control \xE9t\xE9\nline 2 \xE2\x86\x92 arrow"};
#endif

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) AwkwardModule(callback, hostData);
}
