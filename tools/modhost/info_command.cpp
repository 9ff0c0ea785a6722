// modhost info: what a module library describes, and the pin table an instance builds from it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "host/pin_layout.h"
#include "tools/modhost/command_line.h"
#include "tools/modhost/commands.h"
#include "tools/modhost/library_loading.h"
#include "tools/modhost/pin_text.h"

namespace modhost {

namespace {

// Goes to stdout with exit code 0 when help is asked for, and to stderr with exit code 2 when no
// library is named.
const char kUsage[] =
    "usage: modhost info LIB [--pins N] [--timeout SECONDS]\n"
    "\n"
    "Shows a module library's name, identifier and about text, each pin it describes (name with\n"
    "trailing blanks shown as \xE2\x90\xA3, direction, data type, default, flags, and the list\n"
    "items or range it accepts), and the pin table an instance builds when the host reports N\n"
    "pins (default: one per description that is not skipped).\n"
    "\n"
    "  --pins N             the host's pin count for the pin table, 0 to 4096\n"
    "  --timeout SECONDS    time limit once the library has loaded (default 10)\n"
    "\n"
    "The module runs in a child process: a crash or a hang of it is reported in one line.\n"
    "Exit code 0; 1 when the module crashed or hung; 2 when the library cannot be loaded or is\n"
    "not of this interface.\n";

using Table = std::vector<std::vector<std::string>>;

// The label fills a column of 11 characters, and later lines of the text get the same width in
// blanks. Null is handled first, since a std::string cannot be built from it.
void printText(const char* label, const char* text) {
    if (text == nullptr) {
        std::printf("%-11s(null)\n", label);
        return;
    }
    const std::string all(text);
    size_t start = 0;
    bool first = true;
    // An empty text must pass through once to print its label, hence the test at the end.
    do {
        const size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end == std::string::npos ? end : end - start);
        // An empty line after the first is printed without the padding, so no trailing blanks are
        // left in the output.
        if (line.empty() && !first) {
            std::printf("\n");
        } else {
            std::printf("%-11s%s\n", first ? label : "", line.c_str());
        }
        first = false;
        // For "ab\ncd" start goes from 0 to 3 and then to npos. For "ab\n" it reaches 3, the size
        // of the text, and the loop ends without an extra blank line.
        start = end == std::string::npos ? end : end + 1;
    } while (start != std::string::npos && start < all.size());
}

// The parse error takes the place of the values, so the table is still printed in full when one
// pin's list text is faulty.
std::string choicesColumn(const char* listText) {
    PinChoices choices;
    std::string error;
    if (!parameterChoices(listText, &choices, &error)) {
        return "unreadable: " + error;
    }
    return choicesText(choices);
}

// The description index must be tested before anything else, because the rest of the slot's
// description has a meaning only when a description fills it.
std::string storageText(const host::PinSlot& slot) {
    if (slot.descriptionIndex < 0) {
        return "not initialised: no description fills it";
    }
    const std::string origin = slot.repeated ? " (repeated)" : "";
    // A variable supplied by the module wins over the data type: a Byte pin with one reads "module
    // variable", and without one "own 8-bit storage".
    if (slot.description.variable != nullptr) {
        return "module variable" + origin;
    }
    switch (slot.description.dataType) {
        case PinDataType::Int16:
            return "own 16-bit storage" + origin;
        case PinDataType::Byte:
            return "own 8-bit storage" + origin;
        case PinDataType::Word6:
        case PinDataType::Word8:
            return "own 32-bit storage" + origin;
        case PinDataType::SampleBuffer:
            return "own storage: block from getPinBufferAddress" + origin;
        // Types without a case of their own are shown as holding no value.
        default:
            return "no value" + origin;
    }
}

}  // namespace

// Works in three stages: the arguments are read and checked, the library is loaded and asked for
// its descriptions, then both tables are printed. Every failure returns before the first line of
// output on stdout, so a table never follows an error.
int runInfo(int argc, char** argv) {
    // Asked first, so that help is shown even when the other arguments are wrong.
    if (wantsHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string path;
    std::string pinsText;
    std::string error;
    for (int i = 0; i < argc; ++i) {
        // The index goes in by address, so that the helper can step over a value that stands in
        // its own argument. A true result means the option was recognised, not that it was valid:
        // the error text tells that.
        if (takeOption(argc, argv, &i, "--pins", &pinsText, &error)) {
            if (!error.empty()) {
                return badInput(error);
            }
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            // A lone "-" does not come here, because its second character is the terminator; it is
            // taken as the library's path.
            return badInput(std::string("info: unknown option ") + argv[i] +
                            " (modhost info --help)");
        } else if (path.empty()) {
            path = argv[i];
        } else {
            return badInput("info: one library only (modhost info --help)");
        }
    }
    if (path.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Stays -1 unless the option is parsed. As 0 is a valid count, the later tests ask for pins >=
    // 0 rather than for a nonzero value.
    int64_t pins = -1;
    if (!pinsText.empty() && !parseInteger("--pins", pinsText, 0, 4096, &pins, &error)) {
        return badInput(error);
    }
    auto library = loadModuleLibrary(path, &error);
    if (library == nullptr) {
        return badInput(error);
    }
    ModuleProperties properties{};
    library->getModuleProperties(0, &properties);
    // Created from the library and declared after it, so it is destroyed first when the function
    // returns, on the error paths as well.
    auto instance = host::HostInstance::create(*library, host::HostOptions(), &error);
    if (instance == nullptr) {
        return badInput(error);
    }
    // Both tables are built from this one list, so the "#" numbers in the second match the rows of
    // the first.
    const std::vector<PinDescription> descriptions = instance->describePins();

    printText("library", path.c_str());
    printText("name", properties.name);
    printText("identifier", properties.identifier);
    printText("about", properties.about);

    std::printf("\ndescriptions: %zu\n", descriptions.size());
    Table rows = {{"#", "name", "direction", "type", "default", "flags", "values"}};
    for (size_t d = 0; d < descriptions.size(); ++d) {
        const PinDescription& pin = descriptions[d];
        // The seven cells follow the order of the headings above. A null default becomes "-",
        // since the cell is a std::string.
        rows.push_back({std::to_string(d), visibleName(pin.name), directionName(pin.direction),
                        dataTypeName(pin.dataType),
                        pin.defaultText != nullptr ? pin.defaultText : "-", flagsText(pin.flags),
                        choicesColumn(pin.listText)});
    }
    printColumns(rows, "   ");

    const int32_t described = host::describedPinCount(descriptions);
    // With --pins 8 the table has the size asked for, however many pins are described; without the
    // option the described count decides.
    const int32_t count = pins >= 0 ? static_cast<int32_t>(pins) : described;
    const std::vector<host::PinSlot> layout = host::layoutPins(descriptions, count);
    std::printf("\npin table for --pins %d%s:\n", count,
                pins >= 0 ? "" : " (one per description not skipped)");
    rows = {{"pin", "from", "name", "direction", "type", "value"}};
    for (size_t p = 0; p < layout.size(); ++p) {
        const host::PinSlot& slot = layout[p];
        // Such a pin keeps its row, so the numbers in the first column run without gaps.
        if (slot.descriptionIndex < 0) {
            rows.push_back({std::to_string(p), "-", "-", "-", "-", storageText(slot)});
            continue;
        }
        rows.push_back({std::to_string(p), "#" + std::to_string(slot.descriptionIndex),
                        visibleName(slot.description.name),
                        directionName(slot.description.direction),
                        dataTypeName(slot.description.dataType), storageText(slot)});
    }
    printColumns(rows, "   ");
    return 0;
}

}  // namespace modhost
