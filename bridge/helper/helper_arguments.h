// The helper's command line, as the plug-in writes it:
//   modhost-lv2-helper BUNDLE STEM.module RATE BLOCK
#ifndef BRIDGE_HELPER_HELPER_ARGUMENTS_H
#define BRIDGE_HELPER_HELPER_ARGUMENTS_H

#include <cstdint>
#include <string>

namespace bridge {

struct HelperArguments {
    std::string bundle;      // the bundle's folder
    std::string moduleFile;  // a file name in it, STEM.module
    double rate = 0;         // the host's sample rate
    int32_t block = 0;       // the host's largest block, at most kBlockFrames
};

constexpr const char* kHelperUsage = "usage: modhost-lv2-helper BUNDLE STEM.module RATE BLOCK";

// False with a one-line `error` naming the first argument that is wrong.
bool parseHelperArguments(int argc, const char* const* argv, HelperArguments* arguments,
                          std::string* error);

}  // namespace bridge

#endif
