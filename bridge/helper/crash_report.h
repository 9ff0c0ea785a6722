// A module that crashes takes the helper's process with it; before it goes, the header says so in
// one line and stderr too, so that the plug-in can tell the host what happened rather than only
// that the helper is gone. The signal then takes its course (a core dump, the exit status).
#ifndef BRIDGE_HELPER_CRASH_REPORT_H
#define BRIDGE_HELPER_CRASH_REPORT_H

#include <string>

#include "bridge/shared/bridge_memory.h"

namespace bridge {

enum class CrashPhase { opening, playing };

// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on a stack of its own, so that a stack
// overflow is caught too) from now on, naming `library` in the message.
void reportCrashes(BridgeMemory* memory, const std::string& library);
// What the module was doing, for the message: opening until the loop starts.
void setCrashPhase(CrashPhase phase);

}  // namespace bridge

#endif
