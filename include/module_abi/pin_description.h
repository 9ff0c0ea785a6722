// PinDescription and the codes it carries: how a module describes one of its pins to the host.
#ifndef MODULE_ABI_PIN_DESCRIPTION_H
#define MODULE_ABI_PIN_DESCRIPTION_H

#include "module_abi/abi_platform.h"

// Which way a pin's value flows (a PinDirection).
enum {
    PinDirectionInput = 0,
    PinDirectionOutput = 1,
};

// What a pin carries (a PinDataType). The layer acts on the code only for a pin without a module
// variable, which then gets storage of its own (noted per code); 1, 3, 7 and every code above 8
// get no storage (the variable stays null) and are the host's business.
enum {
    // A list item's value or a ranged number; own storage 16 bits, set to 0.
    PinDataTypeInt16 = 0,
    // No value: MIDI arrives as events and leaves through sendMidi.
    PinDataTypeMidi = 2,
    // An 8-bit value; own storage 8 bits, set to 0.
    PinDataTypeByte = 4,
    // The address of a block of float samples, one per sample of a processing block; own storage
    // holds the address the host gives for the pin (getPinBufferAddress).
    PinDataTypeSampleBuffer = 5,
    // A 32-bit value; own storage 32 bits, set to 0.
    PinDataTypeWord6 = 6,
    // A 32-bit value; own storage 32 bits, set to 0.
    PinDataTypeWord8 = 8,
};

// The bits of PinDescription::flags. The layer tests three of them; the others are the host's,
// reach it unchanged and mean nothing to the layer. Unsigned in C++, like the flags word; in C
// plain int constants, which every bit fits.
#ifdef __cplusplus
enum : uint32_t {
#else
enum {
#endif
    // Layer: when the host reports more pins than are described, the last description fills the
    // rest. The host counts those copies in getTotalPinCount.
    PinFlagAutoDuplicate = 0x8,
    // Host: name the copies of an auto-duplicated pin with their numbers ("MIDI In 1",
    // "MIDI In 2", ...), so that a user can tell them apart.
    PinFlagHostNumbered = 0x40,
    // Layer and host: the description takes no pin and no pin number, and the host leaves it out
    // of getTotalPinCount...
    PinFlagSkip = 0x400,
    // ...unless this bit cancels PinFlagSkip.
    PinFlagKeep = 0x8000,
    // Host: the pin belongs to one voice only; a host that runs a module once per voice keeps a
    // single instance of a module whose pins carry it.
    PinFlagHostMonophonic = 0x20000,
};

// True when a description with these flags takes no pin of the table.
#define MODULE_PIN_FLAGS_SKIPPED(flags) (((flags)&PinFlagSkip) != 0 && ((flags)&PinFlagKeep) == 0)

// The status of a pin's value (a PinStatus), as exchanged in both directions.
enum {
    // Nothing pending.
    PinStatusIdle = 0,
    // The value changed; a delivered Changed returns to Idle once handled.
    PinStatusChanged = 1,
    // Sent before an output's samples are rewritten.
    PinStatusUpdating = 2,
};

#ifdef __cplusplus
enum class PinDirection : int32_t {
    Input = PinDirectionInput,
    Output = PinDirectionOutput,
};

enum class PinDataType : int32_t {
    Int16 = PinDataTypeInt16,
    Midi = PinDataTypeMidi,
    Byte = PinDataTypeByte,
    SampleBuffer = PinDataTypeSampleBuffer,
    Word6 = PinDataTypeWord6,
    Word8 = PinDataTypeWord8,
};

enum class PinStatus : int32_t {
    Idle = PinStatusIdle,
    Changed = PinStatusChanged,
    Updating = PinStatusUpdating,
};
#else
typedef int32_t PinDirection;
typedef int32_t PinDataType;
typedef int32_t PinStatus;
#endif

typedef struct PinDescription PinDescription;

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
    // Bit set: the PinFlag bits, and bits that only the host interprets.
    uint32_t flags;
    // Never written by a module.
    uint32_t reserved;
};

MODULE_STATIC_ASSERT(sizeof(PinDescription) == 32, "PinDescription is eight words");
MODULE_STATIC_ASSERT(offsetof(PinDescription, variable) == 0, "word 1");
MODULE_STATIC_ASSERT(offsetof(PinDescription, direction) == 4, "word 2");
MODULE_STATIC_ASSERT(offsetof(PinDescription, dataType) == 8, "word 3");
MODULE_STATIC_ASSERT(offsetof(PinDescription, name) == 12, "word 4");
MODULE_STATIC_ASSERT(offsetof(PinDescription, defaultText) == 16, "word 5");
MODULE_STATIC_ASSERT(offsetof(PinDescription, listText) == 20, "word 6");
MODULE_STATIC_ASSERT(offsetof(PinDescription, flags) == 24, "word 7");
MODULE_STATIC_ASSERT(offsetof(PinDescription, reserved) == 28, "word 8");

#ifdef __cplusplus
// True when the description takes no pin of the table.
constexpr bool isSkipped(const PinDescription& description) {
    return MODULE_PIN_FLAGS_SKIPPED(description.flags);
}
#endif

#endif
