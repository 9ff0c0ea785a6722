// HostInstance: one module instance driven exactly as a host drives it.
#ifndef HOST_HOST_INSTANCE_H
#define HOST_HOST_INSTANCE_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_observer.h"
#include "host/host_request.h"
#include "host/module_library.h"
#include "host/pin_layout.h"
#include "host/recording_observer.h"
#include "host/sample_block.h"
#include "module_abi/module_event.h"
#include "module_abi/module_record.h"

namespace host {

struct HostOptions {
    // The answer to getTotalPinCount; -1 gives one pin per description that is not skipped.
    int32_t pinCount = -1;
    // False creates the instance with a null callback.
    bool withCallback = true;
    // Samples after every block that must stay untouched; 0 for exact-size allocations.
    int32_t guardSamples = 16;
    // Room in each block handed out through getPinBufferAddress, whose address the module keeps:
    // setBlockSize re-sizes such a block in place up to this many samples (with a guard of 0 it
    // is made to size and keeps it).
    int32_t bufferCapacity = 16384;
    // Who gives the block handed out through getPinBufferAddress for a sample input pin, in
    // place of one of the library's own. Asked once per pin, at its first request, with the pin,
    // the block size then (0 for none) and the room the block must have: the most samples a
    // later block size may take (bufferCapacity, or with a guard of 0 the size then, as the
    // library's own). It returns the block's first sample, or null for a block of the library's.
    // The module keeps the address, so the block is the giver's to keep there for the
    // instance's life, to fill, and to re-size in place when the block size changes
    // (setBlockSize and announceBlockSize refuse a size past its room); block() is null for the
    // pin. Unset, as by default, every block is the library's.
    std::function<float*(int32_t pin, int32_t samples, int32_t capacity)> inputBlock;
    // Who watches the instance: its requests, the blocks it replaces, its clock answers. Null
    // gives the instance a RecordingObserver of its own, which requests() reads; a plain
    // HostObserver watches nothing.
    std::shared_ptr<HostObserver> observer;
};

// The host side of one instance: it owns the instance's record address (until close), the
// sample blocks of its outputs, the events it sends and the answers to the module's requests,
// and logs each request with all six arguments. Single-threaded, like the modules.
class HostInstance {
  public:
    // makeModule(0, 1, callback, this): null with `error` set when the library refuses.
    static std::unique_ptr<HostInstance> create(const ModuleLibrary& library,
                                                const HostOptions& options = HostOptions(),
                                                std::string* error = nullptr);
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;
    // Closes the instance if it is still alive.
    ~HostInstance();

    // The record makeModule returned; null once closed.
    ModuleRecord* record() const { return record_; }
    // The callback every instance is created with; it finds its HostInstance through the
    // record's hostData, so a record made by hand with a HostInstance as hostData is answered too.
    static HostCallback hostCallback() { return &callback; }

    // Any dispatcher command, as it stands.
    int32_t dispatch(DispatchOpcode opcode, int32_t index = 0, int32_t value = 0,
                     void* pointer = nullptr, float floatValue = 0.0f);
    // Command getPinProperties into a zeroed record.
    bool describePin(int32_t index, PinDescription* description);
    // All descriptions from index 0 up to the first refused one.
    std::vector<PinDescription> describePins();

    // What a host does between creating and opening: reads the descriptions, works out the pin
    // table, gives each output with a variable a block of the current size and stores its
    // address there, and stores each parameter's default. open() runs it if nothing did.
    void prepare();
    // Re-sizes the blocks the host keeps (storing the new addresses of those the module names a
    // variable for; those handed out by address change size in place) and sends setBlockSize.
    // False, changing and sending nothing, for a size a block handed out by address has no room
    // for: the module would write past it.
    bool setBlockSize(int32_t samples);
    // Sends setBlockSize but keeps the blocks stored in the module's variables as they are, as a
    // host does that hands out new blocks later; those handed out by address still change size in
    // place, since the module cannot learn of new ones, and keep what the module wrote in the
    // samples both sizes share. False, as setBlockSize, for a size one of those has no room for.
    bool announceBlockSize(int32_t samples);
    // Whether every block handed out by address (those inputBlock gave too) can take `samples`.
    bool askedBlocksHold(int32_t samples) const;
    void setSampleRate(float rate);
    void open();
    // Command close; the record is gone afterwards. Returns the module's answer.
    int32_t close();
    // Command getProcessFunction.
    const ProcessFunctionDescriptor* getProcessFunction();

