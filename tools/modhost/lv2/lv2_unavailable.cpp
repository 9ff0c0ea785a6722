// modhost lv2 where the bridge does not run: it says so.
#include <cstdio>

#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/cli/commands.h"

namespace modhost {

int runLv2(int argc, char** argv) {
    const char kWithout[] = "the LV2 bridge runs on Linux only";
    if (wantsHelp(argc, argv)) {
        std::printf(
            "usage: modhost lv2 install LIB... | list DIR | remove PLUGIN...\n\nInstalls modules "
            "as LV2 "
            "plug-ins; %s.\n",
            kWithout);
        return 0;
    }
    return badInput(kWithout);
}

}  // namespace modhost
