// WavSink: every sample of the watched module's sample-buffer outputs, block by block, as a
// WAVE file of 32-bit IEEE floats, one channel per output in pin order. Memory stays one block.
#ifndef TOOLS_MODHOST_OUTPUTS_WAV_SINK_H
#define TOOLS_MODHOST_OUTPUTS_WAV_SINK_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modhost/engine/sink.h"
#include "tools/modhost/outputs/output_file.h"

namespace modhost {

class WavSink : public Sink {
  public:
    // The most frames a file of `channels` holds: its sizes are 32-bit.
    static uint64_t maxFrames(int32_t channels);

    // Creates the file under its temporary name and writes the header; false with a one-line
    // `error` when it cannot be made.
    bool open(const std::string& path, int32_t channels, uint32_t rate, int32_t blockSize,
              std::string* error);
    // The block's samples, channel after channel for each sample (0 for an output with no block).
    void onBlock(const BlockOutcome& outcome) override;
    // Writes the sizes into the header and renames the file into place.
    bool finish(std::string* error);

  private:
    // The header of a file of `frames` frames.
    std::string header(uint32_t frames) const;

    OutputFile file_;
    int32_t channels_ = 0;
    uint32_t rate_ = 0;
    uint64_t frames_ = 0;
    std::vector<float> interleaved_;
};

}  // namespace modhost

#endif
