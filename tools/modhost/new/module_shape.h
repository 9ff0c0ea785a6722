// What `modhost new` is asked to make: a module's name and the pins it has, read from the
// command line and checked before anything is written.
#ifndef TOOLS_MODHOST_NEW_MODULE_SHAPE_H
#define TOOLS_MODHOST_NEW_MODULE_SHAPE_H

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

// A list or range parameter, in the order the command line gives them.
struct ParameterShape {
    std::string name;
    bool isList = false;
    std::vector<std::string> items;  // a list's items, numbered from 0
    int32_t low = 0;                 // a range's bounds and default
    int32_t high = 0;
    int32_t defaultValue = 0;
};

// Pins in this order: the parameters, the MIDI inputs, the sample inputs, the sample outputs,
// the MIDI outputs.
struct ModuleShape {
    std::string name;  // the library's and the target's name: lower case, digits, '_'
    int32_t midiInputs = 1;
    int32_t sampleInputs = 0;
    int32_t sampleOutputs = 1;
    int32_t midiOutputs = 0;
    // A module that makes or processes sound in its process routine, block by block, rather than
    // in its events: with sample inputs a gain of them, without an LFO.
    bool process = false;
    std::vector<ParameterShape> parameters;
};

// The limits of one module's counts.
constexpr int32_t kMostPinsOfAKind = 16;

// Each reader: false with `why` telling what is wrong with the text.
bool readModuleName(const std::string& text, std::string* why);
// "NAME=A,B,...".
bool readListParameter(const std::string& text, ParameterShape* parameter, std::string* why);
// "NAME=MIN,MAX,DEFAULT".
bool readRangeParameter(const std::string& text, ParameterShape* parameter, std::string* why);
// Two pins whose names, or the code names made of them, are the same; too many parameters.
bool checkPinNames(const ModuleShape& shape, std::string* why);

// "note_gate" as the texts and the code show it: "Note Gate", "NoteGate".
std::string displayNameOf(const std::string& moduleName);
// A pin's name as a C++ name: "Fine Tune" gives "FineTune" and, as a member, "fineTuneValue".
std::string codeNameOf(const std::string& pinName);
std::string memberNameOf(const std::string& pinName);

// The generated pins' names: "MIDI In" for one, "MIDI In 1", "MIDI In 2"... for several.
std::string numberedPinName(const char* base, int32_t count, int32_t index);

}  // namespace modhost

#endif
