/*
 * Turns the mode that stat reports, after following symbolic links, into a reason why a path is no
 * regular file; a failed stat gives the empty string.
 */
#include "host/file_kind.h"

#include <sys/stat.h>

namespace host {

std::string notRegularFile(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
        return std::string();
    }
    // Stays for kinds not tested below, such as sockets.
    const char* kind = "not a file";
    if (S_ISDIR(status.st_mode)) {
        kind = "a directory";
    } else if (S_ISFIFO(status.st_mode)) {
        kind = "a FIFO";
    } else if (S_ISCHR(status.st_mode)) {
        kind = "a device";
    }
    return std::string("not a regular file (") + kind + ")";
}

}  // namespace host
