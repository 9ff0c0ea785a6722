/*
 * Settles on one path for the plug-in and one for the helper. A path given by the user is checked
 * alone; without one, the folder derived from the running program's location is tried before the
 * path compiled in from the build. The helper is looked for only once the plug-in is found, so a
 * failure reports one missing program.
 */
#include "tools/modhost/lv2/bridge_binaries.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "tools/modhost/lv2/bundle_contents.h"

#if !defined(MODULES_BRIDGE_PLUGIN) || !defined(MODULES_BRIDGE_HELPER)
#error "MODULES_BRIDGE_PLUGIN and MODULES_BRIDGE_HELPER name the build's bridge programs"
#endif

namespace modhost::lv2 {

namespace {

// stat() follows symbolic links, so a link to a file counts and a dangling one does not.
bool isFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// The installed layout's folder, from this program's own place.
std::string installedFolder() {
    // readlink() adds no terminating zero, which is why the string below is built from the
    // returned length.
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return "";
    }
    // PREFIX/bin/modhost: PREFIX/lib/modhost/lv2-bridge.
    std::string path(self, static_cast<size_t>(length));
    // Each pass cuts one path component: /usr/bin/modhost becomes /usr/bin, then /usr, giving
    // /usr/lib/modhost/lv2-bridge.
    for (int up = 0; up < 2; ++up) {
        const size_t slash = path.rfind('/');
        path.resize(slash == std::string::npos ? 0 : slash);
    }
    return path + "/lib/modhost/lv2-bridge";
}

bool findOne(const std::string& given, const char* option, const std::vector<std::string>& places,
             const std::string& what, const std::string& howToBuild, std::string* found,
             std::string* error) {
    // A given path that fails does not fall back to `places`, so a mistyped option is reported
    // instead of another file being used.
    if (!given.empty()) {
        if (!isFile(given)) {
            *error = std::string(option) + " " + given + ": no such file";
            return false;
        }
        *found = given;
        return true;
    }
    // The order is the preference, and `places` must hold two entries because the error text names
    // both.
    for (const std::string& place : places) {
        if (isFile(place)) {
            *found = place;
            return true;
        }
    }
    *error =
        what + " is missing (looked for " + places[0] + " and " + places[1] + "): " + howToBuild;
    return false;
}

}  // namespace

bool findBridgeBinaries(const std::string& pluginGiven, const std::string& helperGiven,
                        BridgeBinaries* binaries, std::string* error) {
    const std::string installed = installedFolder();
    return findOne(pluginGiven, "--plugin",
                   {installed + "/" + kPluginFileName, MODULES_BRIDGE_PLUGIN},
                   "the 64-bit LV2 plug-in " + std::string(kPluginFileName),
                   "build the 64-bit tree (build/linux64, target modhost_lv2)", &binaries->plugin,
                   error) &&
           findOne(helperGiven, "--helper",
                   {installed + "/" + kHelperFileName, MODULES_BRIDGE_HELPER},
                   "the 32-bit helper " + std::string(kHelperFileName),
                   "build the target modhost_lv2_helper of the 32-bit tree (scripts/build.sh)",
                   &binaries->helper, error);
}

}  // namespace modhost::lv2
