/*
 * Checks the file before anything else, then puts one note before the load and one after a
 * success, so a file the check refuses never counts as loading.
 */
#include "tools/modhost/process/library_loading.h"

#include "host/library_file.h"
#include "tools/modhost/process/guarded_run.h"

namespace modhost {

std::unique_ptr<host::ModuleLibrary> loadModuleLibrary(const std::string& path,
                                                       std::string* error) {
    if (!host::checkLibraryFile(path, error)) {
        return nullptr;
    }
    noteLibraryLoading(path);
    auto library = host::openModuleLibrary(path, error);
    if (library != nullptr) {
        noteLibraryLoaded();
    }
    return library;
}

}  // namespace modhost
