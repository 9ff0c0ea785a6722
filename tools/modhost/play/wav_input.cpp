/*
 * Reads one channel of a WAVE file as floats, a block at a time, without loading the file. The
 * calls go in order: open walks the chunks and stops at the first sample, prepare picks the
 * channel and sizes the buffer from the frame size found, and read then moves forward through the
 * file. The count of frames left links them: the header sets it, each successful read lowers it,
 * and at zero the output is silence. Fields are assembled byte by byte from little-endian order.
 */
#include "tools/modhost/play/wav_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/file_kind.h"

namespace modhost {

namespace {

// The tags a fmt chunk may carry here. The extensible one is only a wrapper: readFormat replaces
// it by the tag inside the sub-format before judging the samples.
constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;
// The extensible format's sub-format identifier after its first two bytes, which hold the plain
// format's tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Longer than any fmt chunk a writer makes (the extensible one has 40 bytes).
constexpr uint32_t kLongestFormat = 1024;
const char kReadable[] = "play reads 8, 16, 24 and 32-bit integer and 32 and 64-bit float samples";

uint16_t u16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Each byte is widened before its shift, as a byte of 0x80 or more shifted by 24 would not fit a
// signed int. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
uint32_t u32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

}  // namespace

// The source's file pointer becomes null, so its destructor does not close the file this object
// now owns.
WavInput::WavInput(WavInput&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::exchange(other.file_, nullptr)),
      format_(other.format_),
      frameBytes_(other.frameBytes_),
      channel_(other.channel_),
      framesLeft_(other.framesLeft_),
      buffer_(std::move(other.buffer_)) {}

WavInput::~WavInput() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// A failure after fopen leaves the file open in file_, and the destructor closes it.
bool WavInput::open(const std::string& path, std::string* error) {
    path_ = path;
    // Opening a FIFO would wait for a writer.
    const std::string notFile = host::notRegularFile(path);
    if (!notFile.empty()) {
        *error = path + ": " + notFile;
        return false;
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    return readHeader(error);
}

bool WavInput::readHeader(std::string* error) {
    uint8_t riff[12];
    if (std::fread(riff, 1, sizeof riff, file_) != sizeof riff ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        *error = path_ + ": not a WAV file (no RIFF WAVE header)";
        return false;
    }
    // Counts the bytes consumed so far, so that at the data chunk it is the position of the first
    // sample.
    uint64_t offset = sizeof riff;
    bool haveFormat = false;
    for (;;) {
        uint8_t header[8];
        if (std::fread(header, 1, sizeof header, file_) != sizeof header) {
            *error = path_ + (haveFormat ? ": no data chunk" : ": no fmt chunk");
            return false;
        }
        offset += sizeof header;
        const uint32_t size = u32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat) {
                *error = path_ + ": the data chunk comes before the fmt chunk";
                return false;
            }
            // A writer that could not rewind leaves a length of its own guessing: the samples
            // end where the file does.
            std::error_code failure;
            const uintmax_t fileSize = std::filesystem::file_size(path_, failure);
            uint64_t bytes = size;
            // A length of 0xFFFFFFFF in a file of 1044 bytes whose samples start at 44 is cut to
            // 1000 bytes, which is 250 frames of 4 bytes. If the size cannot be found, the chunk's
            // own length stands and read copes with an early end.
            if (!failure && fileSize >= offset) {
                bytes = std::min<uint64_t>(bytes, fileSize - offset);
            }
            // The division drops an incomplete last frame. It needs frameBytes_ above 0, which is
            // why a fmt chunk must have been accepted first.
            format_.frames = bytes / frameBytes_;
            framesLeft_ = format_.frames;
            return true;
        }
        // Chunks are padded to an even length, which the size field does not count: 5 bytes take
        // 6. The sum has 64 bits, so the largest size does not wrap to 0.
        const uint64_t padded = uint64_t{size} + (size & 1u);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // The fields read below reach byte 15, so 16 is the least. The upper limit keeps a
            // damaged size from causing a huge allocation.
            if (size < 16 || size > kLongestFormat) {
                *error = path_ + ": a fmt chunk of " + std::to_string(size) + " bytes";
                return false;
            }
            std::vector<uint8_t> chunk(size);
            if (std::fread(chunk.data(), 1, size, file_) != size || !skip(padded - size)) {
                *error = path_ + ": the fmt chunk runs past the end of the file";
                return false;
            }
            if (!readFormat(chunk, error)) {
                return false;
            }
            haveFormat = true;
        } else if (!skip(padded)) {
            *error = path_ + (haveFormat ? ": no data chunk" : ": no fmt chunk");
            return false;
        }
        offset += padded;
    }
}

