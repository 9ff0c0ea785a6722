// LiveRun: the loop of a running modhost live session, on the main thread. It sleeps until
// something has happened (a line typed, a stop signal, the server's loss, or news from the
// periods: output changes to print, changes applied while it waits for them), does that work,
// and sleeps again: with nothing typed and nothing to print, it does not wake.
#ifndef TOOLS_MODHOST_LIVE_LIVE_RUN_H
#define TOOLS_MODHOST_LIVE_LIVE_RUN_H

#include <cstdint>

#include "tools/modhost/live/input_line.h"
#include "tools/modhost/live/jack_session.h"
#include "tools/modhost/live/live_console.h"
#include "tools/modhost/live_patch/live_patch.h"

namespace modhost::live {

enum class StopReason { EndOfInput, Quit, Signal, ServerGone };

class LiveRun : public ConsoleHost {
  public:
    // `readInput`: the console reads standard input; without it only a stop signal or the
    // server's loss ends the run. Stop signals are caught already (stop_signals.h).
    LiveRun(const LivePatch& patch, JackSession& session, bool readInput);

    StopReason run();
    // Waits for room in the queue; false when the run ends first.
    bool queue(const PatchSetting& setting) override;
    // Waits until every change queued has been applied; false when the run ends first.
    bool settle() override;
    // The changes the periods have put in the ring so far, one line each.
    void printChanges();

  private:
    // Sleeps until a descriptor is ready: true when it was standard input (watched only with
    // `withInput`). Marks the server gone when its connection closed, and takes the news.
    bool sleep(bool withInput);
    bool stopping() const;
    StopReason reason() const;
    void prompt();

    const LivePatch& patch_;
    JackSession& session_;
    const bool readInput_;
    InputLines input_;
    int64_t lineNumber_ = 0;
    const bool terminal_;
};

}  // namespace modhost::live

#endif
