// The options of modhost play: the patch (a module, or several joined by --then), the MIDI file
// and the WAV inputs, the run and the outputs.
#ifndef TOOLS_MODHOST_PLAY_PLAY_OPTIONS_H
#define TOOLS_MODHOST_PLAY_PLAY_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modhost/engine/patch.h"

namespace modhost {

enum class InputMode { Single, Track, Channel };

// --input PIN=FILE.wav[:CH]: a WAV file's channel into a sample input of the module the option
// follows.
struct InputFile {
    // The module (0 = LIB) and its entry in that module's ModuleSetup::filledInputs.
    size_t module;
    size_t filled;
    std::string path;
    // From 1; 0 when the option names none (a mono file).
    int32_t channel;
};

struct PlayOptions {
    // The first module, then one per --then, each with its own --set and --input options.
    std::vector<ModuleSetup> modules;
    // Empty when there is no MIDI file.
    std::string midi;
    std::vector<InputFile> inputs;
    // How long the run lasts (--seconds); 0 when it lasts as long as its file and inputs.
    double seconds = 0;
    // A table row every this many samples (--every); -1 when not given (every 0.1 s for a
    // watched module with no MIDI input, none otherwise), 0 for none.
    int64_t every = -1;
    double rate = 44100;
    int32_t block = 1024;
    InputMode inputMode = InputMode::Single;
    std::string csv;
    std::string plot;
    std::string wav;
    std::string midiOut;
    // The messages the shown module sent, as CSV.
    std::string midiCsv;
    // What the WAV's samples are scaled by (--gain, --gain-db).
    double gain = 1;
    // The module the outputs show, counted from 1; 0 for the last.
    int32_t show = 0;
};

// True to run. False when play is done: with `exitCode` 0 after --help (which prints `usage`) or
// --version, 2 after the one line of a fault (an unknown option, a bad value, missing operands).
// An output given twice, or two outputs naming one file, are faults too.
bool parsePlayOptions(int argc, char** argv, const char* usage, PlayOptions* options,
                      int* exitCode);

// True when an output goes to standard output ("-").
bool writesStandardOutput(const PlayOptions& options);

}  // namespace modhost

#endif
