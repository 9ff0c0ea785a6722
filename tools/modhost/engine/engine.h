// Engine: runs a patch block by block. Everything is made in prepare(); from then on feed() and
// runBlock() neither allocate nor print, so that a real-time front end can call them from its
// audio thread.
#ifndef TOOLS_MODHOST_ENGINE_ENGINE_H
#define TOOLS_MODHOST_ENGINE_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/modhost/engine/midi_traffic.h"
#include "tools/modhost/engine/patch.h"
#include "tools/modhost/engine/sink.h"

namespace modhost {

struct EngineSettings {
    double sampleRate = 44100;
    int32_t blockSize = 1024;
    // 0: each module opens at blockSize, and a change of it stores new blocks (play). Otherwise
    // the largest block size the run will take: every block is stored at this size, each module
    // opens at it and is told blockSize right after, so that a later change up to it only has to
    // be announced (a module fills no more than the size it opened with).
    int32_t blockCapacity = 0;
    // Room for the messages of one block: those fed to the first module, and those each module
    // sends. What does not fit is dropped and counted.
    size_t messagesPerBlock = 4096;
    // The module the sinks watch, counted from 0.
    size_t watched = 0;
};

class Engine {
  public:
    explicit Engine(Patch& patch) : patch_(patch) {}
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // For every module: sends the sample rate and block size, lays out its blocks, resolves its
    // --set options (a timed one to the nearest sample), opens it and stores its settings (each
    // followed by its status Changed). False with a one-line `error` (nothing opened) when a
    // setting names no parameter or a value it does not take, when a time is past the 32-bit
    // clock, or when the engine was prepared before: an instance opens once.
    bool prepare(const EngineSettings& settings, std::string* error);
    // Before the run.
    void addSink(Sink* sink) { sinks_.push_back(sink); }

    // A message for the first module's inputs in the coming block; false (and dropped) when the
    // block's room is full.
    bool feed(const MidiEvent& event) { return runs_[0].inbox.push({event, -1, 0}); }
    // The block of module `module`'s sample-buffer input `input` (counted from 0 among its
    // sample inputs) that the front end fills before each runBlock(), blockSize samples; what it
    // leaves there stays for the next block. Null for an input the module before feeds, which the
    // engine fills, and for one the module does not have. From prepare() on; with a block capacity
    // the address holds for the whole run, without one until the next changeBlockSize().
    float* sampleInput(size_t module, size_t input) const;
    // The coming block: each module in turn gets its sample inputs that the module before feeds
    // filled with that output's samples of this block (as the sinks would see it), then its
    // events in the order they came (the first module the fed ones, every later one what the one
    // before sent, and each status the one before announced on an output feeding one of its
    // sample inputs, each at the clock it was sent with), each timed setting of the block before
    // the first event at or after its clock, then its process call. Sinks see the watched module.
    // An output the module announces Updating at a clock inside the block keeps the samples
    // before that clock as they were, whatever the module writes there.
    void runBlock();

    // Between blocks only, never while runBlock() runs. Each sends the command to every module
    // and re-reads where its blocks are. Without a block capacity a size change stores new
    // blocks (it allocates); with one it keeps the blocks, allocates nothing, and a block that
    // grows carries the last sample each module left in it on to its new end (what a module
    // that writes its outputs only at events holds). False, changing nothing, for a size of 0 or
    // less or past the capacity.
    bool changeBlockSize(int32_t samples);
    void changeSampleRate(double rate);
    // Between blocks only: where the watched module's sample-buffer output `output` (counted from
    // 0 among its sample outputs) is rendered from the coming block on, in place of a block of the
    // engine's own, so that a front end whose sinks copy the rendered block out as it stands (into
    // a JACK port) has the engine write it there once. `block` holds blockSize samples and stays
    // valid until the next call for this output, which replaces it; null gives back the engine's
    // own block. What the sinks see is the same samples at that address; ignored for an output
    // the module has no block for.
    void renderInto(size_t output, float* block);

    // The sample clock at the start of the coming block.
    int32_t blockStart() const { return blockStart_; }
    int64_t blocksRun() const { return blocksRun_; }
    // The clock of the last timed setting of any module, or -1 when there is none.
    int32_t lastTimedClock() const;
    const EngineSettings& settings() const { return settings_; }
    // Messages that found no room, over all modules and the fed ones.
    uint64_t droppedMessages() const;
    // The first module that wrote past one of its blocks, or -1.
    int32_t moduleWritingPastBlocks() const;

