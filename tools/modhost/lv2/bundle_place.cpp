/*
 * Builds the bundle's path from the two option values by string work alone: neither the folder nor
 * the bundle has to exist, and the name is checked before the folder is looked up.
 */
#include "tools/modhost/lv2/bundle_place.h"

#include <cstdlib>

namespace modhost::lv2 {

const char kDefaultBundle[] = "modhost-modules";

bool bundlePlace(const std::string& into, const std::string& name, std::string* bundle,
                 std::string* error) {
    std::string stem = name;
    // "amp.lv2" becomes "amp"; a bare ".lv2" is not longer than 4, so it stays whole and is
    // refused below for its leading '.'.
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".lv2") == 0) {
        stem.resize(stem.size() - 4);
    }
    if (stem.empty() || stem[0] == '.' || stem.find_first_of("/\n") != std::string::npos) {
        *error = "--bundle " + stem + ": needs a file name, without '/' and not starting with '.'";
        return false;
    }
    std::string folder = into;
    if (folder.empty()) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            *error = "HOME is not set: --into DIR names the folder of bundles";
            return false;
        }
        folder = std::string(home) + "/.lv2";
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    *bundle = folder + "/" + stem + ".lv2";
    return true;
}

}  // namespace modhost::lv2
