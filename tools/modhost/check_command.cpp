// modhost check: a conformance battery for any library of this interface.
#include <cstdio>

#include "tools/modhost/commands.h"

namespace modhost {

int runCheck(int, char**) {
    std::fprintf(stderr, "modhost: check is not built yet\n");
    return 2;
}

}  // namespace modhost
