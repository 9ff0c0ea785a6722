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

// "#0 check_crashes.so: Module::onMidiData(int, int, short) + 0x1c", or the file and offset
// alone where the file has no symbol for it.
std::vector<std::string> describeCrashStack(const TestChannel& channel);

}  // namespace modhost::check

#endif