    // One block: the process routine through the record, then the clock moves on by a block.
    void process();
    // The event through the record's event entry, from a record of the host's own. While the
    // module handles it the clock is the event's time stamp (what getSampleClock answers, and so
    // the clock of what the module sends and announces); afterwards it is the block's again.
    void sendEvent(const ModuleEvent& event);
    void sendMidi(int32_t timeStamp, int32_t message, int32_t input);
    // At the clock; sendPinStatusAt at a time stamp of its own.
    void sendPinStatus(int32_t pin, int32_t status);
    void sendPinStatusAt(int32_t pin, int32_t status, int32_t timeStamp);
    void runRoutine(ModuleRoutine routine);
    // The host's record of the last event sent, as the module left it.
    const ModuleEvent& lastEvent() const { return event_; }
    // Stores `value` through the parameter pin's variable, then sends its status Changed (at the
    // clock, or at `timeStamp`).
    void setParameter(int32_t pin, int16_t value);
    void setParameterAt(int32_t pin, int16_t value, int32_t timeStamp);

    // What the instance's recording observer saw (empty when another observer watches).
    const std::vector<HostRequest>& requests() const;
    void clearRequests();
    uint64_t requestCount() const { return requestCount_; }
    // Watches through `observer` from now on (null: a RecordingObserver of the instance's own),
    // for a user that can only watch an instance someone else made. What the previous observer
    // kept, requests and replaced blocks, goes with it.
    void setObserver(std::shared_ptr<HostObserver> observer);
    // With a handler set, a request whose record is no live instance's (a module passing some
    // other address first) goes to the handler and is answered 0, instead of being answered
    // through that address's hostData word. Unset, as by default, every request goes by hostData.
    static void setStrayRequestHandler(std::function<void(const HostRequest&)> handler);

    bool hasCallback() const { return options_.withCallback; }
    // The block's start, or during an event its time stamp (moved on by each clockStep).
    int32_t clock() const { return clock_; }
    void setClock(int32_t clock) { clock_ = clock; }
    int32_t blockSize() const { return blockSize_; }
    int32_t pinCount() const { return pinCount_; }
    const std::vector<PinDescription>& descriptions() const { return descriptions_; }
    const std::vector<PinSlot>& layout() const { return layout_; }
    // The block the host keeps for `pin`, or null (for a block HostOptions::inputBlock gave too).
    SampleBlock* block(int32_t pin);
    // True while every block's guard is untouched.
    bool guardsIntact() const;
    const std::vector<ReplacedBlock>& replacedBlocks() const;
    HostObserver& observer() const { return *observer_; }

  private:
    explicit HostInstance(const HostOptions& options);
    static int32_t MODULE_CDECL callback(ModuleRecord* record, HostOpcode opcode, int32_t index,
                                         int32_t value, void* pointer, float floatValue);
    int32_t answer(const HostRequest& request);
    // With a stray-request handler set: answers through the live instance the record belongs to.
    static int32_t answerByRecord(const HostRequest& request);
    // The block handed out for `pin` through getPinBufferAddress, made (or, for a sample input,
    // asked of HostOptions::inputBlock) at the first request.
    int32_t bufferAddress(int32_t pin);
    bool isSampleInput(int32_t pin) const;
    void storeBlockAddresses();
    // A new block of `samples` for the variable of `pin`; the old one is kept or freed.
    void replaceVariableBlock(int32_t pin, int32_t samples);
    // The list of live instances, for answering by record when a stray-request handler is set.
    void linkLive();
    void unlinkLive();

    HostOptions options_;
    ModuleRecord* record_ = nullptr;
    bool prepared_ = false;
    int32_t pinCount_ = 0;
    int32_t blockSize_ = 1024;
    int32_t clock_ = 0;
    std::vector<PinDescription> descriptions_;
    std::vector<PinSlot> layout_;
    // Blocks of outputs the module names a variable for, re-sized with the block size.
    std::map<int32_t, SampleBlock> variableBlocks_;
    // Blocks handed out through getPinBufferAddress; the module keeps their addresses, so they
    // live as long as this host instance.
    std::map<int32_t, SampleBlock> askedBlocks_;
    // Blocks of sample inputs that HostOptions::inputBlock gave, handed out in their place.
    struct GivenBlock {
        float* data;
        int32_t capacity;
    };
    std::map<int32_t, GivenBlock> givenBlocks_;
    std::shared_ptr<HostObserver> observer_;
    uint64_t requestCount_ = 0;
    ModuleEvent event_{};
    HostInstance* nextLive_ = nullptr;
    HostInstance* previousLive_ = nullptr;
};

}  // namespace host

#endif
