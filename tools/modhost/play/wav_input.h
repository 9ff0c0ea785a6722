// WavInput: one channel of a WAVE file, read block by block into a sample input as play runs:
// 8, 16, 24 and 32-bit integer and 32 and 64-bit float samples, in the plain or the extensible
// format, as sox writes them. Memory stays one block of the file's frames.
#ifndef TOOLS_MODHOST_PLAY_WAV_INPUT_H
#define TOOLS_MODHOST_PLAY_WAV_INPUT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace modhost {

class WavInput {
  public:
    struct Format {
        uint32_t channels = 0;
        uint32_t rate = 0;
        // The bits each sample takes in the file (a 24-bit sample in 24 bits or 32).
        uint32_t bits = 0;
        bool isFloat = false;
        // Whole frames in the data chunk, as far as the file holds them.
        uint64_t frames = 0;
    };

    WavInput() = default;
    WavInput(const WavInput&) = delete;
    WavInput& operator=(const WavInput&) = delete;
    WavInput(WavInput&& other) noexcept;
    ~WavInput();

    // Opens a regular file and reads its header up to the samples. False with a one-line `error`
    // naming the path: a file that cannot be opened, is no WAVE file, has no data chunk or holds
    // samples of another kind.
    bool open(const std::string& path, std::string* error);
    const Format& format() const { return format_; }
    // "16-bit integer", "32-bit float".
    std::string encodingText() const;

    // Before the run: channel `channel` (from 0) is read, at most `blockFrames` frames at a time.
    void prepare(uint32_t channel, int32_t blockFrames);
    // The next `frames` samples of the channel into `block` (frames up to the prepared block),
    // silence once the file's frames are all read. False with `error` when reading fails.
    bool read(float* block, int32_t frames, std::string* error);

  private:
    bool readHeader(std::string* error);
    bool readFormat(const std::vector<uint8_t>& chunk, std::string* error);
    // Reads and drops `bytes` bytes.
    bool skip(uint64_t bytes);
    float sampleAt(const uint8_t* bytes) const;

    std::string path_;
    FILE* file_ = nullptr;
    Format format_;
    uint32_t frameBytes_ = 0;
    uint32_t channel_ = 0;
    uint64_t framesLeft_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace modhost

#endif
