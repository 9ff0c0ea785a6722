// Running a command that drives a module in a child process, so that a module that crashes or
// hangs is reported as that, in one line naming its library, and never takes modhost down.
#ifndef TOOLS_MODHOST_PROCESS_GUARDED_RUN_H
#define TOOLS_MODHOST_PROCESS_GUARDED_RUN_H

#include <chrono>
#include <cstdint>
#include <string>

namespace modhost {

// Loading a library may take this long whatever the command's own time limit, so that a short
// limit is never taken for a library that hangs as it loads.
constexpr double kLoadSeconds = 10.0;

using CommandFunction = int (*)(int argc, char** argv);

// Runs `command` in a child process and returns its exit code. A child that ends by a signal
// (on Windows: an exception) or runs longer than `timeoutSeconds` after its library loaded is
// reported on stderr and gives exit code 1. `name` is the command's name, for messages. An
// interrupt (Ctrl-C) reaches the child, which may end cleanly; one that ends it is "interrupted",
// exit code 130.
int runGuarded(const char* name, CommandFunction command, int argc, char** argv,
               double timeoutSeconds);

// Called by the command in the child: the library it is about to load, and that it loaded.
// Nothing happens outside a guarded run.
void noteLibraryLoading(const std::string& path);
void noteLibraryLoaded();
// Called by the runner in the child once the command returned, so that a child that ended on
// its own without (a library's code ending the process) is told from one that finished.
void noteCommandFinished();
// While the command waits on something outside the module (a FIFO's reader), that time is not
// counted against its limit.
void noteWaiting(bool waiting);

// Exit code of a command ended by an interrupt.
constexpr int kInterruptedExit = 130;

// What the child tells the parent, in memory the two share.
struct GuardNote {
    enum State : int32_t { starting = 0, loading = 1, loaded = 2, finished = 3 };
    volatile int32_t state;
    volatile int32_t waiting;  // nonzero during noteWaiting(true)
    int32_t libraries;         // how many the command began to load
    char library[1024];        // their paths, ", " between them
};

// In the parent: the time a child has used against its limit. Loading counts from the start
// (up to kLoadSeconds), the command's work from the moment its library loaded, and waiting
// (GuardNote::waiting) not at all.
class GuardTimer {
  public:
    explicit GuardTimer(double timeoutSeconds);
    // True once the child is past its time; asked again and again while it runs.
    bool expired(const GuardNote& note);

  private:
    using Clock = std::chrono::steady_clock;
    double timeoutSeconds_;
    Clock::time_point start_;
    Clock::time_point last_;
    Clock::duration waited_{};
    bool loaded_ = false;
};

// In the child: where noteLibraryLoading and noteLibraryLoaded write.
void setActiveGuardNote(GuardNote* note);

// The one line on stderr for a child that did not end by itself; returns the exit code, 1.
// `how` says how it ended ("crashed with signal 11 (Segmentation fault)").
int reportCrash(const char* name, const GuardNote& note, const std::string& how);
int reportHang(const char* name, const GuardNote& note, double timeoutSeconds,
               const std::string& how);
// The exit code of a child that ended on its own with `exitCode`: that code when the command
// finished; otherwise, as check words a test process that ended so, one line on stderr ("ended
// without a result", "exited with code 3") and exit code 2 while a library loaded (as check
// refuses such a library), 1 after.
int reportEnding(const char* name, const GuardNote& note, int exitCode);

}  // namespace modhost

#endif
