/*
 * Lists a bundle's module files and hands out their LV2 descriptors. BundleModules::of() builds
 * the list for a path on its first request and keeps it in a process-wide map; find() later
 * searches all those lists for the descriptor a host passes back. One mutex guards the map in
 * both. The descriptors point into memory owned by the lists, so entries are not removed before
 * the library is unloaded.
 */
#include "bridge/plugin/bundle_modules.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "bridge/plugin/module_file_load.h"

namespace bridge::plugin {

namespace {

constexpr const char kModuleSuffix[] = ".module";

// Every bundle listed so far, by path. Only grows while the library is loaded: hosts keep
// descriptor pointers.
struct Listed {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<BundleModules>> bundles;
};

// A plain pointer outside listed(), so that forgetBundles() can reach the map without creating it;
// null if nothing was ever listed.
Listed* all = nullptr;

Listed& listed() {
    // The static's initialiser runs once even when threads race here, and sets `all` in the same
    // step.
    static Listed* made = all = new Listed();
    return *made;
}

// Freed when the library is unloaded, when no descriptor of it can be used any more.
__attribute__((destructor)) void forgetBundles() {
    delete all;
    all = nullptr;
}

bool endsWith(const std::string& text, const std::string& end) {
    // Strictly longer, so a file named just ".module" has no stem and is not taken.
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> moduleFileNames(const std::string& bundlePath) {
    std::vector<std::string> names;
    DIR* folder = opendir(bundlePath.c_str());
    if (folder == nullptr) {
        // A folder that cannot be opened counts as a bundle without modules.
        return names;
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (endsWith(name, kModuleSuffix)) {
            names.push_back(name);
        }
    }
    closedir(folder);
    // readdir() gives no fixed order; sorting keeps a descriptor's index the same from one listing
    // to the next.
    std::sort(names.begin(), names.end());
    return names;
}

const LV2_Descriptor* libraryPlugin(LV2_Lib_Handle handle, uint32_t index) {
    return static_cast<const BundleModules*>(handle)->descriptor(index);
}

// Nothing to free: the handle is a list that stays in the map for later calls.
void libraryCleanup(LV2_Lib_Handle) {}

}  // namespace

std::string withoutTrailingSlash(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    return trimmed;
}

BundleModules::BundleModules(const std::string& bundlePath, const LV2_Descriptor& functions) {
    for (const std::string& name : moduleFileNames(bundlePath)) {
        auto module = std::make_unique<BundleModule>();
        std::string error;
        ModuleFile file;
        if (!loadModuleFile(bundlePath + "/" + name, &file, &error)) {
            // No host feature yet to log through: lv2_descriptor has none.
            std::fprintf(stderr, "modhost-lv2: %s\n", error.c_str());
            // One unreadable module does not hide the others; the indexes count just those that
            // loaded.
            continue;
        }
        module->uri = file.uri;
        module->fileName = name;
        module->descriptor = functions;
        // Points into the module's own string. Each module has its own heap block, so growth of
        // modules_ moves neither the string nor the descriptor.
        module->descriptor.URI = module->uri.c_str();
        modules_.push_back(std::move(module));
    }
    library_.handle = this;
    library_.size = sizeof(LV2_Lib_Descriptor);
    library_.cleanup = &libraryCleanup;
    library_.get_plugin = &libraryPlugin;
}

const BundleModules& BundleModules::of(const std::string& bundlePath,
                                       const LV2_Descriptor& functions) {
    Listed& all = listed();
    const std::string key = withoutTrailingSlash(bundlePath);
    // Held while the files are read, so two calls for one path cannot both build a list and hand
    // out different descriptors.
    std::lock_guard<std::mutex> hold(all.lock);
    auto found = all.bundles.find(key);
    if (found == all.bundles.end()) {
        // `functions` matters on this first call only; a later call for the same path gets the
        // descriptors as they were made.
        found = all.bundles
                    .emplace(key, std::unique_ptr<BundleModules>(new BundleModules(key, functions)))
                    .first;
    }
    return *found->second;
}

const BundleModule* BundleModules::find(const LV2_Descriptor* descriptor) {
    Listed& all = listed();
    std::lock_guard<std::mutex> hold(all.lock);
    for (const auto& bundle : all.bundles) {
        for (const auto& module : bundle.second->modules_) {
            // Compared by address, not by URI, so a copy of a descriptor is not found.
            if (&module->descriptor == descriptor) {
                return module.get();
            }
        }
    }
    return nullptr;
}

const LV2_Descriptor* BundleModules::descriptor(uint32_t index) const {
    // Null past the last module is how an LV2 host learns that the list has ended.
    return index < modules_.size() ? &modules_[index]->descriptor : nullptr;
}

}  // namespace bridge::plugin
