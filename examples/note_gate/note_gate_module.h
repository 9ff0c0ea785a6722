// NoteGateModule: a monophonic MIDI-to-control converter. The last note held sets a gate and a
// pitch signal, as a keyboard drives an oscillator and an envelope.
#ifndef EXAMPLES_NOTE_GATE_NOTE_GATE_MODULE_H
#define EXAMPLES_NOTE_GATE_NOTE_GATE_MODULE_H

#include "module_base/module_base.h"
#include "module_base/pin_row.h"

// The pins, numbered as the host numbers them: none of the descriptions is skipped.
enum NoteGatePin : int32_t {
    kChannelPin = 0,    // list parameter: Omni, or the one MIDI channel 1 to 16 listened to
    kTransposePin = 1,  // range parameter: semitones added to every note, -24 to 24
    kMidiInPin = 2,     // MIDI input
    kGatePin = 3,       // output: 1 while a note is held, else 0
    kPitchPin = 4,      // output: (note + transpose - 60) / 12, that is 1 per octave, 0 at C4
};

class NoteGateModule : public ModuleBase {
  public:
    NoteGateModule(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) {}

    void open() override;
    bool getPinProperties(int32_t index, PinDescription* description) override;
    void onMidiData(int32_t clock, int32_t message, int16_t input) override;
    void onPinStatusChanged(Pin* pin) override;

    // Notes remembered for falling back to when the newest is released; an older one is
    // forgotten when a newer note needs its place.
    static constexpr int32_t kHeldNotes = 16;

  private:
    bool listensTo(int32_t message) const;
    void press(int32_t key);
    void release(int32_t key);
    void releaseAll();
    // Announces both outputs Updating, fills their blocks from the held notes, announces Changed.
    void writeOutputs();
    void announceOutputs(PinStatus status) const;

    // Parameters: the host stores them through the addresses getPinProperties hands out.
    int16_t channel = 0;
    int16_t transpose = 0;
    // The host's sample blocks of the two outputs.
    float* gateBlock = nullptr;
    float* pitchBlock = nullptr;
    // The block size when the module was opened.
    int32_t openBlockSize = 0;

    // Held keys, oldest first; the last one sounds.
    uint8_t heldKeys[kHeldNotes] = {};
    int32_t heldCount = 0;
    // The key the pitch output follows; it stays after the last release, so a release tail
    // keeps its pitch.
    int32_t soundingKey = 60;
};

#endif
