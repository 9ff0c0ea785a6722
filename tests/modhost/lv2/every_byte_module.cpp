// A module whose texts hold every byte from 1 to 255 in order: its name, its about text, its
// MIDI input's name and a list item (without the ',' and '=' a list text parts items by). None of
// them is well-formed UTF-8 past 0x7F, so each byte must reach the Turtle on its own.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

struct Text {
    char bytes[256];
};

constexpr Text everyByteBut(char left, char out) {
    Text text{};
    int length = 0;
    for (int byte = 1; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (c != left && c != out) {
            text.bytes[length++] = c;
        }
    }
    text.bytes[length] = '\0';
    return text;
}

constexpr Text kEveryByte = everyByteBut('\0', '\0');
// The first item, then a plain second one.
constexpr Text kItemBytes = everyByteBut(',', '=');
struct ListText {
    char bytes[300];
};
constexpr ListText listText() {
    ListText text{};
    int length = 0;
    for (int k = 0; kItemBytes.bytes[k] != '\0'; ++k) {
        text.bytes[length++] = kItemBytes.bytes[k];
    }
    for (const char c : ",Plain") {
        text.bytes[length++] = c;
    }
    return text;
}
constexpr ListText kList = listText();

class EveryByteModule : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    void open() override {
        selectProcessRoutine(&ModuleBase::processSleep);
        ModuleBase::open();
    }
    bool getPinProperties(int32_t index, PinDescription* description) override {
        switch (index) {
            case 0:
                description->variable = &choice_;
                description->direction = PinDirection::Input;
                description->dataType = PinDataType::Int16;
                description->name = "Every Byte";
                description->defaultText = "0";
                description->listText = kList.bytes;
                return true;
            case 1:
                description->direction = PinDirection::Input;
                description->dataType = PinDataType::Midi;
                description->name = kEveryByte.bytes;
                return true;
            default:
                return false;
        }
    }

  private:
    int16_t choice_ = 0;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E1A0Du, kEveryByte.bytes, "Every Byte",
                                      kEveryByte.bytes};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) EveryByteModule(callback, hostData);
}
