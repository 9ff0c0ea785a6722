// The modules of one bundle: its *.module files, sorted by name, each with an LV2_Descriptor
// whose URI the file gives. Made once per bundle path and kept for the life of the process, as
// hosts hold the descriptors without telling when they stop.
#ifndef BRIDGE_PLUGIN_BUNDLE_MODULES_H
#define BRIDGE_PLUGIN_BUNDLE_MODULES_H

#include <lv2/core/lv2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bridge::plugin {

struct BundleModule {
    LV2_Descriptor descriptor{};
    std::string uri;
    std::string fileName;  // STEM.module
};

class BundleModules {
  public:
    // The bundle at `bundlePath` (with or without a trailing '/'), listed on the first call;
    // `functions` gives every descriptor its entry points.
    static const BundleModules& of(const std::string& bundlePath, const LV2_Descriptor& functions);
    // The module whose descriptor is `descriptor`, in any bundle listed so far; null for none.
    static const BundleModule* find(const LV2_Descriptor* descriptor);

    const LV2_Descriptor* descriptor(uint32_t index) const;
    const LV2_Lib_Descriptor* library() const { return &library_; }

  private:
    BundleModules(const std::string& bundlePath, const LV2_Descriptor& functions);

    std::vector<std::unique_ptr<BundleModule>> modules_;
    LV2_Lib_Descriptor library_{};
};

// The path without its trailing slashes ("/" stays).
std::string withoutTrailingSlash(const std::string& path);

}  // namespace bridge::plugin

#endif
