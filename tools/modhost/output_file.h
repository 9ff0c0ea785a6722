// A file that is written whole or not at all: its text goes to a temporary name beside it and
// takes the file's own name only once complete, so a failed run leaves nothing that looks done.
#ifndef TOOLS_MODHOST_OUTPUT_FILE_H
#define TOOLS_MODHOST_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace modhost {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless commit succeeded.
    ~OutputFile();

    // Creates the temporary file, so that a path that cannot be written is known before any
    // work is done; false with `error` ("PATH: cannot write: why") otherwise.
    bool open(const std::string& path, std::string* error);
    // Writes `text`, closes the file and gives it its name.
    bool commit(const std::string& text, std::string* error);

  private:
    std::string path_;
    std::string partial_;
    FILE* file_ = nullptr;
};

// True when the file exists and starts as a shared library or program does (ELF or PE), so that
// a report is not written over the library being checked.
bool looksLikeProgram(const std::string& path);

}  // namespace modhost

#endif
