// What modhost info shows of a library, and that as JSON for machines.
#ifndef TOOLS_MODHOST_INFO_INFO_FACTS_H
#define TOOLS_MODHOST_INFO_INFO_FACTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/pin_layout.h"
#include "module_abi/module_properties.h"
#include "module_abi/pin_description.h"

namespace modhost {

struct InfoFacts {
    std::string path;
    ModuleProperties properties{};
    std::vector<PinDescription> descriptions;
    // The host's pin count the table was laid out for, and whether the user gave it.
    int32_t count = 0;
    bool countGiven = false;
    std::vector<host::PinSlot> layout;
};

// Where a pin of the table keeps its value: "module variable", "own 16-bit storage", ...
std::string storageText(const host::PinSlot& slot);

// One JSON object: the texts as they stand, every field of each description with its list
// items or range, and the pin table.
std::string infoJson(const InfoFacts& facts);

}  // namespace modhost

#endif
