// Where the helper looks for a bundle's module library, and the relative paths it refuses.
#include <gtest/gtest.h>

#include "bridge/helper/library_path.h"

namespace bridge {
namespace {

TEST(BridgeLibraryPath, AbsoluteAsItStandsRelativeInsideTheBundle) {
    struct Case {
        const char* library;
        const char* path;  // null: refused
    };
    // An absolute path comes back unchanged, even with ".." in it. In a relative path ".." is
    // refused only as a whole component: "lib/..quorvel.so" merely has the dots in a file name and
    // is accepted, while "lib/.." is refused although it would not leave the bundle. An empty name
    // is refused as well.
    const Case cases[] = {
        {"/usr/lib/modules/quorvel.so", "/usr/lib/modules/quorvel.so"},
        {"/usr/lib/../lib/quorvel.so", "/usr/lib/../lib/quorvel.so"},
        {"lib/quorvel.so", "/b/x.lv2/lib/quorvel.so"},
        {"quorvel.so", "/b/x.lv2/quorvel.so"},
        {"lib/..quorvel.so", "/b/x.lv2/lib/..quorvel.so"},
        {"lib/quorvel..so", "/b/x.lv2/lib/quorvel..so"},
        {"../quorvel.so", nullptr},
        {"lib/../../quorvel.so", nullptr},
        {"lib/..", nullptr},
        {"..", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        std::string path;
        std::string error;
        const bool found = bundleLibraryPath("/b/x.lv2", c.library, &path, &error);
        // Whether the path was found must agree with the table, and a refusal must also bring an
        // error text.
        EXPECT_EQ(found, c.path != nullptr) << error;
        if (c.path != nullptr) {
            EXPECT_EQ(path, c.path);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Both spellings of the folder must give the same path, with exactly one slash at the join.
TEST(BridgeLibraryPath, BundleFolderWithOrWithoutItsSlash) {
    std::string path;
    std::string error;
    ASSERT_TRUE(bundleLibraryPath("/b/x.lv2/", "lib/quorvel.so", &path, &error)) << error;
    EXPECT_EQ(path, "/b/x.lv2/lib/quorvel.so");
    EXPECT_EQ(bundleFile("/b/x.lv2/", "x.module"), "/b/x.lv2/x.module");
    EXPECT_EQ(bundleFile("/b/x.lv2", "x.module"), "/b/x.lv2/x.module");
}

}  // namespace
}  // namespace bridge
