// A pin description as eight 32-bit words, for tests that fill one with a pattern and check
// which words a module wrote.
#ifndef TESTS_SUPPORT_DESCRIPTION_WORDS_H
#define TESTS_SUPPORT_DESCRIPTION_WORDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module_abi/pin_description.h"

namespace test_support {

using DescriptionWords = std::array<uint32_t, 8>;
static_assert(sizeof(DescriptionWords) == sizeof(PinDescription), "a description is eight words");

// A description whose word i holds words[i].
inline PinDescription patternedDescription(const DescriptionWords& words) {
    PinDescription description;
    std::memcpy(&description, words.data(), sizeof description);
    return description;
}

// Word `index` (0 to 7) of the description.
inline uint32_t descriptionWord(const PinDescription& description, size_t index) {
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(&description) + 4 * index, 4);
    return value;
}

}  // namespace test_support

#endif
