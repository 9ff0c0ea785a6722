// Putting a bundle in place: written whole into a temporary folder beside it, then swapped in
// for the old one, so that a host never sees a bundle half written and a failure or an
// interrupt leaves the folder as it was.
#ifndef TOOLS_MODHOST_LV2_BUNDLE_WRITING_H
#define TOOLS_MODHOST_LV2_BUNDLE_WRITING_H

#include <string>
#include <vector>

namespace modhost::lv2 {

struct BundleText {
    std::string name;  // inside the bundle, "lib/x.so" for a file in a subfolder
    std::string text;
};

struct BundleCopy {
    std::string name;
    std::string source;
    bool executable;
};

struct BundleFiles {
    std::vector<BundleText> texts;
    std::vector<BundleCopy> copies;
};

enum class WriteOutcome { written, failed, interrupted };

// Writes `files` as DIR/NAME.lv2 (`bundle`), replacing a bundle this command wrote before (or an
// empty folder), never anything else. DIR is made when it is missing and its parent is a
// folder. A failure sets a one-line `error`; it and an interrupt (SIGINT, SIGTERM) leave no
// temporary folder and DIR as it was.
WriteOutcome writeBundle(const std::string& bundle, const BundleFiles& files, std::string* error);

// Takes the bundle out of DIR in one step (renamed away, then removed), when it is one this
// command wrote. False with a one-line `error`, DIR as it was.
bool removeBundle(const std::string& bundle, std::string* error);

}  // namespace modhost::lv2

#endif
