/*
 * Formats in two vsnprintf passes, one to measure the text and one to write it.
 */
#include "host/text_format.h"

#include <cstdio>

namespace host {

std::string formatList(const char* pattern, va_list arguments) {
    // The measuring pass uses up its list, so it works on a copy.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    if (length <= 0) {
        return std::string();
    }
    // The extra byte holds vsnprintf's terminating NUL and is cut off afterwards.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), pattern, arguments);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    std::string text = formatList(pattern, arguments);
    va_end(arguments);
    return text;
}

}  // namespace host
