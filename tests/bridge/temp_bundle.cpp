/*
 * Makes a uniquely named folder under the system's temporary directory, writes test files into it
 * and removes it with its contents on destruction.
 */
#include "tests/bridge/temp_bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace bridge_test {

TempBundle::TempBundle() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "bridge-helper-test-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so it needs a writable copy that ends in a null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a folder from " << pattern;
    }
    path_ = name.data();
}

TempBundle::~TempBundle() {
    // The overload with an error code reports failure without throwing, as a destructor must.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempBundle::write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    EXPECT_TRUE(out.good()) << file;
    return name;
}

}  // namespace bridge_test
