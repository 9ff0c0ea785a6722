/*
 * Builds a throwaway plug-in folder under /tmp for one test. The constructor copies in the plug-in
 * and chosen helper, add and addText write further files, and the destructor deletes everything.
 * Call helperMissing before making a real bundle, because copying an absent helper throws.
 */
#include "tests/bridge64/test_bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace probe {

namespace fs = std::filesystem;

const char* helperName(Helper helper) {
    return helper == Helper::fake ? "fake" : "real";
}

std::string helperMissing(Helper helper) {
    if (helper == Helper::fake) {
        return "";
    }
    for (const char* path : {REAL_HELPER, DECODER_LIBRARY}) {
        if (!fs::exists(path)) {
            return std::string(path) + " is not built (scripts/build.sh)";
        }
    }
    return "";
}

TestBundle::TestBundle(Helper helper) : helper_(helper) {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array.
    char name[] = "/tmp/bridge64-bundle-XXXXXX";
    path_ = mkdtemp(name);
    fs::copy_file(PLUGIN_LIBRARY, path_ + "/modhost-lv2.so");
    fs::copy_file(helper == Helper::fake ? FAKE_HELPER : REAL_HELPER,
                  path_ + "/modhost-lv2-helper");
    fs::permissions(path_ + "/modhost-lv2-helper", fs::perms::owner_all);
    if (helper == Helper::fake) {
        fs::create_directory(path_ + "/lib");
        // Needs the lib directory made just above, since ofstream creates no folders.
        addText("lib/fake-module.so", "the fake helper only looks for this file\n");
    }
}

TestBundle::~TestBundle() {
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

bridge::ModuleFile TestBundle::add(const std::string& stem, const bridge::ModuleFile& module) {
    addText(stem + ".module", bridge::moduleFileText(module));
    return module;
}

void TestBundle::addText(const std::string& fileName, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is flushed before
    // returning.
    std::ofstream(path_ + "/" + fileName, std::ios::binary) << text;
}

std::string TestBundle::library() const {
    return helper_ == Helper::fake ? "lib/fake-module.so" : DECODER_LIBRARY;
}

bridge::ModuleFile decoderModule(const std::string& uri, const std::string& library) {
    using bridge::PortKind;
    bridge::ModuleFile module;
    module.uri = uri;
    module.library = library;
    module.inputs = 0;
    module.priority = 0;
    // The second number restarts for each kind: pin 3 is signalOutput 0, pin 7 is signalOutput 4.
    module.ports = {{PortKind::control, 0},      {PortKind::control, 1},
                    {PortKind::midiInput, 0},    {PortKind::signalOutput, 0},
                    {PortKind::signalOutput, 1}, {PortKind::signalOutput, 2},
                    {PortKind::signalOutput, 3}, {PortKind::signalOutput, 4}};
    return module;
}

}  // namespace probe
