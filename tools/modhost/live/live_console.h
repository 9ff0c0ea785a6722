// The console of modhost live: what each line typed while it plays does, and what it prints.
#ifndef TOOLS_MODHOST_LIVE_LIVE_CONSOLE_H
#define TOOLS_MODHOST_LIVE_LIVE_CONSOLE_H

#include <cstdint>
#include <string>

#include "tools/modhost/live/input_line.h"
#include "tools/modhost/live_patch/live_patch.h"

namespace modhost::live {

// What the console waits on while it plays.
class ConsoleHost {
  public:
    virtual ~ConsoleHost() = default;
    // Queues the change for the next period, waiting for room; false when the run ends first.
    virtual bool queue(const PatchSetting& setting) = 0;
    // Waits until every change queued has been applied; false when the run ends first.
    virtual bool settle() = 0;
};

enum class LineOutcome { Go, Quit, Stop };

// One line, numbered from 1: a refused one is a line on stderr and the run goes on. A set is
// echoed on stdout as "NAME = VALUE" once queued (with "@K " for module K of a chain).
LineOutcome handleLine(const InputLine& line, int64_t number, const LivePatch& patch,
                       ConsoleHost* host);

// "@2 Channel = 3" ("Channel = 3" for a lone module); a list item by its name.
std::string settingText(const LivePatch& patch, size_t parameter, int16_t value);

}  // namespace modhost::live

#endif
