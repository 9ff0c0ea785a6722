// --gain FACTOR and --gain-db DB: one scale for the samples that go to audio tools (a WAV file,
// JACK's audio ports), as a factor or in decibels; at most one of the two.
#ifndef TOOLS_MODHOST_CLI_GAIN_OPTIONS_H
#define TOOLS_MODHOST_CLI_GAIN_OPTIONS_H

#include "tools/modhost/cli/command_line.h"

namespace modhost {

class GainOptions {
  public:
    // Declares both options on `parser`; either stores its factor in `factor`.
    GainOptions(OptionParser* parser, double* factor);
    GainOptions(const GainOptions&) = delete;
    GainOptions& operator=(const GainOptions&) = delete;

    // After parsing: false, with the fault told and `exitCode` set, when both were given.
    bool check(int* exitCode) const;

  private:
    bool byFactor_ = false;
    bool byDecibels_ = false;
};

}  // namespace modhost

#endif
