#include "tools/modhost/play_options.h"

#include <cstring>

#include "tools/modhost/command_line.h"

namespace modhost {

namespace {

bool parseInputs(const std::string& value, InputMode* inputs, std::string* error) {
    if (value == "track") {
        *inputs = InputMode::Track;
    } else if (value == "channel") {
        *inputs = InputMode::Channel;
    } else {
        *error = "--inputs " + value + ": needs track or channel";
        return false;
    }
    return true;
}

// One option of the run at argv[*i]; false when it is none of them. `error` tells a bad value.
bool takeRunOption(int argc, char** argv, int* i, PlayOptions* options, std::string* error) {
    std::string value;
    if (takeOption(argc, argv, i, "--rate", &value, error)) {
        if (error->empty()) {
            parseNumber("--rate", value, 1, 1e6, &options->rate, error);
        }
    } else if (takeOption(argc, argv, i, "--block", &value, error)) {
        int64_t block = 0;
        if (error->empty() && parseInteger("--block", value, 1, 1 << 20, &block, error)) {
            options->block = static_cast<int32_t>(block);
        }
    } else if (takeOption(argc, argv, i, "--inputs", &value, error)) {
        if (error->empty()) {
            parseInputs(value, &options->inputs, error);
        }
    } else if (takeOption(argc, argv, i, "--show", &value, error)) {
        int64_t show = 0;
        if (error->empty() && parseInteger("--show", value, 1, 1 << 16, &show, error)) {
            options->show = static_cast<int32_t>(show);
        }
    } else if (!takeOption(argc, argv, i, "--csv", &options->csv, error) &&
               !takeOption(argc, argv, i, "--plot", &options->plot, error) &&
               !takeOption(argc, argv, i, "--wav", &options->wav, error) &&
               !takeOption(argc, argv, i, "--midi-out", &options->midiOut, error)) {
        return false;
    }
    return true;
}

}  // namespace

bool parsePlayOptions(int argc, char** argv, PlayOptions* options, std::string* error) {
    // Positional arguments of each module's part of the line: LIB FILE.mid, then LIB after
    // each --then.
    std::vector<std::vector<std::string>> positional(1);
    options->modules.assign(1, ModuleSpec());
    for (int i = 0; i < argc; ++i) {
        std::string value;
        const bool chained = options->modules.size() > 1;
        if (std::strcmp(argv[i], "--then") == 0) {
            options->modules.emplace_back();
            positional.emplace_back();
        } else if (takeOption(argc, argv, &i, "--set", &value, error)) {
            ParameterSetting setting;
            if (!error->empty() || !parseSetting(value, &setting, error)) {
                return false;
            }
            options->modules.back().settings.push_back(setting);
        } else if (takeRunOption(argc, argv, &i, options, error)) {
            if (!error->empty()) {
                return false;
            }
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            *error = std::string("play: unknown option ") + argv[i] +
                     (chained ? " after --then" : "") + " (modhost play --help)";
            return false;
        } else {
            positional.back().push_back(argv[i]);
        }
    }
    if (positional[0].size() != 2) {
        *error = "play: needs LIB and FILE.mid (modhost play --help)";
        return false;
    }
    options->modules[0].library = positional[0][0];
    options->midi = positional[0][1];
    for (size_t k = 1; k < positional.size(); ++k) {
        if (positional[k].size() != 1) {
            *error = "play: each --then needs one LIB, module " + std::to_string(k + 1) +
                     (positional[k].empty() ? " has none" : " has " + positional[k][1] + " too") +
                     " (modhost play --help)";
            return false;
        }
        options->modules[k].library = positional[k][0];
    }
    if (options->show > static_cast<int32_t>(options->modules.size())) {
        *error = "--show " + std::to_string(options->show) + ": the patch has " +
                 std::to_string(options->modules.size()) + " module" +
                 (options->modules.size() == 1 ? "" : "s");
        return false;
    }
    return true;
}

}  // namespace modhost
