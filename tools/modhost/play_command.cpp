// modhost play: drives a module with the messages of a Standard MIDI File.
#include <cstdio>

#include "tools/modhost/commands.h"

namespace modhost {

int runPlay(int, char**) {
    std::fprintf(stderr, "modhost: play is not built yet\n");
    return 2;
}

}  // namespace modhost
