/*
 * Probes each page with byteReadable before reading from it, so that a bad pointer gives a false
 * result and not a fault. readMemory checks its whole range before it copies, while readText
 * probes as it walks, because it cannot know beforehand where the text ends. Both rely on
 * readability being the same throughout a page of kPage bytes.
 */
#include "tools/modhost/check/memory_probe.h"

#include <cstdint>
#include <cstring>

#include "tools/modhost/check/check_context.h"

namespace modhost::check {

namespace {

constexpr uintptr_t kPage = 4096;

uintptr_t pageOf(uintptr_t address) {
    return address - address % kPage;
}

}  // namespace

// A size of 0 at an address that is not null succeeds without a probe.
bool readMemory(const void* address, void* out, size_t size) {
    const auto start = reinterpret_cast<uintptr_t>(address);
    if (address == nullptr || start + size < start) {
        return false;
    }
    // From address 4000 with a size of 5000 the probes fall on 4000, 4096 and 8192, one in each
    // page touched.
    for (uintptr_t at = start; at < start + size; at = pageOf(at) + kPage) {
        if (!byteReadable(reinterpret_cast<const char*>(at))) {
            return false;
        }
        // Beyond this page the step in the loop header would wrap to 0 and go on from the bottom
        // of memory.
        if (pageOf(at) + kPage < pageOf(at)) {
            break;  // the last page of the address space
        }
    }
    std::memcpy(out, address, size);
    return true;
}

bool readText(const void* address, size_t maxLength, std::string* text, std::string* why) {
    text->clear();
    if (address == nullptr) {
        *why = "null";
        return false;
    }
    const char* at = static_cast<const char*>(address);
    // The bound is inclusive, so that a text of exactly maxLength characters still has its NUL
    // looked at.
    for (size_t i = 0; i <= maxLength; ++i, ++at) {
        const auto where = reinterpret_cast<uintptr_t>(at);
        if ((i == 0 || where % kPage == 0) && !byteReadable(at)) {
            *why = format("at %s, which is not readable",
                          hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address))).c_str());
            return false;
        }
        if (*at == '\0') {
            return true;
        }
        text->push_back(*at);
    }
    *why = format("has no NUL within %zu bytes", maxLength);
    return false;
}

std::string describeText(const void* address, size_t maxLength) {
    std::string text;
    std::string why;
    if (readText(address, maxLength, &text, &why)) {
        return quoted(text);
    }
    return "(text " + why + ")";
}

}  // namespace modhost::check
