// Progress on stderr while a long play goes on, only when a person watches it.
#ifndef TOOLS_MODHOST_PLAY_PLAY_PROGRESS_H
#define TOOLS_MODHOST_PLAY_PLAY_PROGRESS_H

#include <cstdint>

namespace modhost {

class Progress {
  public:
    // Shown for runs of 20000 blocks or more when stderr is a terminal.
    Progress(int64_t blocks, double seconds);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Clears the line it wrote.
    ~Progress();
    void at(int64_t block);

  private:
    int64_t blocks_;
    double seconds_;
    bool shown_;
    int percent_ = -1;
};

}  // namespace modhost

#endif
