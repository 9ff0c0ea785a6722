// The environment a helper starts with: the few variables of the host's that the helper or a
// module can use, and none of the rest. A host's environment is set for a 64-bit program of its
// own (LD_PRELOAD, LD_LIBRARY_PATH, GLIBC_TUNABLES, MALLOC_* ...): in the 32-bit helper such a
// variable is at best noise ("wrong ELF class" at every start), at worst a library loaded into
// the module's process.
#ifndef BRIDGE_PLUGIN_HELPER_ENVIRONMENT_H
#define BRIDGE_PLUGIN_HELPER_ENVIRONMENT_H

#include <string>
#include <vector>

namespace bridge::plugin {

// The entries of `environment` (NAME=VALUE, null-terminated as environ is) that a helper keeps:
// PATH, HOME, USER, LOGNAME, TMPDIR, TZ, LANG, LANGUAGE, LC_*, and the sanitizers' settings
// (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS), which only a sanitized build of the helper reads.
std::vector<std::string> helperEnvironment(const char* const* environment);

}  // namespace bridge::plugin

#endif
