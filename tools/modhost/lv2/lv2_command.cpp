// modhost lv2: picks install, list or remove.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/cli/commands.h"
#include "tools/modhost/lv2/lv2_commands.h"

namespace modhost {

namespace {

const char kUsage[] =
    "usage: modhost lv2 install LIB... [OPTION]...\n"
    "       modhost lv2 list DIR\n"
    "       modhost lv2 remove PLUGIN... [OPTION]...\n"
    "\n"
    "Makes module libraries LV2 plug-ins that 64-bit LV2 hosts load, each module running in a\n"
    "32-bit helper process, and lists and removes those installed.\n"
    "\n"
    "  install  add plug-ins to a bundle, one per library\n"
    "  list     the modules of a bundle, or of the bundles in a folder\n"
    "  remove   take plug-ins out of a bundle\n"
    "\n"
    "'modhost lv2 COMMAND --help' tells a command's arguments.\n";

}  // namespace

// Here argv[0] is the subcommand, not the program, and argc may be 0; that is why each comparison
// tests argc first. The subcommand gets the arguments after its own name.
int runLv2(int argc, char** argv) {
    if (argc >= 1 && std::strcmp(argv[0], "install") == 0) {
        // Set before the call, because the subcommand's messages are headed with this name, as in
        // "modhost lv2 install: interrupted".
        setCommandName("lv2 install");
        return lv2::runInstall(argc - 1, argv + 1);
    }
    if (argc >= 1 && std::strcmp(argv[0], "list") == 0) {
        setCommandName("lv2 list");
        return lv2::runList(argc - 1, argv + 1);
    }
    if (argc >= 1 && std::strcmp(argv[0], "remove") == 0) {
        setCommandName("lv2 remove");
        return lv2::runRemove(argc - 1, argv + 1);
    }
    // Asked only after the subcommands have been tried, so that "install --help" reaches install's
    // own usage text rather than this one.
    if (wantsHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 1 && std::strcmp(argv[0], "--version") == 0) {
        return printVersion();
    }
    // With no arguments the first branch is taken and argv[0] is never read.
    return badUsage(argc == 0 ? "no command given: install, list or remove"
                              : "unknown command '" + std::string(argv[0]) + "'");
}

}  // namespace modhost
