// modhost lv2 list: the modules a bundle of this command's plays, or the bundles of a folder.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/lv2/bundle_reading.h"
#include "tools/modhost/lv2/lv2_commands.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost::lv2 {

namespace {

const char kUsage[] =
    "usage: modhost lv2 list DIR\n"
    "\n"
    "Lists the modules installed by modhost lv2 install in the bundle DIR, or in the bundles of\n"
    "the folder DIR (such as ~/.lv2): each module's URI, name, library and bundle, then each\n"
    "port's index, symbol, kind (midi-in, midi-out, signal-out, signal-in, control) and name\n"
    "(trailing blanks shown as \xE2\x90\xA3). Bundles of other plug-ins are passed over.\n"
    "\n"
    "Exit code 0; 2 when DIR is missing or a module's files cannot be read.\n";

// The URI, library and port kinds come from the module file, the name and the ports' other columns
// from the Turtle; readBundle has already matched the two.
void printModule(const ListedModule& module) {
    std::printf("%s\n", module.file.uri.c_str());
    std::printf("  name     %s\n", module.name.c_str());
    std::printf("  library  %s\n", module.file.library.c_str());
    std::printf("  bundle   %s\n", module.bundle.c_str());
    // The first row is the heading; each port adds a row of the same four cells.
    std::vector<std::vector<std::string>> rows = {{"port", "symbol", "kind", "name"}};
    for (const ListedPort& port : module.ports) {
        rows.push_back({std::to_string(port.index), port.symbol, bridge::portKindWord(port.kind),
                        visibleName(port.name.c_str())});
    }
    printColumns(rows, "    ");
}

}  // namespace

// Reads every bundle before it prints a module, so one that cannot be read gives an error and no
// partial list.
int runList(int argc, char** argv) {
    OptionParser parser([](FILE* out) { std::fputs(kUsage, out); });
    std::vector<std::string> operands;
    int exitCode = 0;
    if (!parser.parse(argc, argv, &operands, &exitCode)) {
        return exitCode;
    }
    if (operands.size() != 1) {
        return badUsage(operands.empty() ? "no folder given" : "takes one folder");
    }
    const std::string folder = operands[0];
    struct stat status {};
    // stat follows links, so a link to a folder is accepted.
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return badInput(folder + ": no such folder");
    }
    // A folder with its own manifest.ttl is taken as one bundle and not searched. Otherwise its
    // direct subfolders that have one are taken, without going deeper.
    const std::vector<std::string> bundles =
        isBundle(folder) ? std::vector<std::string>{folder} : bundlesIn(folder);
    std::vector<ListedModule> modules;
    std::string error;
    for (const std::string& bundle : bundles) {
        if (!readBundle(bundle, &modules, &error)) {
            return badInput(error);
        }
    }
    // Finding no modules is a plain answer, not an error: the exit code stays 0. Bundles may well
    // be there but hold no .module file.
    if (modules.empty()) {
        std::printf("no modules installed in %s\n", folder.c_str());
    }
    for (size_t k = 0; k < modules.size(); ++k) {
        // A blank line between modules, none before the first.
        std::printf(k == 0 ? "" : "\n");
        printModule(modules[k]);
    }
    return 0;
}

}  // namespace modhost::lv2
