// modhost info: what a module library describes, and the pin table an instance builds from it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/host_instance.h"
#include "host/pin_layout.h"
#include "tools/modhost/command_line.h"
#include "tools/modhost/commands.h"
#include "tools/modhost/json_writer.h"
#include "tools/modhost/library_loading.h"
#include "tools/modhost/pin_text.h"

namespace modhost {

namespace {

const char kUsage[] =
    "usage: modhost info LIB [--pins N] [--json]\n"
    "\n"
    "Shows a module library's name, identifier and about text, each pin it describes (name with\n"
    "trailing blanks shown as \xE2\x90\xA3, direction, data type, default, flags, and the list\n"
    "items or range it accepts), and the pin table an instance builds when the host reports N\n"
    "pins (default: one per description that is not skipped).\n"
    "\n"
    "  --pins N   the host's pin count for the pin table, 0 to 4096\n"
    "  --json     the same as one JSON object, for machines: the texts as they stand, every\n"
    "             field of each description, the list items or range, and the pin table\n"
    "\n"
    "Exit code 0, or 2 when the library cannot be loaded or is not of this interface.\n";

using Table = std::vector<std::vector<std::string>>;

void printText(const char* label, const char* text) {
    if (text == nullptr) {
        std::printf("%-11s(null)\n", label);
        return;
    }
    const std::string all(text);
    size_t start = 0;
    bool first = true;
    do {
        const size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end == std::string::npos ? end : end - start);
        if (line.empty() && !first) {
            std::printf("\n");
        } else {
            std::printf("%-11s%s\n", first ? label : "", line.c_str());
        }
        first = false;
        start = end == std::string::npos ? end : end + 1;
    } while (start != std::string::npos && start < all.size());
}

std::string choicesColumn(const char* listText) {
    PinChoices choices;
    std::string error;
    if (!parameterChoices(listText, &choices, &error)) {
        return "unreadable: " + error;
    }
    return choicesText(choices);
}

std::string storageText(const host::PinSlot& slot) {
    if (slot.descriptionIndex < 0) {
        return "not initialised: no description fills it";
    }
    const std::string origin = slot.repeated ? " (repeated)" : "";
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
        default:
            return "no value" + origin;
    }
}

// What info shows, gathered once for either form.
struct Facts {
    std::string path;
    ModuleProperties properties{};
    std::vector<PinDescription> descriptions;
    int32_t count = 0;
    bool countGiven = false;
    std::vector<host::PinSlot> layout;
};

