// modhost: loads a module library of this interface and shows, plays or checks what it does.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/cli/commands.h"
#include "tools/modhost/process/guarded_run.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
    // The time limit of a guarded command once its library loaded; 0 for a command that
    // guards its module work itself (check).
    double defaultTimeout;
};

const Command kCommands[] = {
    {"info", &modhost::runInfo, "show a module's texts and pins", 10.0},
    {"play", &modhost::runPlay, "drive a module with a Standard MIDI File", 60.0},
    {"check", &modhost::runCheck, "run the conformance battery on a module library", 0.0},
    // A real-time client runs for as long as a person plays: no time limit, no child process.
    {"live", &modhost::runLive, "play a module in real time as a JACK client", 0.0},
    {"new", &modhost::runNew, "write the folder of a new module to start from", 0.0},
    // Guards the loading of each library itself, and writes the bundle outside the child.
    {"lv2", &modhost::runLv2, "install modules as LV2 plug-ins, list and remove them", 0.0},
};

// Runs info or play in a child process, under the time limit of its --timeout option (taken
// out of the arguments here, so that the command never sees it).
int runGuardedCommand(const Command& command, int argc, char** argv) {
    std::vector<char*> rest;
    std::string timeoutText;
    std::string error;
    bool timeoutGiven = false;
    for (int i = 0; i < argc; ++i) {
        if (!modhost::takeOption(argc, argv, &i, "--timeout", &timeoutText, &error)) {
            rest.push_back(argv[i]);
        } else if (!error.empty()) {
            return modhost::badUsage(error);
        } else {
            timeoutGiven = true;
        }
    }
    double timeout = command.defaultTimeout;
    if (timeoutGiven &&
        !modhost::parseNumber("--timeout", timeoutText, 0.001, 3600, &timeout, &error)) {
        return modhost::badUsage(error);
    }
    rest.push_back(nullptr);
    return modhost::runGuarded(command.name, command.run, static_cast<int>(rest.size()) - 1,
                               rest.data(), timeout);
}

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: modhost COMMAND [OPTION]... ARGUMENT...\n"
                 "       modhost --help | --version\n"
                 "Loads a 32-bit module library of this interface and shows, plays or checks what\n"
                 "it does, as a host would.\n"
                 "\n"
                 "Commands:\n");
    for (const Command& command : kCommands) {
        std::fprintf(out, "  %-6s %s\n", command.name, command.summary);
    }
    std::fprintf(out,
                 "\n"
                 "Options of modhost and of every command:\n"
                 "  -h, --help  show the help (of the command) and exit\n"
                 "  --version   show the version and exit\n"
                 "\n"
                 "'modhost COMMAND --help' tells each command's arguments.\n"
                 "Exit codes: 0 success, 1 a check failed, 2 bad input (one line on stderr).\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage(stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        return modhost::printVersion();
    }
    if (argc >= 2) {
        for (const Command& command : kCommands) {
            if (std::strcmp(argv[1], command.name) == 0) {
                modhost::setCommandName(command.name);
                return command.defaultTimeout > 0.0 ? runGuardedCommand(command, argc - 2, argv + 2)
                                                    : command.run(argc - 2, argv + 2);
            }
        }
        const bool option = argv[1][0] == '-';
        return modhost::badUsage(std::string(option ? "unknown option '" : "unknown command '") +
                                 argv[1] + "'");
    }
    return modhost::badUsage("no command given");
}
