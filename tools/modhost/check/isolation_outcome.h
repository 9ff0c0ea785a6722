// The parts of running a test in a child process that are the same on every platform: running
// the body against its channel, and turning the channel and the way the child ended into the
// test's outcome.
#ifndef TOOLS_MODHOST_CHECK_ISOLATION_OUTCOME_H
#define TOOLS_MODHOST_CHECK_ISOLATION_OUTCOME_H

#include <chrono>
#include <functional>
#include <string>

#include "tools/modhost/check/isolation.h"

namespace modhost::check {

// Runs `body`; a body that returns without a failure has passed, an exception of the checker's
// own is a failure.
void runBody(const std::function<void(TestChannel&)>& body, TestChannel& channel);

// "10 s", "0.5 s".
std::string timeLimitText(double seconds);

// The outcome the channel tells, timed from `start`.
TestOutcome outcomeOf(const TestChannel& channel, std::chrono::steady_clock::time_point start);

// Adds how the child ended ("crashed with signal 11 (...)"; empty when it ended by itself) to
// the outcome: the failure, or a footnote to the failure the channel told first.
void addEnding(TestOutcome* outcome, const TestChannel& channel, const std::string& ending);

}  // namespace modhost::check

#endif
