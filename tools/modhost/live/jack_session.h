// JackSession: modhost live's one JACK client. It registers a port per pin the patch plays
// through (MIDI inputs, sample-buffer inputs, sample-buffer outputs, MIDI outputs), runs the patch
// in JACK's process callback, hands parameter changes to it through a lock-free queue (and, with
// --print-outputs, hands the outputs' changes back through another), and re-sizes its blocks
// between periods when the server's buffer size or rate changes. The thread that drives it sleeps
// on descriptors: one for the server's loss, one for the periods' news (output changes, or changes
// applied while it waits for them), and the client library's own connection to the server, which
// closes with it.
#ifndef TOOLS_MODHOST_LIVE_JACK_SESSION_H
#define TOOLS_MODHOST_LIVE_JACK_SESSION_H

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/modhost/live/output_changes.h"
#include "tools/modhost/live/period_times.h"
#include "tools/modhost/live/server_connection.h"
#include "tools/modhost/live/setting_queue.h"
#include "tools/modhost/live/wake_event.h"
#include "tools/modhost/live_patch/live_patch.h"

namespace modhost::live {

class JackSession : public MidiOutSink {
  public:
    enum class OpenFailure { None, NoServer, Refused };

    explicit JackSession(LivePatch* patch);
    ~JackSession() override;
    JackSession(const JackSession&) = delete;
    JackSession& operator=(const JackSession&) = delete;

    // Before activate: what the samples copied into the audio ports are scaled by (default 1).
    void setGain(float factor) { gain_ = factor; }
    // Opens the client (under exactly `name` when `exactName`) without starting a server, one
    // open at a time among this user's modhost processes (client_open_lock.h).
    OpenFailure open(const std::string& name, bool exactName, std::string* error);
    // One port per pin, named after it; the patch gets the server's block size and rate.
    bool registerPorts(std::string* error);
    // Before activate(): each period's output changes go to the ring popOutputChange() reads.
    void watchOutputs() { watching_ = true; }
    // Opens the patch and starts the periods.
    bool activate(std::string* error);
    // "A=B": connects the two ports, each a full JACK name or one of this client's port names.
    // A connection it makes between two other clients' ports is removed again by stop().
    bool connect(const std::string& pair, std::string* error);
    // Removes the connections between other clients' ports it made, deactivates (both unless
    // the server is gone) and closes every instance: no period runs after.
    void stop();
    // stop(), then closes the client.
    void close();

