/*
 * Makes the source folder of a new module as texts in memory, by filling placeholders in built-in
 * templates. valuesOf turns the shape into one map of keys and replacements, collecting the text
 * of each pin in a PinTexts on the way. moduleFiles then picks the template table for the shape
 * and runs each template through filled with that same map. Pin numbers come from the order in
 * which pins are added, so that order ties the enum, the table rows, the cases and the README
 * together. Names are taken as already checked by the readers in module_shape.cpp.
 */
#include "tools/modhost/new/module_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "tools/modhost/new/template_files.h"

namespace modhost {
namespace {

using Values = std::map<std::string, std::string>;

// One generated pin that is no parameter.
struct FixedPin {
    const char* base;  // its name, numbered when there are several
    const char* direction;
    const char* dataType;
    const char* kind;  // in the comments and the README
};
// The base names also stand in checkPinNames, which looks for clashes with them; both places have
// to agree.
constexpr FixedPin kMidiInput = {"MIDI In", "Input", "Midi", "MIDI input"};
constexpr FixedPin kSampleInput = {"In", "Input", "SampleBuffer", "sample input"};
constexpr FixedPin kSampleOutput = {"Out", "Output", "SampleBuffer", "sample output"};
constexpr FixedPin kMidiOutput = {"MIDI Out", "Output", "Midi", "MIDI output"};

// What each pin contributes to the header, the source, the test and the README.
struct PinTexts {
    std::vector<std::pair<std::string, std::string>> enumEntries;  // "kModePin = 0,", comment
    std::string rows, cases, table, otherValues;
    // How many pins have been added so far, which is also the number the next one gets.
    int32_t count = 0;
};

// Escapes nothing: it relies on readPlainName having kept quotes and backslashes out of names and
// items.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) {
        // The separator goes in front of each item once there is text, so none trails at the end.
        // An empty first item would lose its separator; readListParameter refuses empty items.
        text += (text.empty() ? "" : separator) + item;
    }
    return text;
}

// Adds one pin to all the texts at once, which keeps their entries in the same order. `variable`
// is the C++ expression for the address handed to describePin, or empty for a pin that has none.
void addPin(PinTexts* pins, const std::string& name, const std::string& comment,
            const std::string& row, const std::string& variable, const std::string& tableKind) {
    const std::string enumName = "k" + codeNameOf(name) + "Pin";
    // Only the first enumerator has a value written out; the others count on from it, so each
    // equals the pin's place in the rows of kPins.
    pins->enumEntries.emplace_back(enumName + (pins->count == 0 ? " = 0," : ","), comment);
    // The line break comes before each entry but the first, so the block ends without one and the
    // template decides what follows it.
    pins->rows += (pins->count == 0 ? "" : "\n") + std::string("    ") + row;
    pins->cases += (pins->count == 0 ? "" : "\n") + std::string("        case ") + enumName +
                   ":\n            return describePin(kPins[index], " +
                   (variable.empty() ? "" : variable + ", ") + "description);";
    pins->table += (pins->count == 0 ? "" : "\n") + std::string("| ") +
                   std::to_string(pins->count) + " | " + name + " | " + tableKind + " |";
    // Raised last, since the lines above use it both as this pin's number and as the test for the
    // first pin.
    ++pins->count;
}

std::string listText(const ParameterShape& parameter) {
    return joined(parameter.items, ",");
}

