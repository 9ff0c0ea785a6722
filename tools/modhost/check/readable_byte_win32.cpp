// Whether a byte is readable, on Windows: the system copies it and answers failure instead of
// faulting.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tools/modhost/check/memory_probe.h"

namespace modhost::check {

bool byteReadable(const char* address) {
    char byte;
    SIZE_T got = 0;
    return ReadProcessMemory(GetCurrentProcess(), address, &byte, 1, &got) != 0 && got == 1;
}

}  // namespace modhost::check
