/*
 * Checks the helper's command line and turns it into a HelperArguments. parseHelperArguments tries
 * the arguments in order and stops at the first check that fails, which has by then written the
 * error text. The values collect in a local struct, so the caller's changes only once all four
 * have passed.
 */
#include "bridge/helper/helper_arguments.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bridge/shared/bridge_memory.h"

namespace bridge {

namespace {

// An array, not a pointer: checkModuleFileName takes its length with sizeof, 8 less the closing
// zero.
constexpr const char kModuleSuffix[] = ".module";
// Wider than any host runs, narrow enough that a typo in the digits shows.
constexpr double kHighestRate = 1536000;
// The longest block a host may announce; the helper's own is never past kBlockFrames.
constexpr long kLongestHostBlock = 1048576;

bool checkBundle(const std::string& bundle, std::string* error) {
    struct stat status {};
    // stat follows symbolic links, so a link to a folder passes.
    if (stat(bundle.c_str(), &status) != 0) {
        *error = "bundle " + bundle + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        *error = "bundle " + bundle + ": not a folder";
        return false;
    }
    return true;
}

bool checkModuleFileName(const std::string& name, std::string* error) {
    const size_t suffix = sizeof kModuleSuffix - 1;
    if (name.find('/') != std::string::npos) {
        *error = "module file " + name + ": a file name in the bundle, without '/'";
        return false;
    }
    // The length goes first because the subtraction would wrap for a shorter name; with <= a bare
    // ".module" is refused too.
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kModuleSuffix) != 0) {
        *error = "module file " + name + ": a name ending in .module";
        return false;
    }
    return true;
}

bool parseRate(const char* text, double* rate, std::string* error) {
    char* end = nullptr;
    // strtod does not clear errno on success, so an older value would look like a failure.
    errno = 0;
    const double parsed = std::strtod(text, &end);
    // An empty text is caught by its first character, "48000Hz" by what is left at end. strtod
    // also accepts "inf" and "nan", and a NaN would pass both range comparisons, hence isfinite.
    if (*text == '\0' || *end != '\0' || errno != 0 || !std::isfinite(parsed) || parsed <= 0 ||
        parsed > kHighestRate) {
        *error = std::string("rate ") + text + ": a sample rate in Hz, above 0 and up to 1536000";
        return false;
    }
    *rate = parsed;
    return true;
}

bool parseBlock(const char* text, int32_t* block, std::string* error) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    // An overflowing number sets errno.
    if (*text == '\0' || *end != '\0' || errno != 0 || parsed < 1 || parsed > kLongestHostBlock) {
        *error = std::string("block ") + text + ": a whole number of frames, 1 to " +
                 std::to_string(kLongestHostBlock);
        return false;
    }
    // A longer run(n) reaches the helper in pieces of kBlockFrames.
    *block = static_cast<int32_t>(std::min(parsed, static_cast<long>(kBlockFrames)));
    return true;
}

}  // namespace

bool parseHelperArguments(int argc, const char* const* argv, HelperArguments* arguments,
                          std::string* error) {
    if (argc != 5) {
        *error = kHelperUsage;
        return false;
    }
    HelperArguments parsed;
    parsed.bundle = argv[1];
    parsed.moduleFile = argv[2];
    if (!checkBundle(parsed.bundle, error) || !checkModuleFileName(parsed.moduleFile, error) ||
        !parseRate(argv[3], &parsed.rate, error) || !parseBlock(argv[4], &parsed.block, error)) {
        return false;
    }
    *arguments = parsed;
    return true;
}

}  // namespace bridge
