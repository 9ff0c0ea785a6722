#include "selector/midi_selector_module.h"

#include "module_base/event_handling.h"

namespace {

constexpr int32_t kMidiOutPin = 1;
constexpr uint32_t kMidiInFlags = 0x40 | PinFlagAutoDuplicate;

}  // namespace

MidiSelectorModule::MidiSelectorModule(HostCallback callback, void* hostData)
    : ModuleBase(callback, hostData, &eventEntryFor<MidiSelectorModule>) {}

void MODULE_CDECL MidiSelectorModule::processSleep(void* object) {
    static_cast<MidiSelectorModule*>(object)->callHost(HostOpcode::sleep, 0, 0, nullptr, 0.0f);
}

void MidiSelectorModule::open() {
    ModuleBase::open();
    midiOut = hasPin(kMidiOutPin) ? pinAt(kMidiOutPin) : nullptr;
    selectProcessFunction({&MidiSelectorModule::processSleep, 0, 0, 0});
}

void MidiSelectorModule::onPinStatusChanged(Pin*) {
    callHost(HostOpcode::sleep, 0, 0, nullptr, 0.0f);
}

bool MidiSelectorModule::getPinProperties(int32_t index, PinDescription* description) {
    switch (index) {
        case 0:
            description->variable = &select;
            description->direction = PinDirection::Input;
            description->dataType = PinDataType::Int16;
            description->name = "Select";
            description->defaultText = "1";
            description->listText = "range: 0,99";
            return true;
        case 1:
            description->variable = nullptr;
            description->direction = PinDirection::Output;
            description->dataType = PinDataType::Midi;
            description->name = "MIDI Out";
            return true;
        case 2:
            description->variable = nullptr;
            description->direction = PinDirection::Input;
            description->dataType = PinDataType::Midi;
            description->name = "MIDI In";
            description->flags = kMidiInFlags;
            return true;
        default:
            return false;
    }
}

void MidiSelectorModule::onMidiData(int32_t clock, int32_t message, int16_t input) {
    const int32_t selected = select;
    if (selected <= 0 || static_cast<int32_t>(input) + 1 != selected) {
        return;
    }
    if (midiOut != nullptr) {
        midiOut->sendMidi(clock, message);
    }
}
