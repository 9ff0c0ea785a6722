// The names a bundle gives a module and its ports: the plug-in's URI, the files' stem, the ports'
// symbols. Each is made from the module's own texts, so that installing the same library again
// gives the same names.
#ifndef TOOLS_MODHOST_LV2_LV2_NAMES_H
#define TOOLS_MODHOST_LV2_LV2_NAMES_H

#include <cstdint>
#include <string>
#include <vector>

namespace modhost::lv2 {

// The URI every module's plug-in URI starts with.
extern const char kUriPrefix[];

// The MIDI inputs a module with an auto-duplicated one gets unless --inputs says otherwise; its
// URI names any other count.
constexpr int32_t kDefaultInputs = 4;

// Lower case, every run of characters outside [a-z0-9] one '_', no '_' at either end.
std::string slug(const std::string& text);

// How a plug-in installed with other settings than the default ones differs: "8 inputs" ("1
// input") for a module with an auto-duplicated MIDI input (`inputs` > 0) and another count
// than kDefaultInputs, "audio" for audio outputs, both joined by ", "; "" for neither.
std::string variantWords(int32_t inputs, bool audioOutputs);

// The name a host shows: the module's own, then its variant words in parentheses, so that the
// same module installed with CV and with audio outputs is told apart ("Zarn Tessik (audio)").
std::string shownName(const std::string& name, int32_t inputs, bool audioOutputs);

// The stem its files get when no other plug-in of the bundle has it (STEM.ttl, STEM.module): the
// identifier's slug ("module" when that is empty), then "_inputs_N" and "_audio" as its URI
// ends in ":inputs-N" and ":audio".
std::string fileStem(const std::string& identifier, int32_t inputs, bool audioOutputs);

// A port symbol: the name's slug, '_' before a leading digit, "port" when empty. Matches
// [a-z0-9_]+ and LV2's [_a-zA-Z][_a-zA-Z0-9]*.
std::string portSymbol(const std::string& name);

// The symbols of ports with these names, in order: a symbol already taken gets "_2", "_3", ...
// (the first of those not taken).
std::vector<std::string> uniqueSymbols(const std::vector<std::string>& names);

// kUriPrefix, the identifier percent-encoded (every byte outside A-Za-z0-9-._~), then
// ":inputs-N" for a module with an auto-duplicated MIDI input (`inputs` > 0) and N other than
// kDefaultInputs, then ":audio" for audio outputs.
std::string pluginUri(const std::string& identifier, int32_t inputs, bool audioOutputs);

}  // namespace modhost::lv2

#endif
