/*
 * Reads another process's state from /proc afresh on each call and keeps nothing between calls.
 * The descriptor and thread listings first collect a folder's names, then look up each one
 * separately, so a running process can change in between. What cannot be read comes back as an
 * empty result, "?" or -1, not as an error.
 */
#include "tests/bridge64/process_facts.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace probe {

namespace {

std::string proc(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.') {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    return names;
}

}  // namespace

std::map<int, std::string> openDescriptors(pid_t pid) {
    std::map<int, std::string> open;
    for (const std::string& name : entriesOf(proc(pid) + "/fd")) {
        char target[512];
        const ssize_t length =
            readlink((proc(pid) + "/fd/" + name).c_str(), target, sizeof target - 1);
        open[std::atoi(name.c_str())] = length > 0 ? std::string(target, length) : "?";
    }
    return open;
}

std::vector<std::string> environmentOf(pid_t pid) {
    std::ifstream in(proc(pid) + "/environ", std::ios::binary);
    std::vector<std::string> entries;
    std::string entry;
    while (std::getline(in, entry, '\0')) {
        entries.push_back(entry);
    }
    return entries;
}

std::string statusField(pid_t pid, const std::string& key) {
    std::ifstream in(proc(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon is part of the match, so a key that only begins a longer field name does not
        // match it.
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            const size_t value = line.find_first_not_of(" \t", key.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

long statusKilobytes(pid_t pid, const std::string& key) {
    const std::string value = statusField(pid, key);
    // atol stops at the blank before the unit: "132 kB" gives 132.
    return value.empty() ? -1 : std::atol(value.c_str());
}

ThreadPolicy threadPolicy(pid_t pid, pid_t thread) {
    std::ifstream in(proc(pid) + "/task/" + std::to_string(thread) + "/stat");
    std::string text;
    ThreadPolicy read;
    // The thread's name stands in parentheses and may itself hold blanks or ')', so counting
    // starts after the last ')'.
    if (!std::getline(in, text) || text.rfind(')') == std::string::npos) {
        return read;
    }
    // Fields from the state (3) on; rt_priority is field 40, policy 41.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int number = 3; fields >> field; ++number) {
        if (number == 40) {
            read.priority = std::atoi(field.c_str());
        } else if (number == 41) {
            read.policy = std::atoi(field.c_str());
            break;
        }
    }
    return read;
}

std::map<pid_t, ThreadPolicy> threadPolicies(pid_t pid) {
    std::map<pid_t, ThreadPolicy> threads;
    for (const std::string& name : entriesOf(proc(pid) + "/task")) {
        const auto thread = static_cast<pid_t>(std::atoi(name.c_str()));
        // A thread that ended since the listing keeps its entry, with policy -1.
        threads[thread] = threadPolicy(pid, thread);
    }
    return threads;
}

}  // namespace probe
