// The LV2 class a plug-in is shown under (a host's category): chosen from what its ports are,
// or named by the author with --class.
#ifndef TOOLS_MODHOST_LV2_PLUGIN_CLASS_H
#define TOOLS_MODHOST_LV2_PLUGIN_CLASS_H

#include <string>
#include <vector>

#include "tools/modhost/lv2/port_plan.h"

namespace modhost::lv2 {

// The class for these ports, as the local name of an LV2 core class ("MIDIPlugin"):
//   no sample-buffer port                          MIDIPlugin       (the selector)
//   sample-buffer outputs, no sample-buffer input
//     with a MIDI input                            ConverterPlugin  (the decoder: MIDI to signals)
//     without one                                  OscillatorPlugin (a signal from nothing)
//   sample-buffer inputs and outputs               UtilityPlugin    (an effect of some kind)
//   sample-buffer inputs, no sample-buffer output
//     with a MIDI output                           ConverterPlugin  (signals to MIDI)
//     without one                                  AnalyserPlugin
std::string classForPorts(const std::vector<PlannedPort>& ports);

// The local name of the LV2 core class `name` stands for: a class's name with or without
// "Plugin", in any case ("instrument", "EQ", "MIDIPlugin"), or "Plugin" for no class but
// lv2:Plugin. False when it names none.
bool findClass(const std::string& name, std::string* localName);

// Every name findClass knows, without "Plugin", comma-separated: for a refusal's line.
std::string classNames();

}  // namespace modhost::lv2

#endif
