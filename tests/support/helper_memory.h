// The memory a running bridge helper shares with its plug-in instance, read from outside as a
// person looking at a running bridge would: the helper keeps no descriptor of it once mapped, so
// through /proc/PID/map_files, the mapping itself (which needs root, or CAP_CHECKPOINT_RESTORE).
#ifndef TESTS_SUPPORT_HELPER_MEMORY_H
#define TESTS_SUPPORT_HELPER_MEMORY_H

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace test_support {

// "/proc/PID/map_files/START-END" of the helper's mapping of the plug-in's memory, or "".
inline std::string helperMemoryFile(pid_t helper) {
    const std::string proc = "/proc/" + std::to_string(helper);
    std::ifstream maps(proc + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/memfd:modhost-lv2") != std::string::npos) {
            return proc + "/map_files/" + line.substr(0, line.find(' '));
        }
    }
    return "";
}

// `size` bytes at `offset` of it; false when it cannot be read.
inline bool readHelperMemory(pid_t helper, size_t offset, void* bytes, size_t size) {
    const std::string file = helperMemoryFile(helper);
    const int fd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool read =
        pread(fd, bytes, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    close(fd);
    return read;
}

}  // namespace test_support

#endif
