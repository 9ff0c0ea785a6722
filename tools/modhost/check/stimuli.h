// What the battery plays into an instance: ordinary MIDI traffic and the values a host may
// store in a parameter.
#ifndef TOOLS_MODHOST_CHECK_STIMULI_H
#define TOOLS_MODHOST_CHECK_STIMULI_H

#include <string>
#include <vector>

#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

// A message word of ordinary MIDI traffic: notes, controllers, program changes, pitch bends on
// random channels, now and then a timing or other system message.
int32_t ordinaryMessage(CheckContext& context);

// `count` ordinary messages, each on a random input of the instance's table and timed within
// the current block, a status change on a random pin of the table now and then, and a process
// call every few events. Steps are named after `where` and the values sent.
void playTraffic(WatchedInstance& instance, CheckContext& context, int32_t count,
                 const std::string& where);

// The instance's MIDI input pins, or {0} when it has none, for the input number of a message.
std::vector<int32_t> midiInputs(WatchedInstance& instance);

// For a parameter pin: the values its list or range allows, their neighbours and the extremes.
std::vector<int16_t> parameterValues(WatchedInstance& instance, int32_t pin);

}  // namespace modhost::check

#endif
