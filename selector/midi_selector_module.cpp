/*
 * Forwards MIDI from one chosen input to a single output, and asks the host for sleep on process
 * calls and status changes. The host writes the choice straight into select, through the address
 * getPinProperties hands out, and onMidiData compares it with each message's input number.
 */
#include "selector/midi_selector_module.h"

#include "module_base/event_handling.h"

namespace {

constexpr int32_t kMidiOutPin = SelectorPinMidiOut;

// By SelectorPin. "MIDI In" repeats to fill the pins the host gives, each copy numbered.
const PinRow kPins[] = {
    {PinDirection::Input, PinDataType::Int16, "Select", "1", "range: 0,99", 0},
    {PinDirection::Output, PinDataType::Midi, "MIDI Out", nullptr, nullptr, 0},
    {PinDirection::Input, PinDataType::Midi, "MIDI In", nullptr, nullptr,
     PinFlagHostNumbered | PinFlagAutoDuplicate},
};

}  // namespace

MidiSelectorModule::MidiSelectorModule(HostCallback callback, void* hostData)
    : ModuleBase(callback, hostData, &eventEntryFor<MidiSelectorModule>) {}

void MODULE_CDECL MidiSelectorModule::processSleep(void* object) {
    static_cast<MidiSelectorModule*>(object)->requestSleep();
}

void MidiSelectorModule::open() {
    // Has to come first: hasPin is false until the table exists. A repeated open replaces the
    // table, so midiOut is looked up again each time.
    ModuleBase::open();
    midiOut = hasPin(kMidiOutPin) ? pinAt(kMidiOutPin) : nullptr;
    selectProcessFunction({&MidiSelectorModule::processSleep, 0, 0, 0});
}

void MidiSelectorModule::onPinStatusChanged(Pin*) {
    requestSleep();
}

bool MidiSelectorModule::getPinProperties(int32_t index, PinDescription* description) {
    switch (index) {
        case SelectorPinSelect:
            return describePin(kPins[index], &select, description);
        case SelectorPinMidiOut:
        case SelectorPinFirstMidiIn:
            return describePin(kPins[index], nullptr, description);
        // Index 3 ends the base open's walk; with 16 host pins it then fills pins 3 to 15 from
        // description 2.
        default:
            return false;
    }
}

void MidiSelectorModule::onMidiData(int32_t clock, int32_t message, int16_t input) {
    const int32_t selected = select;
    // Inputs count from 0: Select 2 passes input 1 and drops input 0. The first test matters for
    // input -1, which would otherwise match Select 0.
    if (selected <= 0 || static_cast<int32_t>(input) + 1 != selected) {
        return;
    }
    if (midiOut != nullptr) {
        midiOut->sendMidi(clock, message);
    }
}
