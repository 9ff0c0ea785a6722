/*
 * Reads process and thread facts out of the text files and links under /proc. The process queries
 * go through one helper that cuts the stat line after the command name, and the thread queries
 * parse the per-thread stat files in the same way. Nothing is cached, so each call sees the
 * process as it is then, and a process may end between two calls.
 */
#include "tests/bridge/hosts/process_table.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "tests/support/child_process.h"

namespace bridge_test {

namespace {

// The fields after the command name, which may hold spaces and parentheses itself.
std::string statAfterName(pid_t pid) {
    // The last ')' ends the name even when the name holds one: "42 (a) b) S 17 ..." gives "S 17
    // ...", so the state comes first and the parent's pid second.
    const std::string stat = test_support::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2);
}

std::string programName(pid_t pid) {
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink() writes no terminating zero, so the string is built from the size it returns.
    const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
    if (size <= 0) {
        return "";
    }
    const std::string path(target, static_cast<size_t>(size));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

pid_t parentOf(pid_t pid) {
    const std::string fields = statAfterName(pid);
    const size_t space = fields.find(' ');
    return space == std::string::npos ? -1 : static_cast<pid_t>(std::atol(&fields[space + 1]));
}

std::vector<pid_t> childrenNamed(pid_t parent, const std::string& program) {
    std::vector<pid_t> found;
    DIR* folder = opendir("/proc");
    if (folder == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(folder)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::atol(entry->d_name));
        // A process that went after the folder was listed has parent -1 and drops out here; a
        // zombie still has its parent, so ended() has to sort it out.
        if (parentOf(pid) == parent && !ended(pid) && programName(pid) == program) {
            found.push_back(pid);
        }
    }
    closedir(folder);
    return found;
}

ThreadScheduling threadScheduling(pid_t pid, pid_t thread) {
    const std::string stat = test_support::readFile("/proc/" + std::to_string(pid) + "/task/" +
                                                    std::to_string(thread) + "/stat");
    ThreadScheduling read;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return read;
    }
    // Fields from the state (3) on: rt_priority is field 40, policy 41.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Counting starts at 3 because the pid and the name, fields 1 and 2, were cut off above.
    for (int number = 3; fields >> field && number <= 41; ++number) {
        if (number == 40) {
            read.priority = std::atoi(field.c_str());
        } else if (number == 41) {
            read.policy = std::atoi(field.c_str());
        }
    }
    return read;
}

std::map<pid_t, ThreadScheduling> threadSchedulings(pid_t pid) {
    std::map<pid_t, ThreadScheduling> threads;
    DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (folder == nullptr) {
        return threads;
    }
    while (const dirent* entry = readdir(folder)) {
        if (std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) {
            const auto thread = static_cast<pid_t>(std::atol(entry->d_name));
            // A thread that ends before its stat is read stays in the map with the default policy
            // of -1.
            threads[thread] = threadScheduling(pid, thread);
        }
    }
    closedir(folder);
    return threads;
}

char processState(pid_t pid) {
    const std::string fields = statAfterName(pid);
    return fields.empty() ? '\0' : fields[0];
}

}  // namespace bridge_test
