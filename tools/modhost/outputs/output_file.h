// OutputFile: a file a run writes, respecting what is at its path. A regular file, or a path with
// nothing at it yet, is made under a temporary name beside it and renamed into place only once it
// is complete (with the mode of the file it replaces), so that a failed run leaves no file that
// looks finished. A FIFO, a character device or "-" (standard output) is written straight, as the
// run goes. A symbolic link is followed: its target is written, and the link stays a link.
#ifndef TOOLS_MODHOST_OUTPUTS_OUTPUT_FILE_H
#define TOOLS_MODHOST_OUTPUTS_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace modhost {

// The path that means standard output.
constexpr const char kStandardOutput[] = "-";

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    // Creates PATH.part (beside a link's target), or opens what is written straight: a FIFO
    // waits here for its reader, and a signal that interrupts the wait fails the open. A guarded
    // run does not count the waits for a reader (here and in each straight write) against its
    // time limit. False
    // with "PATH: cannot write: WHY" when it cannot be opened (or PATH is a folder, a block
    // device or a socket).
    bool open(const std::string& path, std::string* error);
    bool isOpen() const { return stream_ != nullptr; }
    const std::string& path() const { return path_; }
    bool toStandardOutput() const { return path_ == kStandardOutput; }
    // False for what is written straight and cannot seek (a pipe, a FIFO, a terminal): rewrite()
    // does nothing there.
    bool rewindable() const { return rewindable_; }
    // A write has failed; commit() tells why.
    bool failed() const { return failure_ != 0; }

    // Unbuffered by the caller, buffered by stdio; a failed write is remembered for commit().
    void write(const void* bytes, size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Overwrites bytes written before, at `offset` from where the file began, and returns to the
    // end.
    void rewrite(long long offset, const void* bytes, size_t size);

    // Flushes and closes the file and renames a temporary one into place; false with a one-line
    // `error` (and the temporary file removed) when any write, the close or the rename failed.
    bool commit(std::string* error);

  private:
    bool openStraight(const std::string& target, std::string* error);
    bool openReplacing(const std::string& target, std::string* error);
    bool takeStraight();
    void flushPending();
    void discard();
    void fail();

    std::string path_;
    std::string target_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    std::string pending_;  // written straight, not yet written
    bool straight_ = false;
    bool rewindable_ = false;
    long long start_ = 0;
    int failure_ = 0;
};

// True when two output paths name the same file: "-" twice, two paths to one file (through
// links, or to the file standard output is), or two ways of writing one path not made yet.
bool sameOutputFile(const std::string& a, const std::string& b);

}  // namespace modhost

#endif
