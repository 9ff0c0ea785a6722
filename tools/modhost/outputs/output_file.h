// OutputFile: a file a run writes, made under a temporary name beside it and renamed into place
// only once it is complete, so that a failed run leaves no file that looks finished.
#ifndef TOOLS_MODHOST_OUTPUTS_OUTPUT_FILE_H
#define TOOLS_MODHOST_OUTPUTS_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace modhost {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    // Creates PATH.part; false with "PATH: cannot write: WHY" when it cannot be made (or PATH is
    // a folder).
    bool open(const std::string& path, std::string* error);
    bool isOpen() const { return stream_ != nullptr; }
    const std::string& path() const { return path_; }

    // Unbuffered by the caller, buffered by stdio; a failed write is remembered for commit().
    void write(const void* bytes, size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Overwrites bytes written before, at `offset` from the start, and returns to the end.
    void rewrite(long offset, const void* bytes, size_t size);

    // Closes the file and renames it to PATH; false with a one-line `error` (and the temporary
    // file removed) when any write, the close or the rename failed.
    bool commit(std::string* error);

  private:
    void discard();

    std::string path_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    int failure_ = 0;
};

}  // namespace modhost

#endif
