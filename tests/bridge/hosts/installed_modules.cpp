#include "tests/bridge/hosts/installed_modules.h"

#include <memory>
#include <vector>

#include "tests/support/library_paths.h"

namespace bridge_test {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    // The size check comes first: for a text shorter than the end, the subtraction would wrap and
    // compare() would throw.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool installAll(const Lv2Folder& folder, std::string* error) {
    return folder.install({host::decoderLibrary(), host::selectorLibrary()}, error) &&
           folder.install(
               {"--bundle", "audio-outputs", "--outputs", "audio", host::decoderLibrary()},
               error) &&
           folder.install({"--bundle", "two-inputs", "--inputs", "2", host::selectorLibrary()},
                          error) &&
           folder.install({"--bundle", "note-gate", noteGateLibrary()}, error);
}

bool hasPortNamed(const Lv2Plugin& plugin, const std::string& name) {
    for (const Lv2Port& port : plugin.ports) {
        if (port.name == name) {
            return true;
        }
    }
    return false;
}

// Told apart by their URIs' ends, then by their ports: the decoder's outputs are signals, the
// selector's MIDI.
void sort(const std::vector<Lv2Plugin>& plugins, InstalledModules* modules) {
    for (const Lv2Plugin& plugin : plugins) {
        if (endsWith(plugin.uri, ":audio")) {
            modules->decoderAudio = plugin;
        } else if (endsWith(plugin.uri, ":inputs-2")) {
            modules->selectorTwo = plugin;
        } else if (hasPortNamed(plugin, "Gate")) {
            modules->noteGate = plugin;
        } else {
            (plugin.symbols(Lv2PortKind::signalOutput).empty() ? modules->selector
                                                               : modules->decoder) = plugin;
        }
    }
    for (const Lv2Plugin* plugin : {&modules->decoder, &modules->selector, &modules->decoderAudio,
                                    &modules->selectorTwo, &modules->noteGate}) {
        if (plugin->uri.empty()) {
            modules->error = "lv2ls lists " + std::to_string(plugins.size()) +
                             " plug-ins, not the five installed";
        }
    }
}

}  // namespace

std::string noteGateLibrary() {
    return host::libraryPath(NOTE_GATE_LIBRARY);
}

const InstalledModules& installedModules() {
    // A failed installation is kept too, so later calls return the same error instead of trying
    // again.
    static const std::unique_ptr<InstalledModules> once = [] {
        auto modules = std::make_unique<InstalledModules>();
        std::vector<Lv2Plugin> plugins;
        if (installAll(modules->folder, &modules->error) &&
            modules->folder.plugins(&plugins, &modules->error)) {
            sort(plugins, modules.get());
        }
        return modules;
    }();
    return *once;
}

}  // namespace bridge_test
