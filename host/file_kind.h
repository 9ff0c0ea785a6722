// Telling a regular file from a directory, a FIFO or a device before opening it: opening a FIFO
// waits for a writer, and reading a directory fails in ways that name no cause.
#ifndef HOST_FILE_KIND_H
#define HOST_FILE_KIND_H

#include <string>

namespace host {

// Empty when `path` is a regular file or does not exist (opening it then says why); otherwise
// why it cannot be read as a file: "not a regular file (a FIFO)".
std::string notRegularFile(const std::string& path);

}  // namespace host

#endif