// Has to run before any fixed pin is added, so that the parameters take the pin numbers from 0 on.
void addParameters(const ModuleShape& shape, PinTexts* pins, std::string* members) {
    std::vector<std::string> others;
    for (const ParameterShape& parameter : shape.parameters) {
        const std::string member = memberNameOf(parameter.name);
        // The list text of the pin: the items as they are, such as "Up,Down,Off", or the bounds in
        // the form "range: 0,127".
        const std::string list = parameter.isList ? listText(parameter)
                                                  : "range: " + std::to_string(parameter.low) +
                                                        "," + std::to_string(parameter.high);
        const std::string kind =
            parameter.isList
                ? "list parameter: " + joined(parameter.items, ", ") + ", numbered from 0"
                : "range parameter: " + std::to_string(parameter.low) + " to " +
                      std::to_string(parameter.high);
        const std::string defaultText = std::to_string(parameter.defaultValue);
        addPin(pins, parameter.name, kind + ", default " + defaultText,
               "{PinDirection::Input, PinDataType::Int16, " + quoted(parameter.name) + ", " +
                   quoted(defaultText) + ", " + quoted(list) + ", 0},",
               "&" + member, kind + "; default " + defaultText);
        *members += "    int16_t " + member + " = 0;  // " + parameter.name + "\n";
        // A value to set that differs from the default: the highest, or the lowest when the
        // default is already the highest. With 0 to 127, a default of 64 gives 127 and a default
        // of 127 gives 0. A list of a single item has no other value and gives 0 again.
        const int32_t other =
            parameter.defaultValue < parameter.high ? parameter.high : parameter.low;
        others.push_back(std::to_string(other));
    }
    pins->otherValues = joined(others, ", ");
}

// `blocks` names the member array of the pins' block addresses, or is null for MIDI pins.
void addFixedPins(const FixedPin& pin, int32_t count, const char* blocks, PinTexts* pins) {
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = numberedPinName(pin.base, count, i);
        // A fixed pin has neither default nor list text, hence the two nullptr in its row. With
        // `blocks` set to "inputBlocks", the second pin gets "&inputBlocks[1]" as its address.
        addPin(pins, name, pin.kind,
               std::string("{PinDirection::") + pin.direction + ", PinDataType::" + pin.dataType +
                   ", " + quoted(name) + ", nullptr, nullptr, 0},",
               blocks != nullptr ? "&" + std::string(blocks) + "[" + std::to_string(i) + "]" : "",
               pin.kind);
    }
}

