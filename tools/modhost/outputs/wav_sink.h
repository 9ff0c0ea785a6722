// WavSink: every sample of the watched module's sample-buffer outputs, block by block, as a
// WAVE file of 32-bit IEEE floats, one channel per output in pin order, written as it plays.
// Memory stays one block.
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

    // Opens the file (see OutputFile) and writes the header: one of no length yet where the
    // sizes are written at the end, else the one sox writes to a pipe. False with a one-line
    // `error` when it cannot be opened.
    bool open(const std::string& path, int32_t channels, uint32_t rate, int32_t blockSize,
              std::string* error);
    // Before the run: each sample is scaled by `factor` (1 by default) and the file ends after
    // `frames` frames (by default it takes every block), so that its length is the run's and not
    // a whole number of blocks.
    void setGain(float factor) { gain_ = factor; }
    void setLength(uint64_t frames) { length_ = frames; }
    // The block's samples, channel after channel for each sample (0 for an output with no block).
    void onBlock(const BlockOutcome& outcome) override;
    // Writes the sizes into the header where it can, and completes the file.
    bool finish(std::string* error);
    // A write failed: the run may stop; finish() tells why.
    bool failed() const { return file_.failed(); }

  private:
    // The header of a file of `frames` frames.
    std::string header(uint32_t frames) const;

    OutputFile file_;
    int32_t channels_ = 0;
    uint32_t rate_ = 0;
    uint64_t frames_ = 0;
    uint64_t length_ = UINT64_MAX;
    float gain_ = 1.0f;
    std::vector<float> interleaved_;
};

}  // namespace modhost

#endif