  private:
    struct TimedChange {
        int32_t clock;
        ResolvedSetting setting;
    };
    // A sample-buffer output's block as the module writes it, and the block the sinks get: the
    // samples before the clock of each Updating are copied as they were, the rest after the
    // process call.
    struct RenderedOutput {
        const float* block = nullptr;
        int32_t samples = 0;
        std::vector<float> rendered;
        // The front end's block given by renderInto(), or null for `rendered`.
        float* target = nullptr;
        float* data() { return target != nullptr ? target : rendered.data(); }
        const float* data() const { return target != nullptr ? target : rendered.data(); }
        // The samples of `rendered` already taken in this block.
        int32_t taken = 0;
    };
    // A status announced on a sample-buffer output that feeds the next module, after the first
    // `sentBefore` messages the module sent in the block.
    struct AnnouncedStatus {
        int32_t clock;
        int32_t status;
        int32_t output;  // counted among the sample-buffer outputs
        size_t sentBefore;
    };
    // What reaches a module in a block, in the order it came: a MIDI message, or (`statusPin` 0
    // or more) a status for that sample input.
    struct Arrival {
        MidiEvent event;
        int32_t statusPin;
        int32_t status;
    };
    // A sample-buffer input: the block the module reads, and whether the module before fills it.
    struct SampleInput {
        float* block = nullptr;
        bool fed = false;
        // The block when the host keeps none for the pin (the module never asked for one).
        std::vector<float> spare;
    };
    struct ModuleRun {
        PatchModule* module = nullptr;
        // The number among the MIDI outputs of each pin, -1 for other pins.
        std::vector<int32_t> outputOfPin;
        // The number among the sample-buffer outputs of each pin, -1 for other pins.
        std::vector<int32_t> sampleOutputOfPin;
        // The module's blocks (what the sinks see after an event) and the rendered ones (what
        // they see after the block).
        std::vector<OutputBlock> outputBlocks;
        std::vector<OutputBlock> renderedBlocks;
        std::vector<RenderedOutput> rendered;
        // What feeds the next module: MIDI output to MIDI input; per sample-buffer output, the
        // pins of the next module's sample inputs it feeds.
        std::vector<Feed> feeds;
        std::vector<std::vector<int32_t>> fedInputPins;
        std::vector<SampleInput> inputs;
        std::vector<TimedChange> timed;
        size_t nextTimed = 0;
        BoundedBuffer<Arrival> inbox;
        BoundedBuffer<SentMidi> sent;
        BoundedBuffer<AnnouncedStatus> announced;
        bool statusAnnounced = false;
    };
    // What watches a module's instance for the engine: each request goes to hearRequest.
    class RunObserver;
    bool resolveSettings(size_t k, std::vector<ResolvedSetting>* resolved, std::string* error);
    void watchRequests(ModuleRun* run);
    // A status announcement or a sent message of the module, as it makes it.
    void hearRequest(ModuleRun* run, const host::HostRequest& request);
    void readBlocks(ModuleRun* run);
    // Module k's inputs and what it feeds the next, from the patch's feeds.
    void planFeeds(size_t k);
    // Module k's sample inputs that the module before feeds, from its rendered outputs.
    void fillFedInputs(size_t k);
    // What module k sent and announced in this block, into the next module's inbox.
    void passOn(size_t k);
    // The samples of sample-buffer output `o`'s block up to `clock` (within this block) into its
    // rendered one.
    void takeUpTo(ModuleRun* run, size_t o, int64_t clock);
    // One event and what the sinks hear of it; `change` is null but for a timed setting,
    // `status` but for a status of an input.
    void deliverMidi(ModuleRun* run, bool watched, const MidiEvent& event);
    void deliverStatus(ModuleRun* run, bool watched, const Arrival& arrival);
    void deliverTimed(ModuleRun* run, bool watched, int32_t until);
    void endEvent(ModuleRun* run, bool watched, const MidiEvent& event, const TimedChange* change,
                  const Arrival* status, size_t firstSent);
    // What each module opens with: the capacity when there is one.
    int32_t openingBlockSize() const;
    // With a capacity: the new size announced to every module, the grown blocks extended.
    void announceBlockSize(int32_t samples);
    void runModule(size_t k);

    Patch& patch_;
    EngineSettings settings_;
    std::vector<ModuleRun> runs_;
    std::vector<Sink*> sinks_;
    int32_t blockStart_ = 0;
    int64_t blocksRun_ = 0;
    bool prepared_ = false;
};

}  // namespace modhost

#endif
