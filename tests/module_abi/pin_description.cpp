// pin_description.h alone, in C++: a description as a module fills it, and the skip rule.
#include "module_abi/pin_description.h"

namespace {

// Being constexpr, it lets isSkipped be tested in static_assert. The initializer goes by position:
// `flags` is the seventh of eight members, so a reordered PinDescription would break it.
constexpr PinDescription withFlags(uint32_t flags) {
    return {nullptr, PinDirection::Input, PinDataType::Int16, "P", nullptr, nullptr, flags, 0};
}

static_assert(isSkipped(withFlags(PinFlagSkip)), "a skipped description");
static_assert(!isSkipped(withFlags(PinFlagSkip | PinFlagKeep | PinFlagHostMonophonic)),
              "PinFlagKeep cancels PinFlagSkip");
static_assert(!isSkipped(withFlags(PinFlagAutoDuplicate | PinFlagHostNumbered)),
              "the other bits skip nothing");

}  // namespace

int main() {
    PinDescription description = {};
    description.direction = PinDirection::Output;
    description.dataType = PinDataType::SampleBuffer;
    description.name = "Out";
    description.flags = PinFlagHostMonophonic;
    const PinStatus status = PinStatus::Updating;
    // The flags hold PinFlagHostMonophonic alone, a case the assertions above cover only beside
    // PinFlagKeep.
    return status != PinStatus::Idle && !isSkipped(description) ? 0 : 1;
}
