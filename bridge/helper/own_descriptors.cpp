/*
 * Drops what the helper inherited beyond its own descriptors, in one system call where the kernel
 * has it, otherwise by walking the process's descriptor directory.
 */
#include "bridge/helper/own_descriptors.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace bridge {

void closeInheritedDescriptors() {
    const unsigned first = kHostProcessDescriptor + 1;
    if (syscall(SYS_close_range, first, ~0U, 0) == 0) {
        return;
    }
    // Before Linux 5.9: the ones listed, collected first so that the listing stays whole.
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) {
        return;
    }
    std::vector<int> open;
    while (const dirent* entry = readdir(listing)) {
        const int fd = std::atoi(entry->d_name);
        // The entries . and .. parse to 0 and so fall below 6; the listing's own descriptor is
        // left to closedir.
        if (fd >= static_cast<int>(first) && fd != dirfd(listing)) {
            open.push_back(fd);
        }
    }
    closedir(listing);
    for (int fd : open) {
        close(fd);
    }
}

}  // namespace bridge
