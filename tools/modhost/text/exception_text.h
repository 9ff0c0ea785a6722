// How a Windows process that an exception ended is described: its code and the code's meaning.
#ifndef TOOLS_MODHOST_TEXT_EXCEPTION_TEXT_H
#define TOOLS_MODHOST_TEXT_EXCEPTION_TEXT_H

#include <cstdint>
#include <string>

namespace modhost {

// True when an exit code is an exception's (an NTSTATUS of severity error).
inline bool isExceptionCode(uint32_t code) {
    return code >= 0xC0000000u;
}

// "exception 0xc0000005 (access violation)".
std::string exceptionText(uint32_t code);

}  // namespace modhost

#endif
