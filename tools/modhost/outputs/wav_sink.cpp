#include "tools/modhost/outputs/wav_sink.h"

#include <algorithm>
#include <cstring>

namespace modhost {

namespace {

// Plain IEEE float for every channel count: sox warns on the extensible form's float
// sub-format, and readers take format 3 with any number of channels.
constexpr uint16_t kFormatFloat = 3;
constexpr uint32_t kHeaderSize = 12 + 8 + 18 + 12 + 8;  // RIFF, fmt, fact, data header
// What a file that cannot be rewound says of its length, as sox writes to a pipe: as many whole
// frames as fit 0x7FFFF000 bytes of data. Readers take the data up to where it ends.
constexpr uint32_t kUnknownDataBytes = 0x7FFFF000u;

class Bytes {
  public:
    void text(const char* four) { bytes_.append(four, 4); }
    void u16(uint16_t v) {
        for (int i = 0; i < 2; ++i) {
            bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    }
    const std::string& str() const { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace

uint64_t WavSink::maxFrames(int32_t channels) {
    return (uint64_t{0xFFFFFFFFu} - kHeaderSize) / (4u * static_cast<uint32_t>(channels));
}

bool WavSink::open(const std::string& path, int32_t channels, uint32_t rate, int32_t blockSize,
                   std::string* error) {
    channels_ = channels;
    rate_ = rate;
    frames_ = 0;
    interleaved_.assign(static_cast<size_t>(blockSize) * static_cast<size_t>(channels), 0.0f);
    if (!file_.open(path, error)) {
        return false;
    }
    const auto frameBytes = 4u * static_cast<uint32_t>(channels);
    file_.write(header(file_.rewindable() ? 0 : kUnknownDataBytes / frameBytes));
    return true;
}

std::string WavSink::header(uint32_t frames) const {
    const uint32_t dataBytes = frames * 4u * static_cast<uint32_t>(channels_);
    const auto align = static_cast<uint16_t>(4 * channels_);
    Bytes bytes;
    bytes.text("RIFF");
    bytes.u32(kHeaderSize - 8 + dataBytes);
    bytes.text("WAVE");
    bytes.text("fmt ");
    bytes.u32(18);
    bytes.u16(kFormatFloat);
    bytes.u16(static_cast<uint16_t>(channels_));
    bytes.u32(rate_);
    bytes.u32(rate_ * align);
    bytes.u16(align);
    bytes.u16(32);
    bytes.u16(0);  // no extension
    bytes.text("fact");
    bytes.u32(4);
    bytes.u32(frames);
    bytes.text("data");
    bytes.u32(dataBytes);
    return bytes.str();
}

void WavSink::onBlock(const BlockOutcome& outcome) {
    const auto channels = static_cast<size_t>(channels_);
    const auto samples = static_cast<size_t>(std::min<uint64_t>(
        std::min(static_cast<size_t>(outcome.samples), interleaved_.size() / channels),
        length_ - std::min(frames_, length_)));
    for (size_t c = 0; c < channels && c < outcome.outputs.count; ++c) {
        const OutputBlock& block = outcome.outputs.blocks[c];
        const size_t available =
            block.data != nullptr ? std::min(samples, static_cast<size_t>(block.samples)) : 0;
        for (size_t n = 0; n < samples; ++n) {
            interleaved_[n * channels + c] = n < available ? block.data[n] * gain_ : 0.0f;
        }
    }
    file_.write(interleaved_.data(), samples * channels * sizeof(float));
    frames_ += samples;
}

bool WavSink::finish(std::string* error) {
    if (file_.rewindable()) {
        const std::string complete =
            header(static_cast<uint32_t>(std::min<uint64_t>(frames_, maxFrames(channels_))));
        file_.rewrite(0, complete.data(), complete.size());
    }
    return file_.commit(error);
}

}  // namespace modhost
