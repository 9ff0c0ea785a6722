// A module with a parameter and a sample output but no MIDI input: nothing to play live.
#include <new>

#include "module_base/deliverable.h"
#include "module_base/module_base.h"

namespace {

// Two pins, an Int16 input and a sample output, and a process function that only asks the host to
// sleep.
class ConstantModule : public ModuleBase {
  public:
    ConstantModule(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) {}

    void open() override {
        selectProcessFunction({&ConstantModule::processSleep, 0, 0, 0});
        ModuleBase::open();
    }

    // Index 0 is the input and 1 the output. Any other index answers false, though direction has
    // been set to Output by then. The description points at members of this object, so those
    // pointers hold only while it lives.
    bool getPinProperties(int32_t index, PinDescription* description) override {
        description->direction = index == 0 ? PinDirection::Input : PinDirection::Output;
        switch (index) {
            case 0:
                description->variable = &level;
                description->dataType = PinDataType::Int16;
                description->name = "Level";
                description->defaultText = "0";
                return true;
            case 1:
                description->variable = &out;
                description->dataType = PinDataType::SampleBuffer;
                description->name = "Out";
                return true;
            default:
                return false;
        }
    }

  private:
    // Static because it is handed over as a plain function pointer; the void* must be the
    // ConstantModule itself for the cast back to hold.
    static void MODULE_CDECL processSleep(void* object) {
        static_cast<ConstantModule*>(object)->callHost(HostOpcode::sleep, 0, 0, nullptr, 0.0f);
    }

    int16_t level = 0;
    float* out = nullptr;
};

}  // namespace

const DeliverableInfo kDeliverable = {0x1E7E2001u, "Constant", "Constant (no MIDI input)",
                                      "Constant\nA module modhost live cannot play."};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    // When memory runs out this gives null instead of throwing std::bad_alloc.
    return new (std::nothrow) ConstantModule(callback, hostData);
}
