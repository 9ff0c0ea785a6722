// PinDescription and the codes it carries: how a module describes one of its pins to the host.
#ifndef MODULE_BASE_ABI_PIN_DESCRIPTION_H
#define MODULE_BASE_ABI_PIN_DESCRIPTION_H

#include "module_abi/abi_platform.h"

enum class PinDirection : int32_t {
    Input = 0,
    Output = 1,
};

// What a pin carries. The layer acts on the code only for a pin without a module variable,
// which then gets storage of its own (noted per code); unnamed codes are the host's business.
enum class PinDataType : int32_t {
    Int16 = 0,         // a list item's value or a ranged number; own storage 16 bits, set to 0
    Midi = 2,          // no value: MIDI arrives as events and leaves through sendMidi
    Byte = 4,          // an 8-bit value; own storage 8 bits, set to 0
    SampleBuffer = 5,  // address of a block of float samples; own storage from getPinBufferAddress
    Word6 = 6,         // a 32-bit value; own storage 32 bits, set to 0
    Word8 = 8,         // a 32-bit value; own storage 32 bits, set to 0
    // 1, 3, 7 and every code above 8: no storage, the variable stays null.
};

// The bits of PinDescription::flags that the layer tests; every other bit is the host's.
enum : uint32_t {
    // When the host reports more pins than are described, the last description fills the rest.
    PinFlagAutoDuplicate = 0x8,
    // The description gets no pin and no pin number...
    PinFlagSkip = 0x400,
    // ...unless this bit cancels PinFlagSkip.
    PinFlagKeep = 0x8000,
};

// The status of a pin's value, as exchanged in both directions.
enum class PinStatus : int32_t {
    Idle = 0,      // nothing pending
    Changed = 1,   // the value changed; a delivered Changed returns to Idle once handled
    Updating = 2,  // sent before an output's samples are rewritten
};

// Filled by the module for one description index, either in the host's record (dispatcher command
// getPinProperties, during that call only) or in the layer's own while it builds the pin table.
// The module writes only the fields that apply to the pin; every other field keeps the value it
// had when the record was handed in. The texts are constant data of the library.
struct PinDescription {
    // The module member that holds the pin's value, or null. The host stores the value through
    // it (for a SampleBuffer pin, the address of its block); the module only reads the member.
    void* variable;
    PinDirection direction;
    PinDataType dataType;
    // NUL-terminated 8-bit text; trailing blanks are part of the name.
    const char* name;
    // The default written as text ("1"), or null.
    const char* defaultText;
    // A list parameter's items, "None=0,Timing,System" (an item may give its value after "=",
    // later items count on from it), or a range, "range: 0,99"; null for other pins.
    const char* listText;
    // Bit set: PinFlag* bits plus bits that only the host interprets.
    uint32_t flags;
    // Never written by a module.
    uint32_t reserved;
};

static_assert(sizeof(PinDescription) == 32, "PinDescription is eight words");
static_assert(offsetof(PinDescription, variable) == 0, "word 1");
static_assert(offsetof(PinDescription, direction) == 4, "word 2");
static_assert(offsetof(PinDescription, dataType) == 8, "word 3");
static_assert(offsetof(PinDescription, name) == 12, "word 4");
static_assert(offsetof(PinDescription, defaultText) == 16, "word 5");
static_assert(offsetof(PinDescription, listText) == 20, "word 6");
static_assert(offsetof(PinDescription, flags) == 24, "word 7");
static_assert(offsetof(PinDescription, reserved) == 28, "word 8");

// True when the description takes no pin of the table.
constexpr bool isSkipped(const PinDescription& description) {
    return (description.flags & PinFlagSkip) != 0 && (description.flags & PinFlagKeep) == 0;
}

#endif
