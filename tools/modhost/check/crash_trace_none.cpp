// Where no call stack is taken (Windows, whose runner names the exception instead).
#include "tools/modhost/check/crash_trace.h"

namespace modhost::check {

void keepCallStack(TestChannel&, void* const*, int32_t) {}

}  // namespace modhost::check