    // Queues a change for the next period; false when the queue is full.
    bool queueSetting(const PatchSetting& setting) {
        const bool queued = settings_.push(setting);
        queued_ += queued ? 1 : 0;
        return queued;
    }
    // True once every queued change was applied in a period that has ended.
    bool settingsApplied() const { return applied_.load() == queued_; }
    // While true, a period that applies changes signals news: the caller waits for room in the
    // queue or for settingsApplied(). Check the condition again after setting it, then sleep.
    void awaitSettings(bool waiting) {
        waitingForSettings_.store(waiting, std::memory_order_relaxed);
        // Pairs with the period's fence: it sees the flag, or the caller sees its changes.
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    bool popOutputChange(OutputChange* change) { return changes_.pop(change); }
    uint64_t droppedOutputChanges() const { return changes_.dropped(); }
    // The port name of sample-buffer output `output`.
    const std::string& outputName(int32_t output) const {
        return audioOuts_[static_cast<size_t>(output)].shortName;
    }

    bool serverGone() const { return serverGone_.load(); }
    // What the client library said of the loss; "" when it said nothing (yet).
    const char* serverGoneReason() const { return shutdownCalled_.load() ? shutdownReason_ : ""; }
    // Readable once the server is gone (the shutdown callback signals it).
    int serverLossDescriptor() const { return lost_.descriptor(); }
    // The client library's connection to the server: its hang-up (POLLRDHUP) is the server's
    // end; -1 without one.
    int serverConnectionDescriptor() const { return connection_.descriptor(); }
    // The caller saw that connection close: the server is gone, whatever the library heard.
    // The library's notice, with its reason, comes with the same close as a rule: it is given
    // half a second to.
    void connectionClosed();
    // Readable when a period has news for the caller: changes applied while it waits
    // (awaitSettings()), or output changes to print (with watchOutputs()), these at most
    // kPrintsPerSecond times a second of the sample clock (at once after a quiet time, and
    // whenever the ring is half full); at most one signal a period. clearNews() once woken.
    int newsDescriptor() const { return news_.descriptor(); }
    void clearNews() const { news_.clear(); }
    std::string clientName() const;
    // "client NAME, 48000 Hz, periods of 64 frames".
    std::string formatText() const;
    // This client's ports, "name (kind)" with the full JACK name, in registration order.
    std::vector<std::string> portLines() const;
    jack_nframes_t blockSize() const { return blockSize_.load(); }
    jack_nframes_t sampleRate() const { return sampleRate_.load(); }
    uint64_t periods() const { return periods_.load(); }
    uint64_t xruns() const { return xruns_.load(); }
    // Messages that could not be taken or sent: longer than three bytes, or past a period's room.
    uint64_t droppedMessages() const { return dropped_.load(); }
    const PeriodTimes& times() const { return times_; }

    // From the patch, while an event runs on the real-time thread.
    void midiOut(int32_t output, int32_t clock, uint32_t message) override;

  private:
    struct Port {
        jack_port_t* port;
        std::string shortName;
        const char* kind;
    };
    struct InEvent {
        uint32_t offset;
        int32_t input;
        uint32_t message;
    };
    struct OutEvent {
        int32_t output;
        int32_t clock;
        uint32_t message;
    };

    static int onProcess(jack_nframes_t frames, void* self);
    static int onBufferSize(jack_nframes_t frames, void* self);
    static int onSampleRate(jack_nframes_t rate, void* self);
    static int onXrun(void* self);
    static void onShutdown(jack_status_t code, const char* reason, void* self);

    // The real-time work of one period (jack_period.cpp).
    void runPeriod(jack_nframes_t frames);
    void gatherInput(jack_nframes_t frames);
    // Each audio input port's samples into its sample input's block: one copy, silence for a
    // port with no connection (JACK's buffer for it).
    void fillSampleInputs(jack_nframes_t frames);
    // The queued changes, applied; their count.
    uint64_t applySettings();
    void runPatch();
    // Hands the patch this period's audio port buffers to render its outputs into.
    void renderIntoPorts(jack_nframes_t frames);
    // The output changes found, when watched.
    size_t writeOutput(jack_nframes_t frames);
    void writeSilence(jack_nframes_t frames);
    // Wakes the caller at the period's end when it has news for it.
    void tellNews(uint64_t applied, size_t changes);
    // Waking a sleeping thread costs the real-time thread a system call and often a wake of an
    // idle CPU (10 to 35 us measured here): output changes, which no one waits on, are handed
    // over in batches, a 20th of a second of the clock at most apart.
    static constexpr jack_nframes_t kPrintsPerSecond = 20;

    // Between periods: waits for a running period to end, then re-sizes the patch.
    void reconfigure(jack_nframes_t frames, jack_nframes_t rate);
    bool addPorts(const std::vector<std::string>& names, const char* type, unsigned long flags,
                  const char* kind, std::vector<Port>* ports, std::string* error);
    // Our own port's full name for one of its short names, else `name` as it stands.
    std::string fullPortName(const std::string& name) const;

    LivePatch* patch_;
    float gain_ = 1.0f;
    jack_client_t* client_ = nullptr;
    bool active_ = false;
    std::vector<Port> midiIns_;
    std::vector<Port> audioIns_;
    std::vector<Port> audioOuts_;
    std::vector<Port> midiOuts_;

    // Everything the period uses, made before activation.
    std::vector<InEvent> inEvents_;
    size_t inCount_ = 0;
    std::vector<OutEvent> outEvents_;
    size_t outCount_ = 0;
    std::vector<jack_nframes_t> outNextFrame_;
    std::vector<void*> outBuffers_;
    std::vector<const float*> outBlocks_;
    // The first module's sample-input blocks, one per audio input port, fixed from activate().
    std::vector<float*> inBlocks_;
    // This period's audio port buffers, in port order.
    std::vector<float*> audioBuffers_;
    bool watching_ = false;
    OutputChanges changes_;
    // Changes queued (the reader's count) and applied (the periods').
    uint64_t queued_ = 0;
    std::atomic<uint64_t> applied_{0};
    // Set by the thread that waits for room or for applied changes, read by the periods.
    std::atomic<bool> waitingForSettings_{false};
    // The periods' own: output changes not yet handed over, and the clock of the last hand-over.
    bool unprinted_ = false;
    uint32_t printedAt_ = 0;
    bool printedOnce_ = false;
    WakeEvent news_;
    WakeEvent lost_;
    ServerConnection connection_;
    // Connections made between two other clients' ports: source, destination.
    std::vector<std::pair<std::string, std::string>> othersConnections_;
    // The patch's clock at the period's first frame.
    uint32_t periodStart_ = 0;
    SpscQueue<PatchSetting, 256> settings_;
    PeriodTimes times_;

    std::atomic<jack_nframes_t> blockSize_{0};
    std::atomic<jack_nframes_t> sampleRate_{0};
    std::atomic<bool> reconfiguring_{false};
    std::atomic<bool> inPeriod_{false};
    std::atomic<uint64_t> periods_{0};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<bool> serverGone_{false};
    // Set once shutdownReason_ holds what the shutdown callback was told.
    std::atomic<bool> shutdownCalled_{false};
    char shutdownReason_[256] = {};
};

}  // namespace modhost::live

#endif
