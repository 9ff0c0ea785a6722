// A module library loaded for a test, the load's failure a test failure.
#ifndef TESTS_SUPPORT_LOAD_LIBRARY_H
#define TESTS_SUPPORT_LOAD_LIBRARY_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/module_library.h"

namespace test_support {

// The library at `path`, or null after reporting why it would not load.
inline std::unique_ptr<host::ModuleLibrary> loadOrFail(const std::string& path) {
    std::string error;
    auto loaded = host::ModuleLibrary::load(path, &error);
    if (loaded == nullptr) {
        ADD_FAILURE() << error;
    }
    return loaded;
}

}  // namespace test_support

#endif
