/*
 * Turns the gathered facts about a module library into one JSON text, and words where each pin of
 * the table keeps its value. infoJson opens the outer object and hands each description and each
 * slot to a helper that appends to the same JsonWriter. The order of calls is therefore the order
 * of the output: a key comes directly before its value, and each begin needs its matching end.
 * storageText touches no writer, so the plain text tables can use the same wording.
 */
#include "tools/modhost/info/info_facts.h"

#include <utility>

#include "tools/modhost/text/json_writer.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost {

// The tests go from strongest to weakest: no description at all, then a variable of the module,
// then storage by data type. An Int16 pin that has a variable and is repeated gives "module
// variable (repeated)", not "own 16-bit storage".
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
        // Data types not listed above land here, so a new type that holds a value needs its own
        // case.
        default:
            return "no value" + origin;
    }
}

namespace {

// The flags as a number, and the layer's bits among them by name.
void writeFlags(JsonWriter& json, uint32_t flags) {
    json.key("flags");
    // The widening to 64 bits keeps the number positive: with bit 31 alone set it is written as
    // 2147483648.
    json.value(int64_t{flags});
    json.key("flagNames");
    json.beginArray(JsonWriter::Layout::OneLine);
    for (const NamedFlag& named : kNamedFlags) {
        // Entries not marked as the layer's are left out of the names, though their bits still
        // count in the number above.
        if (named.layers && (flags & named.bit) != 0) {
            json.value(named.name);
        }
    }
    json.endArray();
}

// The values a pin accepts: {"kind": "none" | "list" | "range" | "unreadable", ...}.
void writeChoices(JsonWriter& json, const char* listText) {
    PinChoices choices;
    std::string error;
    json.beginObject(JsonWriter::Layout::OneLine);
    json.key("kind");
    // The failure is reported inside the object, so the document stays complete and a reader can
    // tell an unreadable list from a pin without one.
    if (!parameterChoices(listText, &choices, &error)) {
        json.value("unreadable");
        json.key("error");
        json.value(error);
    } else if (choices.kind == PinChoices::Kind::List) {
        json.value("list");
        json.key("items");
        // No layout is passed here or for the items: the enclosing object is on one line, and the
        // writer keeps everything inside it there.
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
    // A null text is written as JSON null and an empty one as "", here and for the default and the
    // list text, so the two stay distinct.
    json.value(pin.name);
    json.key("direction");
    json.value(directionName(pin.direction));
    json.key("dataType");
    json.value(dataTypeName(pin.dataType));
    json.key("dataTypeCode");
    // The code is given beside the name so that a type can be identified by its number too. The
    // cast to int32_t comes first because an enum class has no implicit conversion to an integer.
    json.value(int64_t{static_cast<int32_t>(pin.dataType)});
    json.key("default");
    json.value(pin.defaultText);
    json.key("listText");
    json.value(pin.listText);
    json.key("values");
    writeChoices(json, pin.listText);
    writeFlags(json, pin.flags);
    json.key("skipped");
    json.value(isSkipped(pin));
    json.key("hasVariable");
    // Just the presence of the variable is written; its address would mean nothing outside this
    // process.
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
    // For an unfilled slot "description" is null and the keys from "name" to "repeated" are
    // absent. "storage" is written in both cases, so a reader should test "description" before
    // looking for the others.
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

}  // namespace

std::string infoJson(const InfoFacts& facts) {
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
    // This is the count the table was laid out for, and "countGiven" tells whether it was asked
    // for or derived from the descriptions.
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
    return json.text();
}

}  // namespace modhost
