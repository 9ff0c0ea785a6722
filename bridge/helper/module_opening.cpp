/*
 * Turns a bundle's module file into a running patch. readBundleModuleFile reads and parses the
 * text; openModule then finds the library it names, creates, configures and starts a patch of that
 * one module, and compares its ports with the file and with the shared memory's room. Each step
 * stops at the first failure and leaves the reason in `error`.
 */
#include "bridge/helper/module_opening.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bridge/helper/library_path.h"
#include "bridge/shared/bridge_memory.h"
#include "host/file_kind.h"
#include "host/library_file.h"

namespace bridge {

namespace {

// Far more than a module of kMaxControls parameters and kMaxMidiInputs inputs needs.
constexpr std::streamoff kLongestModuleFile = 64 * 1024;

// Taken from the patch's own lists, so these are the ports the loaded module has, whatever the
// file says.
ModuleCounts countsOf(const modhost::live::EnginePatch& patch) {
    ModuleCounts counts;
    counts.midiInputs = static_cast<uint32_t>(patch.midiInputNames().size());
    counts.midiOutputs = static_cast<uint32_t>(patch.midiOutputNames().size());
    counts.signalOutputs = static_cast<uint32_t>(patch.sampleOutputNames().size());
    counts.signalInputs = static_cast<uint32_t>(patch.sampleInputNames().size());
    counts.controls = static_cast<uint32_t>(patch.parameters().size());
    return counts;
}

uint32_t countOf(const ModuleCounts& counts, PortKind kind) {
    switch (kind) {
        case PortKind::midiInput:
            return counts.midiInputs;
        case PortKind::midiOutput:
            return counts.midiOutputs;
        case PortKind::signalOutput:
            return counts.signalOutputs;
        case PortKind::signalInput:
            return counts.signalInputs;
        case PortKind::control:
            return counts.controls;
    }
    return 0;
}

uint32_t roomFor(PortKind kind) {
    switch (kind) {
        case PortKind::midiInput:
            return kMaxMidiInputs;
        case PortKind::midiOutput:
            return kMaxMidiOutputs;
        case PortKind::signalOutput:
            return kMaxSignalOutputs;
        case PortKind::signalInput:
            return kMaxSignalInputs;
        case PortKind::control:
            return kMaxControls;
    }
    return 0;
}

// The module's ports of each kind within the shared memory's room, and as many as the file lists.
bool checkCounts(const HelperArguments& arguments, const OpenedModule& opened, std::string* error) {
    constexpr PortKind kKinds[] = {PortKind::midiInput, PortKind::midiOutput,
                                   PortKind::signalOutput, PortKind::signalInput,
                                   PortKind::control};
    for (PortKind kind : kKinds) {
        const uint32_t has = countOf(opened.counts, kind);
        const uint32_t listed = portCount(opened.file, kind);
        // Checked before the listing, so too many ports are reported as such even when the file
        // lists the same number. A count equal to the room passes.
        if (has > roomFor(kind)) {
            *error = opened.library + ": " + std::to_string(has) + " " + portKindWord(kind) +
                     " ports, past the bridge's " + std::to_string(roomFor(kind));
            return false;
        }
        // Differs either way: 2 listed against 3 or against 1 is refused. The helper's main sizes
        // its OutEvents from the file's MIDI output count before the module is opened, so the two
        // have to agree.
        if (has != listed) {
            *error = arguments.moduleFile + " lists " + std::to_string(listed) + " " +
                     portKindWord(kind) + " ports where " + opened.library + " has " +
                     std::to_string(has) + " (install the bundle again)";
            return false;
        }
    }
    return true;
}

}  // namespace

bool readBundleModuleFile(const HelperArguments& arguments, ModuleFile* file, std::string* error) {
    const std::string path = bundleFile(arguments.bundle, arguments.moduleFile);
    // Asked before opening, since opening a FIFO for reading would block until a writer came.
    const std::string kind = host::notRegularFile(path);
    if (!kind.empty()) {
        *error = path + ": " + kind;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    // An empty file sets the fail bit of `text`, not the bad bit of `in`, so it goes on as an
    // empty string for readModuleFile to judge.
    text << in.rdbuf();
    // A file of exactly 65536 bytes is still accepted, one of 65537 is not.
    if (in.bad() || static_cast<std::streamoff>(text.str().size()) > kLongestModuleFile) {
        *error = path + ": cannot read it as a module file";
        return false;
    }
    std::string why;
    if (!readModuleFile(text.str(), file, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

bool openModule(const HelperArguments& arguments, const ModuleFile& file,
                modhost::live::MidiOutSink* sink, OpenedModule* opened, std::string* error) {
    // Stored first because checkCounts reads the listed ports from `opened`, not from the
    // parameter.
    opened->file = file;
    // The reason arrives in `error` and is then prefixed with the module file's name, as that is
    // where the path was written.
    if (!bundleLibraryPath(arguments.bundle, file.library, &opened->library, error)) {
        *error = arguments.moduleFile + ": " + *error;
        return false;
    }
    // What modhost check looks at before the system loader sees the file.
    if (!host::checkLibraryFile(opened->library, error)) {
        return false;
    }
    opened->patch = modhost::live::EnginePatch::create({modhost::ModuleSetup{opened->library, {}}},
                                                       file.inputs, error);
    if (opened->patch == nullptr) {
        return false;
    }
    // The order matters: start runs only once configure has accepted the block size and rate, and
    // a failure of either leaves its own message in `error`.
    if (!opened->patch->configure(arguments.block, static_cast<float>(arguments.rate), error) ||
        !opened->patch->start(sink, error)) {
        return false;
    }
    // Counted once the patch has started, so on a mismatch the caller gets false while `opened`
    // still owns a started patch. The helper's main then ends through _Exit, without destroying
    // it.
    opened->counts = countsOf(*opened->patch);
    return checkCounts(arguments, *opened, error);
}

}  // namespace bridge
