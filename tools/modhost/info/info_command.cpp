// modhost info: what a module library describes, and the pin table an instance builds from it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "host/pin_layout.h"
#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/cli/commands.h"
#include "tools/modhost/info/info_facts.h"
#include "tools/modhost/process/library_loading.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost {

namespace {

// A character that is no hex digit must follow \xA3 directly, here the comma: a hex escape takes
// in every hex digit after it, so a letter from a to f there would change the byte.
const char kUsage[] =
    "usage: modhost info LIB [--pins N] [--json] [--timeout SECONDS]\n"
    "\n"
    "Shows a module library's name, identifier and about text, each pin it describes (name with\n"
    "trailing blanks shown as \xE2\x90\xA3, direction, data type, default, flags, and the list\n"
    "items or range it accepts), and the pin table an instance builds when the host reports N\n"
    "pins (default: one per description that is not skipped).\n"
    "\n"
    "  --pins N     the host's pin count for the pin table, 0 to 4096\n"
    "  --json       the same as one JSON object, for machines: the texts as they stand, every\n"
    "               field of each description, the list items or range, and the pin table\n"
    "  --timeout S  time limit in seconds once the library has loaded (default 10)\n"
    "\n"
    "The module runs in a child process: a crash or a hang of it is reported in one line.\n"
    "Exit code 0; 1 when the module crashed or hung; 2 when the library cannot be loaded or is\n"
    "not of this interface.\n";

using Table = std::vector<std::vector<std::string>>;

// Prints a text line by line, with the label before the first line and equally wide blanks before
// the later ones, so that a text of several lines stays in one column. A null pointer shows as
// "(null)" and so stays apart from an empty text, which prints the label alone.
void printText(const char* label, const char* text) {
    if (text == nullptr) {
        std::printf("%-11s(null)\n", label);
        return;
    }
    const std::string all(text);
    size_t start = 0;
    bool first = true;
    // The test comes last so that an empty text still gets its one line. "a\n\nb" gives the label
    // with "a", a bare newline, then "b" indented.
    do {
        const size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end == std::string::npos ? end : end - start);
        if (line.empty() && !first) {
            std::printf("\n");
        } else {
            std::printf("%-11s%s\n", first ? label : "", line.c_str());
        }
        first = false;
        // A newline at the very end moves start to the size of the text and ends the loop, so
        // "a\n" prints one line, not two.
        start = end == std::string::npos ? end : end + 1;
    } while (start != std::string::npos && start < all.size());
}

// A list text that cannot be parsed becomes the text of its cell rather than a failure of the
// command, so one bad pin doesn't hide the others.
std::string choicesColumn(const char* listText) {
    PinChoices choices;
    std::string error;
    if (!parameterChoices(listText, &choices, &error)) {
        return "unreadable: " + error;
    }
    return choicesText(choices);
}

void printFacts(const InfoFacts& facts) {
    printText("library", facts.path.c_str());
    printText("name", facts.properties.name);
    printText("identifier", facts.properties.identifier);
    printText("about", facts.properties.about);

    std::printf("\ndescriptions: %zu\n", facts.descriptions.size());
    Table rows = {{"#", "name", "direction", "type", "default", "flags", "values"}};
    for (size_t d = 0; d < facts.descriptions.size(); ++d) {
        const PinDescription& pin = facts.descriptions[d];
        // A missing default shows as "-", because a null pointer cannot become a std::string.
        rows.push_back({std::to_string(d), visibleName(pin.name), directionName(pin.direction),
                        dataTypeName(pin.dataType),
                        pin.defaultText != nullptr ? pin.defaultText : "-", flagsText(pin.flags),
                        choicesColumn(pin.listText)});
    }
    printColumns(rows, "   ");

    std::printf("\npin table for --pins %d%s:\n", facts.count,
                facts.countGiven ? "" : " (one per description not skipped)");
    rows = {{"pin", "from", "name", "direction", "type", "value"}};
    for (size_t p = 0; p < facts.layout.size(); ++p) {
        const host::PinSlot& slot = facts.layout[p];
        // A slot without a description has nothing to show but its number and storage. The row
        // still gets six cells, one per heading.
        if (slot.descriptionIndex < 0) {
            rows.push_back({std::to_string(p), "-", "-", "-", "-", storageText(slot)});
            continue;
        }
        // "#2" here refers to row 2 of the descriptions table above.
        rows.push_back({std::to_string(p), "#" + std::to_string(slot.descriptionIndex),
                        visibleName(slot.description.name),
                        directionName(slot.description.direction),
                        dataTypeName(slot.description.dataType), storageText(slot)});
    }
    printColumns(rows, "   ");
}

}  // namespace

// The whole command line is read before the library is loaded, so a wrong option or a surplus
// operand is reported without running any module code.
int runInfo(int argc, char** argv) {
    OptionParser parser([](FILE* out) { std::fputs(kUsage, out); });
    // -1 lies outside the accepted 0 to 4096 and so means "not given", which keeps --pins 0 a real
    // request.
    int64_t pins = -1;
    bool json = false;
    parser.integer("--pins", 0, 4096, &pins);
    parser.flag("--json", &json);
    std::vector<std::string> operands;
    int exitCode = 0;
    if (!parser.parse(argc, argv, &operands, &exitCode)) {
        return exitCode;
    }
    if (operands.empty()) {
        return badUsage("no library given");
    }
    if (operands.size() > 1) {
        return badUsage("takes one library, not '" + operands[0] + "' and '" + operands[1] + "'");
    }
    InfoFacts facts;
    facts.path = operands[0];
    std::string error;
    auto library = loadModuleLibrary(facts.path, &error);
    if (library == nullptr) {
        return badInput(error);
    }
    library->getModuleProperties(0, &facts.properties);
    // Declared after the library, the instance is destroyed before it. The printing below also
    // happens while both still exist, since the facts carry raw text pointers that came from the
    // module.
    auto instance = host::HostInstance::create(*library, host::HostOptions(), &error);
    if (instance == nullptr) {
        return badInput(error);
    }
    facts.descriptions = instance->describePins();
    facts.countGiven = pins >= 0;
    // --pins 0 gives a count of 0 with countGiven set. Without the option, pins is still -1 and
    // the count comes from the descriptions.
    facts.count =
        facts.countGiven ? static_cast<int32_t>(pins) : host::describedPinCount(facts.descriptions);
    facts.layout = host::layoutPins(facts.descriptions, facts.count);
    if (json) {
        std::fputs(infoJson(facts).c_str(), stdout);
    } else {
        printFacts(facts);
    }
    return 0;
}

}  // namespace modhost
