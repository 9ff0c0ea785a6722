/*
 * Turns the command line into a filled PlayOptions, or into an exit code with a message. Options
 * are first registered on a parser together with the variables they write. Parsing then runs their
 * readers in command-line order, which decides the module an --input belongs to. Checks that need
 * the whole line come last: whether the run has a length, whether the shown module exists, and
 * whether two outputs share a file.
 */
#include "tools/modhost/play/play_options.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "tools/modhost/cli/chain_options.h"
#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/cli/gain_options.h"
#include "tools/modhost/outputs/output_file.h"
#include "tools/modhost/text/number_text.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost {

namespace {

// An output option names one file: given twice, it is refused.
OptionParser::Reader onePath(const char* name, std::string* path) {
    // The reader keeps the pointer, not the text, so the string must outlive the parser. A path
    // still empty means the option has not been seen yet, which is why an empty value must be
    // refused too.
    return [name, path](const std::string& value, std::string* why) {
        if (!path->empty()) {
            *why = std::string("given twice, after ") + name + " " + *path;
            return false;
        }
        *why = "needs a file name";
        *path = value;
        return !value.empty();
    };
}

// "PIN=FILE.wav" or "PIN=FILE.wav:CH": a path whose last ':' is followed by digits only names
// that channel, from 1.
bool parseInputOption(const std::string& value, std::string* pin, InputFile* input) {
    // The first '=' splits, so later ones stay in the path. The pin is tested trimmed but handed
    // on as written.
    const size_t equals = value.find('=');
    if (equals == std::string::npos || trimmed(value.substr(0, equals)).empty()) {
        return false;
    }
    *pin = value.substr(0, equals);
    input->path = value.substr(equals + 1);
    input->channel = 0;
    const size_t colon = input->path.rfind(':');
    const std::string after = colon == std::string::npos ? "" : input->path.substr(colon + 1);
    // "In=a.wav:2" gives path "a.wav" and channel 2, while "In=take:3.wav" keeps its colon, since
    // "3.wav" is not all digits. "In=:2" leaves an empty path and is refused at the end.
    if (!after.empty() && after.find_first_not_of("0123456789") == std::string::npos) {
        int64_t channel = 0;
        if (!parseWholeNumber(after, 1, 65535, &channel)) {
            return false;
        }
        input->channel = static_cast<int32_t>(channel);
        input->path.resize(colon);
    }
    return !input->path.empty();
}

// Two outputs writing one file would each spoil the other: refused before anything runs.
bool distinctOutputs(const PlayOptions& options, int* exitCode) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--csv", &options.csv},          {"--plot", &options.plot},        {"--wav", &options.wav},
        {"--midi-out", &options.midiOut}, {"--midi-csv", &options.midiCsv},
    };
    for (size_t i = 0; i < std::size(outputs); ++i) {
        for (size_t j = i + 1; j < std::size(outputs); ++j) {
            const std::string& first = *outputs[i].second;
            const std::string& second = *outputs[j].second;
            // An empty path is an output not asked for, so two of those never clash.
            if (!first.empty() && !second.empty() && sameOutputFile(first, second)) {
                *exitCode = badUsage(std::string(outputs[i].first) + " " + first + " and " +
                                     outputs[j].first + " " + second + ": the same file");
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool parsePlayOptions(int argc, char** argv, const char* usage, PlayOptions* options,
                      int* exitCode) {
    OptionParser parser([usage](FILE* out) { std::fputs(usage, out); });
    std::vector<std::string> operands;
    ChainOptions chain(&parser, &options->modules, &operands);
    chain.addTimes();
    const GainOptions gain(&parser, &options->gain);
    parser.number("--rate", 1, 1e6, &options->rate);
    // The parser writes 64-bit integers while the fields have 32 bits, so --block and --show go
    // through locals. Their upper limits, 1048576 and 65536, make the later casts lossless.
    int64_t block = options->block;
    parser.integer("--block", 1, 1 << 20, &block);
    parser.option("--inputs", [options](const std::string& value, std::string* why) {
        *why = "needs track or channel";
        if (value == "track") {
            options->inputMode = InputMode::Track;
        } else if (value == "channel") {
            options->inputMode = InputMode::Channel;
        }
        // Single has no word of its own: it is what remains when --inputs is not given. An unknown
        // word leaves the mode as it was.
        return value == "track" || value == "channel";
    });
    parser.option("--csv", onePath("--csv", &options->csv));
    parser.option("--plot", onePath("--plot", &options->plot));
    parser.option("--wav", onePath("--wav", &options->wav));
    parser.option("--midi-out", onePath("--midi-out", &options->midiOut));
    parser.option("--midi-csv", onePath("--midi-csv", &options->midiCsv));
    int64_t show = 0;
    parser.integer("--show", 1, 1 << 16, &show);
    parser.option("--input", [options](const std::string& value, std::string* why) {
        *why = "needs PIN=FILE.wav, or PIN=FILE.wav:CHANNEL with a channel from 1";
        std::string pin;
        InputFile input{};
        if (!parseInputOption(value, &pin, &input)) {
            return false;
        }
        // The last module at this moment is the one the option follows, so this must run during
        // parsing and not after it. The index is taken before the push: a module's second --input
        // gets filled = 1.
        ModuleSetup& module = options->modules.back();
        input.module = options->modules.size() - 1;
        input.filled = module.filledInputs.size();
        module.filledInputs.push_back({pin, "--input " + value});
        options->inputs.push_back(input);
        return true;
    });
    parser.option("--seconds", [options](const std::string& value, std::string* why) {
        std::string error;
        *why = "needs a time in seconds above 0";
        // The range given to parseNumber includes 0, but 0 in `seconds` stands for "not given", so
        // it is refused separately.
        return parseNumber("--seconds", value, 0, 1e9, &options->seconds, &error) &&
               options->seconds > 0;
    });
    parser.integer("--every", 0, 1 << 30, &options->every);
    const char* needs = "needs LIB and FILE.mid, or LIB and --seconds S or an --input PIN=FILE.wav";
    // The order matters: the operands exist only after parse, and takeLibraries works on them. The
    // first step to fail ends the chain, and its exit code is the one returned.
    if (!chain.checkTimes(argc, argv, exitCode) || !parser.parse(argc, argv, &operands, exitCode) ||
        !gain.check(exitCode) || !chain.takeLibraries(1, 2, needs, exitCode)) {
        return false;
    }
    const std::vector<std::string> first = chain.firstOperands();
    // With the library alone, nothing would say when the run ends.
    if (first.size() == 1 && options->seconds == 0 && options->inputs.empty()) {
        *exitCode = badUsage(needs);
        return false;
    }
    options->midi = first.size() > 1 ? first[1] : "";
    options->block = static_cast<int32_t>(block);
    options->show = static_cast<int32_t>(show);
    // Only now is the number of modules known. Without --show the value is 0, which passes and
    // stands for the last module.
    if (show > static_cast<int64_t>(options->modules.size())) {
        *exitCode = badUsage("--show " + std::to_string(show) + ": the patch has " +
                             countOf(options->modules.size(), "module"));
        return false;
    }
    return distinctOutputs(*options, exitCode);
}

// True when an output goes to standard output, which the table then leaves to stderr.
bool writesStandardOutput(const PlayOptions& options) {
    for (const std::string* path :
         {&options.csv, &options.plot, &options.wav, &options.midiOut, &options.midiCsv}) {
        if (*path == kStandardOutput) {
            return true;
        }
    }
    return false;
}

}  // namespace modhost
