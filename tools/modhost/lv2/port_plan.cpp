/*
 * Turns a module's pin layout into a list of LV2 ports and checks that list against the room in
 * the bridge's shared memory. planPorts walks the map that kindsByPin builds, names each pin
 * through portName and, for a control, has controlValues turn the pin's list text into a range, a
 * default and items. withinBridgeLimits then counts a finished list kind by kind. planPorts does
 * not call it, so a caller that needs both has to run both.
 */
#include "tools/modhost/lv2/port_plan.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "bridge/shared/bridge_memory.h"
#include "tools/modhost/engine/patch.h"
#include "tools/modhost/text/pin_text.h"

namespace modhost::lv2 {

namespace {

using bridge::PortKind;

// Each pin's port kind, for the pins that make one.
std::map<int32_t, PortKind> kindsByPin(const std::vector<host::PinSlot>& layout) {
    const PinRoles roles = pinRoles(layout);
    // Keyed by pin number, so a walk over it goes in ascending pin order whatever the order the
    // roles are entered in; planPorts takes its port order from this. A pin listed under two roles
    // would keep the kind entered last.
    std::map<int32_t, PortKind> kinds;
    for (int32_t pin : roles.midiInputs) {
        kinds[pin] = PortKind::midiInput;
    }
    for (int32_t pin : roles.midiOutputs) {
        kinds[pin] = PortKind::midiOutput;
    }
    for (int32_t pin : roles.sampleOutputs) {
        kinds[pin] = PortKind::signalOutput;
    }
    for (int32_t pin : roles.parameters) {
        kinds[pin] = PortKind::control;
    }
    for (int32_t pin : roles.sampleInputs) {
        kinds[pin] = PortKind::signalInput;
    }
    return kinds;
}

// A missing text counts as 0, and so does one that starts with no number, since strtol then
// returns 0.
int16_t defaultOf(const PinDescription& description) {
    return description.defaultText == nullptr
               ? 0
               : static_cast<int16_t>(std::strtol(description.defaultText, nullptr, 10));
}

// The list text decides which of three cases applies. `list` and `items` are touched in the list
// case only, and items are appended, so `values` has to come in fresh.
bool controlValues(const PinDescription& description, ControlValues* values, std::string* error) {
    PinChoices choices;
    std::string why;
    if (!parameterChoices(description.listText, &choices, &why)) {
        *error =
            "parameter " + visibleName(description.name) + ": its list text cannot be read: " + why;
        return false;
    }
    const int16_t given = defaultOf(description);
    if (choices.kind == PinChoices::Kind::List) {
        values->list = true;
        values->minimum = choices.low;
        values->maximum = choices.high;
        // The default's item, else the first (a default that is no item's value is a fault
        // modhost check reports).
        values->defaultValue = choices.items.front().value;
        bool found = false;
        for (const ListItem& item : choices.items) {
            values->items.push_back({item.name, item.value});
            if (item.value == given && !found) {
                values->defaultValue = item.value;
                found = true;
            }
        }
    } else if (choices.kind == PinChoices::Kind::Range) {
        values->minimum = choices.low;
        values->maximum = choices.high;
        // A default outside the range moves to the nearer bound: with a range of 0 to 100, a
        // default of 120 becomes 100.
        values->defaultValue = std::clamp<int32_t>(given, choices.low, choices.high);
    } else {
        // Neither items nor a range: the port spans all a 16-bit parameter can hold.
        values->minimum = INT16_MIN;
        values->maximum = INT16_MAX;
        values->defaultValue = given;
    }
    return true;
}

// The copies of an auto-duplicated pin that asks for numbers are told apart by them, the first
// included, so that a symbol keeps its meaning whatever the count.
std::string portName(const std::vector<host::PinSlot>& layout, size_t pin) {
    const PinDescription& description = layout[pin].description;
    const std::string name = description.name != nullptr ? description.name : "";
    const uint32_t numbered = PinFlagAutoDuplicate | PinFlagHostNumbered;
    // Both flags have to be set; with only one of them the pin keeps its bare name.
    if ((description.flags & numbered) != numbered) {
        return name;
    }
    int32_t number = 0;
    // Counts the pins up to and including this one that come from the same description, so numbers
    // start at 1. With description indexes 0, 0, 1, pin 1 gets the number 2.
    for (size_t before = 0; before <= pin; ++before) {
        number += layout[before].descriptionIndex == layout[pin].descriptionIndex ? 1 : 0;
    }
    return name + " " + std::to_string(number);
}

}  // namespace

bool planPorts(const std::vector<host::PinSlot>& layout, std::vector<PlannedPort>* ports,
               std::string* error) {
    // After a false return `ports` holds just the pins before the one that failed, so the list is
    // complete only on true.
    ports->clear();
    for (const auto& [pin, kind] : kindsByPin(layout)) {
        PlannedPort port{kind, portName(layout, static_cast<size_t>(pin)), {}};
        if (kind == PortKind::control &&
            !controlValues(layout[static_cast<size_t>(pin)].description, &port.control, error)) {
            return false;
        }
        ports->push_back(port);
    }
    return true;
}

bool withinBridgeLimits(const std::vector<PlannedPort>& ports, std::string* error) {
    struct Limit {
        PortKind kind;
        uint32_t most;
        const char* what;
    };
    // A port kind without a row here would pass unchecked.
    const Limit limits[] = {
        {PortKind::midiInput, bridge::kMaxMidiInputs, "MIDI inputs"},
        {PortKind::midiOutput, bridge::kMaxMidiOutputs, "MIDI outputs"},
        {PortKind::signalOutput, bridge::kMaxSignalOutputs, "sample-buffer outputs"},
        {PortKind::signalInput, bridge::kMaxSignalInputs, "sample-buffer inputs"},
        {PortKind::control, bridge::kMaxControls, "parameters"},
    };
    for (const Limit& limit : limits) {
        const auto count = static_cast<uint32_t>(
            std::count_if(ports.begin(), ports.end(),
                          [&](const PlannedPort& p) { return p.kind == limit.kind; }));
        // A count equal to the limit still fits; the first kind over it ends the check.
        if (count > limit.most) {
            *error = std::to_string(count) + " " + limit.what + ", more than the " +
                     std::to_string(limit.most) + " the bridge has room for";
            return false;
        }
    }
    return true;
}

}  // namespace modhost::lv2
