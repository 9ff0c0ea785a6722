#include <new>

#include "module_base/module_base.h"

namespace {

// Clears the one record the walk reuses and asks for description `index`.
bool describe(ModuleBase& module, int32_t index, PinDescription& description) {
    description = PinDescription{};
    return module.getPinProperties(index, &description);
}

}  // namespace

void ModuleBase::open() {
    // A repeated open rebuilds the table; the old one must not leak.
    releasePinTable();

    int32_t count = callHost(HostOpcode::getTotalPinCount, 0, 0, nullptr, 0.0f);
    if (count > 0) {
        pinTable = new (std::nothrow) Pin[static_cast<uint32_t>(count)];
        if (pinTable == nullptr) {
            count = 0;  // out of memory: no table and no pins
        }
    } else {
        count = 0;
    }
    pinCount = count;

    PinDescription description;
    int32_t pin = 0;
    int32_t descriptionIndex = 0;
    if (describe(*this, 0, description)) {
        while (pin < count) {
            if (!isSkipped(description)) {
                pinTable[pin].init(this, pin, description.dataType, description.variable);
                ++pin;
            }
            ++descriptionIndex;
            if (!describe(*this, descriptionIndex, description)) {
                break;
            }
        }
    }

    describe(*this, descriptionIndex - 1, description);
    if (!isSkipped(description) && (description.flags & PinFlagAutoDuplicate) != 0) {
        for (; pin < count; ++pin) {
            pinTable[pin].init(this, pin, description.dataType, nullptr);
        }
    }
}

bool ModuleBase::hasPin(int32_t index) const {
    return index >= 0 && index < pinCount && pinTable[index].module != nullptr;
}

void ModuleBase::releasePinTable() {
    delete[] pinTable;
    pinTable = nullptr;
    pinCount = 0;
}
