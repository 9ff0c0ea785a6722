// A bundle folder made for one test, as `modhost lv2 install` lays one out: the plug-in and a
// helper copied in, and a NAME.module file per module; removed at the end.
#ifndef TESTS_BRIDGE64_TEST_BUNDLE_H
#define TESTS_BRIDGE64_TEST_BUNDLE_H

#include <string>

#include "bridge/shared/module_file.h"

namespace probe {

// Which helper a bundle carries: this folder's fake one, or the real 32-bit one with the
// decoder, from the 32-bit tree (when it has been built).
enum class Helper { fake, real };

const char* helperName(Helper helper);
// Empty when the helper can be used here, else why not.
std::string helperMissing(Helper helper);

class TestBundle {
  public:
    explicit TestBundle(Helper helper);
    ~TestBundle();
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    const std::string& path() const { return path_; }
    Helper helper() const { return helper_; }
    // Writes STEM.module; returns the module as written.
    bridge::ModuleFile add(const std::string& stem, const bridge::ModuleFile& module);
    void addText(const std::string& fileName, const std::string& text);

    // The library a module of this bundle's helper names: the decoder for the real helper, a
    // file inside the bundle (relative, as --copy writes it) for the fake.
    std::string library() const;

  private:
    Helper helper_;
    std::string path_;
};

// The decoder's port list, as install writes it: its two list parameters, its MIDI input, its
// five outputs, in pin order.
bridge::ModuleFile decoderModule(const std::string& uri, const std::string& library);

}  // namespace probe

#endif
