// printf-style formatting into a std::string, for the battery's messages and the file readers'.
#ifndef HOST_TEXT_FORMAT_H
#define HOST_TEXT_FORMAT_H

#include <cstdarg>
#include <string>

// The printf the formats are checked against: on mingw the C++ library's own, which knows %zu and
// %lld, not the system's older one.
#if defined(__MINGW32__)
#define MODHOST_PRINTF(pattern, arguments) __attribute__((format(gnu_printf, pattern, arguments)))
#else
#define MODHOST_PRINTF(pattern, arguments) __attribute__((format(printf, pattern, arguments)))
#endif

namespace host {

std::string format(const char* pattern, ...) MODHOST_PRINTF(1, 2);
std::string formatList(const char* pattern, va_list arguments);

}  // namespace host

#endif
