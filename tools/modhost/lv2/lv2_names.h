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

// The stem of a module's files (STEM.ttl, STEM.module): the identifier's slug, "module" when
// that is empty.
std::string fileStem(const std::string& identifier);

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
