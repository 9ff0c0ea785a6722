// modhost lv2 remove: plug-ins taken out of a bundle modhost lv2 install wrote.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/lv2/bundle_place.h"
#include "tools/modhost/lv2/bundle_plan.h"
#include "tools/modhost/lv2/bundle_reading.h"
#include "tools/modhost/lv2/bundle_writing.h"
#include "tools/modhost/lv2/lv2_commands.h"
#include "tools/modhost/process/guarded_run.h"

namespace modhost::lv2 {

namespace {

// The default bundle name told here has to stay in step with kDefaultBundle, which runRemove uses.
const char kUsage[] =
    "usage: modhost lv2 remove PLUGIN... [--into DIR] [--bundle NAME]\n"
    "\n"
    "Takes plug-ins out of the bundle DIR/NAME.lv2 that modhost lv2 install wrote, each named by\n"
    "its URI or by its stem (the name of its files, STEM.ttl; modhost lv2 list shows both). The\n"
    "others stay as they are; a library copied into the bundle for a plug-in removed goes with\n"
    "it, and the bundle goes once no plug-in is left. The bundle is written whole beside the old\n"
    "one and then put in its place.\n"
    "\n"
    "  --into DIR        the folder of bundles (default ~/.lv2)\n"
    "  --bundle NAME     the bundle's name (default modhost-modules)\n"
    "\n"
    "Exit code 0; 2 for a name no plug-in of the bundle has, or a bundle that is missing or\n"
    "cannot be written (nothing is removed then).\n";

}  // namespace

// Reads and plans first, and changes the bundle last: each refusal up to planRemoval returns
// before removeBundle or writeBundle is called, which is what lets its message say that nothing
// was removed.
int runRemove(int argc, char** argv) {
    // Stays empty when --into is not given, and bundlePlace gets it like that.
    std::string into;
    std::string name = kDefaultBundle;
    OptionParser parser([](FILE* out) { std::fputs(kUsage, out); });
    parser.text("--into", &into);
    parser.text("--bundle", &name);
    std::vector<std::string> names;
    int exitCode = 0;
    // A false return ends the command here, with the exit code the parser has set.
    if (!parser.parse(argc, argv, &names, &exitCode)) {
        return exitCode;
    }
    if (names.empty()) {
        return badUsage("no plug-in given: its URI or its stem");
    }
    std::string bundle;
    std::string error;
    if (!bundlePlace(into, name, &bundle, &error)) {
        return badUsage(error);
    }
    const std::vector<InstalledPlugin> installed = installedPlugins(bundle);
    // An empty result is refused here, so planRemoval has at least one installed plug-in to match
    // the names against.
    if (installed.empty()) {
        return badInput(bundle + ": no bundle of modhost lv2 install's: nothing removed");
    }
    BundleFiles files;
    std::vector<std::string> removed;
    // The number of plug-ins left after the removal; it decides below between deleting the bundle
    // and rewriting it.
    size_t remaining = 0;
    if (!planRemoval(bundle, installed, names, &files, &removed, &remaining, &error)) {
        return badInput(error + ": nothing removed");
    }
    // With no plug-in left the whole bundle goes, and the planned `files` are not used.
    if (remaining == 0) {
        if (!removeBundle(bundle, &error)) {
            return badInput(error + ": nothing removed");
        }
    } else {
        // Only `written` goes on to the report. An interruption returns its own exit code, so a
        // caller can tell it from a failed write.
        switch (writeBundle(bundle, files, &error)) {
            case WriteOutcome::written:
                break;
            case WriteOutcome::interrupted:
                std::fprintf(stderr, "modhost %s: interrupted: nothing removed\n", commandName());
                return kInterruptedExit;
            case WriteOutcome::failed:
                return badInput(error + ": nothing removed");
        }
    }
    // One plug-in removed out of three prints "1 plug-in removed, 2 left"; removing the last one
    // prints "1 plug-in removed, 0 left: the bundle is gone".
    std::printf("%s: %zu plug-in%s removed, %zu left%s\n", bundle.c_str(), removed.size(),
                removed.size() == 1 ? "" : "s", remaining,
                remaining == 0 ? ": the bundle is gone" : "");
    for (const std::string& uri : removed) {
        std::printf("  %s\n", uri.c_str());
    }
    return 0;
}

}  // namespace modhost::lv2
