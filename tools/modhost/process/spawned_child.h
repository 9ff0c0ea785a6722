// A child process on Windows, where there is no fork: this program runs again with the same
// command line, and the child finds in its environment what it is to do and the name of the file
// mapping the two share. The one runner, on Windows, under every guarded command (info, play)
// and every test of the check.
#ifndef TOOLS_MODHOST_PROCESS_SPAWNED_CHILD_H
#define TOOLS_MODHOST_PROCESS_SPAWNED_CHILD_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace modhost {

// Memory a parent and its child share through a named file mapping, so that what the child
// wrote there survives its crash or hang.
class SharedMapping {
  public:
    SharedMapping() = default;
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    ~SharedMapping();
    // In the parent: a fresh mapping of `bytes` zero bytes named `name`; false when refused.
    bool create(const std::string& name, size_t bytes);
    // In the child: the mapping its parent made.
    bool open(const std::string& name);
    void* view() const { return view_; }

  private:
    HANDLE handle_ = nullptr;
    void* view_ = nullptr;
};

// In the child: from now on an exception nothing handles ends it at once with its code, which
// the parent reads: no debugger, no error box.
void endChildOnException();

// How the child ended.
struct SpawnedEnding {
    // Null once the child ran; else what the system refused.
    const char* failure = nullptr;
    bool timedOut = false;  // `expired` said so, and the child was terminated
    DWORD exitCode = 0;     // its exit code: what it returned, or the exception that ended it
};

// Starts this program again with `variable`=`value` in its environment (its standard output NUL
// when `quietOutput`, else the parent's), then waits: asks `expired` every few milliseconds and
// terminates a child past its time.
SpawnedEnding runAgain(const char* variable, const std::string& value, bool quietOutput,
                       const std::function<bool()>& expired);

}  // namespace modhost

#endif
