// Which LV2 ports a module's pin table makes, in pin order: its MIDI inputs and outputs, its
// sample-buffer outputs and inputs, its parameters. Other pins make no port.
#ifndef TOOLS_MODHOST_LV2_PORT_PLAN_H
#define TOOLS_MODHOST_LV2_PORT_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/shared/module_file.h"
#include "host/pin_layout.h"

namespace modhost::lv2 {

// One item of a list parameter: its name as the list gives it, and its value.
struct ControlItem {
    std::string name;
    int32_t value;
};

// The values a control port takes: those the parameter takes. A list parameter's port carries
// the item's value, as `modhost play --set` gives it; its minimum and maximum are the lowest and
// the highest item's.
struct ControlValues {
    bool list = false;
    std::vector<ControlItem> items;  // in the list's order
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t defaultValue = 0;
};

struct PlannedPort {
    bridge::PortKind kind;
    // The pin's name as the module gives it, trailing blanks and all; a copy of a numbered
    // auto-duplicated pin with its number after a blank ("MIDI In 2").
    std::string name;
    ControlValues control;  // kind control only
};

// The ports of the pins in `layout`; false with a one-line `error` for a parameter whose list
// text cannot be read.
bool planPorts(const std::vector<host::PinSlot>& layout, std::vector<PlannedPort>* ports,
               std::string* error);

// False with a one-line `error` when the ports of one kind are more than the bridge's shared
// memory has room for. A module without MIDI input (an LFO, an effect) is played all the same.
bool withinBridgeLimits(const std::vector<PlannedPort>& ports, std::string* error);

}  // namespace modhost::lv2

#endif
