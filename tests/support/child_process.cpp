/*
 * Runs a program to its end with its output sent to two temporary files, then reads them back and
 * deletes them. Files instead of pipes mean that the child cannot block on a full pipe while the
 * parent waits for it.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace test_support {

namespace {

// CTest runs each test in a process of its own, several at once: the files are per process.
std::string capturePath(const char* stream) {
    return testing::TempDir() + "child_" + std::to_string(getpid()) + "_" + stream + ".txt";
}

}  // namespace

ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string outPath = capturePath("stdout");
    const std::string errPath = capturePath("stderr");
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        // argv points into the strings of `all`, so `all` must not grow or change from here until
        // execv.
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);
    // Text still buffered at the fork would be copied into the child and written a second time
    // when freopen flushes its streams.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (!std::freopen(outPath.c_str(), "w", stdout) ||
            !std::freopen(errPath.c_str(), "w", stderr) || !std::freopen("/dev/null", "r", stdin)) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    ChildResult result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        // A child ended by signal 11 gives 139. A program that execv cannot run gives 127, from
        // the _exit above.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    // A final line feed adds no empty line: "a\nb\n" gives two lines.
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

}  // namespace test_support
