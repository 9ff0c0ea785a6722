/*
 * Fills a table of the requested pin count with the unskipped descriptions in order, then with
 * repeats of the last one or with empty entries.
 */
#include "host/pin_layout.h"

namespace host {

std::vector<PinSlot> layoutPins(const std::vector<PinDescription>& descriptions, int32_t pinCount) {
    std::vector<PinSlot> slots;
    if (pinCount <= 0) {
        return slots;
    }
    if (pinCount > kMaxLaidOutPins) {
        pinCount = kMaxLaidOutPins;
    }
    slots.reserve(static_cast<size_t>(pinCount));
    // Slots keep the original index. With description 1 of 3 skipped and 4 pins wanted, the
    // indices are 0, 2, then 2, 2 if the last one repeats, else -1, -1.
    for (size_t d = 0; d < descriptions.size() && slots.size() < size_t(pinCount); ++d) {
        if (!isSkipped(descriptions[d])) {
            slots.push_back({static_cast<int32_t>(d), descriptions[d], false});
        }
    }
    // A skipped last description does not repeat, whatever its flag.
    const bool repeats = !descriptions.empty() && !isSkipped(descriptions.back()) &&
                         (descriptions.back().flags & PinFlagAutoDuplicate) != 0;
    while (slots.size() < size_t(pinCount)) {
        if (repeats) {
            PinDescription copy = descriptions.back();
            copy.variable = nullptr;
            slots.push_back({static_cast<int32_t>(descriptions.size() - 1), copy, true});
        } else {
            slots.push_back({-1, PinDescription{}, false});
        }
    }
    return slots;
}

int32_t describedPinCount(const std::vector<PinDescription>& descriptions) {
    int32_t count = 0;
    for (const PinDescription& description : descriptions) {
        count += isSkipped(description) ? 0 : 1;
    }
    return count;
}

}  // namespace host
