/*
 * Writes the text report of a play from state that others have filled; it changes nothing itself.
 * The heading comes first: the modules, the file or the length, the WAV inputs, the host settings
 * and one line per joined module. The watched module's pin roles then decide which tables follow
 * and how the summary is worded. Small helpers build the line fragments, and those for optional
 * parts return either an empty string or text with its own leading separator, so callers can join
 * them without tests.
 */
#include "tools/modhost/play/play_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost {

namespace {

// "Strip Out␣=1 (Timing)": a parameter as stored now, with its list item's name.
std::string parameterText(const host::PinSlot& slot) {
    // The value is read from the module's own variable at the time of the call, so the report
    // shows what the run left there if it is printed afterwards. Copying the bytes avoids relying
    // on the pointer's type or alignment.
    int16_t value = 0;
    std::memcpy(&value, slot.description.variable, sizeof value);
    std::string text = visibleName(slot.description.name) + "=" + std::to_string(value);
    PinChoices choices;
    std::string ignored;
    if (parameterChoices(slot.description.listText, &choices, &ignored)) {
        for (const ListItem& item : choices.items) {
            // An item whose name is just its number adds nothing: "Voices=4" is not printed as
            // "Voices=4 (4)". When the list text does not parse, or no item has the value, the
            // number stands alone.
            if (item.value == value && item.name != std::to_string(value)) {
                return text + " (" + item.name + ")";
            }
        }
    }
    return text;
}

// For two parameters this gives "; A=1 B=2", ready to follow the pin count. A module without
// parameters gives an empty string, so no stray semicolon is printed.
std::string parameterLine(const PatchModule& module) {
    std::string line;
    for (int32_t pin : module.roles.parameters) {
        line += " " + parameterText(module.instance->layout()[static_cast<size_t>(pin)]);
    }
    return line.empty() ? "" : ";" + line;
}

// Single leaves the switch and shares the final return, so the function has a result for a value
// outside the enumeration too.
const char* inputsText(InputMode inputs) {
    switch (inputs) {
        case InputMode::Track:
            return "input = track";
        case InputMode::Channel:
            return "input = channel - 1";
        case InputMode::Single:
            break;
    }
    return "all messages on input 0";
}

// A module may have no name, and a std::string must not be built from a null pointer, hence the
// "?".
std::string moduleText(const PatchModule& module) {
    return std::string(module.properties.name != nullptr ? module.properties.name : "?") + " (" +
           baseName(module.setup.library) + ")";
}

// What the module before feeds module k: "MIDI from module 1, In from module 1's Status".
std::string feedsText(const Patch& patch, size_t k) {
    // k counts from 0 and must be at least 1, since module k - 1 is read. Printed numbers count
    // from 1, so the feeding module k - 1 appears as "module k": for k = 1 the text says "module
    // 1".
    const PatchModule& module = patch.module(k);
    std::string text = module.midiFeeds.empty() ? "" : "MIDI from module " + std::to_string(k);
    const PatchModule& before = patch.module(k - 1);
    for (const Feed& feed : module.sampleFeeds) {
        // Two lookups are needed: a feed holds a position among the sample inputs or outputs, the
        // roles turn that into a pin number, and the pin number finds the layout entry with the
        // name.
        const int32_t in = module.roles.sampleInputs[static_cast<size_t>(feed.input)];
        const int32_t out = before.roles.sampleOutputs[static_cast<size_t>(feed.output)];
        text += (text.empty() ? "" : ", ") +
                trimmedName(module.instance->layout()[static_cast<size_t>(in)].description.name) +
                " from module " + std::to_string(k) + "'s " +
                trimmedName(before.instance->layout()[static_cast<size_t>(out)].description.name);
    }
    return text.empty() ? "" : ", " + text;
}

// `file` may be null, and the first line then gives the run's length instead of a file name.
// `watched` counts from 0 and is printed plus one; with a single module there is no choice to
// report, so that line is left out.
void printPatch(FILE* out, const PlayOptions& options, const midifile::MidiFile* file,
                const std::vector<std::string>& inputs, const Patch& patch, size_t watched,
                double seconds) {
    std::string modules = moduleText(patch.module(0));
    for (size_t k = 1; k < patch.size(); ++k) {
        modules += " then " + moduleText(patch.module(k));
    }
    if (file != nullptr) {
        std::fprintf(out, "%s playing %s\n", modules.c_str(), options.midi.c_str());
        std::fprintf(out, "file: format %d, %s, %d ticks per quarter, %s, %s; skipped %s and %s\n",
                     file->format, countOf(file->trackCount, "track").c_str(), file->division,
                     countOf(static_cast<int64_t>(file->messages.size()), "message").c_str(),
                     countOf(static_cast<int64_t>(file->tempos.size()), "tempo change").c_str(),
                     countOf(file->sysexSkipped, "sysex", "sysex").c_str(),
                     countOf(file->metaSkipped, "other meta event").c_str());
    } else {
        std::fprintf(out, "%s playing for %s s\n", modules.c_str(), secondsText(seconds).c_str());
    }
    for (const std::string& input : inputs) {
        std::fprintf(out, "input: %s\n", input.c_str());
    }
    // A module without MIDI input hears nothing of the MIDI file's inputs.
    const PatchModule& first = patch.module(0);
    // The strings made inside this call live until it returns, so their c_str() pointers stay
    // valid while fprintf reads them.
    std::fprintf(out, "host: %s Hz, blocks of %d samples, %d pins%s%s\n",
                 secondsText(options.rate).c_str(), options.block, first.pinCount,
                 first.roles.midiInputs.empty()
                     ? ""
                     : (std::string(", ") + inputsText(options.inputMode)).c_str(),
                 parameterLine(first).c_str());
    for (size_t k = 1; k < patch.size(); ++k) {
        std::fprintf(out, "then: module %zu, %d pins%s%s\n", k + 1, patch.module(k).pinCount,
                     feedsText(patch, k).c_str(), parameterLine(patch.module(k)).c_str());
    }
    if (patch.size() > 1) {
        std::fprintf(out, "showing module %zu, %s\n", watched + 1,
                     moduleText(patch.module(watched)).c_str());
    }
}

}  // namespace

