// A program run as a person runs it: a child process whose exit code and output are kept.
#ifndef TESTS_SUPPORT_CHILD_PROCESS_H
#define TESTS_SUPPORT_CHILD_PROCESS_H

#include <string>
#include <vector>

namespace test_support {

struct ChildResult {
    // 128 + the signal for a child killed by one (a crash), -1 when it could not be started.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (no shell in between) and stdin from /dev/null, and waits for
// it: its exit code and all it wrote to stdout and stderr.
ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments);

// A file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// The text's lines without their line ends.
std::vector<std::string> lines(const std::string& text);

}  // namespace test_support

#endif