void printFacts(const Facts& facts) {
    printText("library", facts.path.c_str());
    printText("name", facts.properties.name);
    printText("identifier", facts.properties.identifier);
    printText("about", facts.properties.about);

    std::printf("\ndescriptions: %zu\n", facts.descriptions.size());
    Table rows = {{"#", "name", "direction", "type", "default", "flags", "values"}};
    for (size_t d = 0; d < facts.descriptions.size(); ++d) {
        const PinDescription& pin = facts.descriptions[d];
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
}

// The flags as a number, and the layer's bits by name.
void writeFlags(JsonWriter& json, uint32_t flags) {
    json.key("flags");
    json.value(int64_t{flags});
    json.key("flagNames");
    json.beginArray(JsonWriter::Layout::OneLine);
    const std::pair<uint32_t, const char*> named[] = {
        {PinFlagAutoDuplicate, "PinFlagAutoDuplicate"},
        {PinFlagSkip, "PinFlagSkip"},
        {PinFlagKeep, "PinFlagKeep"}};
    for (const auto& [bit, name] : named) {
        if ((flags & bit) != 0) {
            json.value(name);
        }
    }
    json.endArray();
    json.key("skipped");
    json.value(((flags & PinFlagSkip) != 0) && ((flags & PinFlagKeep) == 0));
}

// The values a pin accepts: {"kind": "none" | "list" | "range" | "unreadable", ...}.
void writeChoices(JsonWriter& json, const char* listText) {
    PinChoices choices;
    std::string error;
    json.beginObject(JsonWriter::Layout::OneLine);
    json.key("kind");
    if (!parameterChoices(listText, &choices, &error)) {
        json.value("unreadable");
        json.key("error");
        json.value(error);
    } else if (choices.kind == PinChoices::Kind::List) {
        json.value("list");
        json.key("items");
        json.beginArray();
        for (const ListItem& item : choices.items) {
            json.beginObject();
            json.key("name");
            json.value(item.name);
            json.key("value");
            json.value(int64_t{item.value});
            json.endObject();
        }
        json.endArray();
    } else if (choices.kind == PinChoices::Kind::Range) {
        json.value("range");
        json.key("low");
        json.value(int64_t{choices.low});
        json.key("high");
        json.value(int64_t{choices.high});
    } else {
        json.value("none");
    }
    json.endObject();
}

void writeDescription(JsonWriter& json, size_t index, const PinDescription& pin) {
    json.beginObject();
    json.key("index");
    json.value(static_cast<int64_t>(index));
    json.key("name");
    json.value(pin.name);
    json.key("direction");
    json.value(directionName(pin.direction));
    json.key("dataType");
    json.value(dataTypeName(pin.dataType));
    json.key("dataTypeCode");
    json.value(int64_t{static_cast<int32_t>(pin.dataType)});
    json.key("default");
    json.value(pin.defaultText);
    json.key("listText");
    json.value(pin.listText);
    json.key("values");
    writeChoices(json, pin.listText);
    writeFlags(json, pin.flags);
    json.key("hasVariable");
    json.value(pin.variable != nullptr);
    json.key("reserved");
    json.value(int64_t{pin.reserved});
    json.endObject();
}

void writeSlot(JsonWriter& json, size_t pin, const host::PinSlot& slot) {
    json.beginObject(JsonWriter::Layout::OneLine);
    json.key("pin");
    json.value(static_cast<int64_t>(pin));
    json.key("description");
    if (slot.descriptionIndex < 0) {
        json.null();
    } else {
        json.value(int64_t{slot.descriptionIndex});
        json.key("name");
        json.value(slot.description.name);
        json.key("direction");
        json.value(directionName(slot.description.direction));
        json.key("dataType");
        json.value(dataTypeName(slot.description.dataType));
        json.key("repeated");
        json.value(slot.repeated);
    }
    json.key("storage");
    json.value(storageText(slot));
    json.endObject();
}

void writeFactsJson(const Facts& facts) {
    JsonWriter json;
    json.beginObject();
    json.key("library");
    json.value(facts.path);
    json.key("properties");
    json.beginObject();
    json.key("name");
    json.value(facts.properties.name);
    json.key("identifier");
    json.value(facts.properties.identifier);
    json.key("about");
    json.value(facts.properties.about);
    json.endObject();
    json.key("descriptions");
    json.beginArray();
    for (size_t d = 0; d < facts.descriptions.size(); ++d) {
        writeDescription(json, d, facts.descriptions[d]);
    }
    json.endArray();
    json.key("pinTable");
    json.beginObject();
    json.key("pins");
    json.value(int64_t{facts.count});
    json.key("countGiven");
    json.value(facts.countGiven);
    json.key("slots");
    json.beginArray();
    for (size_t p = 0; p < facts.layout.size(); ++p) {
        writeSlot(json, p, facts.layout[p]);
    }
    json.endArray();
    json.endObject();
    json.endObject();
    std::fputs(json.text().c_str(), stdout);
}

}  // namespace

int runInfo(int argc, char** argv) {
    OptionParser parser([](FILE* out) { std::fputs(kUsage, out); });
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
    Facts facts;
    facts.path = operands[0];
    std::string error;
    auto library = loadModuleLibrary(facts.path, &error);
    if (library == nullptr) {
        return badInput(error);
    }
    library->getModuleProperties(0, &facts.properties);
    auto instance = host::HostInstance::create(*library, host::HostOptions(), &error);
    if (instance == nullptr) {
        return badInput(error);
    }
    facts.descriptions = instance->describePins();
    facts.countGiven = pins >= 0;
    facts.count =
        facts.countGiven ? static_cast<int32_t>(pins) : host::describedPinCount(facts.descriptions);
    facts.layout = host::layoutPins(facts.descriptions, facts.count);
    if (json) {
        writeFactsJson(facts);
    } else {
        printFacts(facts);
    }
    return 0;
}

}  // namespace modhost
