// Reading memory a module points at without trusting the pointer: an address that is not
// readable is reported, not dereferenced.
#ifndef TOOLS_MODHOST_CHECK_MEMORY_PROBE_H
#define TOOLS_MODHOST_CHECK_MEMORY_PROBE_H

#include <cstddef>
#include <string>

namespace modhost::check {

// Whether the byte at `address` can be read, found out without touching it (one file of each
// platform).
bool byteReadable(const char* address);

// Copies `size` bytes from `address` into `out`; false when any of them is not readable.
bool readMemory(const void* address, void* out, size_t size);

// The NUL-terminated text at `address`: false with `why` set when the address is null or not
// readable, or when no NUL comes within `maxLength` bytes.
bool readText(const void* address, size_t maxLength, std::string* text, std::string* why);

// The text for a message: the text itself, or what is wrong with its address.
std::string describeText(const void* address, size_t maxLength = 256);

}  // namespace modhost::check

#endif
