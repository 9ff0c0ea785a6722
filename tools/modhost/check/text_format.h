// printf-style formatting into a std::string, for the battery's messages and the file readers'.
#ifndef TOOLS_MODHOST_CHECK_TEXT_FORMAT_H
#define TOOLS_MODHOST_CHECK_TEXT_FORMAT_H

#include <cstdarg>
#include <string>

namespace modhost::check {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string formatList(const char* pattern, va_list arguments);

}  // namespace modhost::check

#endif
