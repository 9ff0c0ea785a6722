// The real-time side of JackSession: one period. Nothing here allocates, frees, locks, waits or
// prints; every buffer it fills was made before activation. It enters the kernel at most once a
// period, to wake the thread that prints or waits when there is news for it (a non-blocking
// eventfd write).
#include <cstring>

#include "tools/modhost/engine/midi_traffic.h"
#include "tools/modhost/live/jack_session.h"

namespace modhost::live {

int JackSession::onProcess(jack_nframes_t frames, void* self) {
    static_cast<JackSession*>(self)->runPeriod(frames);
    return 0;
}

void JackSession::runPeriod(jack_nframes_t frames) {
    const int64_t begin = monotonicNanoseconds();
    inPeriod_.store(true);
    if (reconfiguring_.load()) {
        writeSilence(frames);
        inPeriod_.store(false);
        return;
    }
    // Blocks of another size than JACK's would be written past: such a period stays silent, but
    // takes the changes, so that none waits for a size that fits.
    if (frames != blockSize_.load()) {
        const uint64_t applied = applySettings();
        writeSilence(frames);
        applied_.fetch_add(applied);
        inPeriod_.store(false);
        tellNews(applied, 0);
        return;
    }
    periodStart_ = static_cast<uint32_t>(patch_->clock());
    gatherInput(frames);
    fillSampleInputs(frames);
    renderIntoPorts(frames);
    const int64_t moduleBegin = monotonicNanoseconds();
    const uint64_t applied = applySettings();
    runPatch();
    const int64_t moduleEnd = monotonicNanoseconds();
    const size_t changes = writeOutput(frames);
    ++periods_;
    // Counted once the period's outputs, the changes' effects among them, are out.
    applied_.fetch_add(applied);
    inPeriod_.store(false);
    tellNews(applied, changes);
    times_.record(monotonicNanoseconds() - begin, moduleEnd - moduleBegin);
}

void JackSession::tellNews(uint64_t applied, size_t changes) {
    // Pairs with awaitSettings(): the waiter sees this period's changes, or this sees it wait.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const bool settled = applied > 0 && waitingForSettings_.load(std::memory_order_relaxed);
    unprinted_ = unprinted_ || changes > 0;
    const uint32_t now = static_cast<uint32_t>(patch_->clock());
    const bool printDue = unprinted_ && (!printedOnce_ || changes_.filling() ||
                                         now - printedAt_ >= sampleRate_.load() / kPrintsPerSecond);
    if (settled || printDue) {
        news_.signal();
        if (unprinted_) {
            unprinted_ = false;
            printedAt_ = now;
            printedOnce_ = true;
        }
    }
}

// The period's messages from every input, merged in time order (each port's are in order
// already; an insertion keeps equal times in port order).
void JackSession::gatherInput(jack_nframes_t frames) {
    inCount_ = 0;
    for (size_t input = 0; input < midiIns_.size(); ++input) {
        void* buffer = jack_port_get_buffer(midiIns_[input].port, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t e = 0; e < count; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) != 0) {
                continue;
            }
            if (event.size == 0 || event.size > 3 || inCount_ == inEvents_.size()) {
                ++dropped_;
                continue;
            }
            uint32_t message = 0;
            for (size_t b = 0; b < event.size; ++b) {
                message |= uint32_t{event.buffer[b]} << (8 * b);
            }
            const InEvent in{event.time, static_cast<int32_t>(input), message};
            size_t at = inCount_++;
            while (at > 0 && inEvents_[at - 1].offset > in.offset) {
                inEvents_[at] = inEvents_[at - 1];
                --at;
            }
            inEvents_[at] = in;
        }
    }
}

void JackSession::fillSampleInputs(jack_nframes_t frames) {
    for (size_t i = 0; i < audioIns_.size(); ++i) {
        std::memcpy(inBlocks_[i], jack_port_get_buffer(audioIns_[i].port, frames),
                    frames * sizeof(float));
    }
}

