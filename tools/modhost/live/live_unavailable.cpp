// modhost live in a build without the JACK client library: it says so, and how to get it.
#include <cstdio>
#include <string>

#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/cli/commands.h"

namespace modhost {

namespace {

const char kWithout[] =
    "this modhost was built without JACK (install libjack-jackd2-dev:i386 and rebuild)";

}  // namespace

int runLive(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::printf(
            "usage: modhost live LIB [OPTION]...\n\nPlays a module in real time as a "
            "JACK client; %s.\n",
            kWithout);
        return 0;
    }
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--version") {
            return printVersion();
        }
    }
    return badInput(kWithout);
}

}  // namespace modhost
