/*
 * Builds a one-line report of this process's children from /proc. It collects the child pids, then
 * for each one reads its name and asks the scheduler about each thread listed under its task
 * folder. Processes may end while this runs, so a folder or file that has gone yields an empty
 * result, not an error.
 */
#include "bench/bridge64/child_scheduling.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace bridgebench {

namespace {

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

// The kernel lists children under the thread that started them, so the lists of all this process's
// threads are joined.
std::vector<int> children() {
    std::vector<int> pids;
    const std::string self = "/proc/" + std::to_string(getpid()) + "/task/";
    for (const std::string& task : entries(self)) {
        std::ifstream list(self + task + "/children");
        for (int pid = 0; list >> pid;) {
            pids.push_back(pid);
        }
    }
    return pids;
}

std::string threadPolicy(int tid) {
    const int policy = sched_getscheduler(tid);
    sched_param param{};
    sched_getparam(tid, &param);
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        return std::string(policy == SCHED_FIFO ? "SCHED_FIFO " : "SCHED_RR ") +
               std::to_string(param.sched_priority);
    }
    // A negative policy means the query failed, as for a thread that has ended. Any policy other
    // than the two real-time ones is reported as SCHED_OTHER.
    return policy < 0 ? "unknown" : "SCHED_OTHER";
}

}  // namespace

std::string childScheduling() {
    std::ostringstream text;
    for (const int pid : children()) {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::string name;
        std::getline(std::ifstream(proc + "/comm"), name);
        // The stream position is past 0 once a child has been written, so the first gets no
        // separator.
        if (text.tellp() > 0) {
            text << "; ";
        }
        text << name << " (pid " << pid << "):";
        const char* separator = " ";
        for (const std::string& tid : entries(proc + "/task")) {
            text << separator << threadPolicy(std::stoi(tid));
            separator = ", ";
        }
    }
    return text.str();
}

}  // namespace bridgebench
