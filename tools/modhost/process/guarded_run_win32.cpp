// The guarded run on Windows: the command runs in this program started again
// (process/spawned_child), which, finding the name of the note's file mapping in its
// environment, runs the command itself.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "tools/modhost/process/guarded_run.h"
#include "tools/modhost/process/spawned_child.h"
#include "tools/modhost/text/exception_text.h"

namespace modhost {

namespace {

constexpr char kNoteVariable[] = "MODHOST_GUARD_NOTE";

int runAsChild(CommandFunction command, int argc, char** argv, const char* mapping) {
    // Mapped until the process ends: the note is written up to the last moment.
    static SharedMapping shared;
    if (shared.open(mapping)) {
        setActiveGuardNote(static_cast<GuardNote*>(shared.view()));
    }
    endChildOnException();
    const int code = command(argc, argv);
    noteCommandFinished();
    std::fflush(nullptr);
    return code;
}

}  // namespace

int runGuarded(const char* name, CommandFunction command, int argc, char** argv,
               double timeoutSeconds) {
    const char* inherited = std::getenv(kNoteVariable);
    if (inherited != nullptr && *inherited != '\0') {
        return runAsChild(command, argc, argv, inherited);
    }
    const std::string mapping = "Local\\modhost-guard-" + std::to_string(GetCurrentProcessId());
    SharedMapping shared;
    if (!shared.create(mapping, sizeof(GuardNote))) {
        std::fprintf(stderr, "modhost %s: cannot share memory with a child process\n", name);
        return 2;
    }
    auto* note = new (shared.view()) GuardNote{};
    GuardTimer timer(timeoutSeconds);
    const SpawnedEnding ending =
        runAgain(kNoteVariable, mapping, false, [&] { return timer.expired(*note); });
    if (ending.failure != nullptr) {
        std::fprintf(stderr, "modhost %s: %s\n", name, ending.failure);
        return 2;
    }
    if (ending.timedOut) {
        return reportHang(name, *note, timeoutSeconds, "stopped (TerminateProcess)");
    }
    if (isExceptionCode(ending.exitCode)) {
        return reportCrash(name, *note, "crashed with " + exceptionText(ending.exitCode));
    }
    return reportEnding(name, *note, static_cast<int>(ending.exitCode));
}

}  // namespace modhost
