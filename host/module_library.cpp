/*
 * Opens a shared library, looks up its two entry points and wraps them in a ModuleLibrary only if
 * both are there.
 */
#include "host/module_library.h"

namespace host {

std::unique_ptr<ModuleLibrary> ModuleLibrary::load(const std::string& path, std::string* error) {
    std::unique_ptr<SharedLibrary> library = SharedLibrary::open(path, error);
    if (library == nullptr) {
        return nullptr;
    }
    auto getProperties =
        reinterpret_cast<GetModulePropertiesFunction>(library->symbol(kGetModulePropertiesName));
    auto make = reinterpret_cast<MakeModuleFunction>(library->symbol(kMakeModuleName));
    // If both are missing, the first is named. Returning here also releases the library just
    // opened.
    if (getProperties == nullptr || make == nullptr) {
        if (error != nullptr) {
            *error = path + ": not a module library (no " +
                     (getProperties == nullptr ? kGetModulePropertiesName : kMakeModuleName) +
                     " entry)";
        }
        return nullptr;
    }
    // The library moves in with the two pointers, which are valid only while it stays loaded.
    return std::unique_ptr<ModuleLibrary>(
        new ModuleLibrary(std::move(library), path, getProperties, make));
}

}  // namespace host
