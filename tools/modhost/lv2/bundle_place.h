// Where the bundle of install and remove is: DIR/NAME.lv2, from --into DIR and --bundle NAME.
#ifndef TOOLS_MODHOST_LV2_BUNDLE_PLACE_H
#define TOOLS_MODHOST_LV2_BUNDLE_PLACE_H

#include <string>

namespace modhost::lv2 {

// The bundle's name when --bundle is not given.
extern const char kDefaultBundle[];

// DIR/NAME.lv2: `into` (~/.lv2 when empty; trailing '/' taken off) and `name` (a ".lv2" at its
// end taken off). False with a one-line `error` for a name that is empty, starts with '.' or
// holds '/' or a line break, or an empty `into` without HOME.
bool bundlePlace(const std::string& into, const std::string& name, std::string* bundle,
                 std::string* error);

}  // namespace modhost::lv2

#endif
