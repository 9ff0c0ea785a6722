// modhost lv2 install: module libraries as LV2 plug-ins, in one bundle the bridge plays them from.
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/lv2/bridge_binaries.h"
#include "tools/modhost/lv2/bundle_contents.h"
#include "tools/modhost/lv2/bundle_place.h"
#include "tools/modhost/lv2/bundle_plan.h"
#include "tools/modhost/lv2/bundle_reading.h"
#include "tools/modhost/lv2/bundle_writing.h"
#include "tools/modhost/lv2/lv2_commands.h"
#include "tools/modhost/lv2/lv2_names.h"
#include "tools/modhost/lv2/module_description.h"
#include "tools/modhost/lv2/plugin_class.h"
#include "tools/modhost/process/guarded_run.h"

namespace modhost::lv2 {

namespace {

// Printed with fputs and never used as a format, so a percent sign in it would stay plain text.
// The numbers in it are typed by hand: the ranges 1 to 64 and 1 to 99 repeat the calls in
// parseOptions, and the defaults repeat kDefaultInputs, kDefaultPriority and kDefaultBundle, so a
// change to one needs the same change here.
const char kUsage[] =
    "usage: modhost lv2 install LIB... [--into DIR] [--bundle NAME] [--copy] [--inputs N]\n"
    "                           [--outputs cv|audio] [--class CLASS] [--priority P]\n"
    "\n"
    "Makes each module library an LV2 plug-in that 64-bit LV2 hosts can load, in the bundle\n"
    "DIR/NAME.lv2 with the bridge plug-in that plays them and its 32-bit helper. A plug-in's URI\n"
    "is urn:quorvel-modules:lv2: and the module's identifier, then :inputs-N and :audio for\n"
    "other inputs or outputs than the default ones, and its name the module's, with the same in\n"
    "parentheses (\"Zarn Tessik (audio)\"). Each module runs in a helper process of its own,\n"
    "with no added latency; a module needs no MIDI input (an LFO, an effect whose sample inputs\n"
    "the host's ports feed). The plug-ins are added to those the bundle has: one of the same URI\n"
    "is replaced, the others stay as they are ('modhost lv2 remove' takes one out). The bundle is\n"
    "written whole beside the old one and then put in its place.\n"
    "\n"
    "  --into DIR        the folder of bundles (default ~/.lv2, made when missing)\n"
    "  --bundle NAME     the bundle's name (default modhost-modules)\n"
    "  --copy            copy the libraries into the bundle (lib/), rather than use them where\n"
    "                    they are\n"
    "  --inputs N        MIDI inputs of a module whose last MIDI input repeats, 1 to 64\n"
    "                    (default 4; another count is part of the URI)\n"
    "  --outputs cv|audio  sample-buffer pins as CV ports (default) or audio ports (part of the\n"
    "                    URI; audio for Ardour, where a module with a sample input and output\n"
    "                    is an effect for an audio track)\n"
    "  --class CLASS     the LV2 class hosts show the plug-ins under (Instrument, Filter, MIDI,\n"
    "                    ...; default: from the module's pins, MIDI for MIDI in and out,\n"
    "                    Converter for MIDI in and signals out, Oscillator for signals out\n"
    "                    and no input, Utility for signals in and out)\n"
    "  --priority P      the helpers' SCHED_FIFO priority for a host that neither says its own\n"
    "                    nor plays the plug-in on a real-time thread, 1 to 99 (default 8);\n"
    "                    otherwise a helper runs one below the host's thread\n"
    "  --plugin FILE     the bridge plug-in to copy, for testing a build (default: the installed\n"
    "                    one, else this build tree's)\n"
    "  --helper FILE     the same for the helper\n"
    "\n"
    "Each library is loaded in a child process, as by modhost info.\n"
    "Exit code 0; 1 when a module crashed or hung as it was loaded; 2 for bad input: a file that\n"
    "is no 32-bit module library, two libraries with one identifier, a module with more ports\n"
    "than the bridge has room for, a folder that cannot be written (nothing is changed there).\n";

constexpr int32_t kDefaultPriority = 8;

// Filled by parseOptions and only read afterwards. `bundle` is no option of its own: bundlePlace
// derives it from `into` and `bundleName`. The two numbers are 64 bits wide because the parser
// stores them so; runInstall narrows them.
struct InstallOptions {
    std::vector<std::string> libraries;
    std::string into;
    std::string bundleName = kDefaultBundle;
    std::string bundle;  // DIR/NAME.lv2
    bool copy = false;
    int64_t inputs = kDefaultInputs;
    bool audioOutputs = false;
    int64_t priority = kDefaultPriority;
    std::string pluginClass;  // an LV2 core class's local name, "" for the pins'
    std::string plugin;
    std::string helper;
};

// False when the command is done, with `exitCode` set.
bool parseOptions(int argc, char** argv, InstallOptions* options, int* exitCode) {
    // The parser is given pointers into `options`, so parsing writes straight into the caller's
    // struct, and an option not given keeps the initial value from InstallOptions.
    OptionParser parser([](FILE* out) { std::fputs(kUsage, out); });
    parser.text("--into", &options->into);
    parser.text("--bundle", &options->bundleName);
    parser.flag("--copy", &options->copy);
    parser.integer("--inputs", 1, 64, &options->inputs);
    parser.option("--outputs", [options](const std::string& value, std::string* why) {
        if (value != "cv" && value != "audio") {
            *why = "needs cv or audio";
            return false;
        }
        // Assigned for both words, so a later "cv" also undoes an earlier "audio".
        options->audioOutputs = value == "audio";
        return true;
    });
    parser.option("--class", [options](const std::string& value, std::string* why) {
        // findClass stores the class's full local name, not the text as typed: "filter" and
        // "FilterPlugin" both leave "FilterPlugin" in pluginClass. When this option is absent the
        // string stays empty, which means the class comes from the ports.
        if (!findClass(value, &options->pluginClass)) {
            *why = "names no LV2 class (" + classNames() + ")";
            return false;
        }
        return true;
    });
    parser.integer("--priority", 1, 99, &options->priority);
    parser.text("--plugin", &options->plugin);
    parser.text("--helper", &options->helper);
    // The parser has set `exitCode` itself when it returns false, so the value goes to the caller
    // untouched.
    if (!parser.parse(argc, argv, &options->libraries, exitCode)) {
        return false;
    }
    *exitCode = 2;
    // `exitCode` is already 2 from here on, so each early return below carries the code for bad
    // input; it goes back to 0 only when all the checks have passed.
    if (options->libraries.empty()) {
        badUsage("no library given");
        return false;
    }
    std::string error;
    if (!bundlePlace(options->into, options->bundleName, &options->bundle, &error)) {
        badUsage(error);
        return false;
    }
    // Looks at the paths as typed, before any library is loaded. libraryPath checks again after
    // resolving, because a link without a line break in its name can lead to a path that has one.
    for (const std::string& library : options->libraries) {
        if (library.find('\n') != std::string::npos) {
            badInput("a library path with a line break cannot go into a module file");
            return false;
        }
    }
    *exitCode = 0;
    return true;
}

// The part after the last slash: "/opt/zarn/x.so" gives "x.so", and a path without a slash comes
// back whole.
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The module file's library: the canonical path, or the copy's place in the bundle.
bool libraryPath(const std::string& given, bool copy, std::string* canonical, std::string* inFile,
                 std::string* error) {
    char resolved[PATH_MAX];
    // Resolves links and relative parts, and fails when the file does not exist. The module file
    // needs an absolute path, because a host may run in another working directory than this
    // command, where a relative path would lead elsewhere.
    if (realpath(given.c_str(), resolved) == nullptr) {
        *error = given + ": its canonical path cannot be found";
        return false;
    }
    *canonical = resolved;
    if (canonical->find('\n') != std::string::npos) {
        *error = given + ": a library path with a line break cannot go into a module file";
        return false;
    }
    *inFile = copy ? "lib/" + baseName(*canonical) : *canonical;
    return true;
}

// One library per identifier: a URI is installed once.
bool distinct(const std::vector<std::string>& libraries, const std::vector<BundleModule>& modules,
              std::string* error) {
    // From each identifier to the index of the first library that has it. Comparing identifiers is
    // enough, because the input count and the kind of outputs are the same for the whole run and
    // so cannot tell two URIs apart.
    std::map<std::string, size_t> identifiers;
    for (size_t k = 0; k < modules.size(); ++k) {
        // emplace leaves an existing entry alone, so on a clash place->second is still the first
        // library's index. With the identifiers A, B, A the third call adds nothing and the
        // message names libraries 0 and 2. The same library given twice is refused this way too.
        // `libraries` and `modules` must run in parallel for the names to be right.
        const auto [place, added] = identifiers.emplace(modules[k].description.identifier, k);
        if (!added) {
            *error = "two libraries have the identifier " + modules[k].description.identifier +
                     ": " + libraries[place->second] + " and " + libraries[k];
            return false;
        }
    }
    return true;
}

}  // namespace

// Describes every library, plans the whole bundle and writes it last. The bundle is not touched
// before writeBundle, so any earlier return leaves it as it was, even when only the last of
// several libraries turns out to be bad.
int runInstall(int argc, char** argv) {
    InstallOptions options;
    int exitCode = 0;
    if (!parseOptions(argc, argv, &options, &exitCode)) {
        return exitCode;
    }
    std::string error;
    BridgeBinaries binaries;
    // Comes before the loop, so that a missing bridge or helper is reported without first loading
    // every module in a child process.
    if (!findBridgeBinaries(options.plugin, options.helper, &binaries, &error)) {
        return badInput(error);
    }
    BundleSettings settings;
    settings.audioOutputs = options.audioOutputs;
    // The parser has held the value to 1 to 99, so the narrowing loses nothing; the same goes for
    // `inputs`, held to 1 to 64.
    settings.priority = static_cast<int32_t>(options.priority);
    settings.pluginClass = options.pluginClass;
    std::vector<BundleModule> modules;
    std::vector<std::string> canonical;
    for (const std::string& library : options.libraries) {
        ModuleDescription description;
        const int code =
            describeModule(library, static_cast<int32_t>(options.inputs), &description);
        // The line on stderr has been written by now, so the code is passed on without another
        // message. It can be other than 2, for instance 1 for a module that crashed.
        if (code != 0) {
            return code;
        }
        // This error does not say which library it is about, so the path is put before it; the
        // errors of libraryPath already begin with the path.
        if (!withinBridgeLimits(description.ports, &error)) {
            return badInput(library + ": " + error);
        }
        std::string path;
        std::string inFile;
        if (!libraryPath(library, options.copy, &path, &inFile, &error)) {
            return badInput(error);
        }
        // Both vectors grow by one in each round, and every failure leaves the function, so index
        // k means the same library in `canonical`, `modules` and options.libraries.
        canonical.push_back(path);
        modules.push_back(bundleModule(inFile, description, settings));
    }
    // Has to wait until the loop is done, since an identifier is known only once its library has
    // been loaded.
    if (!distinct(options.libraries, modules, &error)) {
        return badInput(error);
    }
    const std::string& bundle = options.bundle;
    BundleFiles files;
    std::vector<std::string> kept;
    // Brings together what the bundle holds now and the new modules. `modules` goes in by pointer,
    // so the report below must read it after this call; `kept` receives the URIs of plug-ins that
    // stay.
    if (!planInstall(bundle, installedPlugins(bundle), canonical, settings, binaries, options.copy,
                     &modules, &files, &kept, &error)) {
        return badInput(error + ": nothing installed");
    }
    // There is no default case, so that a compiler that checks switches over enums can point here
    // when WriteOutcome gains a value. Only `written` goes on to the report.
    switch (writeBundle(bundle, files, &error)) {
        case WriteOutcome::written:
            break;
        // An interrupt has an exit code of its own, so that a calling script can tell it from bad
        // input.
        case WriteOutcome::interrupted:
            std::fprintf(stderr, "modhost %s: interrupted: nothing installed\n", commandName());
            return kInterruptedExit;
        case WriteOutcome::failed:
            return badInput(error + ": nothing installed");
    }
    // Printed only once the bundle is in place, so a failed run lists no plug-ins on stdout. The
    // count covers the modules of this run alone: one new module beside three kept ones prints "1
    // plug-in" and then four lines.
    std::printf("%s: %zu plug-in%s\n", bundle.c_str(), modules.size(),
                modules.size() == 1 ? "" : "s");
    for (const BundleModule& module : modules) {
        std::printf("  %s  %zu ports\n", module.uri.c_str(), module.description.ports.size());
    }
    for (const std::string& uri : kept) {
        std::printf("  %s  kept as it was\n", uri.c_str());
    }
    return 0;
}

}  // namespace modhost::lv2
