// Where the programs that load this build's module libraries (the tests, the benchmarks) find
// them: the paths the build gives (target built_libraries), or a folder named at run time.
#ifndef TESTS_SUPPORT_LIBRARY_PATHS_H
#define TESTS_SUPPORT_LIBRARY_PATHS_H

#include <cstdlib>
#include <string>

namespace host {

// The library's path as built; MODULE_LIBRARY_DIR, when set, names the folder to take it from
// instead (for running the tests against libraries built or installed elsewhere).
inline std::string libraryPath(const char* builtPath) {
    const char* folder = std::getenv("MODULE_LIBRARY_DIR");
    if (folder == nullptr || *folder == '\0') {
        return builtPath;
    }
    std::string path(builtPath);
    const size_t slash = path.find_last_of("/\\");
    return std::string(folder) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

inline std::string decoderLibrary() {
    return libraryPath(QUORVEL_LIBRARY);
}
inline std::string selectorLibrary() {
    return libraryPath(SELECTOR_LIBRARY);
}

}  // namespace host

#endif
