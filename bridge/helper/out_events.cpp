/*
 * Turns the module's packed MIDI messages into events in the period's out[]. beginPiece has to
 * come before the piece's first midiOut, because it empties out[] and sets the start clock and
 * length that frames are worked out from.
 */
#include "bridge/helper/out_events.h"

namespace bridge {

uint32_t messageLength(uint32_t status) {
    if (status < 0x80) {
        return 0;
    }
    // Each test relies on the one before: 0x90 gives 3, 0xC0 gives 2 and 0xF8 falls through to 1.
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2) {
        return 3;
    }
    if (status < 0xE0 || status == 0xF1 || status == 0xF3) {
        return 2;
    }
    return 1;
}

void OutEvents::beginPiece(int32_t pieceStart, uint32_t frames) {
    pieceStart_ = pieceStart;
    frames_ = frames;
    period_->outCount = 0;
    for (uint32_t& next : nextFrame_) {
        next = 0;
    }
}

void OutEvents::midiOut(int32_t output, int32_t clock, uint32_t message) {
    const uint32_t size = messageLength(message & 0xFF);
    // The message is dropped and counted, so a full out[] is never written past its end.
    if (output < 0 || static_cast<uint32_t>(output) >= outputs_ || size == 0 ||
        period_->outCount == kMaxEvents) {
        ++period_->droppedOut;
        return;
    }
    const auto port = static_cast<uint32_t>(output);
    // The clock wraps as a 32-bit count; the difference is what is meant.
    const auto offset =
        static_cast<int32_t>(static_cast<uint32_t>(clock) - static_cast<uint32_t>(pieceStart_));
    uint32_t frame = offset < 0 ? 0 : static_cast<uint32_t>(offset);
    // In a piece of 64 frames starting at clock 1000, clock 1010 gives frame 10 and 1100 gives 63;
    // frames_ must be at least 1 or the subtraction wraps.
    frame = frame >= frames_ ? frames_ - 1 : frame;
    frame = frame < nextFrame_[port] ? nextFrame_[port] : frame;
    nextFrame_[port] = frame;
    BridgeEvent& event = period_->out[period_->outCount];
    event.frame = frame;
    event.port = port;
    event.size = size;
    for (uint32_t b = 0; b < 4; ++b) {
        event.bytes[b] = b < size ? static_cast<uint8_t>(message >> (8 * b)) : 0;
    }
    // Counted once it is whole: the plug-in reads out[] up to outCount.
    period_->outCount += 1;
}

}  // namespace bridge
