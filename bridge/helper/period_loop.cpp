#include "bridge/helper/period_loop.h"

#include <cstring>
#include <string>

#include "bridge/shared/futex_word.h"

namespace bridge {

namespace {

// The spins before the futex wait while more pieces of the same run follow: the next one comes
// as soon as the plug-in has copied this one's outputs, sooner than a sleep and its wake. After
// the last piece of a run the next request is a host period away (333 us at 16 frames and
// 48 kHz), far longer than any spin: the helper sleeps at once.
constexpr int kSpins = 2000;

static_assert(kBlockFrames == static_cast<uint32_t>(modhost::live::LivePatch::kBlockCapacity),
              "a piece fits the patch's blocks");

}  // namespace

PeriodLoop::PeriodLoop(BridgeMemory* memory, OpenedModule* module, OutEvents* out, int32_t block,
                       double rate)
    : memory_(memory),
      patch_(module->patch.get()),
      out_(out),
      counts_(module->counts),
      block_(block),
      rate_(rate),
      seen_(__atomic_load_n(&memory->request.value, __ATOMIC_ACQUIRE)) {
    const auto& parameters = patch_->parameters();
    for (uint32_t k = 0; k < counts_.controls; ++k) {
        ranges_[k] = controlRange(parameters[k].choices, module->file.listItemsByIndex);
        settings_[k] = {parameters[k].module, parameters[k].pin, 0};
    }
}

void PeriodLoop::run() {
    for (;;) {
        answerNext();
    }
}

void PeriodLoop::answerNext() {
    awaitChange(&memory_->request, seen_, moreFollow_ ? kSpins : 0, nullptr);
    seen_ = __atomic_load_n(&memory_->request.value, __ATOMIC_ACQUIRE);
    const uint32_t frames = memory_->period.frames;
    moreFollow_ = (memory_->period.flags & kMorePiecesFollow) != 0;
    if (frames < 1 || frames > kBlockFrames || !fitBlockSize(frames)) {
        answerSilence(frames);
    } else {
        runPiece(frames);
    }
    publish(&memory_->reply, seen_);
}

bool PeriodLoop::fitBlockSize(uint32_t frames) {
    if (static_cast<int32_t>(frames) == block_) {
        return true;
    }
    // Between pieces: the patch's blocks hold kBlockFrames already, so this only tells the
    // module; the error text is never made for a size within the capacity.
    std::string error;
    if (!patch_->configure(static_cast<int32_t>(frames), static_cast<float>(rate_), &error)) {
        return false;
    }
    block_ = static_cast<int32_t>(frames);
    return true;
}

void PeriodLoop::runPiece(uint32_t frames) {
    const int32_t pieceStart = patch_->clock();
    out_->beginPiece(pieceStart, frames);
    applyControls();
    feedEvents(frames, pieceStart);
    feedInputs(frames);
    patch_->process();
    writeOutputs(frames);
}

void PeriodLoop::answerSilence(uint32_t frames) {
    const uint32_t written = frames > kBlockFrames ? kBlockFrames : frames;
    for (uint32_t o = 0; o < counts_.signalOutputs; ++o) {
        std::memset(memory_->outputs[o], 0, written * sizeof(float));
    }
    memory_->period.outCount = 0;
}

void PeriodLoop::applyControls() {
    for (uint32_t k = 0; k < counts_.controls; ++k) {
        const int16_t held = patch_->parameterValue(k);
        const int16_t wanted = controlValue(memory_->period.controls[k], ranges_[k], held);
        if (wanted != held) {
            settings_[k].value = wanted;
            patch_->apply(settings_[k]);
        }
    }
}

void PeriodLoop::feedEvents(uint32_t frames, int32_t pieceStart) {
    BridgePeriod& period = memory_->period;
    const uint32_t sent = period.inCount;
    const uint32_t count = sent > kMaxEvents ? kMaxEvents : sent;
    period.droppedIn += sent - count;
    // A module takes its messages in time order: one before the last one fed is dropped.
    uint32_t lastFrame = 0;
    for (uint32_t e = 0; e < count; ++e) {
        const BridgeEvent& event = period.in[e];
        if (event.frame >= frames || event.frame < lastFrame || event.port >= counts_.midiInputs ||
            event.size < 1 || event.size > 3) {
            ++period.droppedIn;
            continue;
        }
        lastFrame = event.frame;
        // Packed as live packs a JACK message: the first byte lowest.
        uint32_t message = 0;
        for (uint32_t b = 0; b < event.size; ++b) {
            message |= uint32_t{event.bytes[b]} << (8 * b);
        }
        const auto clock = static_cast<int32_t>(static_cast<uint32_t>(pieceStart) + event.frame);
        patch_->midiIn(static_cast<int32_t>(event.port), clock, message);
    }
}

// The plug-in wrote the piece's samples of every input (silence for a port the host left
// unconnected); the module reads its blocks in the process call.
void PeriodLoop::feedInputs(uint32_t frames) {
    for (uint32_t i = 0; i < counts_.signalInputs; ++i) {
        std::memcpy(patch_->sampleInput(static_cast<int32_t>(i)), memory_->inputs[i],
                    frames * sizeof(float));
    }
}

void PeriodLoop::writeOutputs(uint32_t frames) {
    for (uint32_t o = 0; o < counts_.signalOutputs; ++o) {
        const float* block = patch_->sampleOutput(static_cast<int32_t>(o));
        if (block != nullptr) {
            std::memcpy(memory_->outputs[o], block, frames * sizeof(float));
        } else {
            std::memset(memory_->outputs[o], 0, frames * sizeof(float));
        }
    }
}

}  // namespace bridge
