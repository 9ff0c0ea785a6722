// The plug-ins the jalv tests play, installed once for the whole run with `modhost lv2 install`
// into a folder of LV2 bundles of its own: the decoder and the selector as installed by default,
// and in bundles of their own the decoder with audio outputs, the selector with two inputs, and
// the kit's example Note Gate.
#ifndef TESTS_BRIDGE_HOSTS_INSTALLED_MODULES_H
#define TESTS_BRIDGE_HOSTS_INSTALLED_MODULES_H

#include <string>

#include "tests/bridge/hosts/lv2_bundle.h"

namespace bridge_test {

struct InstalledModules {
    Lv2Folder folder;
    // Empty once all four are there, as lv2ls and lv2info read them.
    std::string error;
    Lv2Plugin decoder;
    Lv2Plugin selector;
    Lv2Plugin decoderAudio;
    Lv2Plugin selectorTwo;
    Lv2Plugin noteGate;
};

// The example Note Gate as this build made it.
std::string noteGateLibrary();

// Installs on the first call; LV2_PATH names the folder from then on.
const InstalledModules& installedModules();

}  // namespace bridge_test

#endif
