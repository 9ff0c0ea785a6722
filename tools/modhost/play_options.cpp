#include "tools/modhost/play_options.h"

#include <cstdio>

#include "tools/modhost/command_line.h"

namespace modhost {

namespace {

// Each module's operands: LIB FILE.mid for the first, LIB after each --then.
bool takeOperands(const std::vector<std::string>& operands, const std::vector<size_t>& starts,
                  PlayOptions* options, int* exitCode) {
    const size_t firstEnd = starts.size() > 1 ? starts[1] : operands.size();
    if (firstEnd != 2) {
        *exitCode = badUsage("needs LIB and FILE.mid");
        return false;
    }
    options->modules[0].library = operands[0];
    options->midi = operands[1];
    for (size_t k = 1; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : operands.size();
        if (end - starts[k] != 1) {
            *exitCode = badUsage(
                "each --then needs one LIB, module " + std::to_string(k + 1) +
                (end == starts[k] ? " has none" : " has " + operands[starts[k] + 1] + " too"));
            return false;
        }
        options->modules[k].library = operands[starts[k]];
    }
    return true;
}

}  // namespace

bool parsePlayOptions(int argc, char** argv, const char* usage, PlayOptions* options,
                      int* exitCode) {
    OptionParser parser([usage](FILE* out) { std::fputs(usage, out); });
    options->modules.assign(1, ModuleSpec());
    std::vector<std::string> operands;
    // Where each module's operands begin.
    std::vector<size_t> starts = {0};
    parser.action("--then", [&] {
        options->modules.emplace_back();
        starts.push_back(operands.size());
    });
    parser.option("--set", [options](const std::string& value, std::string* why) {
        ParameterSetting setting;
        std::string error;
        if (!parseSetting(value, &setting, &error)) {
            *why = "needs NAME=VALUE";
            return false;
        }
        options->modules.back().settings.push_back(setting);
        return true;
    });
    parser.number("--rate", 1, 1e6, &options->rate);
    int64_t block = options->block;
    parser.integer("--block", 1, 1 << 20, &block);
    parser.option("--inputs", [options](const std::string& value, std::string* why) {
        *why = "needs track or channel";
        if (value == "track") {
            options->inputs = InputMode::Track;
        } else if (value == "channel") {
            options->inputs = InputMode::Channel;
        }
        return value == "track" || value == "channel";
    });
    parser.text("--csv", &options->csv);
    parser.text("--plot", &options->plot);
    parser.text("--wav", &options->wav);
    parser.text("--midi-out", &options->midiOut);
    int64_t show = 0;
    parser.integer("--show", 1, 1 << 16, &show);
    if (!parser.parse(argc, argv, &operands, exitCode) ||
        !takeOperands(operands, starts, options, exitCode)) {
        return false;
    }
    options->block = static_cast<int32_t>(block);
    options->show = static_cast<int32_t>(show);
    if (show > static_cast<int64_t>(options->modules.size())) {
        *exitCode = badUsage("--show " + std::to_string(show) + ": the patch has " +
                             std::to_string(options->modules.size()) + " module" +
                             (options->modules.size() == 1 ? "" : "s"));
        return false;
    }
    return true;
}

}  // namespace modhost
