// What makes this library quorvel: its record magic, its texts and its module class.
#include <new>

#include "decoder/midi_decoder_module.h"
#include "module_base/deliverable.h"

namespace {

// Serves as both name and identifier in kDeliverable, so editing this text changes both.
const char kName[] = "Zarn Tessik";

// The byte layout described here is the one onMidiData takes apart: 0x00644093 gives status 0x90,
// channel 4, data 64 and 100.
const char kAbout[] =
    "Zarn Tessik - v1.0.3\n"
    "By the quorvel authors, 2026\n"
    "\n"
    "https://quorvel.example.org/\n"
    "\n"
    "quorvel@example.org\n"
    "\n"
    "Converts MIDI to voltage, with an option to strip either realtime or all system messages, "
    "and to monitor one or all MIDI channels.\n"
    "\n"
    "'Int Combined' outputs voltage with all 3 bytes of the MIDI message combined, in the form "
    "0x00d2d1sc, where d2 = data byte 2, d1 = data byte 1, s = status, and c = channel.\n"
    "\n"
    "'Channel' out outputs either the channel number (1..16), or 0 for all channels.\n"
    "\n"
    "Parameter changes reflect in the output immediately.";

}  // namespace

const DeliverableInfo kDeliverable = {0x5EC38B5Fu, kName, kName, kAbout};

// With nothrow, a failed allocation gives a null pointer instead of an exception crossing into the
// caller.
ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) MidiDecoderModule(callback, hostData);
}
