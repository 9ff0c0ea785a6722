// What makes this library Note Gate: its record magic, its texts and its module class.
#include <new>

#include "module_base/deliverable.h"
#include "note_gate_module.h"

namespace {

const char kName[] = "Note Gate";

const char kAbout[] =
    "Note Gate - v1.0\n"
    "An example module of the module kit\n"
    "\n"
    "Turns MIDI notes into a gate and a pitch signal. The last note held sounds; releasing it "
    "falls back to the note held before.\n"
    "\n"
    "'Gate' is 1 while a note is held. 'Pitch' is 1 per octave, 0 at middle C (C4), plus "
    "'Transpose' semitones. 'Channel' listens to one MIDI channel or to all (Omni).";

}  // namespace

// The magic word is this module's own constant in every record it makes: a host tells its
// modules' records apart by it. The identifier is what a host saves in a patch to find the
// module again, so it never changes once published.
const DeliverableInfo kDeliverable = {0x4E47A7E5u, kName, "Note Gate 1", kAbout};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) NoteGateModule(callback, hostData);
}
