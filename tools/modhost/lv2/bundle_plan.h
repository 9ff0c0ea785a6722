// What a bundle holds after an install or a removal: the plug-ins it keeps, their files copied
// byte for byte from the bundle as it was, those written anew, one manifest naming them all and
// the bridge's two programs. Nothing else stays: a library copied for a plug-in that is gone
// goes with it.
#ifndef TOOLS_MODHOST_LV2_BUNDLE_PLAN_H
#define TOOLS_MODHOST_LV2_BUNDLE_PLAN_H

#include <string>
#include <vector>

#include "tools/modhost/lv2/bridge_binaries.h"
#include "tools/modhost/lv2/bundle_contents.h"
#include "tools/modhost/lv2/bundle_reading.h"
#include "tools/modhost/lv2/bundle_writing.h"

namespace modhost::lv2 {

// The bundle `bundle`, which holds `installed`, with `modules` added: each replaces the plug-in
// of its URI there, the others stay as they are. Sets each module's stem (the one of the plug-in
// it replaces; else its own, or the first of STEM_2, STEM_3, ... that no other plug-in has) and,
// with `copy`, where its library goes (lib/NAME; lib/STEM/NAME when another library there has
// that name). `canonical` is each module's library. `kept` gets the URIs of the plug-ins that
// stay. False with a one-line `error` for a module file there that cannot be read.
bool planInstall(const std::string& bundle, const std::vector<InstalledPlugin>& installed,
                 const std::vector<std::string>& canonical, const BundleSettings& settings,
                 const BridgeBinaries& binaries, bool copy, std::vector<BundleModule>* modules,
                 BundleFiles* files, std::vector<std::string>* kept, std::string* error);

// The bundle without the plug-ins `names` name, each by its URI or its stem; the programs are
// the bundle's own. `removed` gets the URI of each (its stem for a module file that cannot be
// read), `remaining` the count left (0: nothing is to be written). False with a one-line `error`
// for a name no plug-in there has, or a module file to keep that cannot be read.
bool planRemoval(const std::string& bundle, const std::vector<InstalledPlugin>& installed,
                 const std::vector<std::string>& names, BundleFiles* files,
                 std::vector<std::string>* removed, size_t* remaining, std::string* error);

}  // namespace modhost::lv2

#endif
