/*
 * Runs a test body and reduces what it left behind to one outcome. runBody settles the state of
 * the channel, outcomeOf copies the channel into an outcome, and addEnding then corrects that
 * outcome by how the process ended. A body that died midway leaves the state at running, which is
 * why the channel alone cannot decide the result.
 */
#include "tools/modhost/check/isolation_outcome.h"

#include <cstdio>
#include <exception>

namespace modhost::check {

void runBody(const std::function<void(TestChannel&)>& body, TestChannel& channel) {
    try {
        body(channel);
        // A failure noted without an exception keeps its state; only a body still marked running
        // becomes passed.
        if (channel.state == TestChannel::running) {
            channel.state = TestChannel::passed;
        }
    } catch (const CheckFailure&) {
        // The failure is in the channel already.
    } catch (const std::exception& error) {
        std::snprintf(channel.message, sizeof channel.message, "the checker failed: %s",
                      error.what());
        channel.state = TestChannel::failed;
    }
}

std::string timeLimitText(double seconds) {
    char text[32];
    if (seconds == static_cast<double>(static_cast<long>(seconds))) {
        std::snprintf(text, sizeof text, "%ld s", static_cast<long>(seconds));
    } else {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    }
    return text;
}

TestOutcome outcomeOf(const TestChannel& channel, std::chrono::steady_clock::time_point start) {
    TestOutcome outcome;
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.checks = channel.checks;
    outcome.answer = channel.answer;
    outcome.step = channel.step;
    if (channel.state == TestChannel::failed) {
        outcome.message = channel.message;
    }
    outcome.passed = channel.state == TestChannel::passed;
    return outcome;
}

void addEnding(TestOutcome* outcome, const TestChannel& channel, const std::string& ending) {
    std::string what = ending;
    // A body that calls exit(0) gives no ending and leaves the state at running, which would
    // otherwise be a failure with no message.
    if (what.empty() && channel.state == TestChannel::running) {
        what = "ended without a result";
    }
    if (what.empty()) {
        return;
    }
    // Overrules a pass as well: a body that finished and whose process then crashed on the way out
    // has failed.
    outcome->passed = false;
    if (channel.state == TestChannel::failed) {
        // The failure came first; what happened while the child cleaned up is a footnote.
        outcome->message += " (then " + what + ")";
    } else {
        outcome->message = what;
    }
}

}  // namespace modhost::check
