// modhost live in a build without the JACK client library.
#include "tools/modhost/command_line.h"
#include "tools/modhost/commands.h"

namespace modhost {

int runLive(int, char**) {
    return badInput(
        "this modhost was built without JACK (install libjack-jackd2-dev:i386 and rebuild)");
}

}  // namespace modhost