void printPlayReport(FILE* out, const PlayOptions& options, const midifile::MidiFile* file,
                     const std::vector<std::string>& inputs, const Patch& patch, size_t watched,
                     const TableSink& table, double seconds, double duration, int64_t blocks) {
    printPatch(out, options, file, inputs, patch, watched, seconds);
    std::fprintf(out, "\n");
    const PinRoles& roles = patch.module(watched).roles;
    if (!roles.sampleOutputs.empty()) {
        printColumns(table.outputRows(), "", out);
    }
    if (!roles.midiOutputs.empty()) {
        // The blank line separates two tables, so it is printed only when the first one was.
        if (!roles.sampleOutputs.empty()) {
            std::fprintf(out, "\n");
        }
        printColumns(table.sentRows(), "", out);
    }
    // This uses `duration`, the time the blocks take, while the heading uses `seconds`, so the two
    // figures can differ.
    const std::string length = secondsText(duration) + " s in " + countOf(blocks, "block");
    if (file == nullptr) {
        std::fprintf(out, "\n%s\n", length.c_str());
        return;
    }
    // The count of accepted messages is worded by what the watched module has: with sample outputs
    // they "changed the outputs", otherwise they were "forwarded".
    std::fprintf(out, "\n%s of %s %s; %s\n", countOf(table.accepted(), "message").c_str(),
                 std::to_string(file->messages.size()).c_str(),
                 roles.sampleOutputs.empty() ? "forwarded" : "changed the outputs", length.c_str());
}

}  // namespace modhost