uint64_t JackSession::applySettings() {
    uint64_t applied = 0;
    PatchSetting setting{};
    while (settings_.pop(&setting)) {
        patch_->apply(setting);
        ++applied;
    }
    return applied;
}

void JackSession::runPatch() {
    outCount_ = 0;
    for (size_t e = 0; e < inCount_; ++e) {
        const InEvent& in = inEvents_[e];
        patch_->midiIn(in.input, static_cast<int32_t>(periodStart_ + in.offset), in.message);
    }
    patch_->process();
}

void JackSession::midiOut(int32_t output, int32_t clock, uint32_t message) {
    if (outCount_ == outEvents_.size() || output < 0 ||
        static_cast<size_t>(output) >= midiOuts_.size()) {
        ++dropped_;
        return;
    }
    outEvents_[outCount_++] = {output, clock, message};
}

// The patch renders each output straight into its port's buffer: writeOutput() then has only the
// gain to apply there, not a copy to make.
void JackSession::renderIntoPorts(jack_nframes_t frames) {
    for (size_t o = 0; o < audioOuts_.size(); ++o) {
        auto* out = static_cast<float*>(jack_port_get_buffer(audioOuts_[o].port, frames));
        audioBuffers_[o] = out;
        patch_->renderOutputInto(static_cast<int32_t>(o), out);
    }
}

size_t JackSession::writeOutput(jack_nframes_t frames) {
    for (size_t o = 0; o < audioOuts_.size(); ++o) {
        outBlocks_[o] = patch_->sampleOutput(static_cast<int32_t>(o));
    }
    // Before the gain: the changes are the module's own values.
    const size_t changes =
        watching_ ? changes_.scan(static_cast<int32_t>(periodStart_), outBlocks_.data(), frames)
                  : 0;
    for (size_t o = 0; o < audioOuts_.size(); ++o) {
        float* out = audioBuffers_[o];
        const float* block = outBlocks_[o];
        if (block != nullptr) {
            // In place when rendered there; the product even at a gain of 1, which quiets a
            // signalling NaN as the copy always did.
            for (jack_nframes_t n = 0; n < frames; ++n) {
                out[n] = block[n] * gain_;
            }
        } else {
            std::memset(out, 0, frames * sizeof(float));
        }
    }
    for (size_t o = 0; o < midiOuts_.size(); ++o) {
        outBuffers_[o] = jack_port_get_buffer(midiOuts_[o].port, frames);
        jack_midi_clear_buffer(outBuffers_[o]);
        outNextFrame_[o] = 0;
    }
    for (size_t e = 0; e < outCount_; ++e) {
        const OutEvent& out = outEvents_[e];
        const auto o = static_cast<size_t>(out.output);
        // A message stamped outside the period goes at its nearest frame, and never before
        // one already written (JACK keeps a port's messages in time order).
        const int64_t offset = int64_t{out.clock} - static_cast<int32_t>(periodStart_);
        jack_nframes_t frame = offset < 0                  ? 0
                               : offset >= int64_t{frames} ? frames - 1
                                                           : static_cast<jack_nframes_t>(offset);
        frame = frame < outNextFrame_[o] ? outNextFrame_[o] : frame;
        jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(out.message & 0xFF),
                                     static_cast<jack_midi_data_t>((out.message >> 8) & 0xFF),
                                     static_cast<jack_midi_data_t>((out.message >> 16) & 0xFF)};
        const size_t length = midiMessageLength(bytes[0]);
        if (length == 0 || jack_midi_event_write(outBuffers_[o], frame, bytes, length) != 0) {
            ++dropped_;
            continue;
        }
        outNextFrame_[o] = frame;
    }
    return changes;
}

void JackSession::writeSilence(jack_nframes_t frames) {
    for (const Port& port : audioOuts_) {
        std::memset(jack_port_get_buffer(port.port, frames), 0, frames * sizeof(float));
    }
    for (const Port& port : midiOuts_) {
        jack_midi_clear_buffer(jack_port_get_buffer(port.port, frames));
    }
}

}  // namespace modhost::live
