// The JACK tests' own clients, in the test process: a sender that puts MIDI messages on
// its ports at chosen periods and frame offsets, and a recorder that keeps, for every period,
// what arrived on its audio and MIDI ports. Both tell periods apart by the frame time JACK gives
// each cycle, which every client of one synchronous server shares.
#ifndef TESTS_SUPPORT_JACK_TEST_CLIENTS_H
#define TESTS_SUPPORT_JACK_TEST_CLIENTS_H

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace jack_test {

// A message to send: `period` counts from the first period after arm(), on port `port`.
struct ScheduledMessage {
    int64_t period;
    int port;
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

class TestClient {
  public:
    TestClient() = default;
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    virtual ~TestClient();
    // Opens the client on the server JACK_DEFAULT_SERVER names.
    bool open(const std::string& name);
    bool activate();
    void close();
    // Connects the ports by their full names.
    bool connect(const std::string& source, const std::string& destination);
    std::string portName(jack_port_t* port) const { return jack_port_name(port); }
    jack_client_t* client() const { return client_; }

  protected:
    virtual void period(jack_nframes_t frames) = 0;
    jack_port_t* addPort(const std::string& name, const char* type, unsigned long flags);

  private:
    static int onProcess(jack_nframes_t frames, void* self);
    jack_client_t* client_ = nullptr;
};

class MidiSender : public TestClient {
  public:
    // Closed here, while the period it runs still exists (a test that fails early never closes).
    ~MidiSender() override { close(); }
    // Before activate().
    void addPorts(int count);
    void schedule(const std::vector<ScheduledMessage>& messages) { messages_ = messages; }
    std::string port(int k) const { return portName(ports_[static_cast<size_t>(k)]); }
    // Counts periods from now; the messages go out as their periods come.
    void arm() { armed_.store(true); }
    bool done() const { return next_.load() == messages_.size(); }
    // The frame time of the period in which message k went out.
    jack_nframes_t sentAt(size_t k) const { return sentAt_[k]; }

  private:
    void period(jack_nframes_t frames) override;
    std::vector<jack_port_t*> ports_;
    std::vector<ScheduledMessage> messages_;
    std::vector<jack_nframes_t> sentAt_ = std::vector<jack_nframes_t>(4096);
    std::atomic<bool> armed_{false};
    int64_t periods_ = 0;
    std::atomic<size_t> next_{0};
};

struct RecordedPeriod {
    jack_nframes_t frameTime;
    jack_nframes_t frames;
};

struct RecordedMessage {
    jack_nframes_t frameTime;  // of its period
    int port;
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

class Recorder : public TestClient {
  public:
    // Keeps up to `periods` periods, of each the first `samplesPerPeriod` samples.
    explicit Recorder(size_t periods = 4000, size_t samplesPerPeriod = 256);
    ~Recorder() override { close(); }
    // Before activate().
    void addAudioPorts(int count);
    void addMidiPorts(int count);
    std::string audioPort(int k) const { return portName(audio_[static_cast<size_t>(k)]); }
    std::string midiPort(int k) const { return portName(midi_[static_cast<size_t>(k)]); }
    void arm() { armed_.store(true); }
    // Ends the recording at a period boundary and returns once the process thread has seen it:
    // closing a client disconnects its ports first, and the periods after that hold silence.
    void stopRecording();
    size_t periodsRecorded() const { return count_.load(); }

    // After close(): every period since arm(), each audio port's samples, the MIDI that came.
    std::vector<RecordedPeriod> periods() const;
    // The samples port k held in recorded period p.
    std::vector<float> samples(size_t p, int port) const;
    std::vector<RecordedMessage> messages() const;

  private:
    void period(jack_nframes_t frames) override;
    const size_t periodCapacity_;
    const size_t samplesPerPeriod_;
    std::vector<jack_port_t*> audio_;
    std::vector<jack_port_t*> midi_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<size_t> count_{0};
    std::vector<RecordedPeriod> periods_;
    // Per port, samplesPerPeriod_ floats per period.
    std::vector<std::vector<float>> audioData_;
    struct RawMessage {
        jack_nframes_t frameTime;
        int port;
        uint32_t offset;
        uint8_t size;
        uint8_t bytes[3];
    };
    std::vector<RawMessage> messages_ = std::vector<RawMessage>(65536);
    size_t messageCount_ = 0;
};

}  // namespace jack_test

#endif
