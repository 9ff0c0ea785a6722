/*
 * Replaces the running process with valgrind, which starts this same program again on the check
 * command. runUnderMemcheck looks valgrind up in PATH, builds one argument list from valgrind's
 * options, this program's path and the caller's arguments, and calls execv. On success nothing
 * after that call runs, so a return value of 2 stands for failure alone.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/modhost/check/memcheck.h"

namespace modhost::check {

namespace {

std::string findOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound is inclusive so that a trailing colon counts: "/bin:" leaves start at 5, the
    // length of the text, and the empty folder found there means the current one.
    while (start <= folders.size()) {
        const size_t colon = folders.find(':', start);
        const std::string folder =
            folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        struct stat status;
        // A folder can pass the X_OK test too, hence the test for a regular file.
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return std::string();
}

// This program's own file: /proc/self/exe names valgrind once it runs.
std::string ownProgram() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no NUL, so the length it returns has to end the string.
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

}  // namespace

int runUnderMemcheck(const std::vector<std::string>& arguments) {
    const std::string valgrind = findOnPath("valgrind");
    if (valgrind.empty()) {
        std::fprintf(stderr, "modhost check: --memcheck needs valgrind, which is not installed\n");
        return 2;
    }
    std::vector<std::string> all = {
        valgrind, "--tool=memcheck", "--quiet",
        "--error-exitcode=" + std::to_string(kMemcheckErrorExit),
        // The checker's own allocator gives way to memcheck's, which tracks every block.
        // The first error ends the test process, so that the step it was in is the one named.
        "--exit-on-first-error=yes", "--soname-synonyms=somalloc=NONE", ownProgram(), "check"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back(kUnderMemcheckOption);
    std::vector<char*> argv;
    // The pointers lead into the strings of all, which must not grow or change from here to execv.
    for (std::string& argument : all) {
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);
    // A successful execv discards whatever stdio still holds in its buffers.
    std::fflush(nullptr);
    execv(valgrind.c_str(), argv.data());
    std::fprintf(stderr, "modhost check: cannot run valgrind: %s\n", std::strerror(errno));
    return 2;
}

}  // namespace modhost::check
