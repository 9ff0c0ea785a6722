/*
 * Converts a ModuleFile to its line-based text and back. Writer and reader share the first-line
 * prefix and the port words of portKindWord, so a change to either alters both directions. Reading
 * goes line by line: the first line settles the version, each later one is split at its first
 * space and stored by key, and the result reaches the caller only once the whole text has passed.
 * Port lines carry a kind alone, so their order is data: it fixes each port's index and ordinal.
 */
#include "bridge/shared/module_file.h"

#include <cstdlib>
#include <sstream>

namespace bridge {

namespace {

// Then the version.
constexpr char kFirstLine[] = "# modhost lv2 module file ";
// parseKind searches this list, so a kind missing here could be written but not read back.
constexpr PortKind kKinds[] = {PortKind::midiInput, PortKind::midiOutput, PortKind::signalOutput,
                               PortKind::signalInput, PortKind::control};

bool parseWhole(const std::string& text, int64_t low, int64_t high, int32_t* value) {
    // Six characters at most keep the number well inside long, so strtol cannot overflow and errno
    // needs no check.
    if (text.empty() || text.size() > 6) {
        return false;
    }
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
    // refused.
    if (*end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

// The version a first line names, "" for a line of another kind of file.
std::string versionOf(const std::string& line) {
    // sizeof counts the terminating zero, which the line does not contain.
    const size_t length = sizeof kFirstLine - 1;
    // A line shorter than the prefix compares unequal, so substr only runs when length is within
    // the line.
    return line.compare(0, length, kFirstLine) == 0 ? line.substr(length) : "";
}

bool parseKind(const std::string& word, PortKind* kind) {
    for (PortKind candidate : kKinds) {
        if (word == portKindWord(candidate)) {
            *kind = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* portKindWord(PortKind kind) {
    switch (kind) {
        case PortKind::midiInput:
            return "midi-in";
        case PortKind::midiOutput:
            return "midi-out";
        case PortKind::signalOutput:
            return "signal-out";
        case PortKind::signalInput:
            return "signal-in";
        case PortKind::control:
            return "control";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

uint32_t portCount(const ModuleFile& module, PortKind kind) {
    uint32_t count = 0;
    for (const Port& port : module.ports) {
        count += port.kind == kind ? 1 : 0;
    }
    return count;
}

std::string moduleFileText(const ModuleFile& module) {
    std::string text = std::string(kFirstLine) +
                       std::to_string(module.listItemsByIndex ? 1 : kModuleFileVersion) + "\n";
    text += "uri " + module.uri + "\n";
    text += "library " + module.library + "\n";
    text += "inputs " + std::to_string(module.inputs) + "\n";
    text += "priority " + std::to_string(module.priority) + "\n";
    text += std::string("outputs ") + (module.audioOutputs ? "audio" : "cv") + "\n";
    for (const Port& port : module.ports) {
        text += std::string("port ") + portKindWord(port.kind) + "\n";
    }
    return text;
}

bool readModuleFile(const std::string& text, ModuleFile* module, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Filled in place of *module, which therefore stays untouched when reading fails.
    ModuleFile read;
    // Next ordinal per kind, indexed by the enumerator's value: a sixth PortKind needs a larger
    // array.
    uint32_t counts[5] = {};
    bool seen[5] = {};  // uri, library, inputs, priority, outputs
    const auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (number == 1) {
            const std::string version = versionOf(line);
            if (version != "1" && version != std::to_string(kModuleFileVersion)) {
                return fail(
                    "not a module file of a version this bridge reads (1 or 2): install "
                    "the module again");
            }
            read.listItemsByIndex = version == "1";
            continue;
        }
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        // Only the first space separates, so "library /a b.so" keeps the path "/a b.so" whole. A
        // blank line has no value and is refused.
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (value.empty()) {
            return fail("\"" + key + "\" without a value");
        }
        // A repeated key replaces the earlier value, while port lines add up.
        if (key == "uri") {
            read.uri = value;
            seen[0] = true;
        } else if (key == "library") {
            read.library = value;
            seen[1] = true;
        } else if (key == "inputs") {
            if (!parseWhole(value, 0, 64, &read.inputs)) {
                return fail("inputs must be 0 to 64");
            }
            seen[2] = true;
        } else if (key == "priority") {
            if (!parseWhole(value, 0, 99, &read.priority)) {
                return fail("priority must be 0 to 99");
            }
            seen[3] = true;
        } else if (key == "outputs") {
            if (value != "cv" && value != "audio") {
                return fail("outputs must be cv or audio");
            }
            read.audioOutputs = value == "audio";
            seen[4] = true;
        } else if (key == "port") {
            PortKind kind{};
            if (!parseKind(value, &kind)) {
                return fail("no port kind \"" + value + "\"");
            }
            // The lines midi-in, signal-out, signal-out get ordinals 0, 0 and 1, at port indexes
            // 0, 1 and 2.
            read.ports.push_back({kind, counts[static_cast<int>(kind)]++});
        } else {
            return fail("no key \"" + key + "\"");
        }
    }
    if (number == 0) {
        *error = "empty";
        return false;
    }
    // Ports are not required, and the five keys may come in any order.
    for (bool present : seen) {
        if (!present) {
            *error = "uri, library, inputs, priority and outputs are each needed";
            return false;
        }
    }
    *module = read;
    return true;
}

}  // namespace bridge
