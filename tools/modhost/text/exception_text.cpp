#include "tools/modhost/text/exception_text.h"

#include <cstdio>

namespace modhost {

namespace {

// The codes a module's fault ends a process with; the values are the system's own.
const char* meaning(uint32_t code) {
    switch (code) {
        case 0xC0000005u:
            return "access violation";
        case 0xC00000FDu:
            return "stack overflow";
        case 0xC0000094u:
            return "integer division by zero";
        case 0xC000001Du:
            return "illegal instruction";
        case 0xC0000409u:
            return "stack buffer overrun";
        case 0xC0000374u:
            return "heap corruption";
        default:
            return "an exception";
    }
}

}  // namespace

std::string exceptionText(uint32_t code) {
    char text[80];
    std::snprintf(text, sizeof text, "exception 0x%08lx (%s)", static_cast<unsigned long>(code),
                  meaning(code));
    return text;
}

}  // namespace modhost