// Reads the fields at their fixed offsets, then tests them; format_ is partly filled even when
// this returns false. The caller ensures at least 16 bytes.
bool WavInput::readFormat(const std::vector<uint8_t>& chunk, std::string* error) {
    const uint8_t* bytes = chunk.data();
    uint16_t tag = u16(bytes);
    format_.channels = u16(bytes + 2);
    format_.rate = u32(bytes + 4);
    const uint16_t align = u16(bytes + 12);
    format_.bits = u16(bytes + 14);
    if (tag == kExtensible) {
        // The extension's 22 bytes follow the 18 of the plain part, hence 40. This must be tested
        // before anything past byte 15 is read.
        if (chunk.size() < 40 || u16(bytes + 16) < 22) {
            *error = path_ + ": an extensible fmt chunk without its extension";
            return false;
        }
        if (std::memcmp(bytes + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
            *error = path_ + ": an extensible format of an unknown sub-format; " + kReadable;
            return false;
        }
        // Fewer valid bits than the sample takes are its highest: read it whole.
        if (u16(bytes + 18) > format_.bits) {
            *error = path_ + ": " + std::to_string(u16(bytes + 18)) + " valid bits in samples of " +
                     std::to_string(format_.bits);
            return false;
        }
        // From here both forms are handled alike, as the real tag has taken the wrapper's place.
        tag = u16(bytes + 24);
    }
    format_.isFloat = tag == kFloat;
    if (tag != kPcm && tag != kFloat) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", tag);
        *error = path_ + ": format " + text + ", neither integer nor float samples; " + kReadable;
        return false;
    }
    const uint32_t bits = format_.bits;
    const bool known = format_.isFloat ? bits == 32 || bits == 64
                                       : bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (!known) {
        *error = path_ + ": " + encodingText() + " samples; " + kReadable;
        return false;
    }
    // No channels with an align of 0 would pass the next test and make the frame size 0, by which
    // readHeader divides.
    if (format_.channels == 0 || format_.rate == 0) {
        *error = path_ + ": " + std::to_string(format_.channels) + " channels at " +
                 std::to_string(format_.rate) + " Hz";
        return false;
    }
    // Two channels of 24 bits must give 2 * 24 / 8 = 6 bytes. Finding each channel's sample inside
    // a frame relies on this tight packing.
    if (align != format_.channels * bits / 8) {
        *error = path_ + ": frames of " + std::to_string(align) + " bytes for " +
                 std::to_string(format_.channels) + " channels of " + std::to_string(bits) +
                 " bits";
        return false;
    }
    frameBytes_ = align;
    return true;
}

// Reading rather than seeking makes the end of the file show up as a failure, since a seek past
// the end can succeed. A count of 0 succeeds at once.
bool WavInput::skip(uint64_t bytes) {
    uint8_t scrap[4096];
    while (bytes > 0) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(bytes, sizeof scrap));
        if (std::fread(scrap, 1, step, file_) != step) {
            return false;
        }
        bytes -= step;
    }
    return true;
}

std::string WavInput::encodingText() const {
    return std::to_string(format_.bits) + "-bit " + (format_.isFloat ? "float" : "integer");
}

// Must follow a successful open, which sets frameBytes_, and `channel` must be below
// format().channels. Whole frames are buffered, not just one channel: 1024 frames of 16-bit stereo
// take 4096 bytes.
void WavInput::prepare(uint32_t channel, int32_t blockFrames) {
    channel_ = channel;
    buffer_.assign(static_cast<size_t>(frameBytes_) * static_cast<size_t>(blockFrames), 0);
}

// Integers to [-1, 1) by their full scale, exactly up to 24 bits; 32-bit ones rounded once.
float WavInput::sampleAt(const uint8_t* bytes) const {
    switch (format_.bits) {
        // 8-bit samples are unsigned around 128: 0 gives -1, 128 gives 0 and 255 gives 127/128.
        case 8:
            return static_cast<float>(int32_t{bytes[0]} - 128) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<int16_t>(u16(bytes))) / 32768.0f;
        case 24: {
            // The three bytes go to the top of the word so that their sign bit becomes the word's.
            // FF FF FF becomes -256, and dividing by 256 gives -1 exactly, as the low byte is 0.
            const auto high = static_cast<int32_t>(
                uint32_t{bytes[0]} << 8 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 24);
            return static_cast<float>(high / 256) / 8388608.0f;
        }
        case 32:
            // Float samples pass unscaled, so they may lie outside [-1, 1].
            if (format_.isFloat) {
                float value;
                std::memcpy(&value, bytes, sizeof value);
                return value;
            }
            return static_cast<float>(static_cast<double>(static_cast<int32_t>(u32(bytes))) /
                                      2147483648.0);
        // Only 64-bit floats get here, as readFormat refuses other sizes.
        default: {
            double value;
            std::memcpy(&value, bytes, sizeof value);
            return static_cast<float>(value);
        }
    }
}

bool WavInput::read(float* block, int32_t frames, std::string* error) {
    const auto wanted =
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(frames), framesLeft_));
    size_t got = 0;
    if (wanted > 0) {
        // Counting in items of a whole frame means a frame cut off by the end of the file is not
        // included in `got`.
        got = std::fread(buffer_.data(), frameBytes_, wanted, file_);
        if (got < wanted && std::ferror(file_) != 0) {
            *error = path_ + ": cannot read: " + std::strerror(errno);
            return false;
        }
        // A file cut short while it plays ends where it ends.
        framesLeft_ = got < wanted ? 0 : framesLeft_ - got;
    }
    // The channel's place inside a frame: channel 1 of a 24-bit file starts at byte 3.
    const size_t offset = static_cast<size_t>(channel_) * (format_.bits / 8);
    for (size_t n = 0; n < got; ++n) {
        block[n] = sampleAt(buffer_.data() + n * frameBytes_ + offset);
    }
    // With 100 frames left and 256 asked for, 100 samples are followed by 156 zeros. After a read
    // error the block is left untouched.
    std::fill(block + got, block + frames, 0.0f);
    return true;
}

}  // namespace modhost
