// SharedLibrary: the one seam between the module host library and the operating system's loader.
#ifndef HOST_SHARED_LIBRARY_H
#define HOST_SHARED_LIBRARY_H

#include <memory>
#include <string>

namespace host {

class SharedLibrary {
  public:
    // Loads the library at `path`; null with `error` set when the loader refuses it.
    static std::unique_ptr<SharedLibrary> open(const std::string& path, std::string* error);

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // Unloads the library: every address taken from it is invalid afterwards.
    ~SharedLibrary();

    // The address of the exported `name`, or null.
    void* symbol(const char* name) const;

  private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace host

#endif
