// MidiSelectorModule: passes on the MIDI messages of the one input that "Select" names.
#ifndef SELECTOR_MIDI_SELECTOR_MODULE_H
#define SELECTOR_MIDI_SELECTOR_MODULE_H

#include "module_base/module_base.h"

// The selector's pins, numbered as its descriptions and its pin table number them.
enum SelectorPin : int32_t {
    SelectorPinSelect = 0,   // number parameter "Select"
    SelectorPinMidiOut = 1,  // MIDI output "MIDI Out"
    // MIDI input "MIDI In", the first of as many as the host gives the instance.
    SelectorPinFirstMidiIn = 2,
};

// Pins: 0 "Select" (a number 0 to 99), 1 "MIDI Out", and from 2 on as many "MIDI In" as the host
// gives the instance. A message on input i goes out unchanged, at its own time, when
// Select == i + 1.
class MidiSelectorModule final : public ModuleBase {
  public:
    MidiSelectorModule(HostCallback callback, void* hostData);

    void onPinStatusChanged(Pin* pin) override;
    void open() override;
    bool getPinProperties(int32_t index, PinDescription* description) override;
    void onMidiData(int32_t clock, int32_t message, int16_t input) override;

  private:
    static void MODULE_CDECL processSleep(void* object);

    // Owned by the host, which stores the parameter here; read afresh for every message. Zero
    // until the host's first store, which drops every message.
    int16_t select = 0;
    // "MIDI Out", found at open; null before open or with fewer than two host pins, when there
    // is nothing to send on.
    Pin* midiOut = nullptr;
};

#endif
