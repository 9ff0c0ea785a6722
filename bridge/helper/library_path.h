// Where a bundle's module file says its library is: an absolute path as it stands, a relative one
// inside the bundle (what install --copy writes). A relative path that climbs out of the bundle
// is refused, so that a bundle cannot make the helper load a library from beside it.
#ifndef BRIDGE_HELPER_LIBRARY_PATH_H
#define BRIDGE_HELPER_LIBRARY_PATH_H

#include <string>

namespace bridge {

// `name` in the bundle's folder; the folder as LV2 hosts give it ends in '/', as typed it may not.
std::string bundleFile(const std::string& bundle, const std::string& name);

// False with a one-line `error` for an empty path or a relative one with a ".." part.
bool bundleLibraryPath(const std::string& bundle, const std::string& library, std::string* path,
                       std::string* error);

}  // namespace bridge

#endif
