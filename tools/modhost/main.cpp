// modhost: loads a module library of this interface and shows, plays or checks what it does.
#include <cstdio>
#include <cstring>

#include "tools/modhost/commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

const Command kCommands[] = {
    {"info", &modhost::runInfo, "show a module's texts and pins"},
    {"play", &modhost::runPlay, "drive a module with a Standard MIDI File"},
    {"check", &modhost::runCheck, "run the conformance battery on a module library"},
    {"live", &modhost::runLive, "play a module in real time as a JACK client"},
};

void printUsage(FILE* out) {
    std::fprintf(out, "usage: modhost COMMAND [--help] ...\ncommands:\n");
    for (const Command& command : kCommands) {
        std::fprintf(out, "  %-6s %s\n", command.name, command.summary);
    }
    std::fprintf(out,
                 "'modhost COMMAND --help' tells each command's arguments.\n"
                 "Exit codes: 0 success, 1 a check failed, 2 bad input.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage(stdout);
        return 0;
    }
    if (argc >= 2) {
        for (const Command& command : kCommands) {
            if (std::strcmp(argv[1], command.name) == 0) {
                return command.run(argc - 2, argv + 2);
            }
        }
        std::fprintf(stderr, "modhost: unknown command '%s'\n", argv[1]);
    }
    printUsage(stderr);
    return 2;
}
