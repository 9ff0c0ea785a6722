// The bundle's file for one module (NAME.module beside NAME.ttl): what `modhost lv2 install`
// learnt of the module, for the bridge plug-in (which module library a URI plays, and what each
// port index carries) and for its helper (which library to load, with what settings). Plain
// text, one "key value" a line, so that a person can read what a bundle plays.
#ifndef BRIDGE_SHARED_MODULE_FILE_H
#define BRIDGE_SHARED_MODULE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

enum class PortKind {
    midiInput,     // an atom:Sequence of MIDI in
    midiOutput,    // the same out
    signalOutput,  // a sample-buffer output: lv2:CVPort, or lv2:AudioPort with --outputs audio
    signalInput,   // a sample-buffer input, the same
    control,       // a parameter: an input lv2:ControlPort
};

// One LV2 port; its index is its place in ModuleFile::ports. `ordinal` counts the ports of its
// kind from 0, in the same order: the slot it has in the shared memory.
struct Port {
    PortKind kind;
    uint32_t ordinal;
};

struct ModuleFile {
    std::string uri;
    // A file of the first version (installed before list parameters carried their items' values):
    // a list parameter's control carries the item's place in the list, 0 for the first, as that
    // bundle's Turtle tells the host. Written back as that version.
    bool listItemsByIndex = false;
    // The module library: an absolute path, or one inside the bundle relative to it (--copy).
    std::string library;
    // The count of the module's auto-duplicated MIDI input, 0 for a module without one.
    int32_t inputs = 0;
    // The SCHED_FIFO priority of the helper's processing thread.
    int32_t priority = 0;
    bool audioOutputs = false;
    std::vector<Port> ports;
};

// The version install writes: its first line is "# modhost lv2 module file 2".
constexpr int32_t kModuleFileVersion = 2;

// The file's text; readModuleFile gives back what it was made from.
std::string moduleFileText(const ModuleFile& module);
// False with a one-line `error` (naming the line) for a text that is no module file of version 1
// or 2.
bool readModuleFile(const std::string& text, ModuleFile* module, std::string* error);

// How many ports of `kind` the module has.
uint32_t portCount(const ModuleFile& module, PortKind kind);

// "midi-in", "midi-out", "signal-out", "signal-in", "control".
const char* portKindWord(PortKind kind);

}  // namespace bridge

#endif
