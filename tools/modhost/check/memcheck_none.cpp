// Where there is no valgrind to run under.
#include <cstdio>

#include "tools/modhost/check/memcheck.h"

namespace modhost::check {

int runUnderMemcheck(const std::vector<std::string>&) {
    std::fprintf(stderr, "modhost check: --memcheck needs valgrind, which this platform has not\n");
    return 2;
}

}  // namespace modhost::check
