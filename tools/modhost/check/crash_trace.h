// The call stack of a crash in a test's child process, handed to the runner through the channel
// and named there: a crash says where it happened.
#ifndef TOOLS_MODHOST_CHECK_CRASH_TRACE_H
#define TOOLS_MODHOST_CHECK_CRASH_TRACE_H

#include <string>
#include <vector>

#include "tools/modhost/check/check_context.h"

namespace modhost::check {

// In the child: a crash from now on writes its call stack into `channel` and then ends the
// process with the same signal.
void traceCrashesInto(TestChannel* channel);

// In the child: keeps `frames` (return addresses, innermost first, as backtrace gives them) in the
// channel as the call stack of the failure, from the first frame outside the checker on.
void keepCallStack(TestChannel& channel, void* const* frames, int32_t count);

// What the crash's address says of its cause, as " at 0x..., ...", or empty: a crash at an address
// made of the freed pattern comes from using freed memory.
std::string crashCause(const TestChannel& channel);

// "#0 check_crashes.so: Module::onMidiData(int, int, short) + 0x1c", or the file and offset
// alone where the file has no symbol for it.
std::vector<std::string> describeCrashStack(const TestChannel& channel);

}  // namespace modhost::check

#endif
