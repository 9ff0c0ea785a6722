// MIDI message words in words: "note-on ch 1 key 60 vel 64".
#ifndef TOOLS_MODHOST_TEXT_MIDI_TEXT_H
#define TOOLS_MODHOST_TEXT_MIDI_TEXT_H

#include <cstdint>
#include <string>

namespace modhost {

// The meaning of a message word (status in bits 0-7, data bytes in 8-15 and 16-23), channels
// counted from 1 as musicians do.
std::string describeMessage(uint32_t word);
// "0x403C90": the word in hex, six digits at least.
std::string messageHex(uint32_t word);

}  // namespace modhost

#endif