// The enumerators one a line, their comments in one column.
std::string enumLines(const PinTexts& pins) {
    size_t width = 0;
    for (const auto& entry : pins.enumEntries) {
        // The longest enumerator is measured first; each line is then padded to that width plus
        // two blanks. Beside a longest entry of 14 characters, one of 10 gets 6 blanks before its
        // comment.
        width = std::max(width, entry.first.size());
    }
    std::string lines;
    for (const auto& entry : pins.enumEntries) {
        lines += (lines.empty() ? "    " : "\n    ") + entry.first +
                 std::string(width - entry.first.size() + 2, ' ') + "// " + entry.second;
    }
    return lines;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// What the process shape's README says the module does, and the commands that let one hear it.
std::string signalBehaviour(const ModuleShape& shape) {
    return shape.sampleInputs > 0
               ? "Its process routine writes into every sample output, block by block, the sum of "
                 "the sample inputs times 0.5 (an unconnected input counts as silence)."
               : "Its process routine writes into every sample output, block by block, a sine of "
                 "1 Hz from -1 to 1: an LFO.";
}

// Builds a play line that writes a sound file and a plot, and a live line that connects the ports.
// Pin names come from numberedPinName, as in addFixedPins, so the commands name the pins the
// module really has.
std::string hearingCommands(const ModuleShape& shape) {
    const std::string library = "build/" + shape.name + ".so";
    const std::string out = numberedPinName(kSampleOutput.base, shape.sampleOutputs, 0);
    std::string play = "modhost play " + library;
    std::string connections;
    for (int32_t i = 0; i < shape.sampleInputs; ++i) {
        const std::string in = numberedPinName(kSampleInput.base, shape.sampleInputs, i);
        // A single input gives --input "In=in1.wav"; of two, the second gives --input "In
        // 2=in2.wav". The quotes are needed for the blank in a numbered name.
        play += " --input \"" + in + "=in" + std::to_string(i + 1) + ".wav\"";
        // Each connection starts with the backslash and line break that continue the shell
        // command, so the last line ends without one.
        connections +=
            " \\\n    --connect \"" + in + "=system:capture_" + std::to_string(i + 1) + "\"";
    }
    if (shape.sampleInputs == 0) {
        // With no input file to play, the length is given outright: at the LFO's 1 Hz, 4 seconds
        // show four cycles.
        play += " --seconds 4";
    }
    play += " --wav " + shape.name + ".wav --plot " + shape.name + ".svg";
    if (shape.sampleOutputs > 0) {
        connections += " \\\n    --connect \"" + out + "=system:playback_1\"";
    }
    return play + "\nmodhost live " + library + connections;
}

// Makes one map for all templates, whichever shape is asked for; a key that a template does not
// use does no harm.
Values valuesOf(const ModuleShape& shape, uint32_t magic) {
    PinTexts pins;
    std::string members;
    addParameters(shape, &pins, &members);
    addFixedPins(kMidiInput, shape.midiInputs, nullptr, &pins);
    // Each first number has to be read just before its pins are added. With two parameters, one
    // MIDI input, one sample input and one sample output, the parameters are 0 and 1, the MIDI
    // input 2, firstInput 3 and firstOutput 4. For a kind with no pins the number is simply that
    // of the next pin added.
    const int32_t firstInput = pins.count;
    addFixedPins(kSampleInput, shape.sampleInputs, "inputBlocks", &pins);
    const int32_t firstOutput = pins.count;
    addFixedPins(kSampleOutput, shape.sampleOutputs, "outputBlocks", &pins);
    const int32_t firstMidiOutput = pins.count;
    addFixedPins(kMidiOutput, shape.midiOutputs, nullptr, &pins);
    // The input array is left out of the class when there are no sample inputs; the output array
    // is written in any case, as std::array allows a size of 0.
    if (shape.sampleInputs > 0) {
        members +=
            "    std::array<const float*, kSampleInputs> inputBlocks = {};  // the inputs' "
            "blocks\n";
    }
    members +=
        "    std::array<float*, kSampleOutputs> outputBlocks = {};  // the outputs' blocks\n";
    // Needs 12 characters: "0x", eight digits, "u" and the closing null. The digits are padded
    // with zeros, so 0x1A2B reads "0x00001A2Bu".
    char magicText[16];
    std::snprintf(magicText, sizeof magicText, "0x%08Xu", static_cast<unsigned>(magic));
    const std::string display = displayNameOf(shape.name);
    return {{"NAME", shape.name},
            {"DISPLAY", display},
            {"IDENTIFIER", display + " 1"},
            {"STEM", codeNameOf(display)},
            {"CLASS", codeNameOf(display) + "Module"},
            {"GUARD", upper(shape.name) + "_MODULE_H"},
            {"MAGIC", magicText},
            {"PIN_ENUM", enumLines(pins)},
            {"PIN_ROWS", pins.rows},
            {"PIN_CASES", pins.cases},
            {"PIN_TABLE", pins.table},
            {"MEMBERS", members},
            {"PIN_COUNT", std::to_string(pins.count)},
            {"LAST_PIN", std::to_string(pins.count - 1)},
            {"PARAMETERS", std::to_string(shape.parameters.size())},
            {"OTHER_VALUES", pins.otherValues},
            {"SAMPLE_INPUTS", std::to_string(shape.sampleInputs)},
            {"FIRST_INPUT", std::to_string(firstInput)},
            {"OUTPUTS", std::to_string(shape.sampleOutputs)},
            {"FIRST_OUTPUT", std::to_string(firstOutput)},
            {"SIGNAL_BEHAVIOUR", signalBehaviour(shape)},
            {"STATE",
             shape.process && shape.sampleInputs == 0
                 ? "    // Where the LFO is in its cycle, from 0 to 1.\n    double phase = 0.0;\n"
                 : ""},
            {"HEARING", hearingCommands(shape)},
            {"MIDI_OUTPUTS", std::to_string(shape.midiOutputs)},
            {"FIRST_MIDI_OUTPUT", std::to_string(firstMidiOutput)},
            {"GUIDE", MODHOST_GUIDE_PATH}};
}

// The template with every {{KEY}} replaced; a '{' before "{{" stays as it is.
std::string filled(const std::string& text, const Values& values) {
    std::string out;
    size_t at = 0;
    // The search runs over the template and not over `out`, so a replacement that holds braces
    // itself is not expanded again.
    for (size_t open = text.find("{{"); open != std::string::npos; open = text.find("{{", at)) {
        // Moves to the last two of a run of braces, so that the extra ones count as text: with
        // NAME standing for x, "{{{NAME}}}" gives "{x}".
        while (open + 2 < text.size() && text[open + 2] == '{') {
            ++open;
        }
        const size_t close = text.find("}}", open);
        // An opening without a close ends the search, and the rest of the template is copied
        // unchanged.
        if (close == std::string::npos) {
            break;
        }
        const auto value = values.find(text.substr(open + 2, close - open - 2));
        out += text.substr(at, open - at);
        // A key the map does not have stays in the text with its braces, where it is easy to spot
        // in the written file.
        out += value != values.end() ? value->second : text.substr(open, close + 2 - open);
        at = close + 2;
    }
    return out + text.substr(at);
}

// The templates of each shape, and the file each one becomes ("NAME_" before a name that is
// neither CMakeLists.txt nor README.md). The MIDI shape's templates have plain names; the process
// shape shares a header and a README for both of its kinds, and has a source and a test for each.
struct TemplateUse {
    const char* templateName;
    const char* fileName;
};
constexpr TemplateUse kMidiShape[] = {{"CMakeLists.txt.in", "CMakeLists.txt"},
                                      {"README.md.in", "README.md"},
                                      {"deliverable.cpp.in", "deliverable.cpp"},
                                      {"module.cpp.in", "module.cpp"},
                                      {"module.h.in", "module.h"},
                                      {"test.cpp.in", "test.cpp"}};
constexpr TemplateUse kGainShape[] = {
    {"CMakeLists.txt.in", "CMakeLists.txt"},   {"signal_README.md.in", "README.md"},
    {"deliverable.cpp.in", "deliverable.cpp"}, {"gain_module.cpp.in", "module.cpp"},
    {"signal_module.h.in", "module.h"},        {"gain_test.cpp.in", "test.cpp"}};
constexpr TemplateUse kLfoShape[] = {
    {"CMakeLists.txt.in", "CMakeLists.txt"},   {"signal_README.md.in", "README.md"},
    {"deliverable.cpp.in", "deliverable.cpp"}, {"lfo_module.cpp.in", "module.cpp"},
    {"signal_module.h.in", "module.h"},        {"lfo_test.cpp.in", "test.cpp"}};

// The names in the tables above have to match those in kTemplateFiles to the letter; one that is
// not found gives an empty text, and so an empty file.
const char* templateText(const char* name) {
    for (size_t i = 0; i < kTemplateFileCount; ++i) {
        if (std::strcmp(kTemplateFiles[i].name, name) == 0) {
            return kTemplateFiles[i].text;
        }
    }
    return "";
}

// For a module note_gate, "module.cpp" becomes "note_gate_module.cpp".
std::string fileNameOf(const std::string& name, const std::string& moduleName) {
    return name == "CMakeLists.txt" || name == "README.md" ? name : moduleName + "_" + name;
}

}  // namespace

std::vector<ModuleFile> moduleFiles(const ModuleShape& shape, uint32_t magic) {
    const Values values = valuesOf(shape, magic);
    // Sample inputs matter to the choice only for the process shape; without `process` the MIDI
    // templates are taken even if there are some.
    const TemplateUse* uses = !shape.process           ? kMidiShape
                              : shape.sampleInputs > 0 ? kGainShape
                                                       : kLfoShape;
    std::vector<ModuleFile> files;
    // The length of kMidiShape serves for all three tables, so they have to keep the same number
    // of rows: a shorter one would be read past its end, and extra rows in a longer one would be
    // left out.
    for (size_t i = 0; i < sizeof kMidiShape / sizeof kMidiShape[0]; ++i) {
        files.push_back({fileNameOf(uses[i].fileName, shape.name),
                         filled(templateText(uses[i].templateName), values)});
    }
    return files;
}

}  // namespace modhost
