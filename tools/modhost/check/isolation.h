// Running one test in a child process of its own, under a time limit, so that a crash or a hang
// of the module is that test's failure and not the tool's.
#ifndef TOOLS_MODHOST_CHECK_ISOLATION_H
#define TOOLS_MODHOST_CHECK_ISOLATION_H

#include <functional>
#include <string>
#include <vector>

#include "tools/modhost/check/check_context.h"

namespace modhost::check {

struct IsolationOptions {
    // Runs the body in this process instead, for a debugger; a crash then ends the tool.
    bool inProcess = false;
    double timeoutSeconds = 10.0;
    // The exit code with which a test process reports an error of the memory checker it runs
    // under, or 0.
    int memcheckErrorExit = 0;
};

struct TestOutcome {
    bool passed = false;
    std::string message;  // why it failed
    std::string step;     // the step it was in when it failed
    uint32_t checks = 0;
    double seconds = 0.0;
    bool timedOut = false;
    // The word the test handed back.
    uint32_t answer = 0;
    // Where a crash happened, innermost call first; empty for any other ending.
    std::vector<std::string> crashStack;
};

// The seed of a run that was given none, from `drawn`: a child process that runs the command
// again (on Windows) takes its parent's, so that both run the same randomised tests.
uint32_t runSeed(uint32_t drawn);

// Runs `body` with a fresh channel. The body records its result in the channel; a body that
// returns without a failure has passed.
TestOutcome runIsolated(const std::function<void(TestChannel&)>& body,
                        const IsolationOptions& options);

}  // namespace modhost::check

#endif
