// WatchedInstance: a module instance on the module host library, checked after every step.
#ifndef TOOLS_MODHOST_CHECK_WATCHED_INSTANCE_H
#define TOOLS_MODHOST_CHECK_WATCHED_INSTANCE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_instance.h"
#include "tools/modhost/check/check_context.h"
#include "tools/modhost/check/input_feed.h"

namespace modhost::check {

// Each operation calls into the module and then verifies the instance (see verify). Requests the
// module makes are checked as they arrive; what is wrong with one is reported at the next verify,
// since a failure cannot unwind through the module's frames.
class WatchedInstance {
  public:
    // makeModule(0, 1, callback, host) through the host library; fails the test when refused.
    explicit WatchedInstance(CheckContext& context, const host::HostOptions& options = {});
    // Closes the instance if it is still open, without checking anything more.
    ~WatchedInstance();
    WatchedInstance(const WatchedInstance&) = delete;
    WatchedInstance& operator=(const WatchedInstance&) = delete;

    host::HostInstance& host() { return *host_; }
    ModuleRecord* record() const { return record_; }
    // The record's words as makeModule left them.
    const uint32_t* recordWords() const { return created_; }
    bool alive() const { return host_->record() != nullptr; }
    // A number for messages: instances count from 1 in each test.
    int32_t number() const { return number_; }

    // What the host does before open: reads the descriptions, stores the parameter defaults and
    // the block addresses, the sample inputs' blocks the battery's own (see InputFeed). open()
    // does it when nothing has.
    void prepare();
    // A repeated open gets the sample inputs new blocks first, as a host may hand out between
    // two opens.
    void open();
    // Each block: the next block of the input signal into every sample input, then the process
    // routine.
    void process(int32_t blocks = 1);
    // The event through the record's event entry; then the host's record must be as sent.
    void event(const ModuleEvent& event);
    void midi(int32_t timeStamp, int32_t message, int32_t value2);
    void pinStatus(int32_t pin, int32_t status);
    // Stores `value` through the parameter's variable, then sends its status Changed.
    void setParameter(int32_t pin, int16_t value);
    void setBlockSize(int32_t samples);
    // setBlockSize with the host keeping the blocks it stored in the module's variables.
    void announceBlockSize(int32_t samples);
    void setSampleRate(float rate);
    int32_t dispatch(DispatchOpcode opcode, int32_t index = 0, int32_t value = 0,
                     void* pointer = nullptr, float floatValue = 0.0f);
    // Every description, as the host reads them before open.
    std::vector<PinDescription> describePins();
    // Command close, which must answer 1.
    void close();

    // The sample inputs: what they are fed, and the host's moves of their blocks.
    InputFeed& inputs() { return inputs_; }
    // New blocks for the sample inputs between two calls, as a host may store at any time.
    void moveInputs();
    // Outputs may hold NaN and infinity (and subnormals) until allowed again: while a test
    // watches them recover from non-finite inputs itself.
    void allowNonFiniteOutputs(bool allowed) { nonFiniteAllowed_ = allowed; }
    // What is not a finite, normal number or 0 in an output now, described, or "".
    std::string nonFiniteOutput();

    // Everything that must hold after any step: first no sample written outside a block or into
    // one the host replaced; then no request out of place, the record's fixed words unchanged,
    // processRoutine set once open, every parameter as the host stored it, every block changed
    // only between its Updating and Changed announcements, and every sample of every block a
    // finite number that is not subnormal.
    void verify();

    // Pins of the table that are Int16 parameters with a variable of the module's.
    std::vector<int32_t> parameterPins() const;
    // The output pins whose block the host keeps: every block but the sample inputs'.
    std::vector<int32_t> outputBlockPins();
    // "pin 3 "Volts Combined"", read safely.
    std::string pinLabel(int32_t pin) const;
    // Every sample of every output block, for telling whether a step changed any.
    std::vector<uint32_t> blockContents();
    // The same, boiled down to one number.
    uint64_t blockDigest();
    // The blocks and every MIDI message the module has sent, as one number.
    uint64_t outputDigest();

  private:
    // Keeps the replaced blocks and, once the instance is made, hands each request to watch.
    class Watch;

    // What the host knows of a block's contents: their digest when it last saw them, and whether
    // the module has announced Updating since.
    struct BlockWatch {
        uint64_t digest = 0;
        bool updating = false;
    };

    void watch(const host::HostRequest& request);
    void watchAnnouncement(const host::HostRequest& request);
    void note(std::string violation);
    // One call into the module: what it allocated, freed or locked is a fault on the event path.
    template <typename Call>
    void callQuietly(const char* what, Call call);
    void verifyGuards();
    void verifyRest();
    void verifyParameters();
    void verifyBlocks();
    [[noreturn]] void failNonFinite(int32_t pin, int32_t sample, uint32_t bits);
    void verifyAnnounced(int32_t pin, uint64_t digest);
    void rememberParameters();

    CheckContext& context_;
    std::shared_ptr<Watch> watch_;
    std::unique_ptr<host::HostInstance> host_;
    ModuleRecord* record_ = nullptr;
    uint32_t created_[12] = {};
    int32_t number_ = 0;
    // The replaced blocks listed for a crash to look into.
    size_t listedOldBlocks_ = 0;
    bool prepared_ = false;
    bool opened_ = false;
    bool askedPinCount_ = false;
    ModuleRoutine knownRoutine_ = nullptr;
    std::string violation_;
    // The values the host stored in the parameter variables, by pin.
    std::map<int32_t, int16_t> parameters_;
    std::map<int32_t, BlockWatch> blockWatches_;
    // Set while the host itself replaces or re-sizes blocks: their contents then change
    // unannounced.
    bool hostChangesBlocks_ = false;
    uint64_t midiDigest_ = 1469598103934665603ull;
    InputFeed inputs_;
    bool nonFiniteAllowed_ = false;
};

}  // namespace modhost::check

#endif
