/*
 * Chooses the LV2 class a plug-in is listed under, either from the kinds of its ports or from a
 * name the user typed. Both ways end in a local name with "Plugin" at its end. findClass and
 * classNames read the same table, so the names listed in an error are ones that are accepted.
 */
#include "tools/modhost/lv2/plugin_class.h"

#include <algorithm>

namespace modhost::lv2 {

namespace {

using bridge::PortKind;

// The subclasses of lv2:Plugin the LV2 core defines, without their "Plugin".
const char* const kClasses[] = {
    "Generator",  "Instrument", "Oscillator", "Utility",    "Converter", "Analyser",  "Mixer",
    "Simulator",  "Delay",      "Modulator",  "Reverb",     "Phaser",    "Flanger",   "Chorus",
    "Filter",     "Lowpass",    "Bandpass",   "Highpass",   "Comb",      "Allpass",   "EQ",
    "ParaEQ",     "MultiEQ",    "Spatial",    "Spectral",   "Pitch",     "Amplifier", "Envelope",
    "Distortion", "Waveshaper", "Dynamics",   "Compressor", "Expander",  "Limiter",   "Gate",
    "Function",   "Constant",   "MIDI"};

// Changes ASCII letters only and does not depend on the locale.
std::string lowered(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

}  // namespace

std::string classForPorts(const std::vector<PlannedPort>& ports) {
    const auto has = [&](PortKind kind) {
        return std::any_of(ports.begin(), ports.end(),
                           [kind](const PlannedPort& port) { return port.kind == kind; });
    };
    const bool signalsIn = has(PortKind::signalInput);
    const bool signalsOut = has(PortKind::signalOutput);
    // Also the answer for a module with control ports alone, or with no ports at all.
    if (!signalsIn && !signalsOut) {
        return "MIDIPlugin";
    }
    if (!signalsIn) {
        return has(PortKind::midiInput) ? "ConverterPlugin" : "OscillatorPlugin";
    }
    // Signals both ways decide it whatever MIDI ports there are. Below this, signals only come in.
    if (signalsOut) {
        return "UtilityPlugin";
    }
    return has(PortKind::midiOutput) ? "ConverterPlugin" : "AnalyserPlugin";
}

bool findClass(const std::string& name, std::string* localName) {
    std::string wanted = lowered(name);
    // Handled apart because the bare class is not in the table, and the length test below keeps
    // "plugin" from being cut down to nothing.
    if (wanted == "plugin") {
        *localName = "Plugin";
        return true;
    }
    // The ending is optional: "FilterPlugin" is lowered to 12 characters, cut to "filter" and
    // matches the table's "Filter", just as "filter" does.
    if (wanted.size() > 6 && wanted.compare(wanted.size() - 6, 6, "plugin") == 0) {
        wanted.resize(wanted.size() - 6);
    }
    for (const char* known : kClasses) {
        if (lowered(known) == wanted) {
            *localName = std::string(known) + "Plugin";
            return true;
        }
    }
    return false;
}

std::string classNames() {
    std::string names;
    for (const char* known : kClasses) {
        names += (names.empty() ? "" : ", ") + std::string(known);
    }
    // The general class is added by hand, as the table leaves it out.
    return names + ", Plugin";
}

}  // namespace modhost::lv2
