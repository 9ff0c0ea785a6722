/*
 * Turns one typed line into its effect on the playing patch. A line is first parsed and, for a
 * set, resolved against the patch; if either fails, it is refused on stderr and nothing changes.
 * The patch is only read here: a change goes out through the host, which may wait and can report
 * that the run is over, and that ends the line as Stop. Listing the parameters waits for earlier
 * changes first.
 */
#include "tools/modhost/live/live_console.h"

#include <cstdio>

namespace modhost::live {

namespace {

const char kHelp[] =
    "set NAME VALUE     change a parameter at the next period (also set NAME=VALUE;\n"
    "                   set @K NAME VALUE for module K of a chain); echoed as NAME = VALUE\n"
    "params             each parameter, its value and what it takes (also: controls)\n"
    "help               this list\n"
    "quit               stop, as Ctrl-C or the end of the input do\n";

// A list item's name for its value, the number otherwise.
std::string valueText(const PinChoices& choices, int16_t value) {
    // The first item with this value gives the name, should two items share it.
    for (const ListItem& item : choices.items) {
        if (item.value == value) {
            return item.name;
        }
    }
    return std::to_string(value);
}

// Without choices of its own a parameter takes the whole range of a 16-bit integer.
std::string allowedText(const PinChoices& choices) {
    return choices.kind == PinChoices::Kind::None ? "-32768..32767" : choicesText(choices);
}

void printParameters(const LivePatch& patch) {
    const std::vector<PatchParameter>& parameters = patch.parameters();
    if (parameters.empty()) {
        std::printf("no parameters\n");
    }
    for (size_t p = 0; p < parameters.size(); ++p) {
        std::printf("%s  (%s)\n", settingText(patch, p, patch.parameterValue(p)).c_str(),
                    allowedText(parameters[p].choices).c_str());
    }
}

// Returns the number of parameters when none has this module and pin, so the caller must compare
// before it uses the index.
size_t parameterIndex(const LivePatch& patch, const PatchSetting& setting) {
    const std::vector<PatchParameter>& parameters = patch.parameters();
    for (size_t p = 0; p < parameters.size(); ++p) {
        if (parameters[p].module == setting.module && parameters[p].pin == setting.pin) {
            return p;
        }
    }
    return parameters.size();
}

void refuse(int64_t number, const std::string& why) {
    std::fprintf(stderr, "modhost live: input line %lld: %s\n", static_cast<long long>(number),
                 why.c_str());
}

}  // namespace

std::string settingText(const LivePatch& patch, size_t parameter, int16_t value) {
    const PatchParameter& one = patch.parameters()[parameter];
    // Modules count from 0 inside and from 1 in text: module 1 of a chain prints as "@2 ".
    const std::string module =
        patch.moduleCount() > 1 ? "@" + std::to_string(one.module + 1) + " " : "";
    return module + one.name + " = " + valueText(one.choices, value);
}

LineOutcome handleLine(const InputLine& line, int64_t number, const LivePatch& patch,
                       ConsoleHost* host) {
    if (line.tooLong) {
        refuse(number, "longer than " + std::to_string(InputLines::kLineLimit) + " bytes, ignored");
        return LineOutcome::Go;
    }
    InputCommand command;
    std::string error;
    PatchSetting setting{};
    // The name and value are resolved only after the line parsed as a set, and `setting` is filled
    // in only then.
    if (!parseInputLine(line.text, &command, &error) ||
        (command.kind == InputCommand::Kind::Set &&
         !patch.resolveSetting(command.module, command.name, command.value, &setting, &error))) {
        refuse(number, error);
        return LineOutcome::Go;
    }
    switch (command.kind) {
        case InputCommand::Kind::Nothing:
            break;
        case InputCommand::Kind::Quit:
            return LineOutcome::Quit;
        case InputCommand::Kind::Help:
            std::fputs(kHelp, stdout);
            break;
        case InputCommand::Kind::Params:
            // The values in effect: every change typed before has been applied.
            if (!host->settle()) {
                return LineOutcome::Stop;
            }
            printParameters(patch);
            break;
        case InputCommand::Kind::Set: {
            // The echo follows a successful queue(), so it means accepted, not yet applied; it
            // prints the value asked for instead of reading the patch.
            if (!host->queue(setting)) {
                return LineOutcome::Stop;
            }
            const size_t index = parameterIndex(patch, setting);
            if (index < patch.parameters().size()) {
                std::printf("%s\n", settingText(patch, index, setting.value).c_str());
            }
            break;
        }
    }
    return LineOutcome::Go;
}

}  // namespace modhost::live
