/*
 * Copies the host's NAME=VALUE entries that pass a test on the name alone, in their original
 * order, into strings of the caller's own.
 */
#include "bridge/plugin/helper_environment.h"

#include <cstring>

namespace bridge::plugin {

namespace {

constexpr const char* kKept[] = {"PATH",        "HOME", "USER",     "LOGNAME",      "TMPDIR",
                                 "TZ",          "LANG", "LANGUAGE", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                                 "LSAN_OPTIONS"};
constexpr const char kLocalePrefix[] = "LC_";

bool kept(const char* entry) {
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr || equals == entry) {
        return false;
    }
    const size_t length = static_cast<size_t>(equals - entry);
    // The name must be longer than the prefix: LC_ALL (6 against 3) passes, a bare "LC_" does not.
    if (length > sizeof kLocalePrefix - 1 &&
        std::strncmp(entry, kLocalePrefix, sizeof kLocalePrefix - 1) == 0) {
        return true;
    }
    for (const char* name : kKept) {
        // Both lengths must agree, since strncmp over the entry's length alone would let "PA=x"
        // pass as PATH.
        if (std::strlen(name) == length && std::strncmp(entry, name, length) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> helperEnvironment(const char* const* environment) {
    std::vector<std::string> keptEntries;
    for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        if (kept(*entry)) {
            keptEntries.emplace_back(*entry);
        }
    }
    return keptEntries;
}

}  // namespace bridge::plugin
