// ModuleLibrary: a loaded module library and its two entry points.
#ifndef HOST_MODULE_LIBRARY_H
#define HOST_MODULE_LIBRARY_H

#include <memory>
#include <string>

#include "host/shared_library.h"
#include "module_abi/entry_points.h"

namespace host {

class ModuleLibrary {
  public:
    // Loads `path` and looks up getModuleProperties and makeModule; null with `error` set when the
    // file cannot be loaded or lacks either entry.
    static std::unique_ptr<ModuleLibrary> load(const std::string& path, std::string* error);

    // Calls getModuleProperties(index, properties) as a host does.
    int32_t getModuleProperties(int32_t index, ModuleProperties* properties) const {
        return getModuleProperties_(index, properties);
    }
    // Calls makeModule(index, kind, callback, hostData) as a host does.
    ModuleRecord* makeModule(int32_t index, int32_t kind, HostCallback callback,
                             void* hostData) const {
        return makeModule_(index, kind, callback, hostData);
    }

    const std::string& path() const { return path_; }

  private:
    ModuleLibrary(std::unique_ptr<SharedLibrary> library, std::string path,
                  GetModulePropertiesFunction getProperties, MakeModuleFunction make)
        : library_(std::move(library)),
          path_(std::move(path)),
          getModuleProperties_(getProperties),
          makeModule_(make) {}

    std::unique_ptr<SharedLibrary> library_;
    std::string path_;
    GetModulePropertiesFunction getModuleProperties_;
    MakeModuleFunction makeModule_;
};

}  // namespace host

#endif
