/*
 * Builds paths inside a bundle and decides which path a library is loaded from, by text alone,
 * without touching the file system.
 */
#include "bridge/helper/library_path.h"

namespace bridge {

namespace {

// Compares whole parts between slashes: "a/../b" is caught at its second part, while "..x" passes.
bool climbsOut(const std::string& relative) {
    size_t begin = 0;
    while (begin <= relative.size()) {
        size_t end = relative.find('/', begin);
        end = end == std::string::npos ? relative.size() : end;
        if (relative.compare(begin, end - begin, "..") == 0) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

}  // namespace

std::string bundleFile(const std::string& bundle, const std::string& name) {
    return bundle + (!bundle.empty() && bundle.back() == '/' ? "" : "/") + name;
}

bool bundleLibraryPath(const std::string& bundle, const std::string& library, std::string* path,
                       std::string* error) {
    if (library.empty()) {
        *error = "the module file names no library";
        return false;
    }
    // An absolute path returns here, before the ".." test, which applies to relative ones only.
    if (library[0] == '/') {
        *path = library;
        return true;
    }
    if (climbsOut(library)) {
        *error = "library " + library + ": a relative library path stays inside the bundle";
        return false;
    }
    *path = bundleFile(bundle, library);
    return true;
}

}  // namespace bridge
