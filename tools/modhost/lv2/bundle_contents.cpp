/*
 * Builds, as strings, the descriptions an LV2 bundle needs: a manifest listing the plug-ins, a
 * Turtle file for each and a module file for the bridge. bundleModule() settles URI, file stem,
 * name, class and port symbols once, and the two per-module writers work from its result. A port's
 * place in description.ports is its LV2 index in the Turtle and its position in the module file,
 * so both must come from the same BundleModule. Nothing here writes to disk.
 */
#include "tools/modhost/lv2/bundle_contents.h"

#include <algorithm>

#include "bridge/shared/bridge_memory.h"
#include "bridge/shared/module_file.h"
#include "tools/modhost/lv2/lv2_names.h"
#include "tools/modhost/lv2/plugin_class.h"
#include "tools/modhost/lv2/turtle_text.h"

#if !defined(MODHOST_VERSION_MAJOR) || !defined(MODHOST_VERSION_MINOR) || \
    !defined(MODHOST_VERSION_PATCH)
#error "MODHOST_VERSION_MAJOR, _MINOR and _PATCH give the project's version"
#endif

namespace modhost::lv2 {

// The manifest gives the binary by this bare name, a URI relative to the bundle, so the file has
// to lie beside the manifest.
const char kPluginFileName[] = "modhost-lv2.so";
const char kHelperFileName[] = "modhost-lv2-helper";

namespace {

using bridge::PortKind;

// The plug-in's lv2:project and the project's own block both use it; a host finds the maker only
// while the two match.
const char kProjectUri[] = "urn:quorvel-modules";
const char kProjectName[] = "quorvel modules";

const char kManifestPrefixes[] =
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

// The bridge's own port after the module's: the host sets it while it free-wheels (an export),
// when the plug-in waits for its helper as long as the helper lives.
const char kFreeWheelingSymbol[] = "free_wheeling";

// A prefixed name whose prefix is not declared here makes the Turtle unreadable; the resize-port
// and port-props terms are written below as full URIs instead.
const char kModulePrefixes[] =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n";

// The lines of one port's description, each property ending in " ;" but the last.
std::vector<std::string> portLines(const BundleModule& module, size_t index, bool firstMidiInput,
                                   const BundleSettings& settings) {
    const PlannedPort& port = module.description.ports[index];
    // One choice for all signal ports: the setting is named for outputs, but signal inputs follow
    // it too.
    const char* signalClass = settings.audioOutputs ? "lv2:AudioPort" : "lv2:CVPort";
    std::vector<std::string> lines;
    switch (port.kind) {
        case PortKind::midiInput:
        case PortKind::midiOutput:
            lines.push_back(
                std::string("a ") +
                (port.kind == PortKind::midiInput ? "lv2:InputPort" : "lv2:OutputPort") +
                " , atom:AtomPort");
            lines.push_back("atom:bufferType atom:Sequence");
            lines.push_back("atom:supports midi:MidiEvent");
            if (port.kind == PortKind::midiOutput) {
                // Room for every message a piece carries, and the resets after a restart.
                lines.push_back("<http://lv2plug.in/ns/ext/resize-port#minimumSize> " +
                                std::to_string(bridge::kMidiOutputMinimumBytes));
            }
            // A host looks for one control port to send its events to, so only the first MIDI
            // input gets the designation.
            if (firstMidiInput) {
                lines.push_back("lv2:designation lv2:control");
            }
            break;
        case PortKind::signalOutput:
            lines.push_back(std::string("a lv2:OutputPort , ") + signalClass);
            break;
        case PortKind::signalInput:
            lines.push_back(std::string("a lv2:InputPort , ") + signalClass);
            break;
        case PortKind::control:
            lines.push_back("a lv2:InputPort , lv2:ControlPort");
            break;
    }
    lines.push_back("lv2:index " + std::to_string(index));
    lines.push_back("lv2:symbol " + turtleString(module.symbols[index]));
    lines.push_back("lv2:name " + turtleString(port.name));
    if (port.kind != PortKind::control) {
        return lines;
    }
    const ControlValues& control = port.control;
    lines.push_back(std::string("lv2:portProperty lv2:integer") +
                    (control.list ? " , lv2:enumeration" : ""));
    lines.push_back("lv2:default " + std::to_string(control.defaultValue));
    lines.push_back("lv2:minimum " + std::to_string(control.minimum));
    lines.push_back("lv2:maximum " + std::to_string(control.maximum));
    if (control.list) {
        // A list of Off = 0 and On = 1 becomes one property with two objects: lv2:scalePoint [
        // rdfs:label "Off" ; rdf:value 0 ] , [ rdfs:label "On" ; rdf:value 1 ].
        std::string points = "lv2:scalePoint ";
        for (size_t k = 0; k < control.items.size(); ++k) {
            points += std::string(k == 0 ? "" : " , ") + "[ rdfs:label " +
                      turtleString(control.items[k].name) + " ; rdf:value " +
                      std::to_string(control.items[k].value) + " ]";
        }
        lines.push_back(points);
    }
    return lines;
}

// The project every plug-in is of, which hosts show as its maker, and the project's version as
// LV2's: 100 x major + 2 x minor and 2 x patch, even numbers (an odd one, or a minor version of
// 0, marks a development version to an LV2 host) that grow with every release.
std::string makerAndVersion() {
    // Version 1.49.3 gives minorVersion 198 and microVersion 6, and 2.0.0 gives 200; a 1.50 would
    // reach 200 as well and collide with it.
    static_assert(MODHOST_VERSION_MINOR < 50, "the minor version stays below the next major's");
    return std::string("    lv2:project <") + kProjectUri + "> ;\n" + "    lv2:minorVersion " +
           std::to_string(100 * MODHOST_VERSION_MAJOR + 2 * MODHOST_VERSION_MINOR) + " ;\n" +
           "    lv2:microVersion " + std::to_string(2 * MODHOST_VERSION_PATCH) + " ;\n";
}

// The project itself, in each plug-in's file (the same triples in every one): a host reads a
// plug-in's maker from its project's maintainer.
std::string projectTurtle() {
    return std::string("\n<") + kProjectUri + ">\n" + "    a doap:Project ;\n" +
           "    doap:name \"" + kProjectName + "\" ;\n" + "    doap:maintainer [ foaf:name \"" +
           kProjectName + "\" ] .\n";
}

// Writes all ports as one lv2:port property, a bracketed node each. Every port after the first
// closes the node before it, so the last is still open when the loop ends. The final " ;" leaves
// the plug-in's statement open as well: the caller has to add another property.
std::string portBlocks(const BundleModule& module, const BundleSettings& settings) {
    std::string text;
    bool midiInputSeen = false;
    for (size_t index = 0; index < module.description.ports.size(); ++index) {
        const bool midiInput = module.description.ports[index].kind == PortKind::midiInput;
        const std::vector<std::string> lines =
            portLines(module, index, midiInput && !midiInputSeen, settings);
        midiInputSeen = midiInputSeen || midiInput;
        text += index == 0 ? "    lv2:port [\n" : "    ] , [\n";
        for (size_t k = 0; k < lines.size(); ++k) {
            text += "        " + lines[k] + (k + 1 < lines.size() ? " ;\n" : "\n");
        }
    }
    // Without module ports no node is open yet, so the property starts here. Coming last keeps the
    // module's own numbering unchanged: three ports take 0 to 2 and this one 3.
    text += module.description.ports.empty() ? "    lv2:port [\n" : "    ] , [\n";
    text += "        a lv2:InputPort , lv2:ControlPort ;\n";
    text += "        lv2:index " + std::to_string(module.description.ports.size()) + " ;\n";
    text += std::string("        lv2:symbol \"") + kFreeWheelingSymbol + "\" ;\n";
    text += "        lv2:name \"Free-wheeling\" ;\n";
    text += "        lv2:designation lv2:freeWheeling ;\n";
    text +=
        "        lv2:portProperty lv2:toggled , <http://lv2plug.in/ns/ext/port-props#notOnGUI> ;\n";
    text += "        lv2:default 0 ;\n";
    text += "        lv2:minimum 0 ;\n";
    text += "        lv2:maximum 1\n";
    return text + "    ] ;\n";
}

}  // namespace

BundleModule bundleModule(const std::string& library, const ModuleDescription& description,
                          const BundleSettings& settings) {
    BundleModule module;
    module.library = library;
    module.description = description;
    module.uri = pluginUri(description.identifier, description.inputs, settings.audioOutputs);
    module.stem = fileStem(description.identifier, description.inputs, settings.audioOutputs);
    module.name = shownName(description.hasName ? description.name : description.identifier,
                            description.inputs, settings.audioOutputs);
    module.pluginClass =
        settings.pluginClass.empty() ? classForPorts(description.ports) : settings.pluginClass;
    // The free-wheeling port's symbol first, so that a pin of that name gets another.
    std::vector<std::string> names = {kFreeWheelingSymbol};
    for (const PlannedPort& port : description.ports) {
        names.push_back(port.name);
    }
    module.symbols = uniqueSymbols(names);
    // Dropping the reserved entry lines the list up with the ports again: for pins In and Out the
    // names were free_wheeling, In, Out, and now symbols[0] belongs to ports[0], as portLines()
    // expects.
    module.symbols.erase(module.symbols.begin());
    return module;
}

// Writes the plug-in as one subject whose properties end in " ;" until the work:interface line
// closes it with " ."; a new property has to go in before that line, and the project's block after
// it.
std::string moduleTurtle(const BundleModule& module, const BundleSettings& settings) {
    const ModuleDescription& description = module.description;
    std::string text = kModulePrefixes;
    text += "\n<" + module.uri + ">\n";
    text += "    a lv2:Plugin" +
            (module.pluginClass == "Plugin" ? "" : " , lv2:" + module.pluginClass) + " ;\n";
    text += "    doap:name " + turtleString(module.name) + " ;\n";
    if (description.hasAbout) {
        text += "    rdfs:comment " + turtleString(description.about) + " ;\n";
    }
    text += makerAndVersion();
    // A host that lacks urid:map must not load the plug-in, whereas it may lack the optional
    // features.
    text += "    lv2:requiredFeature urid:map ;\n";
    text +=
        "    lv2:optionalFeature work:schedule , log:log , opts:options , lv2:hardRTCapable ;\n";
    text += portBlocks(module, settings);
    text += "    lv2:extensionData work:interface .\n";
    return text + projectTurtle();
}

// Lists the ports in the Turtle's order but without the free-wheeling port, which is no pin of the
// module.
std::string moduleFile(const BundleModule& module, const BundleSettings& settings) {
    bridge::ModuleFile file;
    file.uri = module.uri;
    file.library = module.library;
    file.inputs = module.description.inputs;
    file.priority = settings.priority;
    file.audioOutputs = settings.audioOutputs;
    // A running count per kind numbers each port among its like: MIDI input, control, control,
    // signal output get 0, 0, 1, 0. The array has room for the five kinds portLines() handles, and
    // a sixth would need a larger one.
    uint32_t counts[5] = {};
    for (const PlannedPort& port : module.description.ports) {
        file.ports.push_back({port.kind, counts[static_cast<int>(port.kind)]++});
    }
    return bridge::moduleFileText(file);
}

// Takes the list by value to sort its own copy, so that the same plug-ins give the same text
// whatever order they arrive in. Stems have to differ, as each names a file.
std::string manifestTurtle(std::vector<ManifestEntry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const ManifestEntry& a, const ManifestEntry& b) { return a.stem < b.stem; });
    std::string text = kManifestPrefixes;
    for (const ManifestEntry& module : entries) {
        text += "\n<" + module.uri + ">\n";
        text += "    a lv2:Plugin ;\n";
        text += std::string("    lv2:binary <") + kPluginFileName + "> ;\n";
        // The text from moduleTurtle() has to be saved under this name; the host joins it to this
        // entry by the URI that both give.
        text += "    rdfs:seeAlso <" + module.stem + ".ttl> .\n";
    }
    return text;
}

}  // namespace modhost::lv2
