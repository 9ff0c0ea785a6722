// The record magic of a module made by `modhost new`: a random word that no module of the kit
// carries.
#ifndef TOOLS_MODHOST_NEW_RECORD_MAGIC_H
#define TOOLS_MODHOST_NEW_RECORD_MAGIC_H

#include <cstdint>

namespace modhost {

// Whether `magic` is taken: 0, all ones, or a word of a module of the kit (the decoder, the
// selector, Note Gate, the test modules and the range the check's test modules count in).
bool isKitMagic(uint32_t magic);

// A random word that is not taken.
uint32_t newRecordMagic();

}  // namespace modhost

#endif
