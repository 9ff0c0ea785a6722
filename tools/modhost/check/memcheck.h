// Running the battery again under valgrind's memcheck, which sees every read of memory the
// module never wrote and every use of memory it has freed, at the instruction that does it.
#ifndef TOOLS_MODHOST_CHECK_MEMCHECK_H
#define TOOLS_MODHOST_CHECK_MEMCHECK_H

#include <string>
#include <vector>

namespace modhost::check {

// The exit code of a test process in which memcheck found an error.
constexpr int kMemcheckErrorExit = 97;
// The option the battery is run again with, under memcheck.
constexpr const char* kUnderMemcheckOption = "--under-memcheck";

// What a failure that memcheck would pin to the instruction suggests; the Windows build has no
// memcheck of its own.
#ifdef _WIN32
constexpr const char* kMemcheckHint = "the Linux build's check --memcheck sees each such write";
#else
constexpr const char* kMemcheckHint = "run with --memcheck to see each such write";
#endif

// Replaces this process with `modhost check ARGUMENTS... --under-memcheck` under memcheck.
// Returns only when that cannot be done, with one line on stderr: the exit code of bad input.
int runUnderMemcheck(const std::vector<std::string>& arguments);

}  // namespace modhost::check

#endif
