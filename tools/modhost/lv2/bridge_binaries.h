// Where install finds the bridge's two programs it copies into a bundle: the 64-bit LV2 plug-in
// and the 32-bit helper it starts.
#ifndef TOOLS_MODHOST_LV2_BRIDGE_BINARIES_H
#define TOOLS_MODHOST_LV2_BRIDGE_BINARIES_H

#include <string>

namespace modhost::lv2 {

struct BridgeBinaries {
    std::string plugin;
    std::string helper;
};

// Each from the file given (--plugin, --helper), when one is; else from the installed layout
// beside this program (../lib/modhost/lv2-bridge/), else from where this build tree puts them.
// False with a one-line `error` saying which is missing and how to build it.
bool findBridgeBinaries(const std::string& pluginGiven, const std::string& helperGiven,
                        BridgeBinaries* binaries, std::string* error);

}  // namespace modhost::lv2

#endif
