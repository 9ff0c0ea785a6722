/* pin_description.h alone, in C: a description as a module fills it, and the skip rule. */
#include "module_abi/pin_description.h"

/* The skip rule is checked while compiling, on flag constants alone; main then fills a description
   at run time and applies the same macro to its flags. */
MODULE_STATIC_ASSERT(MODULE_PIN_FLAGS_SKIPPED(PinFlagSkip), "a skipped description");
MODULE_STATIC_ASSERT(!MODULE_PIN_FLAGS_SKIPPED(PinFlagSkip | PinFlagKeep | PinFlagHostMonophonic),
                     "PinFlagKeep cancels PinFlagSkip");
MODULE_STATIC_ASSERT(!MODULE_PIN_FLAGS_SKIPPED(PinFlagAutoDuplicate | PinFlagHostNumbered),
                     "the other bits skip nothing");

int main(void) {
    PinDescription description = {0};
    description.direction = PinDirectionOutput;
    description.dataType = PinDataTypeSampleBuffer;
    description.name = "Out";
    description.flags = PinFlagHostMonophonic;
    /* Compares the stored type with the other type constants, so one that shared the value of
       PinDataTypeSampleBuffer would fail here. */
    if (description.dataType == PinDataTypeInt16 || description.dataType == PinDataTypeMidi ||
        description.dataType == PinDataTypeByte || description.dataType == PinDataTypeWord6 ||
        description.dataType == PinDataTypeWord8 || description.direction == PinDirectionInput) {
        return 1;
    }
    {
        PinStatus status = PinStatusUpdating;
        /* PinFlagHostMonophonic by itself must not make a description skipped. */
        return status != PinStatusIdle && status != PinStatusChanged &&
                       !MODULE_PIN_FLAGS_SKIPPED(description.flags)
                   ? 0
                   : 1;
    }
}
