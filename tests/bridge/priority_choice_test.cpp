// Which SCHED_FIFO priority the helper's processing thread takes: one below the host's word, else
// one below its run() thread's when that one is real-time, else the module file's; within the
// system's range.
#include <gtest/gtest.h>
#include <sched.h>

#include "bridge/helper/priority_choice.h"

namespace bridge {
namespace {

struct Case {
    const char* name;
    int32_t hostPriority;
    ThreadScheduling runThread;
    int32_t fallback;
    int32_t expected;
};

TEST(PriorityChoice, TheHostsWordThenItsThreadThenTheFile) {
    const Case cases[] = {
        {"one below the host's word", 70, {}, 8, 69},
        {"the host's word over its thread", 70, {SCHED_FIFO, 50}, 8, 69},
        {"one below the run() thread, FIFO", 0, {SCHED_FIFO, 65}, 8, 64},
        {"one below the run() thread, round robin", 0, {SCHED_RR, 40}, 8, 39},
        {"a host at the lowest: the lowest", 1, {}, 8, 1},
        {"a run() thread at the lowest: the lowest", 0, {SCHED_FIFO, 1}, 8, 1},
        {"a run() thread not real-time: the file", 0, {SCHED_OTHER, 0}, 8, 8},
        {"a run() thread not known yet: the file", 0, {}, 8, 8},
        {"a thread gone (ESRCH reads as not known)", 0, {-1, 0}, 12, 12},
        {"nothing asked", 0, {SCHED_OTHER, 0}, 0, 0},
        {"past the system's highest: one below it", 120, {}, 8, 98},
        {"a thread's past the highest: one below it", 0, {SCHED_FIFO, 150}, 8, 98},
        {"the file's past the highest", 0, {}, 120, 99},
        {"a negative word is none", -5, {}, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chosenPriority(c.hostPriority, c.runThread, c.fallback, 99), c.expected);
    }
}

}  // namespace
}  // namespace bridge
