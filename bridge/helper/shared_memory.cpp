/*
 * Maps the plug-in's memory and reports the helper's outcome in it. Mapping goes from the
 * descriptor's size to the header's fields, and a failure there can only be told through the error
 * text, since the memory is not yet known to be the bridge's. After that, the two report functions
 * write the message first and the state last.
 */
#include "bridge/helper/shared_memory.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bridge {

namespace {

// Where a message fitting `room` bytes (with its NUL) ends: at the first line break, and never
// inside a UTF-8 sequence.
size_t lineLength(const std::string& message, size_t room) {
    // Without a line break the search gives npos, and the minimum turns that into the whole size.
    size_t length = std::min(message.find_first_of("\r\n"), message.size());
    if (length < room) {
        return length;
    }
    // The byte at length is the first one cut off. With room 8 and a two-byte character at 6 and
    // 7, length starts at 7, finds a continuation byte and steps back to 6, so the whole character
    // goes.
    length = room - 1;
    while (length > 0 && (static_cast<unsigned char>(message[length]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

}  // namespace

BridgeMemory* mapSharedMemory(int fd, std::string* error) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        *error = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno) +
                 " (the shared memory is handed over as descriptor 3)";
        return nullptr;
    }
    // Checked before mapping, because touching a mapped page beyond the end of a file raises
    // SIGBUS.
    if (!S_ISREG(status.st_mode) || status.st_size < static_cast<off_t>(sizeof(BridgeMemory))) {
        *error = "descriptor " + std::to_string(fd) + ": not the bridge's shared memory (" +
                 std::to_string(static_cast<long long>(status.st_size)) + " bytes, " +
                 std::to_string(sizeof(BridgeMemory)) + " needed)";
        return nullptr;
    }
    void* mapped = mmap(nullptr, sizeof(BridgeMemory), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        *error = "descriptor " + std::to_string(fd) + ": cannot map: " + std::strerror(errno);
        return nullptr;
    }
    auto* memory = static_cast<BridgeMemory*>(mapped);
    const BridgeHeader& header = memory->header;
    if (header.magic != kMemoryMagic || header.version != kMemoryVersion ||
        header.size != sizeof(BridgeMemory)) {
        *error = "descriptor " + std::to_string(fd) +
                 ": not the bridge's shared memory of this version (magic, version or size)";
        munmap(mapped, sizeof(BridgeMemory));
        return nullptr;
    }
    return memory;
}

void reportFailure(BridgeMemory* memory, const std::string& message) {
    BridgeHeader& header = memory->header;
    const size_t length = lineLength(message, sizeof header.message);
    std::memcpy(header.message, message.data(), length);
    header.message[length] = '\0';
    // A reader that acquires this state finds the message complete.
    __atomic_store_n(&header.state, static_cast<uint32_t>(kHelperFailed), __ATOMIC_RELEASE);
}

void reportReady(BridgeMemory* memory, const std::string& note) {
    BridgeHeader& header = memory->header;
    const size_t length = lineLength(note, sizeof header.message);
    std::memcpy(header.message, note.data(), length);
    header.message[length] = '\0';
    __atomic_store_n(&header.state, static_cast<uint32_t>(kHelperReady), __ATOMIC_RELEASE);
}

}  // namespace bridge
