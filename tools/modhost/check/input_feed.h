// InputFeed: what the battery puts into an instance's sample inputs before each process call,
// and what it finds the module did with them afterwards.
#ifndef TOOLS_MODHOST_CHECK_INPUT_FEED_H
#define TOOLS_MODHOST_CHECK_INPUT_FEED_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "tools/modhost/check/guarded_pages.h"
#include "tools/modhost/check/input_signals.h"

namespace modhost::check {

class InputFeed {
  public:
    InputFeed() = default;
    // Forgets the blocks listed for a crash to name.
    ~InputFeed();
    InputFeed(const InputFeed&) = delete;
    InputFeed& operator=(const InputFeed&) = delete;

    // Makes a host made with `options` hand out the battery's blocks (see give) for the inputs a
    // module asks for through getPinBufferAddress. The feed must outlive that host.
    void offerBlocks(host::HostOptions& options);
    // The sample inputs of the host's pin table, once it has laid the table out and stored its
    // block addresses. Each input gets a block of the battery's: pages that end at a page no
    // read may touch, so that a read past the block faults. An input whose description names a
    // variable has its block's address stored there in place of the host's; the others get
    // theirs when the module asks for it, through offerBlocks (without it, or when the system
    // refuses the memory, they read the host's, which lies in the heap). Every block holds the
    // current signal.
    void attach(host::HostInstance& host);
    bool empty() const { return inputs_.empty(); }
    bool isInput(int32_t pin) const;
    // The inputs whose description names a variable: those the battery gives blocks of its own,
    // and can leave unconnected.
    std::vector<int32_t> variablePins() const;

    // What every input is fed from the next fill on; rotate() goes back to a signal of its own
    // for each block, every finite signal in turn.
    void feed(InputSignal signal);
    void rotate();
    InputSignal signal() const { return signal_; }
    // The next block of the signal, into every input that has a block, before a process call.
    void fill(host::HostInstance& host);
    // The block of the signal the inputs hold now, again: after the host changed the size of the
    // blocks it hands out.
    void render(host::HostInstance& host);
    // New blocks of the host's current size, holding what the old ones held, for the inputs the
    // battery owns; the old blocks are made no-access, so that a module reading through an address
    // kept from before faults on them. At setBlockSize, between two opens, and at will.
    void move(host::HostInstance& host);
    // Null into the variable of input `pin` (of every input with a variable, for -1), as a host
    // stores for an unconnected input; reconnect stores the block again.
    void disconnect(int32_t pin);
    void reconnect(int32_t pin);

    // What the module did to its inputs since the last fill or render, or "": a sample it wrote
    // into an input block, or into the samples before one.
    std::string fault() const;
    // "pin 1 "In": white noise; pin 3 "In 2": unconnected", for a message.
    std::string describe() const;
    // Whether an input holds NaN or infinity now.
    bool nonFinite() const { return !isFinite(signal_) && !inputs_.empty(); }

  private:
    struct Input {
        int32_t pin = 0;
        std::string label;
        // The module's member for the block's address; null for a block handed out by address.
        void* variable = nullptr;
        // The battery's block; null for one of the host's.
        std::unique_ptr<GuardedPages> pages;
        // Handed out through getPinBufferAddress: the module keeps the address, so the block
        // never moves and changes size where it is, up to `capacity` samples.
        bool given = false;
        int32_t capacity = 0;
        // The block as last filled: the battery's, or the host's once the module asked for it.
        float* data = nullptr;
        int32_t samples = 0;
        bool unconnected = false;
        // The bits the battery put there.
        std::vector<uint32_t> expected;
    };

    // The block for input `pin` that the host hands out through getPinBufferAddress, `samples`
    // long with room for `capacity`, or null for the host's own.
    float* give(int32_t pin, int32_t samples, int32_t capacity);
    // New pages for the input's block, `growth` bytes of room after it; the old ones are kept
    // no-access.
    void allocate(Input& input, int32_t samples, size_t growth = 0);
    // A given block re-sized where it is to the host's block size.
    void fit(host::HostInstance& host, Input& input);
    void store(const Input& input) const;
    void renderInto(host::HostInstance& host, Input& input);

    std::vector<Input> inputs_;
    // Blocks let go of, no-access until the instance goes.
    std::vector<std::unique_ptr<GuardedPages>> old_;
    InputSignal signal_ = InputSignal::silence;
    bool rotating_ = true;
    uint64_t calls_ = 0;
    uint64_t position_ = 0;
};

}  // namespace modhost::check

#endif
