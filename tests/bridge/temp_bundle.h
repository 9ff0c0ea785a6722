// A bundle folder of the test's own: the module files the helper reads, removed at the end.
#ifndef TESTS_BRIDGE_TEMP_BUNDLE_H
#define TESTS_BRIDGE_TEMP_BUNDLE_H

#include <string>

#include "bridge/shared/module_file.h"

namespace bridge_test {

class TempBundle {
  public:
    TempBundle();
    ~TempBundle();
    TempBundle(const TempBundle&) = delete;
    TempBundle& operator=(const TempBundle&) = delete;

    const std::string& path() const { return path_; }
    // Writes NAME in the bundle (folders on the way made); gives back NAME.
    std::string write(const std::string& name, const std::string& text) const;
    std::string writeModule(const std::string& name, const bridge::ModuleFile& module) const {
        return write(name, bridge::moduleFileText(module));
    }

  private:
    std::string path_;
};

}  // namespace bridge_test

#endif
