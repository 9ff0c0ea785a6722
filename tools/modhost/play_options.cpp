/*
 * Turns a command line into a PlayOptions. The options are first registered on one parser with the
 * places they write to, then a single chain of checks parses and validates them, and what depends
 * on the whole line is settled last.
 */
#include "tools/modhost/play_options.h"

#include <cstdio>

#include "tools/modhost/chain_options.h"
#include "tools/modhost/command_line.h"
#include "tools/modhost/gain_options.h"

namespace modhost {

bool parsePlayOptions(int argc, char** argv, const char* usage, PlayOptions* options,
                      int* exitCode) {
    OptionParser parser([usage](FILE* out) { std::fputs(usage, out); });
    std::vector<std::string> operands;
    ChainOptions chain(&parser, &options->modules, &operands);
    chain.addTimes();
    const GainOptions gain(&parser, &options->gain);
    parser.number("--rate", 1, 1e6, &options->rate);
    // Seeded with the caller's value, which therefore stands when --block is absent.
    int64_t block = options->block;
    parser.integer("--block", 1, 1 << 20, &block);
    parser.option("--inputs", [options](const std::string& value, std::string* why) {
        *why = "needs track or channel";
        if (value == "track") {
            options->inputs = InputMode::Track;
        } else if (value == "channel") {
            options->inputs = InputMode::Channel;
        }
        // Any other value returns false and leaves inputs as it was.
        return value == "track" || value == "channel";
    });
    parser.text("--csv", &options->csv);
    parser.text("--plot", &options->plot);
    parser.text("--wav", &options->wav);
    parser.text("--midi-out", &options->midiOut);
    int64_t show = 0;
    parser.integer("--show", 1, 1 << 16, &show);
    // Order matters: parse fills the operands before takeLibraries runs, and the first step to
    // fail ends the chain.
    if (!chain.checkTimes(argc, argv, exitCode) || !parser.parse(argc, argv, &operands, exitCode) ||
        !gain.check(exitCode) || !chain.takeLibraries(2, "needs LIB and FILE.mid", exitCode)) {
        return false;
    }
    options->midi = operands[1];
    options->block = static_cast<int32_t>(block);
    options->show = static_cast<int32_t>(show);
    // Zero means --show was not given, as its range starts at 1; --show 3 with two modules is
    // refused.
    if (show > static_cast<int64_t>(options->modules.size())) {
        *exitCode = badUsage("--show " + std::to_string(show) + ": the patch has " +
                             countOf(options->modules.size(), "module"));
        return false;
    }
    return true;
}

}  // namespace modhost
