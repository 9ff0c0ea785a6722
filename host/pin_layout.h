// The pin table a module builds from its descriptions, as a host works it out in advance.
#ifndef HOST_PIN_LAYOUT_H
#define HOST_PIN_LAYOUT_H

#include <vector>

#include "module_abi/pin_description.h"

namespace host {

struct PinSlot {
    // The description this pin was built from, or -1 for an entry no description fills.
    int32_t descriptionIndex;
    // A copy of that description; the variable is null for a repeated pin.
    PinDescription description;
    // True for a copy of the last description made by PinFlagAutoDuplicate.
    bool repeated;
};

// The most pins the host lays out for one instance. A larger count can still be reported to the
// module (to see it cope with a table it cannot allocate); the layout then stops here.
constexpr int32_t kMaxLaidOutPins = 1 << 16;

// Pins in the order of the descriptions, skipped ones left out, the last description repeated
// to fill `pinCount` (at most kMaxLaidOutPins) when it auto-duplicates.
std::vector<PinSlot> layoutPins(const std::vector<PinDescription>& descriptions, int32_t pinCount);

// The number of pins the descriptions give by themselves: one per description not skipped.
int32_t describedPinCount(const std::vector<PinDescription>& descriptions);

}  // namespace host

#endif
