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
    // The module library: an absolute path, or one inside the bundle relative to it (--copy).
    std::string library;
    // The count of the module's auto-duplicated MIDI input, 0 for a module without one.
    int32_t inputs = 0;
    // The SCHED_FIFO priority of the helper's processing thread.
    int32_t priority = 0;
    bool audioOutputs = false;
    std::vector<Port> ports;
};

// The file's text; readModuleFile gives back what it was made from.
std::string moduleFileText(const ModuleFile& module);
// False with a one-line `error` (naming the line) for a text this version did not write.
bool readModuleFile(const std::string& text, ModuleFile* module, std::string* error);

// How many ports of `kind` the module has.
uint32_t portCount(const ModuleFile& module, PortKind kind);

// "midi-in", "midi-out", "signal-out", "signal-in", "control".
const char* portKindWord(PortKind kind);

}  // namespace bridge

#endif
